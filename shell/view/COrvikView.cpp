/*
 * Builds the hub view. The constructor makes the reports sink, the hub and the hosts;
 * OnInitialUpdate then builds the live view, starts the hub and polling, binds the tool bar's
 * command windows, creates the remaining windows and lays out the page. The hosts reach one
 * another through the view, and the view's signals carry timer ends, lock changes and layout
 * requests to the windows connected to them. Commands, timers and device alarms arrive here and go
 * to the host that handles them, a device alarm by way of the GUI thread.
 */
#include "shell/view/COrvikView.h"

#include <QResizeEvent>
#include <cstdlib>
#include <string>

#include "alarmui/CEventDialog.h"
#include "alarm/CWavePlayer.h"
#include "alarmui/QtSoundOutput.h"
#include "liveview/CLTBDialog.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/CToolsDialog.h"
#include "liveview/LiveViewCommands.h"
#include "platform/GuiDispatcher.h"
#include "platform/Log.h"
#include "shell/COrvikApp.h"
#include "program/DebugLog.h"
#include "shell/accounts/CLoginDialog.h"
#include "shell/accounts/CUserManageDialog.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/view/AlarmHost.h"
#include "shell/view/CTopToolDialog.h"
#include "shell/view/CommandWindowsHost.h"
#include "shell/view/ConfigWindowsHost.h"
#include "shell/view/DevicePanelHost.h"
#include "shell/view/HubReports.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/MapHost.h"
#include "shell/view/PanelRegistry.h"
#include "shell/view/PtzPollingHost.h"
#include "shell/view/ViewCommandIds.h"
#include "shell/view/ViewTimers.h"
#include "skinlib/WindowText.h"
#include "uikit/CMessageBoxDlg.h"

using kv::PagePanel;

namespace {
// The page id on which the configuration channel's packets also feed the page's video.
constexpr int kMaskPageId = 16;
}

COrvikView::COrvikView(COrvikApp& app, HubSettings settings, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName("COrvikView");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    setPalette(pal);
    // A translate function the caller left empty is filled with ConvertString, so the hub always
    // has one.
    if (!settings.translate) settings.translate = [](const char* text) { return ConvertString(text); };
    // The reports sink is made before the hub, which takes its pointer at construction.
    reports_ = std::make_unique<ViewHubReports>(*this);
    hub_ = std::make_unique<COrvikHub>(std::move(settings), reports_.get());
    // Every timer id that ViewTimers fires comes back through OnTimer.
    timers_ = std::make_unique<ViewTimers>(*this, [this](int id) { OnTimer(id); });
    panels_ = std::make_unique<PanelRegistry>(*this);
    config_ = std::make_unique<ConfigWindowsHost>(*this);
    devicePanel_ = std::make_unique<DevicePanelHost>(*this);
    liveHost_ = std::make_unique<LiveViewHost>(*this);
    commandWindows_ = std::make_unique<CommandWindowsHost>(*this);
    maps_ = std::make_unique<MapHost>(*this);
    // CreateAlarms runs last because it places the event list through panels_, which must exist by
    // then.
    CreateAlarms();
}

// The event list exists from the start, so that the hub's first rows reach it.
void COrvikView::CreateAlarms() {
    // A machine without a sound device (a test run, a check of the alarm sound) can have the
    // alarm wave written to a file in its place, and the sensor pop-up's time shortened.
    std::unique_ptr<kv::alarm::IAlarmSoundOutput> sound;
    // Only a value starting with '/' selects the wave-file output; an unset, empty or relative
    // value falls back to the Qt output.
    if (const char* file = std::getenv("KELVANE_ALARM_SOUND_FILE"); file && *file == '/')
        sound = std::make_unique<kv::alarm::WaveFileSoundOutput>(file);
    else
        sound = std::make_unique<kv::alarm::QtSoundOutput>();
    alarms_ = std::make_unique<AlarmHost>(*this, std::move(sound));
    // A non-numeric or non-positive value reads as 0 or less and leaves the default pop-up time;
    // "5000" gives 5 s.
    if (const char* ms = std::getenv("KELVANE_ALARM_POPUP_MS"); ms && std::atoi(ms) > 0)
        alarms_->SetPopupMs(std::atoi(ms));
    auto* events = new CEventDialog(this);
    events->hide();
    alarms_->SetEventList(events);
    alarms_->SetEventFileLaunch({});
    panels_->Place(PagePanel::EventList, events);
    // Ending timer 1000 emits alarmSoundEnd, and this connection turns that signal into stopping
    // the sound.
    connect(this, &COrvikView::alarmSoundEnd, this, [this] { alarms_->StopSound(); });
}

