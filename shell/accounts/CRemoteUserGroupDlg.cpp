/*
 * Manages the platform's user groups through a group list, a name field, right boxes and a device
 * tree, and sends add, update and delete through CPltLibrary. Platform callbacks arrive on the
 * platform client's thread. Records are copied and posted to the GUI thread, while edit replies go
 * to waiter_, which the GUI thread blocks on with a timeout. Each list item keeps its whole group
 * record as bytes under Qt::UserRole, and the destructor clears the callbacks that OnInitDialog
 * registered.
 */
#include "shell/accounts/CRemoteUserGroupDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "device/pltserver/CPltLibrary.h"
#include "platform/AppPaths.h"
#include "platform/GuiDispatcher.h"
#include "platform/Text.h"
#include "skinlib/WindowText.h"

namespace {

constexpr std::uint16_t kGroupListDone = 0x8584;
constexpr std::uint16_t kAddReply = 0x8593;
constexpr std::uint16_t kUpdateReply = 0x8581;
constexpr std::uint16_t kDeleteReply = 0x8594;
constexpr std::uint32_t kAlwaysRight = 1u;  // bit 0: set by every group request
constexpr int kRecordRole = Qt::UserRole;

}  // namespace

CRemoteUserGroupDlg::CRemoteUserGroupDlg(CPltLibrary* platform, QWidget* parent, PltDialogTiming timing)
    : CDialog_Ex(parent, true), platform_(platform), timing_(timing) {
    setObjectName("CRemoteUserGroupDlg");
    setWindowTitle(QStringLiteral("Usergroup Manager"));
    SetClientSize(QSize(700, 440));
    QWidget* c = Client();
    list_ = MakePltIconList(c, IDC_LIST, QRect(10, 10, 220, 420));
    auto* nameLabel = new QLabel(QStringLiteral("group name"), c);
    nameLabel->setGeometry(245, 12, 90, 24);
    name_ = new QLineEdit(c);
    name_->setObjectName(QStringLiteral("ctl%1").arg(IDC_NAME));
    name_->setGeometry(340, 12, 150, 24);
    rights_ = MakePltRightBoxes(c, QPoint(245, 48));
    tree_ = new PltDeviceTreeWidget(c);
    tree_->setGeometry(500, 10, 190, 420);
    struct Button {
        int id;
        const char* text;
        int x;
        void (CRemoteUserGroupDlg::*handler)();
    };
    for (const Button& b : {Button{IDC_ADD, "add", 245, &CRemoteUserGroupDlg::OnAdd},
                            Button{IDC_UPDATE, "update", 330, &CRemoteUserGroupDlg::OnUpdate},
                            Button{IDC_DELETE, "delete", 415, &CRemoteUserGroupDlg::OnDelete}}) {
        connect(MakePltButton(c, b.id, b.text, b.x), &QPushButton::clicked, this, b.handler);
    }
    StripNameAsTyped(name_);
    connect(list_, &QListWidget::itemClicked, this, &CRemoteUserGroupDlg::ShowGroup);
    OnInitDialog();
}

CRemoteUserGroupDlg::~CRemoteUserGroupDlg() {
    // Clears the platform callbacks set in OnInitDialog, each of which carries this dialog as its
    // user pointer.
    ClearPltCallbacks(platform_);
}

bool CRemoteUserGroupDlg::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    SetWndStaticText(this);
    SetWndStaticText(Client());
    name_->setMaxLength(kMaxName);
    // Without a platform the dialog opens empty: no callback is set and nothing is requested.
    if (!platform_) return true;
    platform_->SetListDoneCallback(&CRemoteUserGroupDlg::OnListDone, this);
    platform_->SetDeviceRecordCallback(&CRemoteUserGroupDlg::OnDeviceRecord, this);
    // Each callback is set before its request, so the records that answer the request find their
    // callback in place.
    platform_->RequestDevices(1, 0);
    platform_->SetGroupCallback(&CRemoteUserGroupDlg::OnGroupRecord, this);
    platform_->RequestUserGroups();
    return true;
}

// --- Platform client's thread ---

void CRemoteUserGroupDlg::OnGroupRecord(const _stPltGroupRecord* record, void* user) {
    auto* self = static_cast<CRemoteUserGroupDlg*>(user);
    // The record is copied into the lambda, so the GUI thread never reads through the callback's
    // pointer.
    const _stPltGroupRecord copy = *record;
    kv::PostToGui(self, [self, copy] { self->AddGroupItem(copy); });
}

void CRemoteUserGroupDlg::OnDeviceRecord(const _stPltDeviceRecord* record, void* user) {
    auto* self = static_cast<CRemoteUserGroupDlg*>(user);
    const _stPltDeviceRecord copy = *record;
    kv::PostToGui(self, [self, copy] { self->OnDevice(copy); });
}

