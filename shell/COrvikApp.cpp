#include "shell/COrvikApp.h"

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>

#include "device/families/AllFamilies.h"
#include "platform/AppPaths.h"
#include "platform/GuiDispatcher.h"
#include "platform/Text.h"
#include "record/CRecordingCore.h"
#include "shell/AppMessageBox.h"
#include "shell/CMainFrame.h"
#include "shell/DebugLog.h"
#include "shell/InputFilter.h"
#include "shell/LoginPrompt.h"
#include "shell/ProgramExit.h"
#include "shell/SkinEngine.h"
#include "shell/hub/COrvikHub.h"
#include "shell/stores/CUserList.h"
#include "shell/stores/PasswordHash.h"
#include "shell/stores/PlatformAccountFile.h"
#include "shell/stores/SecretBox.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/LibraryState.h"
#include "skinlib/Regedit.h"

namespace {

kv::InputKind KindOf(const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto button = static_cast<const QMouseEvent*>(event)->button();
            return button == Qt::LeftButton || button == Qt::RightButton ? kv::InputKind::kButtonPress
                                                                         : kv::InputKind::kOtherMouse;
        }
        case QEvent::MouseButtonDblClick:
            return static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton
                       ? kv::InputKind::kButtonPress
                       : kv::InputKind::kOtherMouse;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
            return kv::InputKind::kOtherMouse;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            return kv::InputKind::kKeyboard;
        default:
            return kv::InputKind::kOther;
    }
}

}  // namespace

COrvikApp::COrvikApp(kv::ShutdownWatchdog& watchdog)
    : shutdown_(watchdog), language_(std::make_unique<CLanguageCfg>()) {
    recordMarkTimer_.setSingleShot(true);
    connect(&recordMarkTimer_, &QTimer::timeout, this, [this] { OnRecordMarkTimer(); });
}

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

    if (!DecideOperator()) {
        WriteLog("no operator logged in: start-up ends\n");
        return false;
    }

    qApp->installEventFilter(this);
    frame_ = std::make_unique<CMainFrame>();
    frame_->SetCloseHandler([this] { return OnFrameClosing(); });
    CreateHub();
    frame_->setWindowTitle(kProgramName);
    frame_->show();
    StartControlSocket();
    // Logged from the event loop, so it also says that signals are being served.
    QTimer::singleShot(0, this, [] { WriteLog("main window shown\n"); });
    return true;
}

bool COrvikApp::DecideOperator() {
    CUserList users(GetAppDirectory() + "user.dat",
                    ini_.GetString("Users", "InitialRootPassword", kDefaultRootPassword));
    users.Load();
    if (autoLogin_ && loginType_ != 0) {
        // The named user, without a password; an unknown name starts with no rights at all.
        if (!users.Find(userId_, currentUser_)) {
            WriteLog("automatic login: user \"%s\" is not in the user list; no rights\n", userId_.c_str());
            currentUser_ = CUserData();
        }
        return true;
    }
    if (autoLogin_) {
        // The platform account of "Platform.ini"; the server login follows in the hub.
        CPlatformData platform;
        kv::SecretBox box;
        kv::LoadPlatformData(GetAppDirectory() + "Platform.ini", platform, box);
        currentUser_ =
            CUserData(kv::FieldToString(platform.Name.data(), platform.Name.size()),
                      kv::HashPassword(kv::FieldToString(platform.Psd.data(), platform.Psd.size())),
                      static_cast<std::uint32_t>(platform.DwPower));
        return true;
    }
    LoginPromptSettings prompt{loginType_, centerIp_, centerPort_, GetAppDirectory() + "Platform.ini"};
    const auto user = RunLoginPrompt(nullptr, users, prompt);
    if (!user) return false;
    currentUser_ = *user;
    return true;
}

void COrvikApp::CreateHub() {
    HubSettings settings;
    settings.programFolder = GetAppDirectory();
    settings.loginType = loginType_;
    settings.userId = userId_;
    settings.timing = kv::HubTiming::FromEnvironment();
    settings.recording = &kv::CRecordingCore::Make;
    hub_ = std::make_unique<COrvikHub>(settings, static_cast<IHubView*>(this));
    // Before the connection thread starts: a device logged in by its first round must have its
    // channels reopened too.
    hub_->EnableReopenAfterReconnect(1);
    hub_->OnInitialUpdate();
    hub_->SetCurrentUser(currentUser_);
    hub_->WriteLoginLog(1, LOG_KIND_LOGIN);
    recordMarkTimer_.start(static_cast<int>(settings.timing.recordMarksFirst.count()));
}

