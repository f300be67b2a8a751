/*
 * Runs the platform user dialog: a user list, name, password and confirmation fields, a group
 * combo, right boxes and a device tree. OnInitDialog registers static callbacks with the platform
 * client and asks for groups, then users. The callbacks run on the client's thread, copy each
 * record and post it to the GUI thread, where users become list items and groups become combo
 * entries, each holding its record as bytes. Choosing a user fills the fields, picks its group by
 * name and asks for that group's devices. Add, update and delete build a user record, send it with
 * EditUser and wait in the reply waiter for the matching reply code; the destructor clears the
 * callbacks.
 */
#include "shell/accounts/CRemoteUserManageDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "device/pltserver/CPltLibrary.h"
#include "platform/AppPaths.h"
#include "platform/GuiDispatcher.h"
#include "skinlib/WindowText.h"

namespace {

// The command that ends the user list; OnListDone hands every other command to the reply waiter.
constexpr std::uint16_t kUserListDone = 0x8583;
// The reply codes SendUser waits for, one for each of operation 0 (add), 1 (update) and 2
// (delete).
constexpr std::uint16_t kAddReply = 0x8591;
constexpr std::uint16_t kUpdateReply = 0x8582;
constexpr std::uint16_t kDeleteReply = 0x8592;
// Each list item carries its whole user record, made into bytes by PltToBytes, under this role.
constexpr int kRecordRole = Qt::UserRole;

}  // namespace

CRemoteUserManageDlg::CRemoteUserManageDlg(CPltLibrary* platform, bool full, const std::string& ownName,
                                           QWidget* parent, PltDialogTiming timing)
    : CDialog_Ex(parent, true), platform_(platform), full_(full), ownName_(ownName), timing_(timing) {
    setObjectName("CRemoteUserManageDlg");
    setWindowTitle(QStringLiteral("Remote Usermanager"));
    SetClientSize(QSize(700, 440));
    QWidget* c = Client();
    list_ = MakePltIconList(c, IDC_LIST, QRect(10, 10, 220, 420));
    auto label = [c](const char* text, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), c);
        l->setGeometry(245, y, 95, 24);
    };
    label("user type", 10);
    type_ = new QComboBox(c);
    type_->setObjectName(QStringLiteral("ctl%1").arg(IDC_TYPE));
    type_->setGeometry(340, 10, 150, 24);
    label("user name", 40);
    name_ = new QLineEdit(c);
    name_->setObjectName(QStringLiteral("ctl%1").arg(IDC_NAME));
    name_->setGeometry(340, 40, 150, 24);
    label("password", 70);
    password_ = new QLineEdit(c);
    password_->setObjectName(QStringLiteral("ctl%1").arg(IDC_PASSWORD));
    password_->setEchoMode(QLineEdit::Password);
    password_->setGeometry(340, 70, 150, 24);
    label("confirm password", 100);
    confirmation_ = new QLineEdit(c);
    confirmation_->setObjectName(QStringLiteral("ctl%1").arg(IDC_CONFIRM));
    confirmation_->setEchoMode(QLineEdit::Password);
    confirmation_->setGeometry(340, 100, 150, 24);
    label("user group", 130);
    groups_ = new QComboBox(c);
    groups_->setObjectName(QStringLiteral("ctl%1").arg(IDC_GROUP));
    groups_->setGeometry(340, 130, 150, 24);
    rights_ = MakePltRightBoxes(c, QPoint(245, 170));
    tree_ = new PltDeviceTreeWidget(c);
    tree_->setGeometry(500, 10, 190, 420);
    struct Button {
        int id;
        const char* text;
        int x;
        QPushButton** button;
        void (CRemoteUserManageDlg::*handler)();
    };
    QPushButton* update = nullptr;
    // The update button is kept only in a local pointer: it is connected here but never enabled or
    // disabled later.
    for (const Button& b : {Button{IDC_ADD, "add", 245, &add_, &CRemoteUserManageDlg::OnAdd},
                            Button{IDC_UPDATE, "update", 330, &update, &CRemoteUserManageDlg::OnUpdate},
                            Button{IDC_DELETE, "delete", 415, &delete_, &CRemoteUserManageDlg::OnDelete}}) {
        *b.button = MakePltButton(c, b.id, b.text, b.x);
        connect(*b.button, &QPushButton::clicked, this, b.handler);
    }
    StripNameAsTyped(name_);
    connect(list_, &QListWidget::itemClicked, this, &CRemoteUserManageDlg::ShowUser);
    connect(groups_, &QComboBox::activated, this, &CRemoteUserManageDlg::OnGroupChosen);
    // Called from the constructor, so the callbacks are registered and the requests sent as soon
    // as the dialog exists.
    OnInitDialog();
}

CRemoteUserManageDlg::~CRemoteUserManageDlg() {
    // Every callback was registered with `this` as its user pointer; they are cleared here, before
    // the members go.
    ClearPltCallbacks(platform_);
}

