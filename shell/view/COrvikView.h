#pragma once
// The hub view: the single view of the main frame. It holds the hub core (devices, stores,
// threads, below the screen) and every panel and page of the main window, places them with the
// page layout, runs the view's timers, carries out the view commands and shows what the hub
// reports. Windows that other subsystems build (live grid, device panel, side panel, bottom
// tool bar, event list, e-map pages, parameter pages) are handed over with SetPanel and
// SetParamPage; until one is, a placeholder keeps its place in the layout. Commands whose
// windows other subsystems build are connected with SetCommandWindow.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hub/COrvikHub.h"
#include "hub/IHubView.h"
#include "media/MediaTypes.h"
#include "shell/accounts/CRemoteUserGroupDlg.h"
#include "shell/accounts/UserManagerLogic.h"
#include "shell/view/PageLayout.h"

class CDevice;
class CDeviceDialog;
class CEditEmapDialog;
class CEmapToolDialog;
class CMapTreeDlg;
class CLocalSetDialog;
class CPlayBackDialog;
class CLTBDialog;
class CPTZDialog;
class CPreSetDialog;
class CPreviewDialog;
class CToolsDialog;
class LiveViewHost;
class PtzPollingHost;
namespace kv {
class LiveViewCommands;
struct DeviceWebRequest;
class IDeviceConfigComponent;
}
class CLoginDialog;
class CManageDialog;
class CMessageBoxDlg;
class COrvikApp;
class CTopToolDialog;
class CUserManageDialog;
class CWebctrl_xm;

namespace kv {
class ViewTreeHost;
namespace cfg {
class CFrontSetDialog;
class CVParamDialog;
class IColourPanelHost;
}
}  // namespace kv

class AlarmHost;
class CSystemLog;
struct EventFileLaunch;

class COrvikView : public QWidget, public IHubView, public kv::IUserManagerHost {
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

    // --- Current user and rights ---
    void SetCurrentUser(const CUserData& user);
    CUserData CurrentUser() const override;
    // The rights check with the right's refusal text ("tips", exclamation).
    bool CheckPermission(int bit) override;
    void ReplaceCurrentUser(const CUserData& user) override;
    void EnableReopenAfterReconnect(int unused);
    int GetLeftPanelWidth() const { return kv::kRightColumnWidth; }

    // --- Page and panel switches ---
    int PageId() const { return pageId_; }
    void SetPageId(int id) { pageId_ = id; }
    kv::PanelSwitches& Switches() { return switches_; }
    bool EmapEditActive() const { return emapEditActive_; }
    bool FullScreen() const { return fullScreen_; }
    void SetFullScreen(bool on) { fullScreen_ = on; }
    // Places, shows and hides the windows for the current page and switches.
    void ArrangePage();
    // The screen the layout fills: the primary screen's size unless set.
    void SetScreenSize(QSize size) { screenSize_ = size; }
    // "Repaint the view": the page is arranged again unless the e-map editor is active.
    void RedrawView();

    // Windows of the main window. A window handed over replaces the placeholder (the view
    // takes it over and deletes the placeholder).
    QWidget* Panel(kv::PagePanel panel) const;
    void SetPanel(kv::PagePanel panel, QWidget* window);
    QWidget* ParamPageWindow(kv::ParamPage page) const;
    void SetParamPage(kv::ParamPage page, QWidget* window);
    CTopToolDialog* TopToolBar() const { return topToolBar_; }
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
    // Connects a command to the window another subsystem builds (local settings, remote
    // configuration dialog, remote playback, log viewer).
    void SetCommandWindow(int command, std::function<void()> open);
    // The live grid's selected window (-1 for none), set by the grid.
    int SelectedWindow() const { return selectedWindow_.load(); }
    void SetSelectedWindow(int window) { selectedWindow_.store(window); }

