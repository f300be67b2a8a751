#pragma once
// The hub view: the single view of the main frame. It holds the hub core (devices, stores,
// threads, below the screen) and the hosts that do the main window's work, wires them to each
// other and to the hub, and owns their life: the panels' registry (every window of the main
// window and its place on the page), the live view, the device panel, the configuration
// windows, the map, the alarms, polling and PTZ, the windows of the tool bar's commands and the
// view's timers. It carries out the view commands by handing each to its host, and passes the
// hub's reports on to the host that shows them.
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "hub/COrvikHub.h"
#include "media/MediaTypes.h"
#include "shell/accounts/UserManagerLogic.h"
#include "shell/view/PageLayout.h"

class CDevice;
class CLoginDialog;
class CMessageBoxDlg;
class COrvikApp;
class CUserManageDialog;
class AlarmHost;
class CommandWindowsHost;
class ConfigWindowsHost;
class DevicePanelHost;
class LiveViewHost;
class MapHost;
class PanelRegistry;
class PtzPollingHost;
class ViewHubReports;
class ViewTimers;
struct AlarmInfo;

class COrvikView : public QWidget, public kv::IUserManagerHost {
    Q_OBJECT
public:
    // Timers of the view.
    enum TimerId : int {
        kTimerAlarmSound = 1000,   // end of the alarm sound
        kTimerRecordMarks = 1002,  // record indicators: 10 s after start, then every 8 s
        kTimerAlarm = 1004,        // runs while an alarm is raised; changes nothing
        kTimerAlarmWindow = 1005,  // end of the enlarged alarm window, every 30 s
    };
    static constexpr int kRecordMarksFirstMs = 10000;
    static constexpr int kRecordMarksPeriodMs = 8000;
    static constexpr int kAlarmWindowMs = 30000;

    // Builds the hub (the construction steps that are not windows). `settings` come from the
    // application object.
    COrvikView(COrvikApp& app, HubSettings settings, QWidget* parent = nullptr);
    ~COrvikView() override;

    // The second half of the start-up: the hub's initial update, then the windows, the page
    // layout and timer 1002.
    void OnInitialUpdate();

    COrvikHub& Hub() { return *hub_; }
    COrvikApp& App() { return app_; }

    // --- The hosts ---
    // The windows of the main window, the page and its switches.
    PanelRegistry& Panels() { return *panels_; }
    // The grid, its commands, the bottom tool bar and the side panel.
    LiveViewHost& Live() { return *liveHost_; }
    // The left panel with the device tree and the group page.
    DevicePanelHost& DevicePanel() { return *devicePanel_; }
    // The configuration device, the parameter pages, the colour panel and the device web windows.
    ConfigWindowsHost& ConfigWindows() { return *config_; }
    // The electronic map's pages, its tree and its tool bar.
    MapHost& Maps() { return *maps_; }
    // The alarm reaction, the event list, the alarm sound.
    AlarmHost& Alarms() { return *alarms_; }
    // Polling, PTZ, presets, cruises and the serial keyboard.
    PtzPollingHost& PtzPolling() { return *ptzPolling_; }
    // The windows the tool bar's commands open (local settings, remote playback, the log, the
    // account windows).
    CommandWindowsHost& CommandWindows() { return *commandWindows_; }
    ViewTimers& Timers() { return *timers_; }
    // Where the hub's reports go (each to the host that shows it).
    ViewHubReports& Reports() { return *reports_; }

    // --- Current user and rights ---
    void SetCurrentUser(const CUserData& user);
    CUserData CurrentUser() const override;
    // The rights check with the right's refusal text ("tips", exclamation).
    bool CheckPermission(int bit) override;
    void ReplaceCurrentUser(const CUserData& user) override;
    void EnableReopenAfterReconnect(int unused);
    int GetLeftPanelWidth() const { return kv::kRightColumnWidth; }

    // Places, shows and hides the windows for the current page and switches.
    void ArrangePage();
    // "Repaint the view": the page is arranged again unless the e-map editor is active.
    void RedrawView();

    CLoginDialog* UnlockDialog() const { return unlockDialog_; }
    CUserManageDialog* UserManagerPage() const { return userManagerPage_; }
    CMessageBoxDlg* Notification() const { return notification_; }

    // --- The screen lock (the bottom tool bar's slide lock) ---
    bool ScreenLocked() const { return screenLocked_; }
    void SetScreenLocked(bool locked);
    // Brings the unlock dialog forward, prepared for the logged-in account.
    void ShowUnlockDialog();

