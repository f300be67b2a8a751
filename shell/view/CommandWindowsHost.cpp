/*
 * Opens the windows behind the view's commands. Commands map to open callbacks in commandWindows_,
 * and Open runs the registered callback or logs that none is connected. The On handlers check
 * rights and state first, then call Open or create a dialog directly. Local settings and the log
 * viewer are kept, so a second request raises the existing window. The user dialogs run modally
 * with exec. The local player and the manual are started outside the program, and a failure is
 * logged and shown together with its path.
 */
#include "shell/view/CommandWindowsHost.h"

#include <unistd.h>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <optional>
#include <string>

#include "alarmui/CSystemLog.h"
#include "device/CDeviceList.h"
#include "device/pltserver/CKlyPltLibrary.h"
#include "liveview/polling/CPollDialog.h"
#include "liveview/ptz/CSerialCtrlDemoDlg.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/MessageBoxPolicy.h"
#include "shell/COrvikApp.h"
#include "program/DebugLog.h"
#include "shell/accounts/CRemoteUserManageDlg.h"
#include "shell/accounts/CUserManageDialog.h"
#include "shell/localset/CAlarmPlanPage.h"
#include "shell/localset/CBaseDialog.h"
#include "shell/localset/CContactRecordDialog.h"
#include "shell/localset/CDiskSpaceDialog.h"
#include "shell/localset/CTimerPlanPage.h"
#include "shell/playback/CPlayBackDialog.h"
#include "shell/view/CLocalSetDialog.h"
#include "shell/view/COrvikView.h"
#include "shell/view/MapHost.h"
#include "shell/view/PtzPollingHost.h"
#include "shell/view/ViewCommandIds.h"
#include "shell/view/ViewCommandRules.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/WindowText.h"

namespace {
// These message-box style flags are combined with | for the log viewer's confirmation and for the
// error notices.
constexpr unsigned kCommandIconExclamation = 0x30;
constexpr unsigned kCommandYesNo = 4;
}  // namespace

// The view is kept by reference and its hub by pointer; both must outlive the host.
CommandWindowsHost::CommandWindowsHost(COrvikView& view) : view_(view), hub_(&view.Hub()) {}

// The local settings window works on the polling host and the live view: it goes before them.
CommandWindowsHost::~CommandWindowsHost() {
    // When no window is held, data() gives null, and deleting a null pointer does nothing.
    delete localSettings_.data();
}

void CommandWindowsHost::SetCommandWindow(int command, std::function<void()> open) {
    // A later call for the same command replaces the earlier callback.
    commandWindows_[command] = std::move(open);
}

void CommandWindowsHost::Open(int command) {
    const auto it = commandWindows_.find(command);
    // An entry that holds an empty std::function counts as missing and is logged.
    if (it != commandWindows_.end() && it->second) {
        it->second();
        return;
    }
    WriteLog("command %d: no window is connected to it\n", command);
}

void CommandWindowsHost::OnLocalSettings() {
    if (!view_.CheckPermission(RIGHT_LOCAL_SETTINGS)) return;
    // This is the same polling check as the tool bar's config button, but it is told through the
    // view's message box.
    if (hub_->PollingRunning()) {
        view_.MessageBox("please stop poll", "tips", 0);
        return;
    }
    Open(kv::ID_LOCAL_SETTINGS);
}

void CommandWindowsHost::OpenLocalSettings() {
    // Only one local settings window exists; a second request raises and activates it.
    if (localSettings_) {
        localSettings_->raise();
        localSettings_->activateWindow();
        return;
    }
    auto* window = new CLocalSetDialog(&view_);
    auto* base = new CBaseDialog(view_);
    window->AddPage("Local settings", base);
    window->AddPage("Timer recording", new CTimerPlanPage(CTimerPlanPage::Kind::kRecording, *hub_));
    window->AddPage("Alarm record", new CAlarmPlanPage(CAlarmPlanPage::Kind::kRecording, *hub_));
    window->AddPage("Linkage record", new CContactRecordDialog(*hub_));
    auto* disk = new CDiskSpaceDialog(*hub_);
    window->AddPage("Record disk", disk);
    window->AddPage("Alarm capture", new CAlarmPlanPage(CAlarmPlanPage::Kind::kCapture, *hub_));
    window->AddPage("Timer capture", new CTimerPlanPage(CTimerPlanPage::Kind::kCapture, *hub_));
    auto* serial = new CSerialCtrlDemoDlg;
    serial->SetView(&view_.PtzPolling());
    window->AddPage("SerialCtrl settings", serial);
    auto* poll = new CPollDialog;
    poll->SetView(&view_.PtzPolling());
    window->AddPage("Roundrobin settings", poll);
    // The OK steps are registered in this order: disk store, base save, then applying the polling
    // page to the view.
    window->AddOkStep(disk, [disk] { disk->Store(); });
    window->AddOkStep(base, [base] { base->Save(); });
    window->AddOkStep(poll, [poll] { poll->ApplyToView(); });
    // The view is the context object, so these lambdas are disconnected if the view goes away.
    // After applying, the poll tree is refilled, ChangeSysParam is called with an empty argument,
    // and the device file is saved.
    QObject::connect(window, &CLocalSetDialog::applied, &view_, [this] {
        emit view_.fillPollTree();
        hub_->ChangeSysParam({});
        hub_->SaveDeviceFile();
    });
    // Cancelling refills the poll tree but saves nothing.
    QObject::connect(window, &CLocalSetDialog::cancelled, &view_, [this] { emit view_.fillPollTree(); });
    localSettings_ = window;
    window->show();
}

