// The live grid's commands on a device that has stopped answering, for each live family: a
// drop, the device tree's open, the single-window stream switch of a double-click, sound, talk,
// the digital zoom and PTZ from the panel and the keyboard never call the device on the GUI
// thread, so the GUI's event loop is never held for the time a call into the stalled device
// waits; the windows show "connecting" at once, and every command ends once the device answers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "LiveFamily.h"
#include "VendorSimTest.h"
#include "hub/COrvikHub.h"
#include "liveview/LiveGrid.h"
#include "liveview/ptz/PelcoKeyboard.h"
#include "support/AllRightsLiveViewHost.h"
#include "support/EventLoopWatch.h"
#include "support/SimTestKit.h"
#include "wire/PTZCommand.h"

using namespace std::chrono_literals;

namespace livesim {
namespace {

// How long a call into the stalled device waits for its answer. A GUI thread inside such a
// call holds its event loop that long; the loop's longest gap must stay well below it, a
// bound that a loaded machine's scheduling delays do not reach.
constexpr auto kReplyWait = 2000ms;
constexpr auto kGapBound = kReplyWait / 2;

// What the grid needs of the view: the hub's device-state lock and group-file saver.
class HubHost : public kvtest::AllRightsLiveViewHost {
public:
    explicit HubHost(COrvikHub& hub) : hub_(hub) {}
    void SaveGroupFile() override { hub_.RequestGroupFileSave(); }
    void RunWithDeviceState(const std::function<void()>& work) override { hub_.WithDeviceState(work); }

private:
    COrvikHub& hub_;
};

// The device's call path as the library stand-in sees it: the operations asked on the GUI
// thread while armed.
class CallProbe {
public:
    std::function<void(const char*)> Hook() {
        return [this](const char* operation) {
            if (!armed_ || std::this_thread::get_id() != gui_) return;
            std::lock_guard l(m_);
            onGui_.push_back(operation);
        };
    }
    void Arm(bool on) { armed_ = on; }
    std::vector<std::string> OnGui() const {
        std::lock_guard l(m_);
        return onGui_;
    }

private:
    const std::thread::id gui_ = std::this_thread::get_id();
    std::atomic<bool> armed_{false};
    mutable std::mutex m_;
    std::vector<std::string> onGui_;
};

// The PTZ panel's and the keyboard's view of the grid: the selected window, the hub's slots,
// devices and command queue, every right.
class PtzGrid : public kv::IKeyboardTarget {
public:
    PtzGrid(COrvikHub& hub, kv::LiveGrid& grid) : hub_(hub), grid_(grid) {}
    int SelectedWindow() const override { return grid_.SelectedWindow(); }
    _stVideoWindowInfo WindowSlot(int window) const override { return hub_.Wiring().windows.Get(window); }
    CDeviceList& Devices() override { return hub_.Wiring().devices; }
    kv::IDeviceCommands& Commands() override { return hub_.Commands(); }
    bool CheckPermission(int) override { return true; }
    void ShowTip(const std::string&, const std::string&) override {}
    int WindowMode() const override { return grid_.WindowMode(); }
    void SelectWindow(int window) override { grid_.SelectWindow(window); }
    bool HasRight(int) const override { return true; }

private:
    COrvikHub& hub_;
    kv::LiveGrid& grid_;
};

class GridLatencySimTest : public kvtest::VendorSimTest, public ::testing::WithParamInterface<LiveFamily> {
protected:
    void SetUp() override {
        const LiveFamily& f = GetParam();
        kv::sim::WorldConfig world;
        world.devices = {WorldDevice(f.deviceA, f.type, 4, f.macTailA)};
        StartWorld(world);
        if (IsSkipped() || HasFatalFailure()) return;
        kv::sim::VendorSessionOptions session = Session();
        session.timeouts.reply = kReplyWait;
        session.onCall = calls.Hook();
        rig = f.makeRig(*server, session);

        ASSERT_TRUE(families.Register(HubFamilyEntry(f, 0)));

        HubSettings s;
        s.programFolder = home.str();
        s.factory = &families;
        s.vendorLibraries = false;
        s.timing.loginRoundWait = 50ms;
        s.timing.loginBackoff = {50ms, 8 * 50ms, 0.1};  // a device back from a fault is soon tried again
        s.timing.eventIdle = 5ms;
        hub = std::make_unique<COrvikHub>(s);
        auto d = rig->NewDevice(*server->Endpoint(f.deviceA), 1235);
        device = d.get();
        hub->AttachCallbacks(*device);
        hub->Wiring().devices.AddDevice(d);
        for (int w = 0; w < kv::kGridWindowCount; ++w)
            hub->Wiring().windows.SetVideoWindow(w, window);
        hub->OnInitialUpdate();

        host = std::make_unique<HubHost>(*hub);
        grid = std::make_unique<kv::LiveGrid>(hub->Wiring().windows, hub->Commands(), *host);
        grid->SetClientRect({0, 0, 817, 601});
        grid->SetLayoutMode(4);
        grid->SetStatusHandler([this](int w, kv::CellStatus status) {
            if (status == kv::CellStatus::kConnecting) ++connecting[static_cast<std::size_t>(w)];
        });
        ptz = std::make_unique<PtzGrid>(*hub, *grid);
    }
    void TearDown() override {
        ptz.reset();
        grid.reset();
        if (hub) hub->Cleanup();
        hub.reset();
        rig.reset();
        if (server) server->Stop();
    }