    // --- The device panel (left panel with the device tree) ---
    CManageDialog* ManagePanel() const { return managePanel_; }
    kv::ViewTreeHost* TreeHost() const { return treeHost_.get(); }
    // The "front set" window with the page tree and the parameter pages.
    kv::cfg::CFrontSetDialog* FrontSetWindow() const;
    // Moves the live video of a channel of the pages' device into a page's surface, or gives it
    // back to its grid window (surface 0; no window when the grid does not show it). The device
    // call runs on the device's command worker; a video that cannot come into the page is told
    // in the front set window.
    void ChangeChannelWindow(int channel, kv::SurfaceId surface);
    // The side panel's image colour page.
    kv::cfg::CVParamDialog* ColourPanelWindow() const;
    // Shut-down: the device tree's workers end first; false when one did not end in time.
    bool WaitTreeWorkers();
    // The tree selects a channel's item (a click on the grid window that shows it).
    void SelectTreeChannel(CDevice& device, int channel);
    // The configuration device and channel the device commands work on. The view keeps the
    // device's id and finds the device again for each command; -1: none.
    void SetConfigChannel(CDevice* device, int channel);
    int ConfigDeviceId() const { return configDeviceId_; }
    int ConfigChannel() const { return configChannel_; }
    // The device tree deleted a device: its pop-outs close, and when it was the configuration
    // device, the view has none and its parameter pages close.
    void OnDeviceDeleted(int deviceId);
    // The device commands of the device tree and the grid.
    void OpenFrontSet(CDevice* device, int channel);
    int ShowFrontSetPages(CDevice* device);
    void CloseFrontSet();
    // Leaving the parameter pages drops the shown page's unsaved edits: true when the front set
    // window asks the operator first, `leave` then running once they agreed; false when there is
    // nothing to ask and the caller goes on.
    bool AskBeforeLeavingPages(std::function<void()> leave);
    // Opens a device's web page (the device's own login form); tests replace the opener.
    // Opens a device web window (the configuration page, a CGI page); the program hands in the
    // browser windows, which the shell does not link.
    void SetDeviceWebPageOpener(std::function<void(const kv::DeviceWebRequest&)> open);
    // The outside device-configuration component of the remote configuration window (none: the
    // missing one).
    void SetConfigComponentFactory(std::function<std::unique_ptr<kv::IDeviceConfigComponent>()> make) {
        configComponent_ = std::move(make);
    }
    // The waits of the platform account dialogs.
    void SetPltDialogTiming(const PltDialogTiming& timing) { pltTiming_ = timing; }
    // The two web-configuration controls of the top tool bar (1375, 1376).
    CWebctrl_xm* WebControl(int id) const;

    // --- Timers ---
    void SetTimer(int id, int ms);
    void KillTimer(int id);
    bool TimerActive(int id) const;
    void OnTimer(int id);
    bool AlarmSoundPlaying() const { return alarmSoundPlaying_; }
    // The grid tool bar's clear-alarm command: the alarm timers and sound end, and the selected
    // window's device clears its alarm outputs.
    void ClearAlarm();
    bool AlarmWindowEnlarged() const { return alarmWindowEnlarged_; }
    // The alarm reaction's switches (it runs on the device event thread and posts here).
    void SetAlarmSoundPlaying(bool on) { alarmSoundPlaying_ = on; }
    void SetAlarmWindowEnlarged(bool on) { alarmWindowEnlarged_ = on; }

    // --- Live view ---
    // Null once another window took the place.
    CPreviewDialog* LiveGridWindow() const;
    CToolsDialog* BottomToolBarWindow() const;
    CLTBDialog* SidePanelWindow() const;
    kv::LiveViewCommands* LiveView() const { return liveView_.get(); }
    // One line per grid window for the control socket: device id, channel, playing, the cell on
    // the screen and its zoom, its status word and the pictures its cell has painted.
    std::string DescribeGrid() const;

    // --- Alarms: the reaction, the event list, the alarm sound ---
    AlarmHost& Alarms() { return *alarms_; }
    // How the event list starts Player and shows a picture's folder (tests record the calls); an
    // empty `report` tells the operator in a tip.
    void SetEventFileLaunch(EventFileLaunch launch);
    // The log command: the log viewer, one at a time.
    void OpenLogViewer();
    CSystemLog* LogViewer() const;
    // --- Electronic map ---
    // The map host (its component places channels dropped from the device tree and shows
    // alarms) and the map tree panel; null before the windows are made.
    CEditEmapDialog* EmapHost() const;
    CEmapToolDialog* EmapToolBar() const;
    CMapTreeDlg* EmapTree() const;

    // --- Polling, PTZ, presets, cruises and the serial keyboard ---
    PtzPollingHost& PtzPolling() { return *ptzPolling_; }
    CPTZDialog* PtzPage() const;
    CPreSetDialog* PresetPage() const;
    // The one road from the panels to the selected window's camera: 1 when the command was
    // posted to the device's worker, 0 when nothing was sent.
    int SendPTZCommand(std::uint8_t code, std::uint8_t param1, std::uint8_t param2);
    // The device tree deletes a device (on its delete worker): its preset names and cruise routes
    // go with it, and its manual recordings end (their writers close their files here).
    void RemoveDeviceRecords(int deviceId);
    // The local settings window, when it is open.
    CLocalSetDialog* LocalSettingsWindow() const;
    // The remote playback dialog, when it is open.
    CPlayBackDialog* RemotePlaybackWindow() const;

    // Shut-down below the windows: the polling round and the cruise thread stopped, the
    // keyboard closed and the stores freed, then the hub's clean-up. False when a thread did not
    // end in time.
    bool Cleanup();

