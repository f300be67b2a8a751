#pragma once
// A live-view host without a view, for tests and the bench: it grants every right, shows and
// saves nothing, finds no device, has no polling round, no record drive and no manual
// recordings, and guards device state with a lock of its own. A test that needs more overrides
// what it asks.
#include <mutex>
#include <optional>
#include <string>

#include "liveview/LiveGrid.h"

namespace kvtest {

class AllRightsLiveViewHost : public kv::ILiveViewHost {
public:
    void SaveGroupFile() override {}
    void SetChannelOpenMark(CDevice&, int, bool) override {}
    void SelectTreeChannel(CDevice&, int) override {}
    void ShowTip(const std::string&, const std::string&) override {}
    void ShowMessage(const std::string&, const std::string&) override {}
    int LoginType() const override { return 1; }
    bool PollingRunning() const override { return false; }
    bool PollThreadRunning() const override { return false; }
    void SetCurrentChannel(CDevice*, int) override {}
    int DisplayScale() const override { return 0; }
    void WriteWinMode(int) override {}
    void OnSelectionChanged(int) override {}
    bool FullScreen() const override { return false; }
    void LeaveFullScreen() override {}
    void RunWithDeviceState(const std::function<void()>& work) override {
        std::lock_guard<std::mutex> l(deviceState_);
        work();
    }
    bool CheckPermission(int) override { return true; }
    CDevice::CallbackGuard FindDevice(int) override { return {}; }
    std::string ProgramFolder() const override { return {}; }
    std::optional<std::string> SnapshotFile(CDevice&, int) override { return std::nullopt; }
    void ShowSnapshotSaved(const std::string&) override {}
    void ClearAlarm() override {}
    bool PollingActive() const override { return false; }
    void StartPolling() override {}
    void PausePolling() override {}
    void StopPolling() override {}
    bool ToggleEventList() override { return false; }
    void SetScreenLocked(bool) override {}
    DevicePlanStore<_stDeviceRecordInfo>* ManualRecords() override { return nullptr; }
    RecorderFactory Recorders() override { return {}; }

private:
    std::mutex deviceState_;
};

}  // namespace kvtest
