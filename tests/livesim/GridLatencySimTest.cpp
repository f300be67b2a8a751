// The live grid's commands on a device that has stopped answering, for each live family: a
// drop, the device tree's open and the single-window stream switch of a double-click leave the
// GUI's event loop free (a 5 ms timer is never 50 ms late), the windows show "connecting" at
// once, and every command ends once the device's time-outs run out.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>

#include "LiveFamily.h"
#include "VendorSimTest.h"
#include "hub/COrvikHub.h"
#include "liveview/LiveGrid.h"
#include "support/AllRightsLiveViewHost.h"
#include "support/SimTestKit.h"

using namespace std::chrono_literals;

namespace livesim {
namespace {

constexpr auto kLatencyBound = 50ms;
constexpr auto kTick = 5ms;

// What the grid needs of the view: the hub's device-state lock and group-file saver.
class HubHost : public kvtest::AllRightsLiveViewHost {
public:
    explicit HubHost(COrvikHub& hub) : hub_(hub) {}
    void SaveGroupFile() override { hub_.RequestGroupFileSave(); }
    std::mutex& DeviceStateLock() override { return hub_.DeviceEventLock(); }

private:
    COrvikHub& hub_;
};

// How late a 5 ms timer of the GUI's event loop fires, at worst, while it runs.
class LatencyProbe {
public:
    LatencyProbe() {
        timer_.setInterval(kTick);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            worst_ =
                std::max(worst_, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_ - kTick));
            last_ = now;
            ++ticks_;
        });
        last_ = std::chrono::steady_clock::now();
        timer_.start();
    }
    std::chrono::milliseconds Worst() const { return worst_; }
    int Ticks() const { return ticks_; }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    std::chrono::milliseconds worst_{0};
    int ticks_ = 0;
};

class GridLatencySimTest : public kvtest::VendorSimTest, public ::testing::WithParamInterface<LiveFamily> {
protected:
    void SetUp() override {
        const LiveFamily& f = GetParam();
        kv::sim::WorldConfig world;
        world.devices = {WorldDevice(f.deviceA, f.type, 4, f.macTailA)};
        StartWorld(world);
        if (IsSkipped() || HasFatalFailure()) return;
        rig = f.makeRig(*server, Session());

        ASSERT_TRUE(families.Register(HubFamilyEntry(f, 0)));

        HubSettings s;
        s.programFolder = home.str();
        s.factory = &families;
        s.vendorLibraries = false;
        s.timing.loginRoundWait = 50ms;
        s.timing.eventIdle = 5ms;
        hub = std::make_unique<COrvikHub>(s);
        auto d = rig->NewDevice(*server->Endpoint(f.deviceA), 1235);
        device = d.get();
        hub->AttachCallbacks(*device);
        hub->Devices().AddDevice(d);
        for (int w = 0; w < kv::kGridWindowCount; ++w)
            hub->Windows().SetVideoWindow(w, window);
        hub->OnInitialUpdate();

        host = std::make_unique<HubHost>(*hub);
        grid = std::make_unique<kv::LiveGrid>(hub->Windows(), hub->Commands(), *host);
        grid->SetClientRect({0, 0, 817, 601});
        grid->SetLayoutMode(4);
        grid->SetStatusHandler([this](int w, kv::CellStatus status) {
            if (status == kv::CellStatus::kConnecting) ++connecting[static_cast<std::size_t>(w)];
        });
    }
    void TearDown() override {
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
        std::lock_guard<std::mutex> l(hub->DeviceEventLock());
        return device->IsChannelPlaying(channel) != 0;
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
    kv::DeviceFactory families;
    std::unique_ptr<LiveRig> rig;
    std::unique_ptr<COrvikHub> hub;
    std::unique_ptr<HubHost> host;
    std::unique_ptr<kv::LiveGrid> grid;
    CDevice* device = nullptr;
    std::array<int, kv::kGridWindowCount> connecting{};
};

TEST_P(GridLatencySimTest, CommandsOnAStalledDeviceLeaveTheEventLoopFreeAndShowConnecting) {
    ASSERT_TRUE(Pump([&] { return device->IsLoggedIn() != 0; })) << "the device never logged in";
    // Channel 3 plays its sub stream in window 3, on firmware that switches streams.
    {
        std::lock_guard<std::mutex> l(hub->DeviceEventLock());
        device->SetSoftVersion("50");
    }
    grid->OpenChannelInWindow(3, *device, 3);
    ASSERT_TRUE(Pump([&] { return Playing(3) && hub->Commands().Unfinished() == 0; }));
    {
        std::lock_guard<std::mutex> l(hub->DeviceEventLock());
        device->SetChannelStream(3, 1);
    }

    ASSERT_TRUE(server->Stall(GetParam().deviceA, 60s));
    LatencyProbe probe;
    bool issued = false;
    // From inside the event loop, as the operator's drops and clicks arrive.
    QTimer::singleShot(0, [&] {
        grid->DropChannelAt(At(0).first, At(0).second, device, 0);
        grid->DropChannelAt(At(1).first, At(1).second, device, 1);
        grid->OpenChannelInWindow(2, *device, 2);
        grid->SelectWindow(3);
        grid->OnLButtonDblClk();
        issued = true;
    });
    ASSERT_TRUE(Pump([&] { return issued && probe.Ticks() > 20; }));
    // Nothing has answered yet: the windows hold their channels and say they are connecting.
    for (int w = 0; w < 3; ++w) {
        EXPECT_EQ(hub->Windows().Get(w).deviceId, 1235) << w;
        EXPECT_EQ(connecting[static_cast<std::size_t>(w)], 1) << w;
    }
    EXPECT_TRUE(grid->SingleWindow());
    EXPECT_EQ(probe.Worst().count() < kLatencyBound.count(), true)
        << "the event loop was held " << probe.Worst().count() << " ms while the commands were issued";

    // The device answers again: every command ends, and the loop stayed free meanwhile.
    server->Stall(GetParam().deviceA, 0ms);
    ASSERT_TRUE(Pump([&] { return hub->Commands().Unfinished() == 0; }));
    EXPECT_LT(probe.Worst(), kLatencyBound) << "worst lateness of the 5 ms timer";
}

INSTANTIATE_TEST_SUITE_P(Families, GridLatencySimTest, ::testing::ValuesIn(LiveFamilies()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace livesim
