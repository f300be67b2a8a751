#pragma once
// The application object of the monitoring program: brings the process up to the logged-in
// operator and the main window (debug log, language table, single instance, the registry value
// that tells Player where the program lives, the settings of "Orvik.ini", the user list and the
// operator's login), builds the hub, and takes everything down again in order.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "hub/HubControlSocket.h"
#include "hub/stores/CUserData.h"
#include "liveview/ptz/SerialSettings.h"
#include "platform/Ini.h"
#include "platform/SingleInstance.h"
#include "platform/WorkerThread.h"
#include "program/ShutdownController.h"
#include "shell/accounts/LoginLogic.h"

namespace kv {
struct DeviceWebRequest;
}

class CLanguageCfg;
class CMainFrame;
class CUserList;
class COrvikHub;
class COrvikView;

class COrvikApp : public QObject, public kv::ILoginHost {
    Q_OBJECT
public:
    static constexpr char kProgramName[] = "Kelvane";
    static constexpr char kInstanceName[] = "IPC-ClIENT_EX";
    static constexpr char kRegistryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    static constexpr char kRegistryValue[] = "Kelvane";
    static constexpr int kLogSizeLimit = 0x100000;
    // The password of the built-in ROOT account made when "user.dat" does not exist yet:
    // [Users] InitialRootPassword of "Orvik.ini", this when the key is missing.
    static constexpr char kDefaultRootPassword[] = "kelvane";
    // KELVANE_CONTROL=1 opens the control socket "control.sock" in the program folder.
    static constexpr char kControlSocketName[] = "control.sock";

    explicit COrvikApp(kv::ShutdownWatchdog& watchdog);
    ~COrvikApp() override;

    // Start-up up to the shown main window. False ends the program with ExitCode().
    bool InitInstance();
    // The event loop, then the shut-down. Returns the process's exit code.
    int Run();
    int ExitInstance();
    int ExitCode() const { return exitCode_; }

    // False when another instance of the program runs.
    bool CheckSingleInstance();
    static std::string GetAppDirectory();
    const std::string& GetDatabasePath() const { return databasePath_; }

    // Settings of "Orvik.ini" read at start-up (defaults when the file or a key is missing).
    void LoadSettings();
    void LoadLoginSettings();
    void LoadSerialSettings();
    void LoadSocketSettings();
    int GetAutoLogin() const { return autoLogin_; }
    const std::string& GetUserID() const { return userId_; }
    int GetDatabaseFlag() const { return databaseFlag_; }
    // 0: the operator logs in at the platform server; anything else: the local user list.
    int GetLoginType() const { return loginType_; }
    int GetRegUser() const override { return regUser_; }
    // Writers of [Login] and [LanguageType] of "Orvik.ini" (the value and the file).
    void SetAutoLogin(int on) override;
    void SetUserID(const std::string& name) override;
    void SetRegUser(int value) override;
    void SetDatabaseFlag(int value);
    void SetLanguage(const std::string& language);
    // The about box (ID_APP_ABOUT).
    void OnAppAbout();
    // Opens a device's web page (the program's browser window); none: the page is not shown.
    using WebPageOpener = std::function<void(QWidget* parent, const kv::DeviceWebRequest& request)>;
    void SetDeviceWebPageOpener(WebPageOpener open) { webPageOpener_ = std::move(open); }
    // What the login dialog needs of the settings.
    kv::LoginOptions MakeLoginOptions() const;
    int GetCenterPort() const { return centerPort_; }
    const std::string& GetCenterIP() const { return centerIp_; }
    using SerialSettings = kv::SerialSettings;
    const SerialSettings& GetSerialSettings() const { return serial_; }
    // Writers of [Serial] (the file only; LoadSerialSettings reads them back).
    void SetSerialPortName(const std::string& text);
    void SetSerialBaudRate(const std::string& text);
    void SetSerialDataBits(const std::string& text);
    void SetSerialStopBit(const std::string& text);
    void SetSerialParityBit(const std::string& text);
    void SetSerialProtoType(const std::string& text);
    void SetOpenSerial(int on);
    bool IsShuttingDown() const { return shutdown_.ShuttingDown(); }
    CMainFrame* GetMainFrame() const { return frame_.get(); }
    // The operator logged in at start-up (an empty record after an automatic login of an
    // unknown user); the view keeps the current user from then on.
    const CUserData& GetCurrentUser() const { return currentUser_; }
    COrvikView* GetView() const { return view_; }
    // The password ROOT gets when "user.dat" does not exist yet.
    std::string InitialRootPassword() const;

    // The screen lock of the bottom tool bar: while it is on, mouse input reaches only the
    // unlock dialog, and a press elsewhere calls `showUnlockDialog` first.
    void SetScreenLocked(bool locked);
    bool IsScreenLocked() const { return screenLocked_; }
    void SetUnlockDialog(QWidget* dialog, std::function<void()> showUnlockDialog);

protected:
    // The input filter (program/InputFilter.h): during the shut-down operator input is dropped
    // (timers and deferred deletes of the shut-down itself still run); while the screen is
    // locked, mouse input outside the unlock dialog.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WriteProgramPath();
    // Step 11 of the start-up: the automatic login or the login dialog; false ends the program.
    bool DecideOperator();
    // A store refused at start-up, before the main window exists.
    void ShowStoreNotice(const std::string& text);
    void HashClearPasswordsInBackground();
    void CreateView();
    void StartControlSocket();
    std::string OnControlCommand(const std::string& command);
    bool OnFrameClosing();
    // Runs `fn` on the GUI thread and returns its answer (control socket thread).
    std::string RunOnGui(std::function<std::string()> fn);
    void OnShutdownRequest(const char* reason);
    void CloseStartupDialogs();
    void OnShutdownSignal(int signalNumber);

    kv::ShutdownController shutdown_;
    std::unique_ptr<CLanguageCfg> language_;
    kv::SingleInstanceLock instance_;
    std::unique_ptr<CMainFrame> frame_;
    COrvikView* view_ = nullptr;  // owned by the frame
    WebPageOpener webPageOpener_;
    // The hub as the control socket's thread sees it (its state report is thread-safe).
    std::atomic<COrvikHub*> controlHub_{nullptr};
    kv::HubControlSocket control_;
    // The start-up's user list, which the login dialog checks.
    std::unique_ptr<CUserList> users_;
    kv::WorkerThread passwordHasher_{"password hashing"};
    std::string databasePath_;
    CIni ini_;
    bool settingsDamaged_ = false;  // "Orvik.ini" was damaged at this start
    int autoLogin_ = 0;
    std::string userId_ = "admin";
    int databaseFlag_ = 0;
    int loginType_ = 0;
    int regUser_ = 0;
    int centerPort_ = 7056;
    std::string centerIp_;
    SerialSettings serial_;
    CUserData currentUser_;
    bool screenLocked_ = false;
    QPointer<QWidget> unlockDialog_;
    std::function<void()> showUnlockDialog_;
    int exitCode_ = 0;
};