// After this body the members are freed in reverse declaration order, so every host goes before
// the hub, and the reports sink goes last.
COrvikView::~COrvikView() {
    // The polling and cruise threads and the keyboard use the grid and the hub: they end first.
    if (ptzPolling_) ptzPolling_->Cleanup();
    // The local settings window works on the polling host and the live view.
    commandWindows_.reset();
    // The live view's windows work on the hub's slots and on the view's answers.
    liveHost_->DestroyWindows();
}

void COrvikView::OnInitialUpdate() {
    // The live view comes first because it creates ptzPolling_, which the polling update and the
    // commands below use.
    CreateLiveView();
    hub_->OnInitialUpdate();
    ptzPolling_->OnInitialUpdate();
    // The local settings, remote configuration, log and remote playback commands are bound to the
    // functions that open their windows.
    commandWindows_->SetCommandWindow(kv::ID_LOCAL_SETTINGS,
                                      [this] { commandWindows_->OpenLocalSettings(); });
    commandWindows_->SetCommandWindow(kv::ID_REMOTE_CONFIG, [this] { config_->OpenConfigPages(); });
    commandWindows_->SetCommandWindow(kv::ID_LOG, [this] { commandWindows_->OpenLogViewer(); });
    commandWindows_->SetCommandWindow(kv::ID_REMOTE_PLAYBACK,
                                      [this] { commandWindows_->OpenRemotePlayback(); });
    CreateWindows();
    ArrangePage();
    // The record marks timer first waits the profile's first interval; OnTimer then re-arms it
    // with the period.
    timers_->Set(kTimerRecordMarks, static_cast<int>(hub_->Profile().timing.recordMarksFirst.count()));
}

void COrvikView::CreateLiveView() {
    liveHost_->CreateWindows();
    CPreviewDialog* grid = liveHost_->LiveGridWindow();
    ptzPolling_ = std::make_unique<PtzPollingHost>(*this);
    // The PTZ pages can be added only now that the polling host exists.
    liveHost_->AddPtzPages(*ptzPolling_);
    config_->CreateColourPanel(*liveHost_->SidePanelWindow());
    // The window menu's commands come to the view like every other command.
    connect(grid, &CPreviewDialog::command, this, [this](int id) { OnCommand(id); });
    panels_->SetPanel(PagePanel::LiveGrid, grid);
    panels_->SetPanel(PagePanel::BottomToolBar, liveHost_->BottomToolBarWindow());
    panels_->SetPanel(PagePanel::SidePanel, liveHost_->SidePanelWindow());
    // The edge buttons hide the navigation column or the right column.
    connect(grid, &CPreviewDialog::leftEdgeClicked, this, [this] {
        // Each edge button flips one switch, hands both switches to the grid so its edge buttons
        // match, and lays the page out again.
        kv::PanelSwitches& switches = panels_->Switches();
        switches.leftBarHidden = !switches.leftBarHidden;
        liveHost_->LiveGridWindow()->SetEdgeStates(switches.leftBarHidden, switches.rightColumnHidden);
        ArrangePage();
    });
    connect(grid, &CPreviewDialog::rightEdgeClicked, this, [this] {
        kv::PanelSwitches& switches = panels_->Switches();
        switches.rightColumnHidden = !switches.rightColumnHidden;
        liveHost_->LiveGridWindow()->SetEdgeStates(switches.leftBarHidden, switches.rightColumnHidden);
        ArrangePage();
    });
    connect(grid, &CPreviewDialog::fullScreenChanged, this, [this](bool on) {
        panels_->SetFullScreen(on);
        // Leaving full screen redraws the view so the panels are placed again; entering it leaves
        // the layout to SetFullScreen.
        if (!on) RedrawView();
    });
    connect(this, &COrvikView::alarmWindowTimeout, this, [this] {
        // When there is no grid, the timeout does nothing.
        if (CPreviewDialog* grid = liveHost_->LiveGridWindow()) grid->Grid().EndSingleWindow();
    });
    connect(this, &COrvikView::closeAllPopupVideos, liveHost_->LiveView(),
            &kv::LiveViewCommands::CloseAllPopupVideos);
    connect(this, &COrvikView::screenLockChanged, this, [this](bool locked) {
        CToolsDialog* bottomToolBar = liveHost_->BottomToolBarWindow();
        // Only unlocking resets the slide lock's slider; locking leaves it untouched.
        if (!locked && bottomToolBar) bottomToolBar->SlideLock()->ResetSlider();
    });
}

