#include "shell/COrvikApp.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <future>
#include <set>
#include <sstream>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "device/families/AllFamilies.h"
#include "deviceconfig/DeviceWebPage.h"
#include "deviceconfig/FrontSetControl.h"
#include "devicetree/CDeviceDialog.h"
#include "devicetree/CManageDialog.h"
#include "emap/CMapTreeDlg.h"
#include "emap/EmapPages.h"
#include "hub/COrvikHub.h"
#include "hub/stores/CUserList.h"
#include "hub/stores/PasswordHash.h"
#include "hub/stores/PlatformAccountFile.h"
#include "hub/stores/SecretBox.h"
#include "hub/stores/SettingsFile.h"
#include "platform/AppPaths.h"
#include "platform/GuiDispatcher.h"
#include "platform/MessageBoxPolicy.h"
#include "platform/Text.h"
#include "recorder/CRecordingCore.h"
#include "program/AppMessageBox.h"
#include "shell/CAboutDlg.h"
#include "shell/CMainFrame.h"
#include "shell/ControlCommands.h"
#include "program/DebugLog.h"
#include "program/InputFilter.h"
#include "program/ProgramExit.h"
#include "program/SkinEngine.h"
#include "shell/accounts/CLoginDialog.h"
#include "shell/accounts/CLogoutDlg.h"
#include "shell/config/ConfigArchive.h"
#include "shell/view/COrvikView.h"
#include "shell/view/ConfigWindowsHost.h"
#include "shell/view/DevicePanelHost.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/MapHost.h"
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

    // Only one instance runs from here on, so a damaged settings file can be set aside.
    const kv::SettingsFileCheck settingsCheck = kv::CheckSettingsFile(GetAppDirectory() + "Orvik.ini");
    if (settingsCheck.damaged) {
        language_->Load();  // its choice of language was read from the damaged file
        ShowStoreNotice(settingsCheck.detail);
    }
    settingsDamaged_ = settingsCheck.damaged;
    LoadSettings();
    // Only one instance runs, so no import is under way: what one left when it was killed goes.
    kv::RemoveImportLeftovers(GetAppDirectory(), kv::ConfigMemberNames(loginType_, userId_));
    if (!kv::RegisterAllFamilies()) WriteLog("device families: some family did not register\n");

    // Before the login, so that a headless run can drive the login dialog.
    StartControlSocket();
    if (!DecideOperator()) {
        WriteLog("no operator logged in: start-up ends\n");
        return false;
    }

    qApp->installEventFilter(this);
    frame_ = std::make_unique<CMainFrame>();
    frame_->SetCloseHandler([this] { return OnFrameClosing(); });
    CreateView();
    frame_->setWindowTitle(kProgramName);
    frame_->show();
    // Logged from the event loop, so it also says that signals are being served.
    QTimer::singleShot(0, this, [] { WriteLog("main window shown\n"); });
    return true;
}

std::string COrvikApp::InitialRootPassword() const {
    return ini_.GetString("Users", "InitialRootPassword", kDefaultRootPassword);
}

bool COrvikApp::DecideOperator() {
    users_ = std::make_unique<CUserList>(GetAppDirectory() + "user.dat", InitialRootPassword());
    const CUserList::LoadResult usersLoad = users_->Load();
    if (!usersLoad.detail.empty()) ShowStoreNotice(usersLoad.detail);
    HashClearPasswordsInBackground();
    CPlatformData platform;
    kv::PlatformFileResult platformLoad;
    if (loginType_ == 0) {
        kv::SecretBox box;
        platformLoad = kv::LoadPlatformData(GetAppDirectory() + "Platform.ini", platform, box);
        if (!platformLoad.detail.empty()) ShowStoreNotice(platformLoad.detail);
    }
    if (autoLogin_) {
        const bool usersRefused = usersLoad.outcome == CUserList::Outcome::kRefused ||
                                  usersLoad.outcome == CUserList::Outcome::kKept;
        // The platform login itself follows in the view.
        const auto account =
            kv::AutomaticLoginAccount(loginType_, userId_, usersRefused ? nullptr : users_.get(),
                                      platformLoad.detail.empty() ? &platform : nullptr);
        if (account) {
            currentUser_ = *account;
            return true;
        }
        WriteLog("automatic login: no account to log in with; the login dialog is shown\n");
    }
    // A run that draws nowhere shows the dialog only when the control socket can fill it.
    if (kv::MessageBoxAutoAnswer(kv::HeadlessPlatform()) && !control_.Running()) {
        WriteLog("login dialog not shown in a headless run: start-up ends\n");
        return false;
    }
    // A shut-down asked while a store notice was up: no login dialog follows.
    if (shutdown_.ShuttingDown()) return false;
    CLoginDialog login(users_.get(), *this, MakeLoginOptions());
    WriteLog("login dialog shown\n");
    if (login.exec() != QDialog::Accepted || shutdown_.ShuttingDown()) return false;
    currentUser_ = login.Account();
    return true;
}

