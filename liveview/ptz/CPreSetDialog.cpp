/*
 * The preset and cruise page: a numbered preset list in the upper half and a route list in the
 * lower half, each with three picture buttons at its bottom right. Every button click runs its
 * kButtons member, which forwards the list's selected row to the PresetActions built by SetView;
 * those members do nothing while no actions exist. The page itself is handed to PresetActions as
 * its dialog side and supplies AskPresetName, AskRoute and ShowMessage. Names are pulled from the
 * actions at every paint, and again right after each set, delete or edit.
 */
#include "liveview/ptz/CPreSetDialog.h"

#include <QKeyEvent>
#include <QPainter>

#include "liveview/ptz/CCruiseSetDlg.h"
#include "liveview/ptz/CPresetSetDlg.h"
#include "skinlib/CListCtrlCl.h"
#include "platform/AppPaths.h"
#include "skinlib/PngButton.h"
#include "skinlib/WindowText.h"
#include "uikit/CRHYesNoToAllDialog.h"

namespace {

// A picture of the program's (the program folder's, else the one beside the program).
QString Asset(const char* relative) {
    return QString::fromStdString(kv::FindAsset(relative));
}

// disabled is the suffix of the fourth picture; action is the member connected to the button's
// clicked signal.
struct ButtonSpec {
    int id;
    const char* images;  // normal, over and down pictures are <images>normal.png and so on
    const char* disabled;
    const char* tip;
    void (CPreSetDialog::*action)();
};

// For IDC_SET_PRESET the pictures are res/addnormal.png, res/addover.png and res/adddown.png, with
// res/adddown.png again as the fourth.
const ButtonSpec kButtons[] = {
    {CPreSetDialog::IDC_CALL_PRESET, "Cruisecall", "normal", "call", &CPreSetDialog::OnCallPreset},
    {CPreSetDialog::IDC_SET_PRESET, "add", "down", "settings", &CPreSetDialog::OnSetPreset},
    {CPreSetDialog::IDC_DELETE_PRESET, "delete", "normal", "Delete", &CPreSetDialog::OnDeletePreset},
    {CPreSetDialog::IDC_CALL_ROUTE, "Cruisecall", "normal", "call", &CPreSetDialog::OnCallRoute},
    {CPreSetDialog::IDC_STOP_ROUTE, "Cruisestop", "normal", "stop", &CPreSetDialog::OnStopRoute},
    {CPreSetDialog::IDC_EDIT_ROUTE, "Cruiseset", "normal", "settings", &CPreSetDialog::OnEditRoute},
};

CListCtrlCl* MakeList(QWidget* parent, int id, const char* nameColumn, int rows) {
    auto* list = new CListCtrlCl(parent);
    list->setObjectName(QString("ctl%1").arg(id));
    // Column 0 holds the row numbers; column 1 holds the names that SetNames fills in.
    list->InsertColumn(0, ConvertString("NO.").c_str(), CListCtrlCl::LVCFMT_LEFT, 50);
    list->InsertColumn(1, ConvertString(nameColumn).c_str(), CListCtrlCl::LVCFMT_LEFT, 140);
    const QColor grey = QColor::fromRgb(CPreSetDialog::kBackground);
    list->SetBkColor(grey);
    list->SetTextColor(Qt::black);
    list->SetHeaderBKColor(205, 205, 207, 7);
    list->SetHeaderTextColor(Qt::black);
    // The row count is fixed here at kPresets or kRoutes items numbered from 1. SetNames only
    // rewrites existing rows.
    for (int r = 0; r < rows; ++r)
        list->InsertItem(r, std::to_string(r + 1).c_str());
    return list;
}

}  // namespace

CPreSetDialog::CPreSetDialog(QWidget* parent) : QWidget(parent) {
    setObjectName("CPreSetDialog");
    presets_ = MakeList(this, IDC_PRESET_LIST, "preset point name", _stPresetInfo::kPresets);
    routes_ = MakeList(this, IDC_ROUTE_LIST, "cruise route name", _stCruiseInfo::kRoutes);
    for (const ButtonSpec& spec : kButtons) {
        auto* b = new PngButton(this);
        b->setObjectName(QString("ctl%1").arg(spec.id));
        b->setFocusPolicy(Qt::NoFocus);
        const QString base = QString("res/") + spec.images;
        b->SetButtonImage((base + "normal.png").toUtf8().constData(),
                          (base + "over.png").toUtf8().constData(), (base + "down.png").toUtf8().constData(),
                          (base + spec.disabled + ".png").toUtf8().constData());
        b->resize(30, 22);
        b->setToolTip(ConvertString(QString(spec.tip)));
        connect(b, &QAbstractButton::clicked, this, spec.action);
        buttons_[spec.id] = b;
    }
    bottom_ = QImage(Asset("res/PTZBottom.png"));
    SetWndStaticText(this);
    Place();
}

