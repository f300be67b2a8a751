#pragma once
// A live grid and hub view for the runner, the PTZ path and the keyboard: the hub's 128 window
// windows (each with a surface id 1000 + window), a device list, the selected window and layout,
// the operator's PTZ right, and a journal of what the grid and view were asked to show.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "ScriptedDevice.h"
#include "device/CDeviceList.h"
#include "hub/CVideoWindowSlots.h"
#include "hub/IHubRecording.h"
#include "liveview/polling/PollRunner.h"
#include "liveview/ptz/PelcoKeyboard.h"

namespace kvtest {

// Runs each device command at once on the caller's thread, with the device found through the
// list's guard, and answers before Post returns.
class ListCommands : public kv::IDeviceCommands {
public:
    explicit ListCommands(CDeviceList& devices) : devices_(devices) {}
    void Post(int deviceId, Work work, Done done) override;
    void PostOwned(std::shared_ptr<CDevice> device, Work work, Done done) override;
    // Nothing waits here, so nothing is replaced.
    void PostReplacing(int deviceId, int, Work work, Done done) override {
        Post(deviceId, std::move(work), std::move(done));
    }
    CDevice::CallbackGuard Hold(int deviceId) override { return devices_.FindDeviceGuarded(deviceId); }

private:
    CDeviceList& devices_;
};

// The recording subsystem as far as the marks ask of it: the (device id, channel, kind) whose
// recordings write nothing, as a test sets them. It makes no writers.
class MarksRecording : public IHubRecording {
public:
    std::unique_ptr<RecorderJob> MakeRecorder(int, int, const std::string&) override { return nullptr; }
    void Start() override {}
    bool StopThreads() override { return true; }
    void Close() override {}
    std::optional<SnapPath> BuildSnapPath(CDevice&, int, const char*) override { return std::nullopt; }
    bool WritesNothing(int deviceId, int channel, RecordMarkKind kind) override;
    void SetWritesNothing(int deviceId, int channel, RecordMarkKind kind, bool nothing);

private:
    std::mutex mutex_;
    std::set<std::tuple<int, int, RecordMarkKind>> nothing_;
};

class FakeGrid : public kv::IKeyboardTarget, public kv::IPollHost {
public:
    explicit FakeGrid(Journal& journal);
    ~FakeGrid() override;

    // Lists a scripted device (logged in, online) and returns it.
    ScriptedDevice& AddDevice(const std::string& tag, int id, const std::string& number, int channels = 4,
                              int type = 1);
    // Puts a device channel into a window as the grid would.
    void Place(int window, CDevice* device, int channel);
    // "A:2" for a window holding channel 2 of device A, "-" for an empty one.
    std::string Shows(int window) const;

    // --- IPtzTarget / IKeyboardTarget ---
    int SelectedWindow() const override { return selected; }
    _stVideoWindowInfo WindowSlot(int window) const override { return windows.Get(window); }
    CDeviceList& Devices() override { return devices; }
    kv::IDeviceCommands& Commands() override { return commands; }
    bool CheckPermission(int bit) override;
    void ShowTip(const std::string& caption, const std::string& text) override;
    int WindowMode() const override { return mode; }
    void SelectWindow(int window) override;
    bool HasRight(int bit) const override { return (rights >> bit) & 1; }

    // --- IPollHost ---
    CVideoWindowSlots& Slots() override { return windows; }
    void RunWithDeviceState(const std::function<void()>& work) override {
        std::lock_guard<std::mutex> l(deviceState);
        work();
    }
    int Page() const override { return page; }
    void SetLayout(int newMode, int newPage) override;
    void SetRecordMarks(int window, bool manual, bool timer, bool alarm) override;
    IHubRecording* Recording() override { return &recording; }
    void MarkPollChannel(const std::string& entry, int deviceId, int channel, bool on) override;
    void RepaintGroupTab() override {}
    void FillPollTree() override;
    void SetChannelOpenMark(int deviceId, int channel, bool open) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void SetPollingRunning(bool on) override { pollingFlag = on; }

    Journal& journal;
    CVideoWindowSlots windows;
    CDeviceList devices;
    ListCommands commands{devices};
    std::mutex deviceState;
    MarksRecording recording;
    int selected = -1;
    int mode = 16;
    int page = 0;
    unsigned rights = ~0u;
    bool pollingFlag = false;
    // Record marks by window: "mta" letters for manual, timer, alarm ("---" all off).
    std::string marks[CVideoWindowSlots::kWindowCount];
};

}  // namespace kvtest