    // --- IHubView ---
    void SetRecordMark(int window, RecordMarkKind kind, bool on) override;
    void RecordingLost(int deviceId, int channel, int type, const void* writer) override;
    void SetCellStatus(int window, kv::CellStatus status) override;
    void ReportStoreProblem(const std::string& text) override;
    void RecordingNotice(const std::string& text) override;
    void StreamNotice(const std::string& caption, const std::string& text) override;
    void UpdateDeviceIcon(int deviceId, int status) override;
    void SetChannelOpenMark(int deviceId, int channel, bool open) override;
    void AddChannelItems(int deviceId, int count) override;
    void AddEvent(const std::string& time, const std::string& description) override;
    void AddFileEvent(const std::string& time, const std::string& description, unsigned kind,
                      const std::string& path, std::int64_t moment) override;
    void InvalidateMaskVideo() override;
    void LoadAlarmWave(const std::string& path) override;
    int ShowMessage(const std::string& text, const std::string& caption, unsigned type) override;
    void PlatformLoginResult(int result, bool loggedIn) override;
    void OnDeviceAlarm(int deviceId, const AlarmInfo& alarm) override;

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
    void CreateDevicePanel();
    void CreateEmapPages();
    void OpenEmapPane(CDevice& device, int channel, const std::string& title);
    // The device's panes on the map page say when it is off line, and play again once it is back.
    void RefreshEmapPanes(int deviceId);
    QWidget* MakePlaceholder(kv::PagePanel panel);
    void LeaveEmapPage();
    void OpenCommandWindow(int command);
    void OnLocalSettings();
    void OpenLocalSettings();
    void OpenRemotePlayback();
    void OnRemoteConfig();
    void OnFrontSet();
    void OnUserGroupManager();
    void OnRemoteUserManager();
    void OnUserManager();
    void OnLocalPlayback();
    void OnLog();
    void OnLanguage(int command);
    void OnHelpManual();
    void FrontSetBrowser();
    // "sd card settings" and "WIFI settings": the device's CGI page on its web port.
    void OnDeviceCgiPage(int command);
    void ReadBaseParam(CDevice& device);
    void CreateFrontSetWindow();
    void CreateColourPanel();
    void OpenConfigPages();
    void SetConfigDevice(int deviceId, int channel);

    COrvikApp& app_;
    std::unique_ptr<COrvikHub> hub_;

    std::array<QPointer<QWidget>, kv::kPagePanelCount> panels_{};
    std::array<QPointer<QWidget>, kv::kParamPageCount> paramPages_{};
    CTopToolDialog* topToolBar_ = nullptr;
    CLoginDialog* unlockDialog_ = nullptr;
    CUserManageDialog* userManagerPage_ = nullptr;
    CMessageBoxDlg* notification_ = nullptr;

    QSize screenSize_;
    int pageId_ = kv::kPageLivePreview;
    kv::PanelSwitches switches_;
    bool emapEditActive_ = false;
    bool fullScreen_ = false;
    bool screenLocked_ = false;
    bool alarmSoundPlaying_ = false;
    bool alarmWindowEnlarged_ = false;
    // Read by the device tree's area workers too.
    std::atomic<int> selectedWindow_{-1};
    std::unique_ptr<kv::ViewTreeHost> treeHost_;
    QPointer<QWidget> frontSetWindow_;  // the kv::cfg::CFrontSetDialog
    CManageDialog* managePanel_ = nullptr;
    int configDeviceId_ = -1;
    int frontSetDeviceId_ = -1;  // the device whose pages the front set window shows
    int frontSetChannel_ = 0;    // and the channel they opened on
    std::map<int, int> pageVideoDevices_;  // channels whose video is in a page, and their device
    int configChannel_ = 0;

    PltDialogTiming pltTiming_;
    std::map<int, std::function<void()>> commandWindows_;
    std::function<void(const kv::DeviceWebRequest&)> webPageOpener_;
    std::function<std::unique_ptr<kv::IDeviceConfigComponent>()> configComponent_;
    std::map<int, QTimer*> timers_;

    std::unique_ptr<LiveViewHost> liveHost_;
    std::unique_ptr<kv::LiveViewCommands> liveView_;
    QPointer<CPreviewDialog> grid_;
    QPointer<CToolsDialog> bottomToolBar_;
    QPointer<CLTBDialog> sidePanel_;

    std::unique_ptr<PtzPollingHost> ptzPolling_;
    std::unique_ptr<AlarmHost> alarms_;
    QPointer<CSystemLog> logViewer_;
    QPointer<CPTZDialog> ptzPage_;
    QPointer<CPreSetDialog> presetPage_;
    QPointer<kv::cfg::CVParamDialog> colourPage_;
    std::unique_ptr<kv::cfg::IColourPanelHost> colourHost_;
    QPointer<CLocalSetDialog> localSettings_;

    QPointer<CEditEmapDialog> emapHost_;
    QPointer<CMapTreeDlg> emapTree_;
    QPointer<CPlayBackDialog> remotePlayback_;
};
