/*
 * Builds the roundrobin settings page and keeps it in step with a PollEditModel. The page has an
 * entry list, name and time edits, mode radios, a window list and a checkable channel tree. Each
 * button runs one model operation through Run, which copies the controls into the model's fields,
 * runs the operation, copies the fields back and redraws every list from the model. Clicks only
 * change the model's selections and then redraw. The page is also the model's host: it forwards
 * list, device and apply requests to the view given by SetView and shows the model's messages in
 * its own boxes.
 */
#include "liveview/polling/CPollDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "platform/Text.h"
#include "skinlib/CHeaderCtrlCl.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/ColumnFit.h"
#include "skinlib/WindowText.h"
#include "uikit/CRHYesNoToAllDialog.h"

namespace {

constexpr QRgb kBackground = 0xFFCDCDCF;  // RGB(205, 205, 207)
constexpr const char* kModeTexts[] = {"single",         "four screen",       "six screen",
                                      "eight screen",   "nine screen",       "thirteen screen",
                                      "sixteen screen", "thirty six screen", "sixty four screen"};

// Object names follow ctl<id>, so Button and similar lookups find controls by id. Titles go
// through ConvertString before insertion, and the widths are then fitted to the titles in the
// header's title font.
CListCtrlCl* MakeList(QWidget* parent, int id, std::initializer_list<std::pair<const char*, int>> columns) {
    auto* list = new CListCtrlCl(parent);
    list->setObjectName(QString("ctl%1").arg(id));
    int c = 0;
    for (const auto& [title, width] : columns)
        list->InsertColumn(c++, ConvertString(title).c_str(), CListCtrlCl::LVCFMT_LEFT, width);
    list->SetBkColor(QColor::fromRgb(kBackground));
    list->SetTextColor(Qt::black);
    list->SetHeaderBKColor(205, 205, 207, 7);
    list->SetHeaderTextColor(Qt::black);
    FitColumnsToTitles(list, list->Header()->TitleFont());
    return list;
}

// Typing cannot make the text longer than `limit` characters; a longer text set by the page
// (the first name) stays as it is until edited.
void LimitTyping(QLineEdit* edit, int limit) {
    // The last accepted text lives in a shared string owned by the lambda. With limit 8, typing a
    // ninth character restores the eight-character text, while deleting from a longer text is
    // accepted because the text does not grow.
    auto previous = std::make_shared<QString>(edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, limit, previous](const QString& text) {
        if (text.size() > limit && text.size() > previous->size()) {
            // Blocked so that restoring the text does not re-enter this handler.
            const QSignalBlocker block(edit);
            edit->setText(*previous);
            return;
        }
        *previous = text;
    });
}

// Texts of devices and channels may come from an older file in another encoding.
QString Shown(const std::string& text) {
    return QString::fromStdString(kv::DecodeLegacyText(text));
}

// Column 0 creates the row and the later columns fill it, each text passing through Shown. A
// negative selection leaves no row selected.
void FillRows(CListCtrlCl* list, const std::vector<std::vector<std::string>>& rows, int selected) {
    list->DeleteAllItems();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& row = rows[static_cast<std::size_t>(r)];
        list->InsertItem(r, Shown(row[0]).toUtf8().constData());
        for (int c = 1; c < static_cast<int>(row.size()); ++c)
            list->SetItemText(r, c, Shown(row[static_cast<std::size_t>(c)]).toUtf8().constData());
    }
    if (selected >= 0) list->SelectRow(selected);
}

}  // namespace

