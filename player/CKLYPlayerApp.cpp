/*
 * Runs the playback program from start to exit. Run calls InitInstance, which sets up the log,
 * shut-down signal handling and the language table, takes the single-instance lock, reads the main
 * program's folder from the registry, opens a record index and shows the main window; then the Qt
 * event loop runs and ExitInstance tears everything down. The index is either the main program's
 * database, read in place, or a private database that a background scan fills and that is deleted
 * together with its write-ahead files at exit. Closing the window and a shut-down signal both
 * begin the controller's shutdown and end the event loop.
 */
#include "player/CKLYPlayerApp.h"

#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "platform/AppPaths.h"
#include "player/CKLYPlayerDlg.h"
#include "player/RecordScan.h"
#include "record/CRecordDatabase.h"
#include "record/RecordDrives.h"
#include "program/DebugLog.h"
#include "program/ProgramExit.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/LibraryState.h"
#include "skinlib/Regedit.h"

CKLYPlayerApp::CKLYPlayerApp(kv::ShutdownWatchdog& watchdog, std::string startFile, std::int64_t startMoment)
    : shutdown_(watchdog),
      language_(std::make_unique<CLanguageCfg>()),
      startFile_(std::move(startFile)),
      startMoment_(startMoment) {}

CKLYPlayerApp::~CKLYPlayerApp() = default;

// Only '/' counts as a separator, and the slash is kept: "/opt/app/main" gives "/opt/app/". A path
// with no '/' gives an empty string, which the callers treat as an unknown folder.
std::string CKLYPlayerApp::FolderOfProgramPath(const std::string& programPath) {
    const auto slash = programPath.find_last_of('/');
    return slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1);
}

bool CKLYPlayerApp::InitInstance() {
    InitLog(kProgramName, kLogSizeLimit, nullptr);
    BrisoltSetLogSink(&kv::WriteLogLine);
    WriteLog("%s start, pid %d, platform %s, program folder %s\n", kProgramName, static_cast<int>(::getpid()),
             qPrintable(QGuiApplication::platformName()), GetAppDirectory().c_str());
    // A failure here is only logged; the program still runs, and closing the window remains a way
    // to end it.
    if (!shutdown_.InstallSignalHandlers()) WriteLog("shut-down signals cannot be caught\n");
    connect(&shutdown_, &kv::ShutdownController::shutdownSignal, this,
            [this](int sig) { OnShutdownSignal(sig); });

    language_->Load();

    // A second Player ends without a word; the first one stays as it is.
    if (!instance_.Acquire(kInstanceName)) {
        WriteLog("another instance runs: start refused\n");
        // Run calls ExitInstance even on this refusal and then returns this code rather than the
        // ExitInstance result.
        exitCode_ = kv::kExitAnotherInstance;
        return false;
    }

    ReadMainFolder();
    OpenIndex();

    PlayerSources sources;
    sources.index = index_.get();
    sources.folder = GetAppDirectory();
    // The drive table comes from the main folder's Orvik.ini when that folder is known, else from
    // the program folder's.
    sources.drives =
        kv::RecordDrives::FromIni((mainFolder_.empty() ? sources.folder : mainFolder_) + "Orvik.ini");
    dialog_ = std::make_unique<CKLYPlayerDlg>(startFile_, nullptr, std::move(sources), startMoment_);
    // The handler always lets the close go on; it begins the shutdown only if a signal has not
    // begun it already.
    dialog_->SetCloseHandler([this] {
        if (!shutdown_.ShuttingDown()) shutdown_.Begin("main window closed");
        return true;
    });
    connect(dialog_.get(), &QDialog::finished, qApp, &QApplication::quit);
    dialog_->show();
    // A zero-delay shot runs only once the event loop processes events, so the line is logged
    // after show has been handled.
    QTimer::singleShot(0, this, [] { WriteLog("main window shown\n"); });
    return true;
}

void CKLYPlayerApp::ReadMainFolder() {
    Regedit reg;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    const std::string path = reg.ReadValue(HKEY_CURRENT_USER, kRegistryKey, kRegistryValue, type, size);
    // Any value type other than REG_SZ, including a missing value, leaves the folder empty.
    mainFolder_ = type == REG_SZ ? FolderOfProgramPath(path) : std::string();
    if (mainFolder_.empty()) {
        WriteLog("main program folder unknown (no registry value %s)\n", kRegistryValue);
    } else {
        WriteLog("main program folder %s\n", mainFolder_.c_str());
    }
}

void CKLYPlayerApp::OpenIndex() {
    index_ = std::make_unique<CRecordDatabase>();
    ownDatabasePath_ = GetAppDirectory() + "KLYPlayer.db";
    const std::string mainPath = mainFolder_.empty() ? std::string() : mainFolder_ + "Orvik.db";
    std::error_code ec;
    // The error_code overload keeps exists from throwing. The main database is used only when it
    // exists and opens; otherwise control falls through to the private database.
    if (!mainPath.empty() && std::filesystem::exists(mainPath, ec) && index_->Open(mainPath)) {
        // The recorder writes the same file: its write-ahead log lets this reader never block it.
        usesMainDatabase_ = true;
        WriteLog("record index %s\n", mainPath.c_str());
        return;
    }
    // A database left over from an earlier run is removed first, so the scan fills an empty table.
    std::filesystem::remove(ownDatabasePath_, ec);
    if (index_->Open(ownDatabasePath_)) index_->CreateTable();
    const std::string folder = mainFolder_.empty() ? GetAppDirectory() : mainFolder_;
    scan_ = std::make_unique<kv::player::RecordScan>(*index_, kv::RecordDrives::FromIni(folder + "Orvik.ini"),
                                                     [] { WriteLog("record scan done\n"); });
    scan_->Start();
    WriteLog("record index %s (scan)\n", ownDatabasePath_.c_str());
}

int CKLYPlayerApp::Run() {
    if (!InitInstance()) {
        ExitInstance();
        return exitCode_;
    }
    // A non-zero code from the event loop wins; otherwise the code set during the run is returned.
    const int rc = QApplication::exec();
    const int exitRc = ExitInstance();
    return rc != 0 ? rc : exitRc;
}

int CKLYPlayerApp::ExitInstance() {
    // The dialog goes first because its destructor joins the worker, whose jobs read the index.
    // The scan is reset next because it writes into *index_, and only then is the index closed.
    dialog_.reset();
    scan_.reset();
    if (index_) index_->Close();
    index_.reset();
    // OpenIndex sets this path in both branches, so the private database and its write-ahead
    // companions are removed whenever an index was opened.
    if (!ownDatabasePath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(ownDatabasePath_, ec);
        std::filesystem::remove(ownDatabasePath_ + "-wal", ec);
        std::filesystem::remove(ownDatabasePath_ + "-shm", ec);
    }
    language_.reset();
    instance_.Release();
    WriteLog("%s exits with code %d\n", kProgramName, exitCode_);
    return exitCode_;
}

void CKLYPlayerApp::OnShutdownSignal(int signalNumber) {
    char reason[32];
    // The 32-byte buffer holds "signal " plus any int; snprintf would truncate rather than
    // overrun.
    std::snprintf(reason, sizeof reason, "signal %d", signalNumber);
    shutdown_.Begin(reason);
    // Closing the dialog can reach its close handler, which sees the shutdown already begun and
    // does not begin it again; quit then ends the event loop.
    if (dialog_) dialog_->close();
    QApplication::quit();
}