// The remote playback dialog, modal to the main window; the device calls run on its own threads.
void CommandWindowsHost::OpenRemotePlayback() {
    // Leaves the map page first, as OnUserManager and OnLog also do.
    view_.Maps().LeavePage();
    PlaybackDialogHost host;
    host.devices = &hub_->Lookup();
    // The hub pointer is copied, so the callback captures no reference to this host.
    COrvikHub* hub = hub_;
    host.snapPath = [hub](int deviceId) -> std::optional<std::string> {
        IHubRecording* recording = hub->Recording();
        auto device = hub->Lookup().FindDeviceGuarded(deviceId);
        // Returns nullopt when the hub has no recording part, when the device id is not found, or,
        // below, when no path can be built.
        if (!recording || !device) return std::nullopt;
        // The picture of a recording is named with channel 01, whatever channel it shows.
        const auto path = recording->BuildSnapPath(*device, 0, "MON");
        if (!path) return std::nullopt;
        return path->native;
    };
    auto* dialog = new CPlayBackDialog(std::move(host), &view_);
    // Each call creates a new dialog, and remotePlayback_ tracks only the latest one.
    remotePlayback_ = dialog;
    // The dialog is modal but opened with show(), so this call returns at once instead of blocking
    // as exec would.
    dialog->setModal(true);
    dialog->show();
}

CPlayBackDialog* CommandWindowsHost::RemotePlaybackWindow() const {
    return remotePlayback_.data();
}

CLocalSetDialog* CommandWindowsHost::LocalSettingsWindow() const {
    return localSettings_.data();
}

CSystemLog* CommandWindowsHost::LogViewer() const {
    return logViewer_.data();
}

void CommandWindowsHost::OpenLogViewer() {
    // A second request raises the existing viewer; WA_DeleteOnClose frees the viewer when it is
    // closed.
    if (logViewer_) {
        logViewer_->raise();
        return;
    }
    auto* viewer = new CSystemLog(hub_->Profile().programFolder, &view_);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    // The viewer asks through the view's message box, and only a yes answer counts as confirmed.
    viewer->SetConfirm([this](const std::string& text) {
        return view_.MessageBox(text, "warning", kCommandYesNo | kCommandIconExclamation) == kv::kIdYes;
    });
    QObject::connect(viewer, &CSystemLog::exported, &view_, [this](bool ok, const QString& path) {
        // A failed export gets its own title; the path is shown in both cases.
        view_.ShowTip(ok ? "tips" : "export failed", path.toStdString());
    });
    logViewer_ = viewer;
    viewer->show();
}

void CommandWindowsHost::OnUserGroupManager() {
    if (!view_.CheckPermission(RIGHT_USER_MANAGER)) return;
    // exec blocks until the dialog closes, and the dialog is destroyed when this function returns.
    CRemoteUserGroupDlg groups(hub_->PlatformLibrary(), &view_, pltTiming_);
    groups.exec();
}

// Without right 10 (after its refusal text) the operator still edits the own account.
void CommandWindowsHost::OnRemoteUserManager() {
    const bool full = view_.CheckPermission(RIGHT_USER_MANAGER);
    // full is passed on with the current user's name, so the dialog decides how much it allows.
    CRemoteUserManageDlg users(hub_->PlatformLibrary(), full, view_.CurrentUser().Name(), &view_, pltTiming_);
    users.exec();
}

void CommandWindowsHost::OnUserManager() {
    view_.Maps().LeavePage();
    CUserManageDialog manager(&view_, &view_);
    manager.exec();
}

// Player is installed beside this program, whatever folder keeps the operator's files; it finds
// that folder itself.
void CommandWindowsHost::OnLocalPlayback() {
    // The name is appended directly, so the folder string must end with a separator.
    const std::string player = kv::ExecutableFolder() + "Player";
    const char* problem = nullptr;
    // Execute permission is checked first, so a missing program and a failed start give different
    // messages.
    if (::access(player.c_str(), X_OK) != 0)
        problem = "the local playback program cannot be found";
    else if (!QProcess::startDetached(QString::fromStdString(player), {}))
        problem = "the local playback program cannot be started";
    // Success is silent; only a problem is logged and shown.
    if (!problem) return;
    WriteLog("local playback: %s: %s\n", problem, player.c_str());
    view_.MessageBox(ConvertString(problem) + "\n" + player, ConvertString("tips"), kCommandIconExclamation);
}

void CommandWindowsHost::OnLog() {
    if (!view_.CheckPermission(RIGHT_LOG)) return;
    view_.Maps().LeavePage();
    view_.RedrawView();
    Open(kv::ID_LOG);
}

void CommandWindowsHost::OnLanguage(int command) {
    // An unknown command sets no language, but the restart notice is still shown.
    if (const auto language = kv::LanguageOfCommand(command)) view_.App().SetLanguage(*language);
    view_.MessageBox("have an effect after reboot", "tips", 0);
}

void CommandWindowsHost::OnHelpManual() {
    const CLanguageCfg* language = CLanguageCfg::GetActive();
    // The manual's file name depends on the language type, which is 0 when no language config is
    // active.
    const std::string path =
        hub_->Profile().programFolder + kv::ManualFileName(language ? language->GetLanguageType() : 0);
    // As "local playback": a missing file, or no program to show it, is told with its path.
    const char* problem = nullptr;
    // Readability is checked first, so a missing manual and a missing viewer program give
    // different messages.
    if (::access(path.c_str(), R_OK) != 0)
        problem = "the manual cannot be found";
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
        problem = "no program on this machine opens the manual";
    if (!problem) return;
    WriteLog("help manual: %s: %s\n", problem, path.c_str());
    view_.MessageBox(ConvertString(problem) + "\n" + path, ConvertString("tips"), kCommandIconExclamation);
}
