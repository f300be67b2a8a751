#pragma once
// The application object of the playback program: debug log, language table, its own single
// instance (a second start ends silently), the main program's folder from the registry, and the
// main window.
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SingleInstance.h"
#include "program/ShutdownController.h"

class CKLYPlayerDlg;
class CLanguageCfg;
class CRecordDatabase;
namespace kv::player {
class RecordScan;
}

class CKLYPlayerApp : public QObject {
    Q_OBJECT
public:
    static constexpr char kProgramName[] = "Player";
    static constexpr char kInstanceName[] = "IPC-PLAYER_EX";
    static constexpr char kRegistryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    static constexpr char kRegistryValue[] = "Kelvane";
    static constexpr int kLogSizeLimit = 0x100000;

    // `startMoment`: where the start file plays from (seconds since 1970; 0: its beginning).
    CKLYPlayerApp(kv::ShutdownWatchdog& watchdog, std::string startFile, std::int64_t startMoment = 0);
    ~CKLYPlayerApp() override;

    bool InitInstance();
    int Run();
    int ExitInstance();
    int ExitCode() const { return exitCode_; }

    // The main program's folder (with '/'), from the path it registered; empty when unknown.
    const std::string& GetMainFolder() const { return mainFolder_; }
    // Folder part of a registered program path, up to and including the last '/'.
    static std::string FolderOfProgramPath(const std::string& programPath);
    // Whether the main program's index is read (else Player's own, filled by its scan).
    bool UsesMainDatabase() const { return usesMainDatabase_; }
    CKLYPlayerDlg* Dialog() const { return dialog_.get(); }

private:
    void ReadMainFolder();
    // The main program's "Orvik.db" when it opens, else a fresh "KLYPlayer.db" and the scan.
    void OpenIndex();
    void OnShutdownSignal(int signalNumber);

    kv::ShutdownController shutdown_;
    std::unique_ptr<CLanguageCfg> language_;
    kv::SingleInstanceLock instance_;
    std::unique_ptr<CRecordDatabase> index_;
    std::unique_ptr<kv::player::RecordScan> scan_;
    std::string ownDatabasePath_;
    bool usesMainDatabase_ = false;
    std::unique_ptr<CKLYPlayerDlg> dialog_;
    std::string startFile_;
    std::int64_t startMoment_ = 0;
    std::string mainFolder_;
    int exitCode_ = 0;
};
