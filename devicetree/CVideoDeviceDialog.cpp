/*
 * Drives the add and modify device dialog: the embedded form, the search panel with its
 * found-device list, and the handlers behind the buttons. A search runs through session_.
 * StartSearch clears the rows and starts the session and the 50 ms drain timer. The drain moves
 * results into rows_. The single-shot end timer starts once the session reports its searches
 * started; when it fires, it drains a last time and stops. rows_ is the model: ShowRows rebuilds
 * the tree from it, and ReadChecks copies the check boxes back before any handler reads or
 * reorders rows. OK creates one device, stores an edit, or posts a disconnect to the device's
 * command worker and finishes in that command's callback.
 */
#include "devicetree/CVideoDeviceDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "device/CDevice.h"
#include "devicetree/CBatchModifyIPDlg.h"
#include "devicetree/CModifyDialog.h"
#include "devicetree/CVDeviceBaseDialog.h"
#include "devicetree/SearchRecord.h"
#include "hub/CVideoWindowSlots.h"
#include "hub/DeviceCommandQueue.h"
#include "platform/GuiDispatcher.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/WindowText.h"
#include "uikit/CListCtrlEx.h"
#include "uikit/CTabSheet.h"
#include "wire/DeviceTypes.h"

namespace {

constexpr unsigned kRed = 0x0000FF;  // COLORREF of RGB(255, 0, 0)
constexpr unsigned kWhite = 0xFFFFFF;
// The collapsed client width; with the panel shown it grows to 330 + 528 = 858.
constexpr int kFormWidth = 330;
constexpr int kHeight = 420;

}  // namespace

// Add mode: the given address fills both the form's address and its name.
CVideoDeviceDialog::CVideoDeviceDialog(const std::string& address, kv::RegistrationContext context,
                                       QWidget* parent)
    : CDialog_Ex(parent),
      context_(std::move(context)),
      address_(address),
      rows_(context_.loginType, [](const char* t) { return ConvertString(t); }) {
    Build();
    form_->SetDevice(address_, nullptr);
}

// Setting editDevice_ makes EditMode() true. The search button is hidden below, so the panel
// cannot open in this mode.
CVideoDeviceDialog::CVideoDeviceDialog(CDevice& device, kv::RegistrationContext context, QWidget* parent)
    : CDialog_Ex(parent), context_(std::move(context)), editDevice_(&device), rows_(context_.loginType) {
    Build();
    form_->SetDevice({}, &device);
    form_->SetEditMode(true);
    search_->hide();
}

// Stops the session and both timers before the members they use are destroyed.
CVideoDeviceDialog::~CVideoDeviceDialog() {
    StopSearch();
}