void COrvikView::CreateWindows() {
    // The windows of the shell; the panels other subsystems build keep their places as
    // placeholders until they are handed over.
    unlockDialog_ = new CLoginDialog(nullptr, app_, app_.MakeLoginOptions(), this);
    unlockDialog_->SetView(this);
    unlockDialog_->hide();
    notification_ = new CMessageBoxDlg(this);
    notification_->hide();
    auto* topToolBar = new CTopToolDialog(this);
    topToolBar->hide();
    panels_->Place(PagePanel::TopToolBar, topToolBar);
    userManagerPage_ = new CUserManageDialog(this, this);
    userManagerPage_->hide();
    devicePanel_->CreateWindows();
    maps_->CreateWindows();
    panels_->FillPlaceholders();
    config_->CreateFrontSetWindow();
}

// --- Page layout ---

void COrvikView::ArrangePage() {
    // The layout is told whether a configuration device is chosen, which is the case when its id
    // is zero or more.
    const kv::PageArrangement a = kv::ArrangePage(panels_->LayoutInput(config_->ConfigDeviceId() >= 0));
    // Region drawing is told to stop even when the arrangement then changes nothing.
    if (a.stopRegionDrawing) emit stopRegionDrawing();
    // When nothing was arranged, the panels, the map and the configuration channel stay as they
    // are.
    if (!a.arranged) return;
    panels_->Apply(a);
    if (a.fitMapWindow) {
        emit fitMapWindow();
        if (QWidget* map = panels_->Panel(PagePanel::EmapPage)) map->update();
    }
    if (a.setEmapEditActive) panels_->SetEmapEditActive(true);
    // The mask page's video repaints with the configuration channel's packets while it shows.
    hub_->SetConfigChannel(config_->ConfigDeviceId(), config_->ConfigChannel(),
                           panels_->PageId() == kMaskPageId);
}

void COrvikView::RedrawView() {
    // While the e-map editor is active the layout is left alone; the view is repainted either way.
    if (!panels_->EmapEditActive()) ArrangePage();
    update();
}

void COrvikView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    RedrawView();
}

// --- Current user and rights ---

void COrvikView::SetCurrentUser(const CUserData& user) {
    hub_->SetCurrentUser(user);
}

CUserData COrvikView::CurrentUser() const {
    return hub_->CurrentUser();
}

bool COrvikView::CheckPermission(int bit) {
    return hub_->CheckPermission(bit);
}

// Unlike SetCurrentUser, this also emits currentUserChanged, so the top tool bar repaints.
void COrvikView::ReplaceCurrentUser(const CUserData& user) {
    hub_->SetCurrentUser(user);
    emit currentUserChanged();
}

void COrvikView::EnableReopenAfterReconnect(int) {
    hub_->Connection().EnableReopenAfterReconnect();
}

// --- Screen lock ---

void COrvikView::SetScreenLocked(bool locked) {
    // The flag is stored and passed to the application before the signal, so listeners already
    // read the new ScreenLocked value.
    screenLocked_ = locked;
    app_.SetScreenLocked(locked);
    emit screenLockChanged(locked);
}

void COrvikView::ShowUnlockDialog() {
    // Nothing happens before CreateWindows has made the dialog, or while the dialog is already
    // showing.
    if (!unlockDialog_ || unlockDialog_->isVisible()) return;
    unlockDialog_->SetUnlockMode();
    unlockDialog_->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Places the dialog's centre on the view's centre, in screen coordinates.
    unlockDialog_->move(mapToGlobal(rect().center()) - unlockDialog_->rect().center());
    unlockDialog_->show();
    unlockDialog_->raise();
    unlockDialog_->activateWindow();
}

// --- Messages ---

void COrvikView::ShowTip(const std::string& caption, const std::string& text) {
    const std::string title = ConvertString(caption), body = ConvertString(text);
    // The tip is logged before the window check, so it is recorded even before CreateWindows has
    // made the notification window.
    WriteLog("TIP\t%s\t%s\n", title.c_str(), body.c_str());
    if (!notification_) return;
    notification_->SetMessage(title.c_str(), body.c_str());
    notification_->ReShow();
}

int COrvikView::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return kv::ShowNotice({text, caption, flags}, this);
}

// --- Timers ---

void COrvikView::OnTimer(int id) {
    switch (id) {
        case kTimerAlarmSound:
            // Timer 1000 acts once: it is killed first, then the sound ends through alarmSoundEnd
            // and the playing switch is cleared.
            timers_->Kill(id);
            emit alarmSoundEnd();
            alarms_->SetAlarmSoundPlaying(false);
            break;
        case kTimerRecordMarks:
            // Killed and set again with the period: the first tick comes after the profile's first
            // interval, every later one after its period.
            timers_->Kill(id);
            hub_->UpdateRecordMarks();
            timers_->Set(id, static_cast<int>(hub_->Profile().timing.recordMarksPeriod.count()));
            break;
        case kTimerAlarm:
            // Timer 1004 only runs; its tick changes nothing.
            break;
        case kTimerAlarmWindow:
            // Re-armed: the grid leaves its single-window view every 30 s from the first
            // enlarged alarm on, also when the operator chose it later.
            timers_->Kill(id);
            alarms_->SetAlarmWindowEnlarged(false);
            emit alarmWindowTimeout();
            // The timer is re-armed with the alarm host's pop-up time, so a pop-up shortened
            // through the environment also shortens this cycle.
            timers_->Set(id, alarms_->PopupMs());
            RedrawView();
            break;
        default:
            break;
    }
}

