/*
 * Applies the user manager's rules to the account list read from the user file, and reports back
 * through Result and Shown values that the view turns into notices and list contents. Each change
 * first asks the host for RIGHT_USER_MANAGER, then reads the file again through Reload, checks the
 * change and applies it to the in-memory list, and writes the list through Saved. An update of the
 * logged-in account is kept as a pending copy, which Save hands to the host before writing.
 */
#include "shell/accounts/UserManagerLogic.h"

#include "hub/stores/PasswordHash.h"
#include "platform/Log.h"

namespace kv {

namespace {

// Every notice goes under the "tips" title, with the stop icon unless the caller asks for another.
Notice Tip(const char* text, unsigned icon = kNoticeStop) {
    return {text, "tips", icon};
}

}  // namespace

UserManagerLogic::UserManagerLogic(std::string userFile, IUserManagerHost& host,
                                   std::string initialRootPassword, int hashCost)
    : path_(std::move(userFile)),
      initialRootPassword_(std::move(initialRootPassword)),
      hashCost_(hashCost),
      host_(host),
      list_(path_, initialRootPassword_, hashCost) {
    list_.Load();
}

// The file is read into a separate list first, so list_ is replaced in one step by what the file
// holds now.
void UserManagerLogic::Reload() {
    CUserList fresh(path_, initialRootPassword_, hashCost_);
    fresh.Load();
    list_ = std::move(fresh);
}

std::optional<UserManagerLogic::Shown> UserManagerLogic::Refresh() {
    CUserData own;
    if (!list_.Find(host_.CurrentUser().Name(), own)) return std::nullopt;
    const bool root = own.Name() == CUserList::kRootName;
    const bool manager = own.HasRight(RIGHT_USER_MANAGER);
    // Only an account that is neither root nor a manager disables the buttons, and nothing sets
    // buttonsEnabled_ back to true.
    if (!root && !manager) buttonsEnabled_ = false;
    Shown shown;
    for (int i = 0; i < list_.GetCount(); ++i) {
        const CUserData& u = *list_.GetAt(i);
        const bool isRoot = u.Name() == CUserList::kRootName;
        // Root sees every account, a manager every account but root, and anyone else only accounts
        // that are neither root nor managers.
        if (root || (manager && !isRoot) || (!manager && !isRoot && !u.HasRight(RIGHT_USER_MANAGER)))
            shown.accounts.push_back(u);
    }
    shown.buttonsEnabled = buttonsEnabled_;
    return shown;
}

std::optional<UserManagerLogic::Fields> UserManagerLogic::Select(const std::string& name) const {
    CUserData u;
    if (!list_.Find(name, u)) return std::nullopt;
    // Rights above the basic bits are not shown, so an update built from these fields drops them.
    return Fields{u.Name(), kUnchangedPassword, kUnchangedPassword, u.rights & CUserData::kBasicRights};
}

bool UserManagerLogic::Save() {
    if (copyPending_) host_.ReplaceCurrentUser(currentCopy_);
    return list_.Save();
}

UserManagerLogic::Result UserManagerLogic::Saved(const char* success) {
    Result r;
    r.listChanged = true;
    // A change that did not reach the file is no success: the next change reads the file.
    r.notice = Save() ? Tip(success, kNoticeNoIcon) : Tip("the user file cannot be written");
    return r;
}

UserManagerLogic::Result UserManagerLogic::Add(const Fields& f) {
    // An empty Result means no notice and no list change; CheckPermission shows its own refusal.
    if (!host_.CheckPermission(RIGHT_USER_MANAGER)) return {};
    if (f.name.empty()) return {Tip("The user name cannot be empty", kNoticeNoIcon), true, false};
    Reload();
    CUserData own;
    // The logged-in account's rights are checked again against the file just read, since another
    // window may have taken them away.
    if (!list_.Find(host_.CurrentUser().Name(), own) ||
        (own.Name() != CUserList::kRootName && !own.HasRight(RIGHT_USER_MANAGER)))
        return {};
    if (f.password != f.confirmation) return {Tip("confirm password is error")};
    // Nothing typed over the placeholder: nothing typed at all.
    const std::string password = f.password == kUnchangedPassword ? std::string() : f.password;
    // An empty password is hashed like any other. A false Add means the name is already taken.
    if (!list_.Add(CUserData(f.name, HashPassword(password, hashCost_), f.rights & CUserData::kBasicRights)))
        return {Tip("username already exists")};
    return Saved("add success");
}

UserManagerLogic::Result UserManagerLogic::Update(const std::optional<std::string>& selected,
                                                  const Fields& f) {
    if (!host_.CheckPermission(RIGHT_USER_MANAGER)) return {};
    if (f.name.empty()) return {Tip("The user name cannot be empty", kNoticeNoIcon), true, false};
    // Every right above bit 7 is cleared, right 10 included.
    CUserData updated(f.name, "", f.rights & CUserData::kBasicRights);
    if (f.password != f.confirmation) return {Tip("confirm password is error")};
    Reload();
    CUserData target;
    if (!selected || !list_.Find(*selected, target))
        return {Tip("please select the user to modify ,warning")};
    if (f.password == kUnchangedPassword)
        updated.password = target.password;
    else
        updated.SetPassword(HashPassword(f.password, hashCost_));
    // Example: renaming admin, or unticking any of its basic rights, is refused, while changing
    // only its password passes.
    if (target.Name() == kAdminName && (updated.Name() != kAdminName || !updated.HasAllBasicRights()))
        return {Tip("Can not modify the admin user name and permissions")};
    if (!list_.Modify(target.Name(), updated)) return {Tip("username already exists")};
    // Matched by the old name, so a rename of the logged-in account still reaches the host.
    if (target.Name() == host_.CurrentUser().Name()) {
        currentCopy_ = updated;
        copyPending_ = true;
    }
    return Saved("modify success");
}

UserManagerLogic::Result UserManagerLogic::Delete(const std::optional<std::string>& selected) {
    if (!host_.CheckPermission(RIGHT_USER_MANAGER)) return {};
    if (!selected) return {Tip("please select the user to delete")};
    // These refusals depend only on the selected name, so they need no file read.
    if (*selected == host_.CurrentUser().Name()) return {Tip("can not delete yourself")};
    if (*selected == kAdminName) return {Tip("can not delete the admin")};
    Reload();
    if (!list_.Delete(*selected)) return {Tip("delete failure")};
    return Saved("delete success");
}

}  // namespace kv