void CRemoteUserGroupDlg::OnListDone(int command, const void* payload, void* user) {
    auto* self = static_cast<CRemoteUserGroupDlg*>(user);
    if (command == kGroupListDone) {
        // Timer 1: the first group of the list is shown.
        kv::PostToGui(self, [self] {
            // The first item is selected after timing_.showDelay, and only if the list has items
            // by then.
            QTimer::singleShot(self->timing_.showDelay, self, [self] {
                if (self->list_->count() > 0) self->ShowGroup(self->list_->item(0));
            });
        });
        return;
    }
    // Any other command goes to waiter_ on this thread, where the GUI thread may be blocked in
    // Wait for it.
    self->waiter_.OnReply(command, payload);
}

// --- GUI thread ---

void CRemoteUserGroupDlg::AddGroupItem(const _stPltGroupRecord& record) {
    auto* item = new QListWidgetItem(PltListIcon(), QString::fromStdString(PltText(record.name)), list_);
    SetRecord(item, record);
}

void CRemoteUserGroupDlg::OnDevice(const _stPltDeviceRecord& record) {
    // With a group shown, incoming device records tick that group's devices in the tree; with none
    // (id 0) they fill the tree.
    if (currentGroupId_ != 0)
        tree_->CheckDevice(record);
    else
        tree_->AddDevice(record);
}

_stPltGroupRecord CRemoteUserGroupDlg::RecordOf(const QListWidgetItem* item) const {
    _stPltGroupRecord r;
    PltFromBytes(item->data(kRecordRole).toByteArray(), r);
    return r;
}

void CRemoteUserGroupDlg::SetRecord(QListWidgetItem* item, const _stPltGroupRecord& record) {
    item->setData(kRecordRole, PltToBytes(record));
}

void CRemoteUserGroupDlg::ShowGroup(QListWidgetItem* item) {
    if (!item) return;
    // Setting currentGroupId_ switches device records to checking; after all boxes are unchecked,
    // the request asks for this group's devices, with its id cut to 8 bits (300 would become 44).
    const _stPltGroupRecord r = RecordOf(item);
    currentGroupId_ = r.groupId;
    name_->setText(QString::fromStdString(PltText(r.name)));
    ShowPltRights(rights_, r.rights);
    tree_->UncheckAll();
    if (platform_) platform_->RequestDevices(0, static_cast<std::uint8_t>(r.groupId));
}

kv::PltReplyWaiter::Reply CRemoteUserGroupDlg::SendGroup(const _stPltGroupRecord& header,
                                                         std::uint16_t replyCode,
                                                         std::chrono::milliseconds wait) {
    // The header and the checked entries become one or more parts, and waiter_ is told the part
    // count before any part is sent. Without a platform nothing is sent and Wait runs out its
    // time.
    const auto parts = kv::SplitGroupRequest(header, tree_->CheckedEntries());
    waiter_.Begin(replyCode, static_cast<int>(parts.size()));
    if (platform_)
        for (const _stPltGroupRecord& part : parts)
            platform_->EditGroup(&part);
    return waiter_.Wait(wait);
}

void CRemoteUserGroupDlg::OnAdd() {
    _stPltGroupRecord r;
    r.operation = 0;
    PltPutText(r.name, name_->text().toStdString());
    r.rights = kAlwaysRight | PltRightsOf(rights_);
    const auto reply = SendGroup(r, kAddReply, timing_.addWait);
    // Only an arrived OK reply adds the item, under the id the server returned; the result is
    // shown in every case.
    if (reply.arrived && reply.result == kv::kPltResultOk) {
        r.groupId = reply.id;
        currentGroupId_ = reply.id;
        AddGroupItem(r);
    }
    ShowPltResult(reply.result, this);
}

void CRemoteUserGroupDlg::OnUpdate() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    QListWidgetItem* item = selected.front();
    _stPltGroupRecord r = RecordOf(item);
    r.operation = 1;
    r.name = {};
    PltPutText(r.name, name_->text().toStdString());
    r.rights = kAlwaysRight | PltRightsOf(rights_);
    // The default group keeps its members' right to manage users.
    if (r.groupId == kv::kPltDefaultId && !PltRightChecked(rights_, kv::kPltUserManageBit)) {
        ShowPltResult(kv::kPltResultUserManageRight, this);
        return;
    }
    const auto reply = SendGroup(r, kUpdateReply, timing_.replyWait);
    if (reply.arrived && reply.result == kv::kPltResultOk) {
        item->setText(QString::fromStdString(PltText(r.name)));
        // After a successful update the stored record drops its device entries; ShowGroup asks the
        // platform for the devices again.
        r.deviceEntries = {};
        SetRecord(item, r);
    }
    ShowPltResult(reply.result, this);
}

void CRemoteUserGroupDlg::OnDelete() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    QListWidgetItem* item = selected.front();
    _stPltGroupRecord r = RecordOf(item);
    // The default group is refused before anything is sent.
    if (r.groupId == kv::kPltDefaultId) {
        ShowPltResult(kv::kPltResultDeleteDefaultGroup, this);
        return;
    }
    r.operation = 2;
    // Delete sends one record and waits for one reply, without splitting off device entries. No
    // result box is shown, and the item is removed only on an OK reply.
    waiter_.Begin(kDeleteReply);
    if (platform_) platform_->EditGroup(&r);
    const auto reply = waiter_.Wait(timing_.replyWait);
    if (reply.arrived && reply.result == kv::kPltResultOk) delete item;
}
