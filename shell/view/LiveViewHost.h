#pragma once
// What the live view (liveview/) asks of the hub view, answered from the view and its hub: the
// group file, tree marks, notices and message boxes, the login type, polling state, the current
// channel, system parameters, rights, the device list, the program folder and record drive, the
// screen lock, the event list and the manual recordings.
#include "liveview/LiveGrid.h"

class COrvikView;

class LiveViewHost : public kv::ILiveViewHost {
public:
    explicit LiveViewHost(COrvikView& view) : view_(view) {}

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
};
