#pragma once
// The platform users: each with a name, a password and one group whose rights and devices it
// shows. In full mode (an operator with right 10) every user is listed and can be added,
// changed and deleted; in restricted mode only the operator's own account is shown, and only
// its name and password can change.
#include <QByteArray>
#include <string>

#include "shell/accounts/CRemoteUserGroupDlg.h"
#include "shell/accounts/PltAccountRules.h"
#include "shell/accounts/PltAccountWidgets.h"
#include "uikit/CDialog_Ex.h"

class CPltLibrary;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class CRemoteUserManageDlg : public CDialog_Ex {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2018;
    enum : int {
        IDC_LIST = 1166,
        IDC_GROUP = 2027,
        IDC_TYPE = 2028,
        IDC_NAME = 2029,
        IDC_PASSWORD = 2030,
        IDC_CONFIRM = 2031,
        IDC_ADD = 2004,
        IDC_DELETE = 2005,
        IDC_UPDATE = 2006,
    };
    static constexpr int kMaxName = 16;
    static constexpr int kMaxPassword = 8;

    // Full mode, or restricted to the account named `ownName`.
    CRemoteUserManageDlg(CPltLibrary* platform, bool full, const std::string& ownName,
                         QWidget* parent = nullptr, PltDialogTiming timing = {});
    ~CRemoteUserManageDlg() override;

    bool OnInitDialog() override;
    void OnAdd();
    void OnUpdate();
    void OnDelete();
    void ShowUser(QListWidgetItem* item);
    void OnGroupChosen(int index);
    QListWidget* List() const { return list_; }
    QComboBox* Groups() const { return groups_; }

private:
    static void OnUserRecord(const _stPltUserRecord* record, void* user);
    static void OnGroupRecord(const _stPltGroupRecord* record, void* user);
    static void OnDeviceRecord(const _stPltDeviceRecord* record, void* user);
    static void OnListDone(int command, const void* payload, void* user);
    void AddUser(const _stPltUserRecord& record);
    void AddGroup(const _stPltGroupRecord& record);
    bool SelectedGroup(_stPltGroupRecord& out) const;
    // The tree empties and fills with the devices of the group.
    void RebuildTree(std::uint32_t groupId);
    kv::PltReplyWaiter::Reply SendUser(const _stPltUserRecord& record, std::uint16_t replyCode);

    CPltLibrary* platform_;
    bool full_;
    std::string ownName_;
    _stPltUserRecord own_{};
    PltDialogTiming timing_;
    kv::PltReplyWaiter waiter_;
    QListWidget* list_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* groups_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    PltRightBoxes rights_{};
    PltDeviceTreeWidget* tree_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* delete_ = nullptr;
};
