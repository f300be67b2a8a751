#pragma once
// What the login dialog decides, without its widgets: the start-up login against the local user
// list (three attempts) or the platform server, the unlock check of the screen lock, the
// auto-login and auto-start choice, and the first-user registration. Also the checks of the
// exit confirmation and of the registration dialog.
//
// Only an explicit acceptance logs in: a platform answer other than "accepted" (a refusal code,
// no answer) keeps the dialog open and saves nothing. Registration is offered only while no
// account but the built-in ROOT exists and [Login] RegUser is not 1, and never on the lock
// screen.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/pltserver/CPlatformData.h"
#include "device/pltserver/PltTiming.h"
#include "hub/stores/CUserData.h"
#include "shell/accounts/Notice.h"

class CKlyPltLibrary;
class CUserList;

namespace kv {

// The application object's settings the login writes ([Login] of "Orvik.ini").
class ILoginHost {
public:
    virtual ~ILoginHost() = default;
    virtual void SetAutoLogin(int on) = 0;
    virtual void SetUserID(const std::string& name) = 0;
    virtual int GetRegUser() const = 0;
    virtual void SetRegUser(int value) = 0;
};

struct LoginOptions {
    int loginType = 1;     // 0 platform server, else the local user list
    std::string centerIp;  // [socket] cenIP
    int centerPort = 0;    // [socket] cenport
    std::string platformIniPath;
    std::string secretKeyFile;  // sealed "Platform.ini" password; empty: the user's key file
    PltTiming platformTiming;   // the platform login waits loginWait for an answer
    // What the auto-start value runs: the full path of the program file.
    std::string programPath;
};

// The auto-start value "Kelvane" of the Run key (an XDG autostart entry here).
constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kRunValue[] = "Kelvane";

// Writes the auto-start value with the program's full path (an XDG autostart entry), or removes it.
void WriteAutoRun(bool on, const std::string& programPath);

inline constexpr char kWrongLogin[] = "username or password is error , please input again!";
inline constexpr char kPlatformUnreachable[] = "Database connection failed!";

class LoginLogic {
public:
    static constexpr int kLocalAttempts = 3;

    enum class Outcome {
        kAccepted,  // close with OK; Account() is the logged-in account
        kStay,      // the dialog stays open, the password field gets the focus
        kGiveUp,    // close with Cancel, without a message
    };
    struct Result {
        Outcome outcome = Outcome::kStay;
        std::optional<Notice> notice;
    };

    // `users` is the start-up list; none for the unlock dialog.
    LoginLogic(CUserList* users, ILoginHost& host, LoginOptions options);
    ~LoginLogic();
    LoginLogic(const LoginLogic&) = delete;
    LoginLogic& operator=(const LoginLogic&) = delete;

    // Unlock mode: only the password of `current`, the logged-in account, opens the screen.
    void SetUnlockMode(const CUserData& current);
    bool UnlockMode() const { return unlock_; }

    // The login button, all on the caller's thread: with the platform type it blocks for up to
    // the platform login wait (the dialog runs that part on a worker, below).
    Result Login(const std::string& name, const std::string& password, bool autoLogin);

    // A platform login's part that waits on the server and the disk: the record and connection
    // are built on the worker that runs it and read back on the GUI thread once it has ended.
    struct PlatformCall {
        LoginOptions options;
        std::string name, password;
        int result = 0;
        bool loggedIn = false;
        std::uint32_t rights = 0;
        CPlatformData record;  // read by the connection: it outlives it
        std::unique_ptr<CKlyPltLibrary> library;
        ~PlatformCall();
    };
    // Whether Login waits on the network (the platform type, not the unlock check).
    bool WaitsOnServer() const { return !unlock_ && options_.loginType == 0; }
    std::shared_ptr<PlatformCall> PreparePlatform(const std::string& name, const std::string& password) const;
    // Runs on any thread, touching only the call: reads "Platform.ini", logs in, and on
    // acceptance writes the record back.
    static void RunPlatform(PlatformCall& call);
    // Back on the GUI thread: the outcome of a call that has run.
    Result FinishPlatform(std::shared_ptr<PlatformCall> call, bool autoLogin);
    const CUserData& Account() const { return account_; }

    // Whether the Registration button may show.
    bool RegistrationAllowed() const;
    // After the registration dialog's OK: [Login] RegUser := 1, the account {name, password,
    // rights 0x0000FFFF} is added to the list (nothing when the name is empty or exists) and the
    // list saved.
    void Register(const std::string& name, const std::string& password);

    // The auto-start choice after a successful login: the Run value is written (checked) or
    // deleted, and [Login] bAutoLogin follows the box.
    void SaveAutoRun(bool autoLogin);

private:
    Result LoginLocal(const std::string& name, const std::string& password, bool autoLogin);

    CUserList* users_;
    ILoginHost& host_;
    LoginOptions options_;
    bool unlock_ = false;
    CUserData current_;
    CUserData account_;
    int attemptsLeft_ = kLocalAttempts;
    // The last platform attempt's record and connection, kept while the program runs.
    std::shared_ptr<PlatformCall> platform_;
};

// The account an automatic login starts with: for the local login type the account of the user
// list named `userId` (an empty account without rights when there is none); for the platform
// the account of "Platform.ini". Nothing, and the login dialog is shown, when the store it
// comes from was refused at this start (null `users` or `platform`) or names nobody (an empty
// name): never an empty user then.
std::optional<CUserData> AutomaticLoginAccount(int loginType, const std::string& userId,
                                               const CUserList* users, const CPlatformData* platform);

// The exit confirmation: nothing when the name is the logged-in account's and the password is
// its password, else the message to show (no attempt limit).
std::optional<Notice> CheckLogout(const CUserData& current, const std::string& name,
                                  const std::string& password);

// The registration dialog: nothing when password and confirmation are the same (an empty name
// or password is accepted), else the message.
std::optional<Notice> CheckRegistration(const std::string& password, const std::string& confirmation);

}  // namespace kv