CPollDialog::CPollDialog(QWidget* parent) : CDialog_Ex(parent, false) {
    setObjectName("CPollDialog");
    // Until SetView runs, the model has no host, so opening it lists nothing and none of its
    // messages are shown.
    model_ = std::make_unique<kv::PollEditModel>(nullptr, ConvertString("roundrobin"));
    QWidget* client = Client();
    auto* grid = new QGridLayout(client);

    auto* left = new QGridLayout;
    left->addWidget(new QLabel("roundrobin list", client), 0, 0, 1, 2);
    entries_ = MakeList(client, IDC_ENTRY_LIST,
                        {{"roundrobin name", 75}, {"roundrobin duration", 73}, {"window mode", 70}});
    left->addWidget(entries_, 1, 0, 1, 2);
    left->addWidget(new QLabel("name", client), 2, 0);
    name_ = new QLineEdit(client);
    name_->setObjectName(QString("ctl%1").arg(IDC_NAME));
    left->addWidget(name_, 2, 1);
    left->addWidget(new QLabel("time (second)", client), 3, 0);
    time_ = new QLineEdit(client);
    time_->setObjectName(QString("ctl%1").arg(IDC_TIME));
    left->addWidget(time_, 3, 1);
    auto* modeBox = new QGroupBox(ConvertString(QString("window mode")), client);
    auto* modeGrid = new QGridLayout(modeBox);
    modes_ = new QButtonGroup(this);
    // The button-group id equals the mode's index, which is the value the model's modeIndex holds;
    // the radios are laid out two per row.
    for (int i = 0; i < 9; ++i) {
        auto* radio = new QRadioButton(ConvertString(QString(kModeTexts[i])), modeBox);
        radio->setObjectName(QString("ctl%1").arg(kModeRadios[i]));
        modes_->addButton(radio, i);
        modeGrid->addWidget(radio, i / 2, i % 2);
        // Thirty-six and sixty-four windows are not offered.
        radio->setVisible(i < 7);
    }
    left->addWidget(modeBox, 4, 0, 1, 2);
    auto* entryButtons = new QHBoxLayout;
    const std::pair<int, const char*> entryOps[] = {
        {IDC_ADD, "add"}, {IDC_DELETE, "Delete"}, {IDC_UPDATE, "update"}, {IDC_AUTO_CONFIG, "Auto Config"}};
    for (const auto& [id, text] : entryOps) {
        auto* b = new QPushButton(text, client);
        b->setObjectName(QString("ctl%1").arg(id));
        entryButtons->addWidget(b);
    }
    left->addLayout(entryButtons, 5, 0, 1, 2);
    grid->addLayout(left, 0, 0);

    auto* middle = new QGridLayout;
    middle->addWidget(new QLabel("display channel list", client), 0, 0);
    windows_ = MakeList(
        client, IDC_WINDOW_LIST,
        {{"ID", 20}, {"device name", 90}, {"device ID", 50}, {"channel ID", 50}, {"channel name", 75}});
    middle->addWidget(windows_, 1, 0);
    grid->addLayout(middle, 0, 1);

    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    for (const auto& [id, text] : {std::pair{IDC_PUT, "<<"}, std::pair{IDC_TAKE, ">>"}}) {
        auto* b = new QPushButton(text, client);
        b->setObjectName(QString("ctl%1").arg(id));
        arrows->addWidget(b);
    }
    arrows->addStretch();
    grid->addLayout(arrows, 0, 2);

    auto* right = new QGridLayout;
    right->addWidget(new QLabel("video channel list", client), 0, 0);
    channels_ = new QTreeWidget(client);
    channels_->setObjectName(QString("ctl%1").arg(IDC_CHANNEL_LIST));
    channels_->setRootIsDecorated(false);
    channels_->setHeaderLabels({ConvertString(QString("device name")), ConvertString(QString("channel ID")),
                                ConvertString(QString("channel name")), ConvertString(QString("device ID"))});
    for (const auto& [c, w] : {std::pair{0, 95}, {1, 20}, {2, 55}, {3, 80}})
        channels_->setColumnWidth(c, w);
    FitColumnsToTitles(channels_, channels_->header()->font());
    channels_->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette pal = channels_->palette();
    pal.setColor(QPalette::Base, QColor::fromRgb(kBackground));
    pal.setColor(QPalette::Text, Qt::black);
    channels_->setPalette(pal);
    right->addWidget(channels_, 1, 0);
    grid->addLayout(right, 0, 3);

    SetWndStaticText(this);
    for (QLabel* label : client->findChildren<QLabel*>())
        label->setText(ConvertString(label->text()));
    for (QPushButton* b : client->findChildren<QPushButton*>())
        b->setText(ConvertString(b->text()));

    // Each button runs one model operation through Run; the operations take no arguments and read
    // the model's fields instead.
    connect(Button(IDC_ADD), &QPushButton::clicked, this, [this] { Run(&kv::PollEditModel::AddEntry); });
    connect(Button(IDC_DELETE), &QPushButton::clicked, this,
            [this] { Run(&kv::PollEditModel::DeleteEntry); });
    connect(Button(IDC_UPDATE), &QPushButton::clicked, this,
            [this] { Run(&kv::PollEditModel::UpdateEntry); });
    connect(Button(IDC_AUTO_CONFIG), &QPushButton::clicked, this,
            [this] { Run(&kv::PollEditModel::AutoConfig); });
    connect(Button(IDC_PUT), &QPushButton::clicked, this, [this] { Run(&kv::PollEditModel::AddChannels); });
    connect(Button(IDC_TAKE), &QPushButton::clicked, this,
            [this] { Run(&kv::PollEditModel::RemoveChannel); });
    // Clicking an entry loads its name, time and mode into the model's fields, so the fields are
    // pushed to the controls before the lists are redrawn.
    connect(entries_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        model_->ClickEntry(entries_->indexOfTopLevelItem(item));
        FieldsToControls();
        ShowModel();
    });
    connect(windows_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        model_->ClickWindow(windows_->indexOfTopLevelItem(item));
        ShowModel();
    });
    connect(channels_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        model_->ClickChannel(channels_->indexOfTopLevelItem(item));
        ShowModel();
    });
    connect(channels_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // filling_ is set while ShowModel rebuilds the tree, so check states set by the redraw are
        // not fed back into the model; only column 0 carries the check box.
        if (filling_ || column != 0) return;
        model_->SetChannelChecked(channels_->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
    });
    connect(channels_, &QWidget::customContextMenuRequested, this, &CPollDialog::OnChannelMenu);
    // The fields reach the edits before the typing limits are attached, so the text already shown
    // becomes each limit's starting baseline.
    FieldsToControls();
    LimitTyping(name_, 8);
    LimitTyping(time_, 3);
}

