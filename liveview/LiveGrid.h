#pragma once
// The live grid without its widgets: which windows show on which page and where, the selected
// window, the drag that exchanges two windows, the electronic zoom band, single-window mode
// with its stream switch, the window menu, the title texts and record marks, and the hub view's
// live commands on the grid's windows (drop, close, connect, delete, main and sub stream,
// sound, talk). The window slots themselves are the hub's (CVideoWindowSlots), so its threads
// can find a channel's window.
//
// Everything here runs on the GUI thread. Calls that wait on a device (stream starts and stops,
// window moves, stream switches, sound, talk and the digital zoom) are posted to the device command queue and
// their results come back on the GUI thread; a window being opened shows "connecting" meanwhile. A window's
// device is found again by its id through the device list's guard, never through a kept pointer. Device state
// the hub's threads also change (playing flags, stream kinds) is read and written under the host's
// device-state lock, never held across a device call.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/CDevice.h"
#include "hub/CVideoWindowSlots.h"
#include "hub/CellStatus.h"
#include "hub/DeviceCommandQueue.h"
#include "hub/DeviceState.h"
#include "hub/jobs/RecorderJob.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "liveview/GridGeometry.h"
#include "liveview/WindowMenu.h"
#include "liveview/ZoomMath.h"

namespace kv {

// What the grid and its commands need of the hub view. Texts are source texts; the view
// translates them. Every answer is the host's own: a host that grants rights or guards nothing
// says so in its code (tests use kvtest::AllRightsLiveViewHost). WithDeviceState (IDeviceState)
// runs work under the lock over the device state the hub's threads change.
class ILiveViewHost : public IDeviceState {
public:
    virtual ~ILiveViewHost() = default;
    virtual void SaveGroupFile() = 0;
    // The channel's item in the device tree shows it open or closed.
    virtual void SetChannelOpenMark(CDevice& device, int channel, bool open) = 0;
    // The device tree selects the channel's item (a click on its window).
    virtual void SelectTreeChannel(CDevice& device, int channel) = 0;
    // The sliding notice.
    virtual void ShowTip(const std::string& caption, const std::string& text) = 0;
    // The application message box with an OK button.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // [Login] LoginType: 0 platform login, anything else the local user list.
    virtual int LoginType() const = 0;
    // A polling round runs (no exchange by drag).
    virtual bool PollingRunning() const = 0;
    // The polling thread runs (no page commands).
    virtual bool PollThreadRunning() const = 0;
    // The view's current device and channel, which mirror the selected window.
    virtual void SetCurrentChannel(CDevice* device, int channel) = 0;
    // The system parameters' display scale (0 fill, 1 4:3, 2 16:9).
    virtual int DisplayScale() const = 0;
    // [Login] winmode.
    virtual void WriteWinMode(int mode) = 0;
    // Another window was selected (the side panel refreshes its colour page).
    virtual void OnSelectionChanged(int window) = 0;
    virtual bool FullScreen() const = 0;
    virtual void LeaveFullScreen() = 0;