    // The sliding notification window (caption and text are source texts).
    void ShowTip(const std::string& caption, const std::string& text);
    // The application message box, owned by the view (text and caption translated here).
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

    // --- Commands ---
    // A command of the top tool bar, the grid's window menu or the device tree. False for an
    // id the view does not handle.
    bool OnCommand(int id);
    // The live grid's selected window (-1 for none), set by the grid.
    int SelectedWindow() const { return selectedWindow_.load(); }
    void SetSelectedWindow(int window) { selectedWindow_.store(window); }

    // --- The configuration device's pages (the configuration windows do the work) ---
    // Moves the live video of a channel of the pages' device into a page's surface, or gives it
    // back to its grid window (surface 0; no window when the grid does not show it). The device
    // call runs on the device's command worker; a video that cannot come into the page is told
    // in the front set window.
    void ChangeChannelWindow(int channel, kv::SurfaceId surface);
    // The device commands of the device tree and the grid.
    void OpenFrontSet(CDevice* device, int channel);
    int ShowFrontSetPages(CDevice* device);
    void CloseFrontSet();

    // --- Timers ---
    void OnTimer(int id);
    // The grid tool bar's clear-alarm command: the alarm timers and sound end, and the selected
    // window's device clears its alarm outputs.
    void ClearAlarm();

    // The one road from the panels to the selected window's camera: 1 when the command was
    // posted to the device's worker, 0 when nothing was sent.
    int SendPTZCommand(std::uint8_t code, std::uint8_t param1, std::uint8_t param2);

    // Shut-down below the windows: the device tree's workers ended, the polling round and the
    // cruise thread stopped, the keyboard closed and the stores freed, then the hub's clean-up.
    // False when a thread did not end in time.
    bool Cleanup();

    // Device event thread: the reaction to a device alarm, posted to the GUI thread with its own
    // copy of the alarm.
    void OnDeviceAlarm(int deviceId, const AlarmInfo& alarm);

signals:
    // Every pop-out video window closes (leaving the e-map and parameter pages).
    void closeAllPopupVideos();
    // Timer 1005: the grid leaves its single-window view and repaints.
    void alarmWindowTimeout();
    // Timer 1000: the alarm sound stops.
    void alarmSoundEnd();
    // The page tree of the parameter pages is built from a basic parameter block (88 bytes).
    void buildPageTree(const QByteArray& baseParam);
    // The motion page stops drawing its regions.
    void stopRegionDrawing();
    // The e-map page fits its map window into itself.
    void fitMapWindow();
    // The current user changed (the top tool bar repaints).
    void currentUserChanged();
    // The screen was locked or unlocked (the bottom tool bar's slide button follows).
    void screenLockChanged(bool locked);
    // The group tab: a channel of a polling entry shown as playing or not, a repaint, and a
    // rebuild from the polling list (which drops every mark).
    void markPollChannel(const QString& entry, int deviceId, int channel, bool on);
    void repaintGroupTab();
    void fillPollTree();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // The grid, the bottom tool bar and the side panel; before the hub opens channels, so that
    // every window slot has its cell.
    void CreateLiveView();
    void CreateWindows();
    void CreateAlarms();

    COrvikApp& app_;
    // The hub reports here until its last thread has ended: made before it, freed after it.
    std::unique_ptr<ViewHubReports> reports_;
    std::unique_ptr<COrvikHub> hub_;
    std::unique_ptr<ViewTimers> timers_;
    std::unique_ptr<PanelRegistry> panels_;

    CLoginDialog* unlockDialog_ = nullptr;
    CUserManageDialog* userManagerPage_ = nullptr;
    CMessageBoxDlg* notification_ = nullptr;
    bool screenLocked_ = false;
    // Read by the device tree's area workers too.
    std::atomic<int> selectedWindow_{-1};

    std::unique_ptr<ConfigWindowsHost> config_;
    std::unique_ptr<DevicePanelHost> devicePanel_;
    std::unique_ptr<LiveViewHost> liveHost_;
    std::unique_ptr<PtzPollingHost> ptzPolling_;
    std::unique_ptr<AlarmHost> alarms_;
    std::unique_ptr<CommandWindowsHost> commandWindows_;
    std::unique_ptr<MapHost> maps_;
};