void COrvikApp::ShowStoreNotice(const std::string& text) {
    WriteLog("store problem: %s\n", text.c_str());
    kv::ShowAppMessage(ConvertString(text.c_str()), kProgramName, 0x30);
}

// Clear passwords of older files are hashed once, on a worker: a hash costs about 60 ms. The
// hashes replace the clear texts in the start-up list and in the file (read again, so that
// changes made meanwhile stay), on the GUI thread that makes every other change.
void COrvikApp::HashClearPasswordsInBackground() {
    std::vector<CUserList::ClearPassword> pending = users_->ClearPasswords();
    if (pending.empty()) return;
    WriteLog("user list: %d password(s) kept in the clear, %zu hashed now\n", users_->ClearPasswordCount(),
             pending.size());
    const std::string path = users_->Path();
    passwordHasher_.Start([this, path, pending = std::move(pending)](kv::WorkerThread& self) mutable {
        CUserList::HashClearPasswords(pending, kv::kPasswordHashCost,
                                      [&self] { return self.StopRequested(); });
        kv::PostToGui(this, [this, path, hashed = std::move(pending)] {
            if (users_) users_->ReplaceClearPasswords(hashed);
            WriteLog("user list: %d password(s) stored as hashes\n",
                     CUserList::StoreHashedPasswords(path, hashed));
        });
    });
}

kv::LoginOptions COrvikApp::MakeLoginOptions() const {
    kv::LoginOptions o;
    o.loginType = loginType_;
    o.centerIp = centerIp_;
    o.centerPort = centerPort_;
    o.platformIniPath = GetAppDirectory() + "Platform.ini";
    o.programPath = GetAppDirectory() + kv::ExecutableName();
    return o;
}

void COrvikApp::CreateView() {
    HubSettings settings;
    settings.programFolder = GetAppDirectory();
    settings.loginType = loginType_;
    settings.userId = userId_;
    settings.timing = kv::HubTiming::FromEnvironment();
    settings.recording = &kv::CRecordingCore::Make;
    settings.streamWatch = true;
    settings.heapTrim = true;
    view_ = new COrvikView(*this, settings);
    frame_->SetView(view_);
    // The view starts with the operator of the login, and its connection thread reopens the
    // channels of the grid windows from its first login round on: both are set, and the login
    // written to the daily log, before the initial update starts the threads that log devices.
    view_->SetCurrentUser(currentUser_);
    view_->EnableReopenAfterReconnect(1);
    view_->Hub().DailyLog().WriteLoginLog(1, LOG_KIND_LOGIN);
    view_->OnInitialUpdate();
    controlHub_.store(&view_->Hub());
    COrvikView* view = view_;
    if (webPageOpener_)
        view->ConfigWindows().SetDeviceWebPageOpener(
            [view, open = webPageOpener_](const kv::DeviceWebRequest& request) { open(view, request); });
    SetUnlockDialog(view->UnlockDialog(), [view] { view->ShowUnlockDialog(); });
}

void COrvikApp::StartControlSocket() {
    const char* env = std::getenv("KELVANE_CONTROL");
    if (!env || std::string(env) != "1") return;
    const std::string path = GetAppDirectory() + kControlSocketName;
    if (control_.Start(path, [this](const std::string& c) { return OnControlCommand(c); }))
        WriteLog("control socket %s\n", path.c_str());
}

std::string COrvikApp::RunOnGui(std::function<std::string()> fn) {
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = promise->get_future();
    kv::PostToGui(this, [promise, fn = std::move(fn)] { promise->set_value(fn()); });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "ERR busy\n";
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return "ERR gone\n";
    }
}

