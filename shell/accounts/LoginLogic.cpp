/*
 * Decides logins along three paths. Unlock mode checks only the password against the current
 * account. A local login verifies against the user list and saves the account and the auto-run
 * setting. A platform login loads the saved platform record, fills in the center address and the
 * typed name and password, and logs in through a new CKlyPltLibrary connection; on acceptance it
 * takes the rights the connection reports and saves the record. Each attempt's PlatformCall is
 * kept in platform_ until the next attempt replaces it. Free functions write the auto-run registry
 * value and check automatic login, logout and registration input.
 */
#include "shell/accounts/LoginLogic.h"

#include "device/pltserver/CKlyPltLibrary.h"
#include "hub/stores/CUserList.h"
#include "hub/stores/PasswordHash.h"
#include "hub/stores/PlatformAccountFile.h"
#include "hub/stores/SecretBox.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "skinlib/Regedit.h"

namespace kv {

namespace {

// Platform login results as handled below: only 1 together with IsLoggedIn is accepted, and 0 or 6
// gives the unreachable notice.
constexpr int kPlatformAccepted = 1;
constexpr int kPlatformNoAnswer = 0;
constexpr int kPlatformDatabaseDown = 6;

// Unlock mode passes true for topmost; the other logins pass false.
Notice WrongLogin(bool topmost) {
    return {kWrongLogin, "warning", kNoticeExclamation, topmost};
}

}  // namespace

LoginLogic::LoginLogic(CUserList* users, ILoginHost& host, LoginOptions options)
    : users_(users), host_(host), options_(std::move(options)) {}

LoginLogic::~LoginLogic() = default;

void LoginLogic::SetUnlockMode(const CUserData& current) {
    unlock_ = true;
    current_ = current;
}

LoginLogic::Result LoginLogic::Login(const std::string& name, const std::string& password, bool autoLogin) {
    if (unlock_) {
        // Either login type: the logged-in account's password, any number of tries.
        if (VerifyPassword(password, current_.Password())) return {Outcome::kAccepted, std::nullopt};
        // A wrong unlock password does not use up any of the login tries.
        return {Outcome::kStay, WrongLogin(true)};
    }
    if (!WaitsOnServer()) return LoginLocal(name, password, autoLogin);
    // The options, name and password are copied into a fresh call, so RunPlatform works only on
    // that call.
    std::shared_ptr<PlatformCall> call = PreparePlatform(name, password);
    RunPlatform(*call);
    return FinishPlatform(std::move(call), autoLogin);
}

LoginLogic::Result LoginLogic::LoginLocal(const std::string& name, const std::string& password,
                                          bool autoLogin) {
    CUserData found;
    // A missing user list counts as a failed try. The count drops before the test: from 2, the
    // first failure stays and the second gives up.
    if (!users_ || !users_->Verify(name, password, &found)) {
        LogLine("login of \"%s\" refused", name.c_str());
        if (--attemptsLeft_ <= 0) return {Outcome::kGiveUp, std::nullopt};
        return {Outcome::kStay, WrongLogin(false)};
    }
    account_ = found;
    // The field is reset to 0 and written back through Modify before the list is saved.
    account_.reserved = 0;
    users_->Modify(name, account_);
    host_.SetAutoLogin(autoLogin ? 1 : 0);
    host_.SetUserID(name);
    SaveAutoRun(autoLogin);
    users_->Save();
    return {Outcome::kAccepted, std::nullopt};
}

LoginLogic::PlatformCall::~PlatformCall() {
    library.reset();  // the connection reads the record to the end
}

std::shared_ptr<LoginLogic::PlatformCall> LoginLogic::PreparePlatform(const std::string& name,
                                                                      const std::string& password) const {
    auto call = std::make_shared<PlatformCall>();
    call->options = options_;
    call->name = name;
    call->password = password;
    return call;
}

void LoginLogic::RunPlatform(PlatformCall& call) {
    const LoginOptions& options = call.options;
    // An empty key file path falls back to the default key file.
    SecretBox box(options.secretKeyFile.empty() ? SecretBox::DefaultKeyFile() : options.secretKeyFile);
    // The saved record is loaded first; only the address, port, name and password are overwritten,
    // and the other fields keep their saved values.
    LoadPlatformData(options.platformIniPath, call.record, box);
    CopyToField(call.record.PlatformIp.data(), call.record.PlatformIp.size(), options.centerIp);
    call.record.PlatformPort = options.centerPort;
    CopyToField(call.record.Name.data(), call.record.Name.size(), call.name);
    CopyToField(call.record.Psd.data(), call.record.Psd.size(), call.password);
    call.library = std::make_unique<CKlyPltLibrary>(Clock::System(), options.platformTiming);
    call.result = call.library->Login(&call.record);
    LogLine("platform login of \"%s\": %d", call.name.c_str(), call.result);
    // A refusal code of 1 must not pass for the acceptance: the connection says whether the
    // server took the login.
    call.loggedIn = call.result == kPlatformAccepted && call.library->IsLoggedIn();
    // A refused login saves nothing.
    if (!call.loggedIn) return;
    call.rights = call.library->GetSignOnValue();
    // The rights are stored in DwPower, where AutomaticLoginAccount later reads them for a
    // platform login.
    call.record.DwPower = static_cast<int>(call.rights);
    // A failed write is only logged; the login is still accepted.
    if (!SavePlatformData(options.platformIniPath, call.record, box))
        LogLine("\"%s\" cannot be written", options.platformIniPath.c_str());
}

LoginLogic::Result LoginLogic::FinishPlatform(std::shared_ptr<PlatformCall> call, bool autoLogin) {
    // The record of an earlier attempt is read by its connection until that is gone.
    platform_ = std::move(call);
    if (platform_->loggedIn) {
        // The account keeps a hash of the password and the rights the server sent.
        account_ = CUserData(platform_->name, HashPassword(platform_->password), platform_->rights);
        SaveAutoRun(autoLogin);
        return {Outcome::kAccepted, std::nullopt};
    }
    if (platform_->result == kPlatformNoAnswer || platform_->result == kPlatformDatabaseDown)
        return {Outcome::kStay, Notice{kPlatformUnreachable, "warning", kNoticeExclamation}};
    // Wrong name or password (2), or a refusal the program does not know: no login either way.
    return {Outcome::kStay, WrongLogin(false)};
}

void WriteAutoRun(bool on, const std::string& programPath) {
    Regedit reg;
    // The size includes the terminating NUL of the REG_SZ string.
    if (on) {
        reg.SetValue(HKEY_CURRENT_USER, kRunKey, REG_SZ, kRunValue,
                     reinterpret_cast<const unsigned char*>(programPath.c_str()),
                     static_cast<std::uint32_t>(programPath.size() + 1));
    } else {
        // Turning auto-run off removes the Run value.
        reg.DeleteKey(HKEY_CURRENT_USER, kRunKey, kRunValue);
    }
}

void LoginLogic::SaveAutoRun(bool autoLogin) {
    WriteAutoRun(autoLogin, options_.programPath);
    host_.SetAutoLogin(autoLogin ? 1 : 0);
}

bool LoginLogic::RegistrationAllowed() const {
    // Refused in unlock mode, without a user list, or once the host's registration flag is 1.
    if (unlock_ || !users_ || host_.GetRegUser() == 1) return false;
    // Allowed only when every account is the root account, which includes an empty list.
    for (int i = 0; i < users_->GetCount(); ++i)
        if (users_->GetAt(i)->Name() != CUserList::kRootName) return false;
    return true;
}

void LoginLogic::Register(const std::string& name, const std::string& password) {
    if (!RegistrationAllowed()) return;
    // The flag is set before the add, so a failed add still uses up the one registration.
    host_.SetRegUser(1);
    if (users_->Add(CUserData(name, HashPassword(password), CUserData::kRegisteredRights)))
        users_->Save();
    else if (name.empty())
        LogLine("registration: an empty name is no account, none added");
    else
        LogLine("registration: \"%s\" exists, no account added", name.c_str());
}

std::optional<CUserData> AutomaticLoginAccount(int loginType, const std::string& userId,
                                               const CUserList* users, const CPlatformData* platform) {
    // Type 0 takes the account from the saved platform record; its rights come from DwPower.
    if (loginType == 0) {
        if (!platform) return std::nullopt;
        // Nobody logs in with an empty name: the dialog asks for one.
        if (platform->Name[0] == '\0') {
            LogLine("automatic login: the platform account has no name; the login dialog is shown");
            return std::nullopt;
        }
        return CUserData(FieldToString(platform->Name.data(), platform->Name.size()),
                         HashPassword(FieldToString(platform->Psd.data(), platform->Psd.size())),
                         static_cast<std::uint32_t>(platform->DwPower));
    }
    // Every other type looks up the stored user id in the local list.
    if (!users) return std::nullopt;
    CUserData account;
    if (!users->Find(userId, account)) {
        // A nameless operator without rights would see video and have every command refused
        // without a word: the login dialog asks instead.
        LogLine("automatic login: user \"%s\" is not in the user list; the login dialog is shown",
                userId.c_str());
        return std::nullopt;
    }
    return account;
}

std::optional<Notice> CheckLogout(const CUserData& current, const std::string& name,
                                  const std::string& password) {
    // Both the name and the password must match the current account.
    if (name == current.Name() && VerifyPassword(password, current.Password())) return std::nullopt;
    return Notice{kWrongLogin, "warning", kNoticeExclamation};
}

std::optional<Notice> CheckRegistration(const std::string& password, const std::string& confirmation) {
    // Only the two texts are compared; an empty password with an empty confirmation passes.
    if (password == confirmation) return std::nullopt;
    return Notice{"confirm password is error", "tips", kNoticeStop};
}

}  // namespace kv