    // --- What the tool bars and pop-outs reach through the view ---
    // The operator's right (the view shows the refusal).
    virtual bool CheckPermission(int bit) = 0;
    // A device of the device list by id, held as CDeviceList::FindDeviceGuarded holds it (a
    // delete waits until the guard is released); empty when there is none.
    virtual CDevice::CallbackGuard FindDevice(int id) = 0;
    // The program folder (with its trailing '/').
    virtual std::string ProgramFolder() const = 0;
    // Where a manual snapshot of the channel goes, on the current record drive with its folders
    // made (named as recordings are); nothing when no record drive can take it. Called on the
    // device's command worker, as it touches the disk.
    virtual std::optional<std::string> SnapshotFile(CDevice& device, int channel) = 0;
    // Why no record drive takes recordings or pictures now, line by line (reasons and where);
    // empty when the host cannot tell. Called on the device's command worker, as it touches
    // the disk.
    virtual std::vector<std::string> RecordDriveProblem() { return {}; }
    // The snapshot-saved prompt.
    virtual void ShowSnapshotSaved(const std::string& path) = 0;
    // The alarm reaction's reset, the polling round, the event list and the screen lock.
    virtual void ClearAlarm() = 0;
    virtual bool PollingActive() const = 0;  // a round runs and is not paused
    virtual void StartPolling() = 0;
    virtual void PausePolling() = 0;
    virtual void StopPolling() = 0;
    // Shows or hides the event list; the new state.
    virtual bool ToggleEventList() = 0;
    virtual void SetScreenLocked(bool locked) = 0;
    // The manual recordings (the hub's store) and the maker of their writers, which the device's
    // command worker calls; null: none.
    virtual DevicePlanStore<_stDeviceRecordInfo>* ManualRecords() = 0;
    virtual RecorderFactory Recorders() = 0;
    // Manual recordings open the channel's sound ("record with sound" of the parameters).
    virtual bool RecordWithSound() { return false; }
};

class LiveGrid {
public:
    // The three record marks of a title strip.
    struct Marks {
        bool alarm = false, manual = false, scheduled = false;
        bool operator==(const Marks&) const = default;
    };
    // Where each window goes: a placement for every window shown, nothing for hidden ones.
    struct Layout {
        std::array<std::optional<WindowPlacement>, kGridWindowCount> windows{};
        bool single = false;
        bool operator==(const Layout&) const = default;
    };

    LiveGrid(CVideoWindowSlots& windowSlots, IDeviceCommands& commands, ILiveViewHost& host);

    // --- State ---
    int SelectedWindow() const { return selected_; }
    int WindowMode() const { return mode_; }
    int Page() const { return page_; }
    bool SingleWindow() const { return single_; }
    bool ShowTitle() const { return slots_.ShowTitle(); }
    bool ZoomMode() const { return zoomMode_; }
    DeviceRect TrackedZoomRect() const { return tracked_; }
    int RememberedStream() const { return rememberedStream_; }
    CDevice* CurrentDevice() const { return currentDevice_; }
    int CurrentChannel() const { return currentChannel_; }
    CVideoWindowSlots& Slots() { return slots_; }
    IDeviceCommands& Commands() { return commands_; }
    _stVideoWindowInfo Slot(int window) const { return slots_.Get(window); }

    // The mode read at start-up ([Login] winmode); kept even when it is no layout.
    void SetInitialMode(int mode) { mode_ = mode; }
    // The grid's client rectangle (in the grid's own coordinates).
    void SetClientRect(const WinRect& client);
    WinRect ClientRect() const { return client_; }

    // Called after any change that moves, shows or hides windows or changes frames.
    void SetChangeHandler(std::function<void()> changed) { changed_ = std::move(changed); }
    // Called when the zoom band of a window changes (an empty band removes it).
    void SetBandHandler(std::function<void(int window, const WinRect& band)> band) {
        band_ = std::move(band);
    }
    // Called when the grid knows what a window's cell shows before the stream watch does
    // (connecting while its channel opens, empty when the open failed).
    void SetStatusHandler(std::function<void(int window, CellStatus status)> status) {
        status_ = std::move(status);
    }

    // --- Layout ---
    Layout ComputeLayout() const;
    bool WindowVisible(int window) const;
    // The visible window whose video cell contains the point (grid coordinates), -1 for none.
    int HitTest(int x, int y) const;

    // --- Layout commands of the view ---
    // Window mode n from page 0, stored; leaves single-window mode. A number that is no layout
    // changes nothing.
    void SetLayoutMode(int n);
    // The polling runner's layouts: window mode n (kept even when it is no layout, as a mode
    // read at start-up is) on a page, not remembered as the operator's choice; leaves
    // single-window mode.
    void ShowLayout(int n, int page);
    void PrevPage();
    void NextPage();
    void ToggleTitleBars();
    // The alarm reaction shows one window alone (no frames, the current channel stays) and its
    // timer ends it.
    void ShowAlarmWindow(int window);
    void EndSingleWindow();

    // --- Queries ---
    int FindChannelWindow(const CDevice* device, int channel) const;
    int FindFreeWindow() const;