void CVideoDeviceDialog::Build() {
    setWindowTitle(Tr("video device"));
    auto* root = new QHBoxLayout(Client());
    auto* left = new QVBoxLayout;
    tabs_ = new CTabSheet(Client());
    form_ = new CVDeviceBaseDialog(context_.loginType, context_.defaults, tabs_);
    tabs_->AddPage("device channel information", form_);
    tabs_->Show();
    left->addWidget(tabs_);
    state_ = new QLabel(Client());
    state_->setWordWrap(true);
    state_->hide();
    left->addWidget(state_);
    auto* buttons = new QHBoxLayout;
    search_ = new QPushButton(Tr("search>>"), Client());
    ok_ = new QPushButton(Tr("OK"), Client());
    cancel_ = new QPushButton(Tr("cancel"), Client());
    buttons->addWidget(search_);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    left->addLayout(buttons);
    root->addLayout(left);

    panel_ = new QWidget(Client());
    panel_->setFixedWidth(kPanelWidth - 12);
    auto* panel = new QVBoxLayout(panel_);
    panel->setContentsMargins(0, 0, 0, 0);
    list_ = new CListCtrlEx(panel_);
    list_->setRootIsDecorated(false);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A loginType of 0 selects the platform variants of the column headings and widths.
    const bool platform = context_.loginType == 0;
    QStringList headings;
    for (int c = 0; c < rows_.ColumnCount(); ++c)
        headings << Tr(kv::SearchList::Heading(c, platform));
    list_->setHeaderLabels(headings);
    for (int c = 0; c < rows_.ColumnCount(); ++c)
        list_->setColumnWidth(c, kv::SearchList::Width(c, platform));
    panel->addWidget(list_);
    auto* panelButtons = new QHBoxLayout;
    searchAgain_ = new QPushButton(Tr("search again"), panel_);
    selectAll_ = new QPushButton(Tr("select all"), panel_);
    bulkAdd_ = new QPushButton(Tr("bulk add"), panel_);
    batch_ = new QPushButton(Tr("Batch modify IP"), panel_);
    for (QPushButton* b : {searchAgain_, selectAll_, bulkAdd_, batch_})
        panelButtons->addWidget(b);
    setObjectName("CVideoDeviceDialog");
    list_->setObjectName("searchList");
    search_->setObjectName("searchButton");
    searchAgain_->setObjectName("searchAgain");
    selectAll_->setObjectName("selectAll");
    bulkAdd_->setObjectName("bulkAdd");
    batch_->setObjectName("batchModifyIP");
    ok_->setObjectName("okButton");
    cancel_->setObjectName("cancelButton");
    panel->addLayout(panelButtons);
    root->addWidget(panel_);
    panel_->hide();
    SetClientSize(QSize(kFormWidth, kHeight));

    connect(search_, &QPushButton::clicked, this, &CVideoDeviceDialog::ToggleSearchPanel);
    connect(searchAgain_, &QPushButton::clicked, this, &CVideoDeviceDialog::StartSearch);
    connect(selectAll_, &QPushButton::clicked, this, &CVideoDeviceDialog::OnSelectAll);
    connect(bulkAdd_, &QPushButton::clicked, this, &CVideoDeviceDialog::OnBulkAdd);
    connect(batch_, &QPushButton::clicked, this, &CVideoDeviceDialog::OnBatchModifyIP);
    connect(ok_, &QPushButton::clicked, this, &CVideoDeviceDialog::OnBnClickedOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Both the current-row change and a check toggle lead to OnItemChanged, but not while ShowRows
    // is rebuilding the list.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] {
        if (!filling_) OnItemChanged();
    });
    connect(list_, &QTreeWidget::itemChanged, this, [this] {
        if (!filling_) OnItemChanged();
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnDblClickList(item); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, &CVideoDeviceDialog::OnColumnClick);
    // The menu appears only over a current row.
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (SelectedRow() < 0) return;
        QMenu menu(this);
        QAction* open = menu.addAction(Tr("Open video"));
        if (menu.exec(list_->viewport()->mapToGlobal(pos)) == open) OnOpenVideo();
    });
    drain_.setInterval(kDrainMs);
    connect(&drain_, &QTimer::timeout, this, &CVideoDeviceDialog::DrainResults);
    // Single shot: each search arms it once, in StartSearch's start callback.
    end_.setSingleShot(true);
    connect(&end_, &QTimer::timeout, this, &CVideoDeviceDialog::OnSearchEnd);
    OnInitDialog();
}

// Always returns false.
bool CVideoDeviceDialog::Message(const std::string& text) {
    if (context_.message) context_.message(text, "tips", 0);
    return false;
}

void CVideoDeviceDialog::ToggleSearchPanel() {
    expanded_ = !expanded_;
    panel_->setVisible(expanded_);
    // Example: collapsed 330×420, expanded 858×420.
    SetClientSize(QSize(kFormWidth + (expanded_ ? kPanelWidth : 0), kHeight));
    // Centred for the narrow form, the widened dialog would reach past the right edge of a small
    // screen and hide the list's buttons: shift it back, keeping its left edge on the screen.
    if (expanded_ && screen()) {
        const QRect area = screen()->availableGeometry();
        QRect g = frameGeometry();
        // The right edge is fixed first and the left edge second, so a dialog wider than the
        // screen ends with its left edge on the screen.
        if (g.right() > area.right()) g.moveRight(area.right());
        if (g.left() < area.left()) g.moveLeft(area.left());
        move(g.topLeft());
    }
    if (expanded_) StartSearch();
}

