#pragma once
// What the user manager decides, without its widgets: which accounts it lists, and its add,
// update and delete rules (right 10 asked first; "admin" keeps its name and rights 0 to 7 and
// cannot be deleted; an update replaces the whole rights word by the ticked bits 0 to 7; a
// placeholder stands for an unchanged password; nobody deletes their own account).
//
// Every change reads "user.dat" again before it is applied, so that two windows (the page and
// a modal one) never write back an account list that the other has changed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/stores/CUserData.h"
#include "hub/stores/CUserList.h"
#include "hub/stores/PasswordHash.h"
#include "shell/accounts/Notice.h"

namespace kv {

// What the user manager asks of the hub view.
class IUserManagerHost {
public:
    virtual ~IUserManagerHost() = default;
    virtual CUserData CurrentUser() const = 0;
    // The rights check with its refusal message.
    virtual bool CheckPermission(int bit) = 0;
    // An update changed the logged-in account: it takes effect at once (the top tool bar
    // repaints).
    virtual void ReplaceCurrentUser(const CUserData& user) = 0;
};

// Shown in both password fields for the selected account's unchanged password: characters an
// operator cannot type into a password field.
inline constexpr char kUnchangedPassword[] = "\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f";

class UserManagerLogic {
public:
    static constexpr char kAdminName[] = "admin";

    struct Fields {
        std::string name, password, confirmation;
        std::uint32_t rights = 0;  // bits 0 to 7 of the eight boxes
    };
    struct Result {
        std::optional<Notice> notice;
        bool focusName = false;
        bool listChanged = false;  // the list view must be filled again
    };
    struct Shown {
        std::vector<CUserData> accounts;  // in list order
        bool buttonsEnabled = true;
    };

    // The window's own account list, loaded now. New passwords are hashed at `hashCost`.
    UserManagerLogic(std::string userFile, IUserManagerHost& host, std::string initialRootPassword = {},
                     int hashCost = kPasswordHashCost);

    // The accounts to list; nothing when the logged-in account is not in this window's list
    // (the list view is then left as it is). Once disabled, the buttons stay disabled.
    std::optional<Shown> Refresh();

    // The fields for a selected account (the placeholder in both password fields).
    std::optional<Fields> Select(const std::string& name) const;

    Result Add(const Fields& f);
    // `selected` is the name of the first selected account, none without a selection.
    Result Update(const std::optional<std::string>& selected, const Fields& f);
    Result Delete(const std::optional<std::string>& selected);

private:
    void Reload();
    // Copies a pending own account into the view, then writes the list. False when the file
    // cannot be written.
    bool Save();
    Result Saved(const char* success);

    std::string path_;
    std::string initialRootPassword_;
    int hashCost_;
    IUserManagerHost& host_;
    CUserList list_;
    bool buttonsEnabled_ = true;
    bool copyPending_ = false;
    CUserData currentCopy_;
};

}  // namespace kv