    // --- Mouse (grid coordinates) ---
    void SelectWindow(int window);
    void SelectWindowAt(int x, int y);
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnLButtonDblClk();
    // Selects the window under the point; the menu rows for its channel, none for an empty one.
    std::vector<MenuRow> OnRButtonDown(int x, int y);
    // Exchanges two windows' channels, streams and record marks.
    void SwapWindows(int a, int b);

    // --- View commands on the selected window ---
    void ToggleDigitalZoom();
    void OnCloseCamera() { CloseSelected(false); }
    void OnConnectCamera();
    // Like close, but the window is emptied whatever the stop says.
    void OnDeletePreviewWindow() { CloseSelected(true); }
    void OnMainStream() { StreamCommand(0); }
    void OnSubStream() { StreamCommand(1); }
    // The selected channel's sound, and talk with its device; a device that refuses shows a tip.
    void ToggleSound() { ToggleAudio(false); }
    void ToggleTalk() { ToggleAudio(true); }
    // A channel (or, with a null device, a tree item without one) dropped at a point of the
    // grid: 1 when a channel is being started or a window emptied.
    int DropChannelAt(int x, int y, CDevice* device, int channel);
    // Starts a channel in a window on the main stream (the device tree's open action); false
    // for a window out of range.
    bool OpenChannelInWindow(int window, CDevice& device, int channel);

    // --- Title strips ---
    // Timer 2011: the strips' texts while they are shown (empty windows lose their marks);
    // nothing while they are hidden.
    std::optional<std::array<std::string, kGridWindowCount>> RefreshTitles();
    Marks MarksOf(int window) const;
    void SetRecordMark(int window, int kind, bool on);

private:
    void Changed();
    void CloseSelected(bool emptyAlways);
    // Every logged-in device in a window with its channel count, window by window.
    void ForEachShownDevice(const std::function<void(CDevice&, int)>& visit);
    void ToggleAudio(bool talk);
    void StreamCommand(int stream);
    WinRect CellRect(int window) const;
    // Places the channel in the window at once (it shows "connecting") and posts its start; a
    // refused start empties the window again.
    void StartAndPlace(int window, CDevice& device, int channel, int displayFlag);
    void MoveStream(const _stVideoWindowInfo& from, SurfaceId to);
    bool SelectedChannel(_stVideoWindowInfo& slot) const;
    // The window's device, held for a short read; empty for an empty window or a gone device.
    CDevice::CallbackGuard Held(const _stVideoWindowInfo& slot) const;
    // Posts work for the device; done runs on the GUI thread while the grid lives, with the
    // device held (or null when it is gone) and work's result (0 unless it ran).
    void Command(int deviceId, IDeviceCommands::Work work, std::function<void(CDevice*, int)> done);
    // The window still holds this device channel.
    bool Holds(int window, int deviceId, int channel) const;
    void ShowStatus(int window, CellStatus status);

    CVideoWindowSlots& slots_;
    IDeviceCommands& commands_;
    ILiveViewHost& host_;
    std::function<void()> changed_;
    std::function<void(int, const WinRect&)> band_;
    std::function<void(int, CellStatus)> status_;
    // Results of commands that come back after the grid is gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    WinRect client_;
    int selected_ = -1;
    int mode_ = kDefaultWindowMode;
    int page_ = 0;
    bool single_ = false;
    CDevice* currentDevice_ = nullptr;
    int currentChannel_ = -1;
    std::array<Marks, kGridWindowCount> marks_{};

    bool dragArmed_ = false;
    int dragSource_ = -1;
    bool zoomMode_ = false;
    bool bandActive_ = false;
    int bandWindow_ = 0;
    GridPoint bandStart_, bandEnd_;
    WinRect bandRect_;
    DeviceRect tracked_;
    int rememberedStream_ = 0;
};

// Moves a playing channel's stream onto `to` on the device's command worker: by the library's own
// move where the family has one, else stopped and opened there again (`stream`: its kind).
// Nonzero when it draws there.
int MoveChannelStream(CDevice& device, int channel, SurfaceId to, int titleFlag, int stream);

}  // namespace kv