void CVideoDeviceDialog::StartSearch() {
    // The search button comes back only in OnSearchEnd, and "search again" in StopSearch, so no
    // second search starts while one runs.
    searchAgain_->setEnabled(false);
    search_->setEnabled(false);
    rows_.Clear();
    ShowRows();
    // A pending end from an earlier search is dropped, so a restart gets its full time.
    end_.stop();
    // The end timer starts when the session reports its searches started, not at the click. The
    // end time is captured by value for the posted call.
    session_.Start(context_.searchLibraries, [this, ms = context_.searchMs] {
        // The vendor searches were started: the list takes results for the next 4 s.
        kv::PostToGui(this, [this, ms] { end_.start(ms); });
    });
    drain_.start();
}

void CVideoDeviceDialog::StopSearch() {
    session_.Stop();
    drain_.stop();
    end_.stop();
    searchAgain_->setEnabled(true);
}

void CVideoDeviceDialog::OnSearchEnd() {
    // What came within the search's time is shown, even if the drain's tick had not come yet.
    DrainResults();
    StopSearch();
    search_->setEnabled(true);
}

void CVideoDeviceDialog::DrainResults() {
    bool added = false;
    // Add is evaluated before the ||, so every record is offered to rows_ even after an earlier
    // one was added.
    for (const _stNetDeviceAddr& r : session_.Take())
        added = rows_.Add(r, context_.isAdded) || added;
    // The list is rebuilt only when a record was actually added.
    if (added) ShowRows();
}

void CVideoDeviceDialog::ShowRows() {
    // clear and setCheckState emit item signals; filling_ keeps them from reaching OnItemChanged.
    filling_ = true;
    // The selection is kept by index. After a sort, the same index can show a different device,
    // and it is dropped when the list became shorter.
    const int current = SelectedRow();
    list_->clear();
    for (int i = 0; i < rows_.Count(); ++i) {
        const kv::SearchList::Row& row = rows_.At(i);
        auto* item = new QTreeWidgetItem(list_);
        for (int c = 0; c < static_cast<int>(row.texts.size()); ++c) {
            item->setText(c, QString::fromStdString(row.texts[static_cast<std::size_t>(c)]));
            item->setTextAlignment(c, Qt::AlignCenter);
        }
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        list_->SetItemColor(i, row.red ? kRed : kWhite);
    }
    if (current >= 0 && current < rows_.Count()) list_->setCurrentItem(list_->topLevelItem(current));
    filling_ = false;
}

int CVideoDeviceDialog::SelectedRow() const {
    // -1 when the list is not built yet or no row is current.
    QTreeWidgetItem* item = list_ ? list_->currentItem() : nullptr;
    return item ? list_->indexOfTopLevelItem(item) : -1;
}

void CVideoDeviceDialog::ReadChecks() {
    // Bounded by both counts because the tree can lag the model.
    for (int i = 0; i < rows_.Count() && i < list_->topLevelItemCount(); ++i)
        rows_.At(i).checked = list_->topLevelItem(i)->checkState(0) == Qt::Checked;
}

void CVideoDeviceDialog::OnItemChanged() {
    ReadChecks();
    const int row = SelectedRow();
    if (row >= 0 && row < rows_.Count()) {
        // Column 5 holds the row's address, which OnDblClickList refreshes from the record's IP.
        address_ = rows_.At(row).texts[5];
        kv::ApplyFoundRecord(form_->Stored(), rows_.At(row).record, address_, context_.defaults);
    }
    // Also with no row: the form shows its stored values again, with the dialog's address.
    form_->SetDevice(address_, nullptr);
}

