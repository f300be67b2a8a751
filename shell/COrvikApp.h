#pragma once
// The application object of the monitoring program: brings the process up to the main window
// (debug log, language table, single instance, the registry value that tells Player where the
// program lives) and takes it down again in order.
#include <QObject>
#include <memory>
#include <string>

#include "platform/Ini.h"
#include "platform/SingleInstance.h"
#include "shell/ShutdownController.h"

class CLanguageCfg;
class CMainFrame;

class COrvikApp : public QObject {
    Q_OBJECT
public:
    static constexpr char kProgramName[] = "Kelvane";
    static constexpr char kInstanceName[] = "IPC-ClIENT_EX";
    static constexpr char kRegistryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    static constexpr char kRegistryValue[] = "Kelvane";
    static constexpr int kLogSizeLimit = 0x100000;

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
    void LoadLoginSettings();
    void LoadSerialSettings();
    void LoadSocketSettings();
    int GetAutoLogin() const { return autoLogin_; }
    const std::string& GetUserID() const { return userId_; }
    int GetDatabaseFlag() const { return databaseFlag_; }
    // 0: the operator logs in at the platform server; anything else: the local user list.
    int GetLoginType() const { return loginType_; }
    int GetRegUser() const { return regUser_; }
    int GetCenterPort() const { return centerPort_; }
    const std::string& GetCenterIP() const { return centerIp_; }
    struct SerialSettings {
        std::string portName, baudRate, dataBits, stopBit, parityBit, protoType;
        int openSerial = 0;
    };
    const SerialSettings& GetSerialSettings() const { return serial_; }
    bool IsShuttingDown() const { return shutdown_.ShuttingDown(); }
    CMainFrame* GetMainFrame() const { return frame_.get(); }

protected:
    // Once the shut-down has begun, operator input is dropped (timers and deferred deletes of
    // the shut-down itself still run).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WriteProgramPath();
    bool OnFrameClosing();
    void OnShutdownSignal(int signalNumber);

    kv::ShutdownController shutdown_;
    std::unique_ptr<CLanguageCfg> language_;
    kv::SingleInstanceLock instance_;
    std::unique_ptr<CMainFrame> frame_;
    std::string databasePath_;
    CIni ini_;
    int autoLogin_ = 0;
    std::string userId_ = "admin";
    int databaseFlag_ = 0;
    int loginType_ = 0;
    int regUser_ = 0;
    int centerPort_ = 7056;
    std::string centerIp_;
    SerialSettings serial_;
    int exitCode_ = 0;
};
