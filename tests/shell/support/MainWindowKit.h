#pragma once
// The main window for widget tests: a private program folder with a local user list, the
// application object with its settings read, and a hub view of 1920 x 1080 that logs nothing in
// and starts no vendor library. Every message the windows show is recorded instead.
#include <memory>
#include <string>
#include <vector>

#include "hub/stores/CUserData.h"
#include "platform/Clock.h"
#include "program/ShutdownWatchdog.h"
#include "shell/accounts/Notice.h"
#include "support/TestUtil.h"

class COrvikApp;
class COrvikView;

namespace kvtest {

class MainWindowKit {
public:
    // Accounts of the user file: ROOT (every right, "root"), admin (255, "admin"), boss (0xFFFF,
    // "boss"), oper (rights 0 to 2, "oper"), guest (none, "guest").
    MainWindowKit();
    ~MainWindowKit();
    MainWindowKit(const MainWindowKit&) = delete;
    MainWindowKit& operator=(const MainWindowKit&) = delete;

    CUserData User(const std::string& name) const;
    CUserData Root() const { return User("ROOT"); }
    // Writes "[Login] LoginType" and more lines of "Orvik.ini" before Open.
    void WriteIni(const std::string& text);
    // Gives the program its recording core and a record drive in "Orvik.ini" (after WriteIni,
    // before Open), as the run command's home has: snapshots and recordings have somewhere to go.
    void AddRecordDrive();
    COrvikView& Open(const CUserData& user);
    COrvikApp& App() { return *app_; }
    COrvikView& View() { return *view_; }
    const std::string& Home() const { return homeText_; }

    // Texts of the messages shown so far, in order.
    std::vector<std::string> Texts() const;
    const std::vector<kv::Notice>& Notices() const { return notices_; }
    void ClearNotices() { notices_.clear(); }

private:
    bool recording_ = false;
    TempDir home_, config_, runtime_;
    std::string homeText_;
    ScopedEnv homeEnv_, configEnv_, runtimeEnv_, boxEnv_;
    kv::ManualClock clock_;
    kv::ShutdownWatchdog watchdog_{clock_, [] {}};
    std::vector<kv::Notice> notices_;
    std::unique_ptr<COrvikApp> app_;
    std::unique_ptr<COrvikView> view_;
};

}  // namespace kvtest