void CVideoDeviceDialog::OnColumnClick(int column) {
    ReadChecks();
    // Checks are read first so they move with their rows when sorted.
    rows_.SortByColumn(column);
    ShowRows();
}

void CVideoDeviceDialog::OnSelectAll() {
    ReadChecks();
    // ToggleSelectAll's returned text becomes the button's next label.
    selectAll_->setText(Tr(rows_.ToggleSelectAll()));
    ShowRows();
}

void CVideoDeviceDialog::OnBulkAdd() {
    ReadChecks();
    // Set even without a factory, so TakeDevices then reports a bulk add with no devices.
    bulkFlag_ = true;
    std::vector<kv::FoundRow> checked;
    for (const auto& row : rows_.Rows())
        if (row.checked) checked.push_back({&row.record, row.texts[5]});
    if (context_.factory)
        bulk_ = kv::BuildFoundDevices(checked, form_->Stored(), context_.defaults, *context_.factory);
    StopSearch();
    accept();
}

void CVideoDeviceDialog::OnOpenVideo() {
    const int row = SelectedRow();
    // Without a current row or a factory, nothing opens.
    if (row < 0 || !context_.factory) return;
    std::shared_ptr<CDevice> device = kv::BuildPreviewDevice(rows_.At(row).record, context_.previewDeviceId,
                                                             context_.defaults, *context_.factory);
    if (!device) return;  // QV and JS rows show nothing
    // The preview logs the device in and out on the device command queue, never here.
    if (context_.preview) context_.preview(std::move(device));
}

void CVideoDeviceDialog::OnDblClickList(QTreeWidgetItem* item) {
    const int row = item ? list_->indexOfTopLevelItem(item) : -1;
    if (row < 0) return;
    ReadChecks();
    if (context_.loginType == 0) {
        // Platform login: the rows of the same address follow the clicked row's new check state.
        const std::string ip = kv::RecordIp(rows_.At(row).record);
        const bool state = !rows_.At(row).checked;
        for (int i = 0; i < rows_.Count(); ++i)
            if (kv::RecordIp(rows_.At(i).record) == ip) rows_.At(i).checked = state;
        ShowRows();
        return;
    }
    // Other logins edit the row's record in a modal dialog that works on its own copy.
    CModifyDialog dlg(
        rows_.At(row).record, [this](const std::string& text) { Message(text); }, this);
    if (dlg.exec() != QDialog::Accepted) return;
    kv::SearchList::Row& r = rows_.At(row);
    // Only when the change is applied does the row lose its red colour and show the new IP in
    // column 5.
    if (kv::ApplyNetworkChange(r.record, dlg.Record(), context_.networkChange)) {
        r.red = false;
        r.texts[5] = kv::RecordIp(r.record);
        ShowRows();
    }
}

void CVideoDeviceDialog::OnBatchModifyIP() {
    ReadChecks();
    CBatchModifyIPDlg dlg(
        rows_, context_.networkChange, [this](const std::string& text) { Message(text); }, this);
    dlg.exec();
    // Its rows point at the list's records: the list is refreshed only once it is closed.
    if (dlg.Modified()) StartSearch();
}