// Runs on the control socket's thread. Commands that may open a modal window (a click, a
// command, a close) are queued and answered at once.
std::string COrvikApp::OnControlCommand(const std::string& command) {
    const auto space = command.find(' ');
    const std::string verb = command.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : command.substr(space + 1);
    if (verb == "state") {
        COrvikHub* hub = controlHub_.load();
        return hub ? hub->DescribeState() + "OK\n" : "ERR no hub\n";
    }
    if (verb == "quit") {
        kv::PostToGui(this, [this] { OnShutdownRequest("control socket"); });
        return "OK\n";
    }
    if (verb == "windows") return RunOnGui([] { return kv::DescribeWindows() + "OK\n"; });
    // Controls are found by their object name; many are unnamed, so no name finds none.
    static const std::set<std::string> kNamedVerbs = {"type", "click", "enabled",  "set",   "check", "select",
                                                      "rows", "drag",  "activate", "slide", "value"};
    if (kNamedVerbs.count(verb) && (rest.empty() || rest[0] == ' ')) return "ERR no control name\n";
    if (verb == "type" || verb == "click") {
        const auto gap = rest.find(' ');
        const QString name = QString::fromStdString(rest.substr(0, gap));
        const QString text =
            QString::fromStdString(gap == std::string::npos ? std::string() : rest.substr(gap + 1));
        const bool type = verb == "type";
        // click NAME X Y: at that point of the control (a tab of a tab strip, ...).
        std::optional<QPoint> at;
        if (!type && !text.isEmpty()) {
            const QStringList xy = text.split(u' ', Qt::SkipEmptyParts);
            bool okX = false, okY = false;
            if (xy.size() == 2) at = QPoint(xy[0].toInt(&okX), xy[1].toInt(&okY));
            if (!okX || !okY) return "ERR bad point\n";
        }
        return RunOnGui([name, text, type, at] {
            const bool found = type ? kv::TypeInto(name, text) : kv::ClickOn(name, at);
            return std::string(found ? "OK\n" : "ERR no such control\n");
        });
    }
    if (verb == "button") {
        // button TEXT: a click on the button of that text (queued: it may close a dialog).
        if (rest.empty()) return "ERR no button text\n";
        const QString text = QString::fromStdString(rest);
        return RunOnGui(
            [text] { return std::string(kv::ClickButtonText(text) ? "OK\n" : "ERR no such button\n"); });
    }
    if (verb == "slide" || verb == "value") {
        // slide NAME VALUE: the slider's thumb carried there with the mouse; value NAME: what
        // the control holds.
        const auto gap = rest.find(' ');
        const QString name = QString::fromStdString(rest.substr(0, gap));
        const std::string arg = gap == std::string::npos ? std::string() : rest.substr(gap + 1);
        if (verb == "slide" && arg.empty()) return "ERR no value\n";
        return RunOnGui([verb, name, arg] {
            if (verb == "slide")
                return std::string(kv::SlideTo(name, std::atoi(arg.c_str())) ? "OK\n" : "ERR no such slider\n");
            const auto value = kv::ShownValue(name);
            return value ? *value + "\nOK\n" : std::string("ERR no such control\n");
        });
    }
    if (verb == "cmd") {
        const int id = std::atoi(rest.c_str());
        kv::PostToGui(this, [this, id] {
            if (view_) view_->OnCommand(id);
        });
        return "OK\n";
    }
    if (verb == "enabled") {
        const QString name = QString::fromStdString(rest);
        return RunOnGui([name] {
            const std::string state = kv::EnabledState(name);
            return state.empty() ? std::string("ERR no such control\n") : state + "\nOK\n";
        });
    }
    if (verb == "activate") {
        // activate TREE #ROW: a double click on the row (queued: it may start a program or
        // open a window).
        const auto gap = rest.find(' ');
        const QString name = QString::fromStdString(rest.substr(0, gap));
        const std::string arg = gap == std::string::npos ? std::string() : rest.substr(gap + 1);
        if (arg.size() < 2 || arg[0] != '#') return "ERR no row\n";
        const int row = std::atoi(arg.c_str() + 1);
        return RunOnGui([name, row] {
            return std::string(kv::ActivateRow(name, row) ? "OK\n" : "ERR no such control\n");
        });
    }
    if (verb == "set" || verb == "check" || verb == "select" || verb == "rows") {
        const auto gap = rest.find(' ');
        const QString name = QString::fromStdString(rest.substr(0, gap));
        const std::string arg = gap == std::string::npos ? std::string() : rest.substr(gap + 1);
        return RunOnGui([verb, name, arg] {
            if (verb == "rows") return kv::DescribeRows(name) + "OK\n";
            bool done = false;
            if (verb == "set") done = kv::SetText(name, QString::fromStdString(arg));
            if (verb == "check") {
                const auto space = arg.find(' ');
                done = kv::CheckRow(name, std::atoi(arg.c_str()),
                                    space != std::string::npos && arg.substr(space + 1) == "1");
            }
            if (verb == "select")
                done = !arg.empty() && arg[0] == '#' ? kv::SelectRow(name, std::atoi(arg.c_str() + 1))
                                                     : kv::SelectItem(name, QString::fromStdString(arg));
            return std::string(done ? "OK\n" : "ERR no such control\n");
        });
    }
    if (verb == "drag") {
        // drag TREE X Y ITEM TEXT
        std::istringstream in(rest);
        std::string tree, item;
        int x = 0, y = 0;
        in >> tree >> x >> y;
        std::getline(in >> std::ws, item);
        return RunOnGui([tree, item, x, y] {
            return std::string(
                kv::DragItemTo(QString::fromStdString(tree), QString::fromStdString(item), x, y)
                    ? "OK\n"
                    : "ERR no such item\n");
        });
    }
    if (verb == "treecmd") {
        // A command of the device tree's menu on its selected item (queued: it may open a dialog).
        const int id = std::atoi(rest.c_str());
        kv::PostToGui(this, [this, id] {
            if (view_ && view_->DevicePanel().ManagePanel())
                view_->DevicePanel().ManagePanel()->DevicePage()->OnCommand(id);
        });
        return "OK\n";
    }
    if (verb == "close" && rest.empty()) {
        kv::PostToGui(this, [this] {
            if (frame_) frame_->close();
        });
        return "OK\n";
    }
    if (verb == "close") {
        const QString name = QString::fromStdString(rest);
        return RunOnGui(
            [name] { return std::string(kv::CloseWindow(name) ? "OK\n" : "ERR no such window\n"); });
    }
    if (verb == "user") {
        return RunOnGui([this] {
            const CUserData u = view_ ? view_->CurrentUser() : currentUser_;
            char rights[16];
            std::snprintf(rights, sizeof rights, "%08x", u.rights);
            return "user " + u.Name() + " rights " + rights + "\nOK\n";
        });
    }
    if (verb == "emap" || verb == "emapclick" || verb == "emapwindow" || verb == "emapalarm") {
        // The map page: its spots and video panes, a click on a spot, an alarm reaching it
        // (DEVNUM CHANNEL KIND).
        return RunOnGui([this, verb, rest] {
            CEditEmapDialog* host = view_ ? view_->Maps().EmapHost() : nullptr;
            if (!host) return std::string("ERR no map\n");
            kv::emap::EmapComponent& map = host->Component();
            if (verb == "emap") return map.Describe() + host->DescribePanes() + "OK\n";
            if (verb == "emapclick")
                return std::string(map.ClickSpot(std::atoi(rest.c_str())) ? "OK\n" : "ERR no spot\n");
            if (verb == "emapwindow")
                return std::string(map.OpenSpotWindow(std::atoi(rest.c_str())) ? "OK\n" : "ERR no spot\n");
            std::istringstream in(rest);
            int device = -1, channel = 0, kind = 0;
            in >> device >> channel >> kind;
            // As the alarm reaction tells it: the device's name and number text with its id.
            const CDevice::CallbackGuard d = view_->Hub().Lookup().FindDeviceGuarded(device);
            if (!d) return std::string("ERR no device\n");
            static_cast<IEmapEvents&>(map).AddEvent(d->Stored().GetName(), d->DevNumIdCopy(), device, channel,
                                                    kind);
            return std::string("OK\n");
        });
    }
    if (verb == "emapcmd") {
        // A command of the map tree's menu on its selected item (queued: it may open a dialog).
        const int id = std::atoi(rest.c_str());
        kv::PostToGui(this, [this, id] {
            if (view_ && view_->Maps().EmapTree()) view_->Maps().EmapTree()->RunCommand(id);
        });
        return "OK\n";
    }
    if (verb == "cfg") {
        // The configuration window's pages, by their tree items and field labels.
        return RunOnGui([this, rest] {
            return kv::cfg::FrontSetControl(view_ ? view_->ConfigWindows().FrontSetWindow() : nullptr, rest);
        });
    }
    if (verb == "grid")
        return RunOnGui([this] { return view_ ? view_->Live().DescribeGrid() + "OK\n" : "ERR no view\n"; });
    if (verb == "screenshot") {
        const QString path = QString::fromStdString(rest);
        return RunOnGui(
            [path] { return std::string(kv::SaveScreenshot(path) ? "OK\n" : "ERR not written\n"); });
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

void COrvikApp::LoadSettings() {
    ini_.SetPathName(GetAppDirectory() + "Orvik.ini");
    LoadLoginSettings();
    LoadSerialSettings();
    LoadSocketSettings();
}

void COrvikApp::LoadLoginSettings() {
    autoLogin_ = ini_.GetInt("Login", "bAutoLogin", 0);
    userId_ = ini_.GetString("Login", "UserID", "admin");
    if (userId_.empty()) userId_ = "admin";
    databaseFlag_ = ini_.GetInt("Login", "database", 0);
    // After a damaged file the local login stays reachable: the platform's own settings
    // (server, account) went with the damage. Written down, or the next start, which finds a
    // sound file without it, would ask the platform again.
    loginType_ = ini_.GetInt("Login", "LoginType", settingsDamaged_ ? 1 : 0);
    if (settingsDamaged_ && ini_.GetString("Login", "LoginType").empty())
        ini_.WriteInt("Login", "LoginType", loginType_);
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

void COrvikApp::SetSerialPortName(const std::string& text) {
    ini_.WriteString("Serial", "PortName", text);
}
void COrvikApp::SetSerialBaudRate(const std::string& text) {
    ini_.WriteString("Serial", "BaudRate", text);
}
void COrvikApp::SetSerialDataBits(const std::string& text) {
    ini_.WriteString("Serial", "DataBits", text);
}
void COrvikApp::SetSerialStopBit(const std::string& text) {
    ini_.WriteString("Serial", "StopBit", text);
}
void COrvikApp::SetSerialParityBit(const std::string& text) {
    ini_.WriteString("Serial", "ParityBit", text);
}
void COrvikApp::SetSerialProtoType(const std::string& text) {
    ini_.WriteString("Serial", "ProtoType", text);
}
void COrvikApp::SetOpenSerial(int on) {
    ini_.WriteInt("Serial", "OpenSerial", on);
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
    controlHub_.store(nullptr);
    if (view_ && !view_->Cleanup()) {
        // A thread that did not stop may still use what the hub owns: end without freeing it.
        WriteLog("%s exits with code %d, threads left running\n", kProgramName, exitCode_);
        _exit(exitCode_);
    }
    view_ = nullptr;
    frame_.reset();
    SkinEngine::Shutdown();
    language_.reset();
    instance_.Release();
    WriteLog("%s exits with code %d\n", kProgramName, exitCode_);
    return exitCode_;
}

// The operator's close asks for the logged-in account's password first; a close that follows
// a shut-down signal asks nothing and only lets the window go.
bool COrvikApp::OnFrameClosing() {
    if (shutdown_.ShuttingDown()) return true;
    const CUserData current = view_ ? view_->CurrentUser() : currentUser_;
    CLogoutDlg logout(nullptr);
    logout.SetUser(current);
    if (logout.exec() != QDialog::Accepted) return false;
    if (view_) view_->Hub().DailyLog().WriteLoginLog(0, LOG_KIND_LOGIN);
    shutdown_.Begin("main window closed");
    QTimer::singleShot(0, qApp, [] { QApplication::quit(); });
    return true;
}

void COrvikApp::OnShutdownRequest(const char* reason) {
    if (!shutdown_.ShuttingDown() && view_) view_->Hub().DailyLog().WriteLoginLog(0, LOG_KIND_LOGIN);
    shutdown_.Begin(reason);
    control_.Stop();
    if (frame_) frame_->close();
    if (!frame_) CloseStartupDialogs();
    QApplication::quit();
}

// Before the main loop runs, quit() ends nothing: the login dialog (and whatever it opened) is
// a loop of its own, closed here so that the start-up ends at once.
void COrvikApp::CloseStartupDialogs() {
    const QWidgetList shown = QApplication::topLevelWidgets();
    for (QWidget* w : shown) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
            WriteLog("shut-down closes the dialog \"%s\"\n", qPrintable(dialog->windowTitle()));
            dialog->reject();
        }
    }
}

void COrvikApp::OnShutdownSignal(int signalNumber) {
    char reason[32];
    std::snprintf(reason, sizeof reason, "signal %d", signalNumber);
    OnShutdownRequest(reason);
}

void COrvikApp::SetAutoLogin(int on) {
    autoLogin_ = on;
    ini_.WriteInt("Login", "bAutoLogin", on);
}

void COrvikApp::SetUserID(const std::string& name) {
    userId_ = name;
    ini_.WriteString("Login", "UserID", name);
}

void COrvikApp::SetRegUser(int value) {
    regUser_ = value;
    ini_.WriteInt("Login", "RegUser", value);
}

void COrvikApp::SetDatabaseFlag(int value) {
    databaseFlag_ = value;
    ini_.WriteInt("Login", "database", value);
}

void COrvikApp::SetLanguage(const std::string& language) {
    ini_.WriteString("LanguageType", "Language", language);
}

void COrvikApp::OnAppAbout() {
    CAboutDlg about(loginType_, frame_.get());
    about.exec();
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