bool CRemoteUserManageDlg::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    SetWndStaticText(this);
    SetWndStaticText(Client());
    name_->setMaxLength(kMaxName);
    password_->setMaxLength(kMaxPassword);
    confirmation_->setMaxLength(kMaxPassword);
    // Restricted mode leaves only update enabled, so only the own account's name and password can
    // be sent.
    if (!full_) {
        add_->setEnabled(false);
        delete_->setEnabled(false);
        groups_->setEnabled(false);
    }
    // Without a platform client no callback is set and nothing is requested, so the list, the
    // combo and the tree stay empty.
    if (!platform_) return true;
    platform_->SetListDoneCallback(&CRemoteUserManageDlg::OnListDone, this);
    platform_->SetDeviceRecordCallback(&CRemoteUserManageDlg::OnDeviceRecord, this);
    platform_->SetGroupCallback(&CRemoteUserManageDlg::OnGroupRecord, this);
    // Groups are asked for before users: ShowUser looks a user's group up by name among the combo
    // entries.
    platform_->RequestUserGroups();
    platform_->SetUserCallback(&CRemoteUserManageDlg::OnUserRecord, this);
    // Full mode asks with 1 and an empty name; restricted mode asks with 0 and the operator's own
    // name.
    if (full_)
        platform_->RequestUsers(1, "");
    else
        platform_->RequestUsers(0, ownName_.c_str());
    return true;
}

// --- Platform client's thread ---

void CRemoteUserManageDlg::OnUserRecord(const _stPltUserRecord* record, void* user) {
    auto* self = static_cast<CRemoteUserManageDlg*>(user);
    // The record is copied on the client's thread because the posted lambda runs later on the GUI
    // thread.
    const _stPltUserRecord copy = *record;
    kv::PostToGui(self, [self, copy] {
        self->AddUser(copy);
        // In restricted mode each arriving user starts timer 1, which after showDelay shows the
        // last item of the list.
        if (self->full_) return;
        // Timer 1: the operator's own account is shown.
        self->own_ = copy;
        // The dialog is the timer's context object, so the timer is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(self->timing_.showDelay, self, [self] {
            if (self->list_->count() > 0) self->ShowUser(self->list_->item(self->list_->count() - 1));
        });
    });
}

void CRemoteUserManageDlg::OnGroupRecord(const _stPltGroupRecord* record, void* user) {
    auto* self = static_cast<CRemoteUserManageDlg*>(user);
    const _stPltGroupRecord copy = *record;
    kv::PostToGui(self, [self, copy] { self->AddGroup(copy); });
}

void CRemoteUserManageDlg::OnDeviceRecord(const _stPltDeviceRecord* record, void* user) {
    auto* self = static_cast<CRemoteUserManageDlg*>(user);
    const _stPltDeviceRecord copy = *record;
    kv::PostToGui(self, [self, copy] { self->tree_->AddDevice(copy); });
}

void CRemoteUserManageDlg::OnListDone(int command, const void* payload, void* user) {
    auto* self = static_cast<CRemoteUserManageDlg*>(user);
    if (command == kUserListDone) {
        // Only full mode reacts to the end of the list; restricted mode relies on timer 1 instead.
        if (!self->full_) return;
        // Timer 2: the first user of the list is shown.
        kv::PostToGui(self, [self] {
            QTimer::singleShot(self->timing_.showDelay, self, [self] {
                if (self->list_->count() > 0) self->ShowUser(self->list_->item(0));
            });
        });
        return;
    }
    // Every other command goes straight from the client's thread to the waiter that SendUser is
    // waiting on.
    self->waiter_.OnReply(command, payload);
}

// --- GUI thread ---

void CRemoteUserManageDlg::AddUser(const _stPltUserRecord& record) {
    auto* item = new QListWidgetItem(PltListIcon(), QString::fromStdString(PltText(record.name)), list_);
    item->setData(kRecordRole, PltToBytes(record));
}

void CRemoteUserManageDlg::AddGroup(const _stPltGroupRecord& record) {
    groups_->addItem(QString::fromStdString(PltText(record.name)), PltToBytes(record));
}

// False when no group is chosen or when the stored bytes do not turn back into a record.
bool CRemoteUserManageDlg::SelectedGroup(_stPltGroupRecord& out) const {
    if (groups_->currentIndex() < 0) return false;
    return PltFromBytes(groups_->currentData().toByteArray(), out);
}

void CRemoteUserManageDlg::RebuildTree(std::uint32_t groupId) {
    // The tree is emptied first; the group's devices then arrive one by one through
    // OnDeviceRecord.
    tree_->Reset();
    // The group id is cut to 8 bits for the request: for example, 300 is sent as 44.
    if (platform_) platform_->RequestDevices(0, static_cast<std::uint8_t>(groupId));
}