void CVideoDeviceDialog::OnBnClickedOk() {
    // The form is read from its controls, not from its stored values.
    const kv::DeviceFormValues f = form_->Current();
    kv::FormNumbers n;
    // CheckForm also fills n with the parsed numbers that creation and storing use.
    const kv::FormCheck check = kv::CheckForm(f, EditMode(), &n);
    if (!check.ok()) {
        Message(check.message);
        return;
    }
    if (!EditMode()) {
        // Without a factory or a selected type, OK does nothing and the dialog stays open.
        if (!context_.factory || f.typeIndex < 0) return;
        single_ = kv::CreateFromForm(f, n, *context_.factory);
        // A failed creation also leaves the dialog open.
        if (!single_) return;
        StopSearch();
        accept();
        return;
    }
    CDevice& d = *editDevice_;
    // No reconnect is needed: the edit is stored in place and the dialog closes at once.
    if (!kv::EditNeedsReconnect(d, f, n)) {
        kv::StoreEdit(d, f, n);
        accept();
        return;
    }
    // A second OK while a disconnect is pending, or no command queue, is ignored.
    if (reconnecting_ || !context_.commands) return;
    // The stops and the logout wait on the device: they run on its command worker while the
    // dialog stays open; the edit is stored, and the device set offline for the connection thread
    // to log in with it, once the old connection is closed.
    reconnecting_ = true;
    ok_->setEnabled(false);
    state_->setPalette(Client()->palette());
    state_->setText(Tr("Disconnecting…"));
    state_->show();
    kv::IDeviceState* state = context_.deviceState;
    // Runs a change under the device state lock when a state object exists, otherwise directly.
    const auto locked = [state](const std::function<void()>& change) {
        if (!state) return change();
        state->WithDeviceState(change);
    };
    CVideoWindowSlots* windows = context_.windows;
    kv::IDeviceCommands* commands = context_.commands;
    const int id = d.GetDeviceId();
    // The QPointer becomes null if the dialog is destroyed before the completion runs.
    QPointer<CVideoDeviceDialog> self(this);
    commands->Post(
        id,
        [locked, windows](CDevice& dev) {
            // For each channel: stop playing, clear its playing flag under the lock, and clear its
            // windows. The inner loop asks again after each Clear until no window is found.
            for (int ch = 0; ch < dev.Stored().GetChannelCount(); ++ch) {
                dev.StopRealPlay(ch);
                locked([&dev, ch] { dev.Stored().SetChannelPlaying(ch, 0); });
                if (windows)
                    for (int w; (w = windows->FindChannelWindow(&dev, ch)) >= 0;)
                        windows->Clear(w);
            }
            // The logout result arrives as loggedOut in the completion below.
            return dev.Logout(1);
        },
        [self, f, n, locked, commands, id, icon = context_.updateDeviceIcon](kv::CommandOutcome outcome,
                                                                             int loggedOut) {
            // The device is fetched again by id rather than captured, since it may have been
            // deleted while the command waited.
            const CDevice::CallbackGuard dev = commands->Hold(id);
            if (!dev) {
                // Deleted meanwhile: there is nothing left to edit.
                if (self) self->reject();
                return;
            }
            // The edit is stored only while the dialog still exists.
            if (self) kv::StoreEdit(*dev, f, n);
            // A disconnect counts only when the command ran to completion and the logout returned
            // nonzero.
            const bool disconnected = outcome == kv::CommandOutcome::kDone && loggedOut;
            if (disconnected) {
                locked([&dev] { dev->SetStatus(DEVICE_STATUS_OFFLINE); });
                if (icon) icon(*dev);
            }
            // In both cases an offline device is marked not logged in.
            locked([&dev] {
                if (dev->GetStatus() == DEVICE_STATUS_OFFLINE) dev->SetLoggedIn(0);
            });
            if (!self) return;
            if (disconnected) return self->accept();
            // The settings are stored all the same; the dialog stays open so that the operator
            // reads why they wait for the next login, and OK closes it.
            self->reconnecting_ = false;
            QPalette failure = self->state_->palette();
            failure.setColor(QPalette::WindowText, Qt::darkRed);
            self->state_->setPalette(failure);
            self->state_->setText(
                Tr("The device did not disconnect: the new settings apply at its next login"));
            self->ok_->setEnabled(true);
        });
}

std::vector<std::unique_ptr<CDevice>> CVideoDeviceDialog::TakeDevices(bool* found) {
    // found reports whether bulk add closed the dialog. The devices are moved out, so the caller
    // owns them.
    if (found) *found = bulkFlag_;
    std::vector<std::unique_ptr<CDevice>> out;
    if (bulkFlag_) return std::move(bulk_);
    if (single_) out.push_back(std::move(single_));
    return out;
}