CPollDialog::~CPollDialog() = default;

QPushButton* CPollDialog::Button(int id) const {
    return Client()->findChild<QPushButton*>(QString("ctl%1").arg(id));
}

void CPollDialog::SetView(kv::IPollListSource* view) {
    view_ = view;
    // A new model is made so that the host changes, and the typed name carries over; without a
    // view, the model again has no host.
    model_ = std::make_unique<kv::PollEditModel>(view_ ? this : nullptr, model_->name);
    OnInitDialog();
}

bool CPollDialog::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    // Open reloads the entries and the channel list, and then the edits and lists are refreshed
    // from the model.
    model_->Open();
    FieldsToControls();
    ShowModel();
    return true;
}

void CPollDialog::ApplyToView() {
    // The edits are copied in first so Apply checks the current time text; Apply does nothing when
    // that text is not a whole number.
    ControlsToFields();
    model_->Apply();
}

void CPollDialog::FieldsToControls() {
    name_->setText(QString::fromStdString(model_->name));
    time_->setText(QString::fromStdString(model_->timeText));
    // An index with no button in the group leaves the current radio unchanged.
    if (QAbstractButton* b = modes_->button(model_->modeIndex)) b->setChecked(true);
}

void CPollDialog::ControlsToFields() {
    model_->name = name_->text().toStdString();
    model_->timeText = time_->text().toStdString();
    // checkedId is -1 when no radio is checked, and that maps to index 0.
    model_->modeIndex = std::max(modes_->checkedId(), 0);
}

void CPollDialog::Run(void (kv::PollEditModel::*op)()) {
    // Controls go in first so the operation sees what was typed, and fields come back afterwards
    // because operations such as AddEntry or AutoConfig rewrite the name, time and mode.
    ControlsToFields();
    ((*model_).*op)();
    FieldsToControls();
    ShowModel();
}

void CPollDialog::ShowModel() {
    std::vector<std::vector<std::string>> rows;
    for (const kv::PollEntryRow& r : model_->EntryRows())
        rows.push_back({r.name, r.dwell, ConvertString(r.modeText)});
    FillRows(entries_, rows, model_->SelectedEntry());
    rows.clear();
    for (const kv::PollWindowRow& r : model_->WindowRows())
        rows.push_back({r.id, r.deviceName, r.deviceNumber, r.channel, r.channelName});
    FillRows(windows_, rows, model_->SelectedWindow());
    // The guard covers the whole rebuild, including clear and the change of current item.
    filling_ = true;
    channels_->clear();
    for (const kv::PollChannelRow& r : model_->ChannelRows()) {
        auto* item = new QTreeWidgetItem(channels_, {Shown(r.deviceName), QString::number(r.channel),
                                                     Shown(r.channelName), Shown(r.deviceNumber)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, r.checked ? Qt::Checked : Qt::Unchecked);
    }
    if (model_->SelectedChannel() >= 0)
        channels_->setCurrentItem(channels_->topLevelItem(model_->SelectedChannel()));
    filling_ = false;
}

void CPollDialog::OnChannelMenu(const QPoint& at) {
    // The menu is offered only while the model has a channel selected; the chosen action goes
    // through OnMenuCommand, the same path as an outside command.
    if (model_->SelectedChannel() < 0) return;
    QMenu menu(this);
    QAction* all = menu.addAction(ConvertString(QString("Check All")));
    QAction* none = menu.addAction(ConvertString(QString("UnCheck All")));
    QAction* chosen = menu.exec(channels_->viewport()->mapToGlobal(at));
    if (chosen == all) OnMenuCommand(ID_CHECK_ALL);
    if (chosen == none) OnMenuCommand(ID_UNCHECK_ALL);
}

void CPollDialog::OnMenuCommand(int id) {
    // Ids other than the two check commands are ignored.
    if (id != ID_CHECK_ALL && id != ID_UNCHECK_ALL) return;
    model_->CheckAll(id == ID_CHECK_ALL);
    ShowModel();
}

std::shared_ptr<const PollList> CPollDialog::CurrentPollList() {
    // Forwards to the view; with no view set, the model receives no list.
    return view_ ? view_->CurrentPollList() : nullptr;
}

std::vector<kv::CandidateDevice> CPollDialog::CandidateDevices() {
    return view_ ? view_->CandidateDevices() : std::vector<kv::CandidateDevice>{};
}

void CPollDialog::ApplyPollList(const PollList& list) {
    if (view_) view_->ApplyPollList(list);
}

void CPollDialog::ShowMessage(const std::string& text, const std::string& caption, bool warning) {
    CRHYesNoToAllDialog box(false, this);
    // An empty caption is passed as null rather than as an empty converted string.
    box.ShowMessage(ConvertString(text).c_str(), caption.empty() ? nullptr : ConvertString(caption).c_str(),
                    warning ? 0x30 : 0);
}

void CPollDialog::FocusTimeEdit() {
    // Called after a rejected time, so the user can retype it at once.
    time_->setFocus();
    time_->selectAll();
}
