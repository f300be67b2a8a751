#include "shell/COrvikApp.h"

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>

#include "device/families/AllFamilies.h"
#include "platform/AppPaths.h"
#include "shell/AppMessageBox.h"
#include "shell/CMainFrame.h"
#include "shell/DebugLog.h"
#include "shell/ProgramExit.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/LibraryState.h"
#include "skinlib/Regedit.h"

namespace {

bool IsInputEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
            return true;
        default:
            return false;
    }
}

}  // namespace

COrvikApp::COrvikApp(kv::ShutdownWatchdog& watchdog)
    : shutdown_(watchdog), language_(std::make_unique<CLanguageCfg>()) {}

COrvikApp::~COrvikApp() = default;

std::string COrvikApp::GetAppDirectory() {
    return ::GetAppDirectory();
}

bool COrvikApp::InitInstance() {
    InitLog(kProgramName, kLogSizeLimit, nullptr);
    BrisoltSetLogSink(&kv::WriteLogLine);
    WriteLog("%s start, pid %d, platform %s, program folder %s\n", kProgramName, static_cast<int>(::getpid()),
             qPrintable(QGuiApplication::platformName()), GetAppDirectory().c_str());
    if (!shutdown_.InstallSignalHandlers()) WriteLog("shut-down signals cannot be caught\n");
    connect(&shutdown_, &kv::ShutdownController::shutdownSignal, this,
            [this](int sig) { OnShutdownSignal(sig); });

    language_->Load();

    if (!CheckSingleInstance()) {
        WriteLog("another instance runs: start refused\n");
        kv::ShowAppMessage(ConvertString("procedures have been opened, can not be repeated open"),
                           kProgramName, 0);
        exitCode_ = kv::kExitAnotherInstance;
        return false;
    }

    databasePath_ = GetAppDirectory() + "Orvik.db";
    WriteProgramPath();

    ini_.SetPathName(GetAppDirectory() + "Orvik.ini");
    LoadLoginSettings();
    LoadSerialSettings();
    LoadSocketSettings();
    if (!kv::RegisterAllFamilies()) WriteLog("device families: some family did not register\n");

    qApp->installEventFilter(this);
    frame_ = std::make_unique<CMainFrame>();
    frame_->SetCloseHandler([this] { return OnFrameClosing(); });
    frame_->setWindowTitle(kProgramName);
    frame_->show();
    // Logged from the event loop, so it also says that signals are being served.
    QTimer::singleShot(0, this, [] { WriteLog("main window shown\n"); });
    return true;
}

bool COrvikApp::CheckSingleInstance() {
    return instance_.Acquire(kInstanceName);
}

// Player finds the program folder (and so "Orvik.db") through this value: the file name is
// joined to the program folder, which is where this program keeps its files.
void COrvikApp::WriteProgramPath() {
    const std::string path = GetAppDirectory() + kv::ExecutableName();
    Regedit reg;
    if (!reg.SetValue(HKEY_CURRENT_USER, kRegistryKey, REG_SZ, kRegistryValue,
                      reinterpret_cast<const unsigned char*>(path.c_str()),
                      static_cast<std::uint32_t>(path.size() + 1))) {
        WriteLog("registry value %s cannot be written\n", kRegistryValue);
    }
}

void COrvikApp::LoadLoginSettings() {
    autoLogin_ = ini_.GetInt("Login", "bAutoLogin", 0);
    userId_ = ini_.GetString("Login", "UserID", "admin");
    if (userId_.empty()) userId_ = "admin";
    databaseFlag_ = ini_.GetInt("Login", "database", 0);
    loginType_ = ini_.GetInt("Login", "LoginType", 0);
    regUser_ = ini_.GetInt("Login", "RegUser", 0);
}

void COrvikApp::LoadSerialSettings() {
    auto text = [this](const char* key, const char* def) {
        std::string v = ini_.GetString("Serial", key, def);
        return v.empty() ? std::string(def) : v;
    };
    serial_.portName = text("PortName", "COM1");
    serial_.baudRate = text("BaudRate", "9600");
    serial_.dataBits = text("DataBits", "8");
    serial_.stopBit = text("StopBit", "1");
    serial_.parityBit = text("ParityBit", "无");  // "none"
    serial_.protoType = text("ProtoType", "PELCO-D");
    serial_.openSerial = ini_.GetInt("Serial", "OpenSerial", 0);
}

void COrvikApp::LoadSocketSettings() {
    centerPort_ = ini_.GetInt("socket", "cenport", 7056);
    centerIp_ = ini_.GetString("socket", "cenIP", "");
}

int COrvikApp::Run() {
    if (!InitInstance()) {
        ExitInstance();
        return exitCode_;
    }
    const int rc = QApplication::exec();
    const int exitRc = ExitInstance();
    return rc != 0 ? rc : exitRc;
}

int COrvikApp::ExitInstance() {
    qApp->removeEventFilter(this);
    frame_.reset();
    language_.reset();
    instance_.Release();
    WriteLog("%s exits with code %d\n", kProgramName, exitCode_);
    return exitCode_;
}

// The operator's close starts the shut-down here; a close that follows a shut-down signal
// asks nothing and only lets the window go.
bool COrvikApp::OnFrameClosing() {
    if (!shutdown_.ShuttingDown()) shutdown_.Begin("main window closed");
    return true;
}

void COrvikApp::OnShutdownSignal(int signalNumber) {
    char reason[32];
    std::snprintf(reason, sizeof reason, "signal %d", signalNumber);
    shutdown_.Begin(reason);
    if (frame_) frame_->close();
    QApplication::quit();
}

bool COrvikApp::eventFilter(QObject* watched, QEvent* event) {
    if (shutdown_.ShuttingDown() && IsInputEvent(event->type())) return true;
    return QObject::eventFilter(watched, event);
}
