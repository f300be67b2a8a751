#pragma once
// The platform user groups: each with a name, a set of platform rights and the devices its
// members may use, edited on the platform server. Records and replies arrive on the platform
// client's thread; the dialog copies them and shows them on the GUI thread, and waits for the
// reply of each request it sends (5 s for an add, 3 s otherwise).
#include <QByteArray>
#include <chrono>

#include "shell/accounts/PltAccountRules.h"
#include "shell/accounts/PltAccountWidgets.h"
#include "uikit/CDialog_Ex.h"

class COrvikView;
class CPltLibrary;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The waits of the two platform account dialogs (tests shorten them).
struct PltDialogTiming {
    std::chrono::milliseconds addWait{5000};    // group add
    std::chrono::milliseconds replyWait{3000};  // every other request
    std::chrono::milliseconds showDelay{100};   // timers 1 and 2
};

class CRemoteUserGroupDlg : public CDialog_Ex {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2001;
    enum : int { IDC_LIST = 2003, IDC_NAME = 2007, IDC_ADD = 2004, IDC_DELETE = 2005, IDC_UPDATE = 2006 };
    static constexpr int kMaxName = 24;

    // `platform` is the view's platform client; none with the local login type.
    CRemoteUserGroupDlg(CPltLibrary* platform, QWidget* parent = nullptr, PltDialogTiming timing = {});
    ~CRemoteUserGroupDlg() override;

    bool OnInitDialog() override;
    void OnAdd();
    void OnUpdate();
    void OnDelete();
    // Shows the group of a list item (its id becomes the current group).
    void ShowGroup(QListWidgetItem* item);
    std::uint32_t CurrentGroupId() const { return currentGroupId_; }
    QListWidget* List() const { return list_; }
    PltDeviceTreeWidget* Tree() const { return tree_; }

private:
    static void OnGroupRecord(const _stPltGroupRecord* record, void* user);
    static void OnDeviceRecord(const _stPltDeviceRecord* record, void* user);
    static void OnListDone(int command, const void* payload, void* user);
    void AddGroupItem(const _stPltGroupRecord& record);
    void OnDevice(const _stPltDeviceRecord& record);
    // The request sent in parts of 128 devices; the reply of its last part.
    kv::PltReplyWaiter::Reply SendGroup(const _stPltGroupRecord& header, std::uint16_t replyCode,
                                        std::chrono::milliseconds wait);
    _stPltGroupRecord RecordOf(const QListWidgetItem* item) const;
    void SetRecord(QListWidgetItem* item, const _stPltGroupRecord& record);

    CPltLibrary* platform_;
    PltDialogTiming timing_;
    kv::PltReplyWaiter waiter_;
    std::uint32_t currentGroupId_ = 0;
    QListWidget* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    PltRightBoxes rights_{};
    PltDeviceTreeWidget* tree_ = nullptr;
};