// --- Commands: each goes to the host that carries it out ---

bool COrvikView::OnCommand(int id) {
    switch (id) {
        case kv::ID_LOCAL_SETTINGS:
            commandWindows_->OnLocalSettings();
            return true;
        case kv::ID_REMOTE_CONFIG:
            config_->OnRemoteConfig();
            return true;
        case kv::ID_FRONT_SET:
            config_->OnFrontSet();
            return true;
        case kv::ID_SD_CARD_SETTINGS:
        case kv::ID_WIFI_SETTINGS:
            config_->OnDeviceCgiPage(id);
            return true;
        case kv::ID_USERGROUP_MANAGER:
            commandWindows_->OnUserGroupManager();
            return true;
        case kv::ID_REMOTE_USER_MANAGER:
            commandWindows_->OnRemoteUserManager();
            return true;
        case kv::ID_CLOSE_FRONT_SET:
            // When AskBeforeLeavingPages returns false, the front set closes at once; when it
            // returns true, closing is left to the callback it was handed.
            if (!config_->AskBeforeLeavingPages([this] { CloseFrontSet(); })) CloseFrontSet();
            return true;
        case kv::ID_USER_MANAGER:
            commandWindows_->OnUserManager();
            return true;
        case kv::ID_LOCAL_PLAYBACK:
            commandWindows_->OnLocalPlayback();
            return true;
        case kv::ID_REMOTE_PLAYBACK:
            commandWindows_->Open(id);
            return true;
        case kv::ID_LOG:
            commandWindows_->OnLog();
            return true;
        case kv::ID_LANGUAGE_CHINESE:
        case kv::ID_LANGUAGE_ENGLISH:
        case kv::ID_LANGUAGE_FRENCH:
            commandWindows_->OnLanguage(id);
            return true;
        case kv::ID_HELP_MANUAL:
            commandWindows_->OnHelpManual();
            return true;
        case kv::ID_APP_ABOUT:
            app_.OnAppAbout();
            return true;
        case kv::ID_POLL_START:
            ptzPolling_->Runner().StartPolling();
            return true;
        case kv::ID_POLL_STOP:
            ptzPolling_->Runner().StopPolling();
            return true;
        case kv::ID_POLL_PAUSE:
            ptzPolling_->Runner().PausePolling();
            return true;
        default:
            // Any other id goes to the live view's commands; the result is false when there is no
            // live view or it does not handle the id.
            return liveHost_->LiveView() && liveHost_->LiveView()->OnCommand(id);
    }
}

// --- The configuration device's pages ---

void COrvikView::ChangeChannelWindow(int channel, kv::SurfaceId surface) {
    config_->ChangeChannelWindow(channel, surface);
}

// The device tree has made the device and channel the configuration channel already.
void COrvikView::OpenFrontSet(CDevice* device, int channel) {
    config_->OpenFrontSet(device, channel);
}

int COrvikView::ShowFrontSetPages(CDevice* device) {
    return config_->ShowFrontSetPages(device);
}

void COrvikView::CloseFrontSet() {
    config_->CloseFrontSet();
}

// --- Alarms, PTZ and shut-down ---

void COrvikView::ClearAlarm() {
    alarms_->ClearAlarm();
}

int COrvikView::SendPTZCommand(std::uint8_t code, std::uint8_t param1, std::uint8_t param2) {
    return ptzPolling_->SendPTZCommand(code, param1, param2);
}

bool COrvikView::Cleanup() {
    // The device tree's workers use the hub's devices: they end before anything is freed.
    if (!devicePanel_->WaitTreeWorkers()) return false;
    // Without a polling host there is nothing to stop, and that counts as ended.
    const bool ended = !ptzPolling_ || ptzPolling_->Cleanup();
    // The hub's clean-up is evaluated first, so it runs even when polling did not end; both must
    // succeed for the result to be true.
    return hub_->Cleanup() && ended;
}

// Device event thread: the reaction runs on the GUI thread with its own copy of the alarm.
void COrvikView::OnDeviceAlarm(int deviceId, const AlarmInfo& alarm) {
    kv::PostToGui(this, [this, deviceId, alarm] { alarms_->React(deviceId, alarm); });
}