CPreSetDialog::~CPreSetDialog() = default;

void CPreSetDialog::SetView(kv::IPtzTarget* view, kv::PresetStore* presets, kv::CruiseStore* cruises) {
    // The old actions are destroyed first. If any of the three pointers is null, the page is left
    // without actions and every button does nothing.
    actions_.reset();
    if (view && presets && cruises)
        actions_ = std::make_unique<kv::PresetActions>(*view, *presets, *cruises, *this);
    update();
}

PngButton* CPreSetDialog::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void CPreSetDialog::Place() {
    // m splits the page in half. For h = 400 the preset list spans 0 to 178 and the route list 200
    // to 378. The button rows sit at y 178 and 378, at x w-100, w-70 and w-40, which is 30 apart
    // to match the 30-wide buttons.
    const int w = width(), h = height(), m = h / 2;
    presets_->setGeometry(0, 0, std::max(w - 10, 0), std::max(m - 22, 0));
    routes_->setGeometry(0, m, std::max(w - 10, 0), std::max(h - 22 - m, 0));
    Button(IDC_CALL_PRESET)->move(w - 100, m - 22);
    Button(IDC_SET_PRESET)->move(w - 70, m - 22);
    Button(IDC_DELETE_PRESET)->move(w - 40, m - 22);
    Button(IDC_CALL_ROUTE)->move(w - 100, h - 22);
    Button(IDC_STOP_ROUTE)->move(w - 70, h - 22);
    Button(IDC_EDIT_ROUTE)->move(w - 40, h - 22);
}

void CPreSetDialog::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Place();
}

void CPreSetDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(kBackground));
    const int w = width(), h = height(), m = h / 2;
    if (!bottom_.isNull()) {
        // A 28 px strip goes behind each button row, starting 6 px above the 22 px buttons.
        p.drawImage(QRect(0, m - 28, w, 28), bottom_);
        p.drawImage(QRect(0, h - 28, w, 28), bottom_);
    }
    RefreshPresetNames();
    RefreshRouteNames();
}

void CPreSetDialog::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape do nothing on a page.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) return;
    QWidget::keyPressEvent(e);
}

void CPreSetDialog::SetNames(CListCtrlCl* list, const std::vector<std::string>& names) {
    // The loop stops at the shorter of names and rows: extra names are ignored, and rows without a
    // name keep their text.
    for (int r = 0; r < static_cast<int>(names.size()) && r < list->GetItemCount(); ++r) {
        const QString text = QString::fromStdString(names[static_cast<std::size_t>(r)]);
        // Only changed texts: the names are refreshed at every paint of the page.
        if (list->GetItemText(r, 1) != text)
            list->SetItemText(r, 1, names[static_cast<std::size_t>(r)].c_str());
    }
}

void CPreSetDialog::RefreshPresetNames() {
    SetNames(presets_,
             actions_ ? actions_->PresetNames() : std::vector<std::string>(_stPresetInfo::kPresets));
}

void CPreSetDialog::RefreshRouteNames() {
    SetNames(routes_, actions_ ? actions_->RouteNames() : std::vector<std::string>(_stCruiseInfo::kRoutes));
}

void CPreSetDialog::OnCallPreset() {
    if (actions_) actions_->CallPreset(presets_->GetSelectedRow());
}

void CPreSetDialog::OnSetPreset() {
    if (!actions_) return;
    actions_->SetPreset(presets_->GetSelectedRow());
    // Refreshed at once so the new name shows without waiting for a repaint.
    RefreshPresetNames();
}

void CPreSetDialog::OnDeletePreset() {
    if (!actions_) return;
    actions_->DeletePreset(presets_->GetSelectedRow());
    RefreshPresetNames();
}

void CPreSetDialog::OnCallRoute() {
    if (actions_) actions_->CallRoute(routes_->GetSelectedRow());
}

void CPreSetDialog::OnStopRoute() {
    if (actions_) actions_->StopRoute(routes_->GetSelectedRow());
}

void CPreSetDialog::OnEditRoute() {
    if (!actions_) return;
    actions_->EditRoute(routes_->GetSelectedRow());
    RefreshRouteNames();
}

std::optional<std::string> CPreSetDialog::AskPresetName() {
    CPresetSetDlg dlg(this);
    // A cancelled dialog gives nullopt; otherwise the typed name is returned.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.Name();
}

std::optional<kv::RouteEdit> CPreSetDialog::AskRoute(const kv::RouteEdit& current) {
    CCruiseSetDlg dlg(this);
    // The dialog opens on the route's current values, and an accepted close returns the values
    // read by its accept.
    dlg.SetValues(current);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.Values();
}

void CPreSetDialog::ShowMessage(const std::string& text) {
    CRHYesNoToAllDialog box(false, this);
    // Shown without a caption, with icon flags 0.
    box.ShowMessage(ConvertString(text).c_str(), nullptr, 0);
}
