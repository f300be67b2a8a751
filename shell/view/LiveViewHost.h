#pragma once
// The live view of the main window: the grid, its commands (with the pop-out windows), the
// bottom tool bar and the side panel with its PTZ and preset pages; and what the live view
// (liveview/) asks of the hub view, answered from the view and its hub: the group file, tree
// marks, notices and message boxes, the login type, polling state, the current channel, system
// parameters, rights, the device list, the program folder and record drive, the screen lock,
// the event list and the manual recordings.
#include <QPointer>
#include <memory>
#include <string>

#include "hub/IHubView.h"
#include "liveview/LiveGrid.h"

class COrvikView;
class CLTBDialog;
class CPTZDialog;
class CPreSetDialog;
class CPreviewDialog;
class CToolsDialog;
class PtzPollingHost;
namespace kv {
class LiveViewCommands;
}

class LiveViewHost : public kv::ILiveViewHost {
public:
    explicit LiveViewHost(COrvikView& view);
    ~LiveViewHost() override;

    // The grid, its commands, the bottom tool bar and the side panel; before the hub opens
    // channels, so that every window slot has its cell.
    void CreateWindows();
    // The side panel's PTZ and preset pages, which work through the polling and PTZ host.
    void AddPtzPages(PtzPollingHost& ptz);
    // The windows go in the order they use each other: the tool bar before the commands it
    // calls, the commands (with the pop-outs) before the grid.
    void DestroyWindows();

    // Null once another window took the place.
    CPreviewDialog* LiveGridWindow() const;
    CToolsDialog* BottomToolBarWindow() const;
    CLTBDialog* SidePanelWindow() const;
    kv::LiveViewCommands* LiveView() const { return liveView_.get(); }
    CPTZDialog* PtzPage() const;
    CPreSetDialog* PresetPage() const;
    // One line per grid window for the control socket: device id, channel, playing, the cell on
    // the screen and its zoom, its status word and the pictures its cell has painted.
    std::string DescribeGrid() const;

    // The hub's reports on the grid's windows.
    void SetCellStatus(int window, kv::CellStatus status);
    void SetRecordMark(int window, RecordMarkKind kind, bool on);
    void RecordingLost(int deviceId, int channel, int type, const void* writer);

    void SaveGroupFile() override;
    void SetChannelOpenMark(CDevice& device, int channel, bool open) override;
    void SelectTreeChannel(CDevice& device, int channel) override;
    void ShowTip(const std::string& caption, const std::string& text) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    int LoginType() const override;
    bool PollingRunning() const override;
    bool PollThreadRunning() const override;
    bool PollingActive() const override;
    void StartPolling() override;
    void PausePolling() override;
    void StopPolling() override;
    void SetCurrentChannel(CDevice* device, int channel) override;
    int DisplayScale() const override;
    void WriteWinMode(int mode) override;
    void OnSelectionChanged(int window) override;
    bool FullScreen() const override;
    void LeaveFullScreen() override;
    void RunWithDeviceState(const std::function<void()>& work) override;
    bool CheckPermission(int bit) override;
    CDevice::CallbackGuard FindDevice(int id) override;
    std::string ProgramFolder() const override;
    std::optional<std::string> SnapshotFile(CDevice& device, int channel) override;
    std::vector<std::string> RecordDriveProblem() override;
    void ShowSnapshotSaved(const std::string& path) override;
    void ClearAlarm() override;
    bool ToggleEventList() override;
    void SetScreenLocked(bool locked) override;
    DevicePlanStore<_stDeviceRecordInfo>* ManualRecords() override;
    RecorderFactory Recorders() override;
    bool RecordWithSound() override;

private:
    COrvikView& view_;
    std::unique_ptr<kv::LiveViewCommands> liveView_;
    QPointer<CPreviewDialog> grid_;
    QPointer<CToolsDialog> bottomToolBar_;
    QPointer<CLTBDialog> sidePanel_;
    QPointer<CPTZDialog> ptzPage_;
    QPointer<CPreSetDialog> presetPage_;
};
