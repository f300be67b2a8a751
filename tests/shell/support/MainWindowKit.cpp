/*
 * Sets up a private program home for widget tests and opens the real application and hub view
 * inside it. The constructor points the environment at temporary folders, writes a user file and a
 * login section of "Orvik.ini", links the build's picture folders in, and collects every notice
 * into notices_. WriteIni and AddRecordDrive must come before Open, which builds the application
 * and then the view. The destructor undoes this in reverse and resets the process-wide log,
 * directory cache and notice sink, so the next kit starts fresh.
 */
#include "support/MainWindowKit.h"

#include <fstream>

#include "support/KelvaneHome.h"

#include <QApplication>
#include <filesystem>

#include "device/families/AllFamilies.h"
#include "hub/stores/CUserList.h"
#include "hub/stores/PasswordHash.h"
#include "platform/AppPaths.h"
#include "recorder/CRecordingCore.h"
#include "shell/COrvikApp.h"
#include "program/DebugLog.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/view/COrvikView.h"
#include "shell/view/PanelRegistry.h"

namespace kvtest {

namespace {

struct Account {
    const char* name;
    std::uint32_t rights;
};
// Passwords are not stored here: each one is the account name in lower case ("ROOT" logs in with
// "root"), and oper's 0x7 sets rights bits 0 to 2.
constexpr Account kAccounts[] = {{"ROOT", CUserData::kAllRights},
                                 {"admin", 255},
                                 {"boss", CUserData::kRegisteredRights},
                                 {"oper", 0x7},
                                 {"guest", 0}};

}  // namespace

MainWindowKit::MainWindowKit()
    : homeText_(home_.str()),
      homeEnv_("KELVANE_HOME", homeText_),
      configEnv_("XDG_CONFIG_HOME", config_.path().string()),
      runtimeEnv_("XDG_RUNTIME_DIR", runtime_.path().string()),
      boxEnv_("KELVANE_MSGBOX", std::nullopt) {
    // These are process-wide, so a log or cached folder left by an earlier kit is dropped before
    // this kit's environment takes effect.
    kv::CloseDebugLog();
    kv::ResetAppDirectoryCache();
    kv::RegisterAllFamilies();  // as the program does at its start: the view asks the families
    CUserList users(homeText_ + "user.dat");
    for (const Account& a : kAccounts) {
        std::string password = a.name;
        for (char& c : password)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The account name is passed unchanged; only the password is lowered.
        users.Add(CUserData(a.name, kv::HashPassword(password, 4), a.rights));
    }
    users.Save();
    // Replaces any earlier "Orvik.ini"; AddRecordDrive only appends to it.
    WriteIni("[Login]\nLoginType=1\nUserID=ROOT\ndatabase=1\nRegUser=1\n");
    // The pictures the build drew into the program folder.
    for (const char* assets : {"res", "skin"})
        std::filesystem::create_directory_symlink(BinDir() / assets, home_ / assets);
    // The sink captures this kit, so the destructor clears it before notices_ goes away.
    kv::SetNoticeSink([this](const kv::Notice& n) { notices_.push_back(n); });
}

MainWindowKit::~MainWindowKit() {
    // The view is built on *app_, so it is cleaned up and destroyed before the application.
    if (view_) view_->Cleanup();
    view_.reset();
    app_.reset();
    kv::SetNoticeSink(nullptr);
    kv::CloseDebugLog();
    kv::ResetAppDirectoryCache();
}

void MainWindowKit::AddRecordDrive() {
    // Appends, so a later WriteIni would remove the drive again.
    std::ofstream(home_ / "Orvik.ini", std::ios::app) << kvtest::RecordDriveIniFor(home_.path());
    recording_ = true;
}

void MainWindowKit::WriteIni(const std::string& text) {
    WriteFile(home_ / "Orvik.ini", text);
}

// Reads the file again on each call; Find's result is ignored, so an unknown name gives a default
// CUserData.
CUserData MainWindowKit::User(const std::string& name) const {
    CUserList users(homeText_ + "user.dat");
    users.Load();
    CUserData u;
    users.Find(name, u);
    return u;
}

COrvikView& MainWindowKit::Open(const CUserData& user) {
    app_ = std::make_unique<COrvikApp>(watchdog_);
    app_->LoadSettings();
    HubSettings settings;
    settings.programFolder = homeText_;
    settings.loginType = app_->GetLoginType();
    settings.userId = app_->GetUserID();
    settings.vendorLibraries = false;
    settings.jobWorkers = 1;
    // Only set after AddRecordDrive; otherwise the view runs without a recording core.
    if (recording_) settings.recording = &kv::CRecordingCore::Make;
    // Short waits keep tests quick when no platform answers.
    settings.platformTiming.loginWait = std::chrono::milliseconds(200);
    settings.platformTiming.connectTimeout = std::chrono::milliseconds(200);
    settings.platformTiming.threadStop = std::chrono::seconds(1);
    view_ = std::make_unique<COrvikView>(*app_, settings);
    // The screen size is set before OnInitialUpdate, so the panels lay out for 1920 x 1080.
    view_->Panels().SetScreenSize(QSize(1920, 1080));
    view_->SetCurrentUser(user);
    view_->OnInitialUpdate();
    view_->resize(1920, 1080);
    view_->show();
    // Runs pending events so the shown window is laid out before the test inspects it.
    QApplication::processEvents();
    return *view_;
}

std::vector<std::string> MainWindowKit::Texts() const {
    std::vector<std::string> texts;
    for (const kv::Notice& n : notices_)
        texts.push_back(n.text);
    return texts;
}

}  // namespace kvtest