    // Runs the GUI's event loop until pred() holds (bounded).
    bool Pump(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    bool Playing(int channel) {
        return hub->WithDeviceState([&] { return device->Stored().IsChannelPlaying(channel) != 0; });
    }
    std::pair<int, int> At(int window) const {
        const auto p = grid->ComputeLayout().windows[static_cast<std::size_t>(window)];
        return {(p->video.left + p->video.right) / 2, (p->video.top + p->video.bottom) / 2};
    }

    int argc = 1;
    char arg0[8] = "test";
    char* argv[2] = {arg0, nullptr};
    QCoreApplication app{argc, argv};
    kvtest::TempDir home;
    CallProbe calls;
    kv::DeviceFactory families;
    std::unique_ptr<LiveRig> rig;
    std::unique_ptr<COrvikHub> hub;
    std::unique_ptr<HubHost> host;
    std::unique_ptr<kv::LiveGrid> grid;
    std::unique_ptr<PtzGrid> ptz;
    CDevice* device = nullptr;
    std::array<int, kv::kGridWindowCount> connecting{};
};

TEST_P(GridLatencySimTest, CommandsOnAStalledDeviceNeverHoldTheGuiThreadAndShowConnecting) {
    ASSERT_TRUE(Pump([&] { return device->IsLoggedIn() != 0; })) << "the device never logged in";
    // Channel 3 plays its sub stream in window 3, on firmware that switches streams.
    hub->WithDeviceState([&] { device->SetSoftVersion("50"); });
    grid->OpenChannelInWindow(3, *device, 3);
    ASSERT_TRUE(Pump([&] { return Playing(3) && hub->Wiring().commands.Unfinished() == 0; }));
    hub->WithDeviceState([&] { device->Stored().SetChannelStream(3, 1); });

    ASSERT_TRUE(server->Stall(GetParam().deviceA, 60s));
    kvtest::EventLoopWatch watch;
    calls.Arm(true);
    bool issued = false;
    // From inside the event loop, as the operator's drops, clicks and keys arrive.
    QTimer::singleShot(0, [&] {
        grid->DropChannelAt(At(0).first, At(0).second, device, 0);
        grid->DropChannelAt(At(1).first, At(1).second, device, 1);
        grid->OpenChannelInWindow(2, *device, 2);
        grid->SelectWindow(3);
        grid->ToggleSound();
        grid->ToggleTalk();
        // A zoom band from the cell's top left towards its middle, then the zoom mode ends.
        grid->ToggleDigitalZoom();
        const auto cell = *grid->ComputeLayout().windows[3];
        const int x = cell.video.left + 5, y = cell.video.top + 5;
        grid->OnLButtonDown(x, y);
        grid->OnMouseMove(At(3).first, At(3).second);
        grid->OnLButtonUp(At(3).first, At(3).second);
        grid->ToggleDigitalZoom();
        // The PTZ panel's press and release, and a keyboard's "up" for window 3.
        kv::SendPTZCommand(*ptz, PTZ_UP, 32, 32);
        kv::SendPTZCommand(*ptz, PTZ_STOP, 32, 32);
        kv::DispatchPelcoFrame(*ptz, kv::PelcoProtocol::kD, kv::PelcoFrame{4, 0, 0x08, 0, 0x20});
        grid->OnLButtonDblClk();
        issued = true;
    });
    ASSERT_TRUE(Pump([&] { return issued && watch.Ticks() > 20; }));
    calls.Arm(false);
    EXPECT_EQ(calls.OnGui(), std::vector<std::string>{}) << "device calls made on the GUI thread";
    // Nothing has answered yet: the windows hold their channels and say they are connecting.
    for (int w = 0; w < 3; ++w) {
        EXPECT_EQ(hub->Wiring().windows.Get(w).deviceId, 1235) << w;
        EXPECT_EQ(connecting[static_cast<std::size_t>(w)], 1) << w;
    }
    EXPECT_TRUE(grid->SingleWindow());
    EXPECT_LT(watch.LongestGap(), kGapBound) << "the event loop was held while the commands were issued";

    // The device answers again: every command ends, and the loop stayed free meanwhile.
    server->Stall(GetParam().deviceA, 0ms);
    ASSERT_TRUE(Pump([&] { return hub->Wiring().commands.Unfinished() == 0; }));
    EXPECT_LT(watch.LongestGap(), kGapBound) << "longest gap between the event loop's ticks";
}

INSTANTIATE_TEST_SUITE_P(Families, GridLatencySimTest, ::testing::ValuesIn(LiveFamilies()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace livesim