void COrvikApp::OnRecordMarkTimer() {
    if (!hub_ || shutdown_.ShuttingDown()) return;
    hub_->UpdateRecordMarks();
    recordMarkTimer_.start(static_cast<int>(hub_->Settings().timing.recordMarksPeriod.count()));
}

void COrvikApp::StartControlSocket() {
    const char* env = std::getenv("KELVANE_CONTROL");
    if (!env || std::string(env) != "1") return;
    const std::string path = GetAppDirectory() + kControlSocketName;
    if (control_.Start(path, [this](const std::string& c) { return OnControlCommand(c); }))
        WriteLog("control socket %s\n", path.c_str());
}

// Runs on the control socket's thread.
std::string COrvikApp::OnControlCommand(const std::string& command) {
    if (command == "state") return hub_ ? hub_->DescribeState() + "OK\n" : "ERR no hub\n";
    if (command == "quit") {
        kv::PostToGui(this, [this] { OnShutdownRequest("control socket"); });
        return "OK\n";
    }
    return "ERR unknown command\n";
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
    control_.Stop();
    recordMarkTimer_.stop();
    if (hub_ && !hub_->Cleanup()) {
        // A thread that did not stop may still use what the hub owns: end without freeing it.
        WriteLog("%s exits with code %d, threads left running\n", kProgramName, exitCode_);
        _exit(exitCode_);
    }
    hub_.reset();
    SkinEngine::Shutdown();
    frame_.reset();
    language_.reset();
    instance_.Release();
    WriteLog("%s exits with code %d\n", kProgramName, exitCode_);
    return exitCode_;
}

// The operator's close starts the shut-down here; a close that follows a shut-down signal
// asks nothing and only lets the window go.
bool COrvikApp::OnFrameClosing() {
    if (!shutdown_.ShuttingDown()) {
        shutdown_.Begin("main window closed");
        if (hub_) hub_->WriteLoginLog(0, LOG_KIND_LOGIN);
    }
    return true;
}

void COrvikApp::OnShutdownRequest(const char* reason) {
    if (!shutdown_.ShuttingDown() && hub_) hub_->WriteLoginLog(0, LOG_KIND_LOGIN);
    shutdown_.Begin(reason);
    control_.Stop();
    if (frame_) frame_->close();
    QApplication::quit();
}

void COrvikApp::OnShutdownSignal(int signalNumber) {
    char reason[32];
    std::snprintf(reason, sizeof reason, "signal %d", signalNumber);
    OnShutdownRequest(reason);
}

int COrvikApp::ShowMessage(const std::string& text, const std::string& caption, unsigned type) {
    return kv::ShowAppMessage(text, caption, type, frame_.get());
}

void COrvikApp::ReportStoreProblem(const std::string& text) {
    WriteLog("store problem: %s\n", text.c_str());
    kv::ShowAppMessage(text, kProgramName, 0x30, frame_.get());
}

void COrvikApp::SetScreenLocked(bool locked) {
    screenLocked_ = locked;
}

void COrvikApp::SetUnlockDialog(QWidget* dialog, std::function<void()> showUnlockDialog) {
    unlockDialog_ = dialog;
    showUnlockDialog_ = std::move(showUnlockDialog);
}

bool COrvikApp::eventFilter(QObject* watched, QEvent* event) {
    const kv::InputKind kind = KindOf(event);
    if (kind != kv::InputKind::kOther) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool inside =
            widget && unlockDialog_ && (widget == unlockDialog_ || unlockDialog_->isAncestorOf(widget));
        const kv::InputDecision d = kv::FilterInput(shutdown_.ShuttingDown(), screenLocked_, kind, inside);
        if (d.showUnlockDialog && showUnlockDialog_) showUnlockDialog_();
        if (d.eat) return true;
    }
    return QObject::eventFilter(watched, event);
}
