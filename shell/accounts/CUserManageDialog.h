#pragma once
// The user manager: the local accounts of "user.dat" with their rights 0 to 7; add, update and
// delete for an operator with right 10. The hub view owns one hidden instance for its whole
// life, and its user command opens a fresh one modally.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "shell/accounts/UserManagerLogic.h"
#include "uikit/CDialog_Ex.h"

class COrvikView;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CUserManageDialog : public CDialog_Ex {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 327;
    enum : int {
        IDC_LIST = 1166,
        IDC_NAME = 1137,
        IDC_PASSWORD = 1138,
        IDC_CONFIRM = 1139,
        IDC_ADD = 1167,
        IDC_UPDATE = 1118,
        IDC_DELETE = 1119,
        IDC_RIGHT_FIRST = 1034,  // 1034 to 1041: rights 0 to 7
    };

    // Loads the window's own copy of "user.dat" (the window's creation).
    CUserManageDialog(COrvikView* view, QWidget* parent = nullptr);
    ~CUserManageDialog() override;

    bool OnInitDialog() override;
    // Fills the list again for the logged-in account.
    void RefreshList();
    void OnAdd();
    void OnUpdate();
    void OnDelete();
    void OnItemChanged();

    QListWidget* List() const { return list_; }

private:
    kv::UserManagerLogic::Fields Fields() const;
    std::optional<std::string> Selected() const;
    void Show(const kv::UserManagerLogic::Result& r);

    COrvikView* view_;
    std::unique_ptr<kv::UserManagerLogic> logic_;
    QListWidget* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    std::array<QCheckBox*, 8> rights_{};
    QPushButton* add_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* delete_ = nullptr;
};