void CRemoteUserManageDlg::ShowUser(QListWidgetItem* item) {
    if (!item) return;
    _stPltUserRecord r;
    PltFromBytes(item->data(kRecordRole).toByteArray(), r);
    list_->setCurrentItem(item);
    name_->setText(QString::fromStdString(PltText(r.name)));
    password_->setText(QString::fromStdString(PltText(r.password)));
    confirmation_->setText(QString::fromStdString(PltText(r.password)));
    // The group is matched by exact name, not by id; an unknown name gives -1, and index -1 leaves
    // the combo with no choice.
    const int group = groups_->findText(QString::fromStdString(PltText(r.groupName)), Qt::MatchExactly);
    groups_->setCurrentIndex(group);
    RebuildTree(r.groupId);
    // The boxes show the user's own rights, not those of the group picked above.
    ShowPltRights(rights_, r.rights);
}

void CRemoteUserManageDlg::OnGroupChosen(int) {
    _stPltGroupRecord g;
    // Choosing a group only changes the displayed rights; nothing is sent until add or update.
    if (SelectedGroup(g)) ShowPltRights(rights_, g.rights);
}

kv::PltReplyWaiter::Reply CRemoteUserManageDlg::SendUser(const _stPltUserRecord& record,
                                                         std::uint16_t replyCode) {
    // Begin is called before the send, so a reply that arrives before Wait starts is still
    // matched.
    waiter_.Begin(replyCode);
    if (platform_) platform_->EditUser(&record);
    return waiter_.Wait(timing_.replyWait);
}

void CRemoteUserManageDlg::OnAdd() {
    // Two different passwords: nothing is sent and nothing said.
    if (password_->text() != confirmation_->text()) return;
    _stPltGroupRecord g;
    // With no group chosen, the add is dropped without a notice.
    if (!SelectedGroup(g)) return;
    _stPltUserRecord r;
    r.groupId = g.groupId;
    r.operation = 0;
    PltPutText(r.name, name_->text().toStdString());
    PltPutText(r.password, password_->text().toStdString());
    // The new user takes the group's rights, not the state of the right boxes.
    r.rights = g.rights;
    PltPutText(r.groupName, PltText(g.name));
    const auto reply = SendUser(r, kAddReply);
    // Only an arrived OK reply adds the user, under the id from the reply; the result is shown in
    // every case.
    if (reply.arrived && reply.result == kv::kPltResultOk) {
        r.userId = reply.id;
        AddUser(r);
    }
    ShowPltResult(reply.result, this);
}

void CRemoteUserManageDlg::OnUpdate() {
    if (password_->text() != confirmation_->text()) return;
    // Only update checks for an empty name; it reports this and sends nothing.
    if (name_->text().isEmpty()) {
        ShowPltResult(kv::kPltResultEmptyName, this);
        return;
    }
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    QListWidgetItem* item = selected.isEmpty() ? nullptr : selected.front();
    _stPltGroupRecord g;
    // The first selected user is edited; with no selected user or no chosen group, nothing is sent
    // or said.
    if (!item || !SelectedGroup(g)) return;
    _stPltUserRecord r;
    PltFromBytes(item->data(kRecordRole).toByteArray(), r);
    // The default user stays in the default group.
    if (r.userId == kv::kPltDefaultId && g.groupId != kv::kPltDefaultId) {
        ShowPltResult(kv::kPltResultDefaultGroup, this);
        return;
    }
    r.groupId = g.groupId;
    // The text fields are zeroed before refilling, so no bytes of the stored, longer text stay
    // after the new text.
    r.name = {};
    r.password = {};
    r.groupName = {};
    PltPutText(r.name, name_->text().toStdString());
    PltPutText(r.password, password_->text().toStdString());
    r.operation = 1;
    r.rights = g.rights;
    PltPutText(r.groupName, PltText(g.name));
    const auto reply = SendUser(r, kUpdateReply);
    // A missing reply is reported as a timeout, and the item keeps its old text and record.
    if (!reply.arrived) {
        ShowPltResult(kv::kPltResultTimeout, this);
        return;
    }
    if (reply.result != kv::kPltResultOk) {
        ShowPltResult(reply.result, this);
        return;
    }
    // On success the item takes the new name and record, and the tree is refilled for the new
    // group.
    item->setText(QString::fromStdString(PltText(r.name)));
    item->setData(kRecordRole, PltToBytes(r));
    RebuildTree(r.groupId);
}

void CRemoteUserManageDlg::OnDelete() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    QListWidgetItem* item = selected.front();
    _stPltUserRecord r;
    PltFromBytes(item->data(kRecordRole).toByteArray(), r);
    if (r.userId == kv::kPltDefaultId) {
        ShowPltResult(kv::kPltResultDeleteDefaultUser, this);
        return;
    }
    // The record goes as stored, name included, but with userId 0 and operation 2.
    r.userId = 0;
    r.operation = 2;
    const auto reply = SendUser(r, kDeleteReply);
    if (reply.arrived && reply.result == kv::kPltResultOk) {
        // Deleting the item takes it out of the list; the fields and the tree are then emptied.
        delete item;
        name_->clear();
        password_->clear();
        confirmation_->clear();
        tree_->Reset();
    }
    ShowPltResult(reply.result, this);
}
