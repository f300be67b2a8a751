// The hub's stream watch against the device simulator, for each live family and either way a
// family can handle a lost stream: a device that stops sending while its link stays open counts
// as lost no earlier than the bound and while it still stalls, is reported through the device
// messages (its state goes offline), restarted only where the family restores streams, and
// shown live again once pictures flow, lost only once. A restart that waited on the stalled
// device is followed by the next no sooner than a lost bound after it ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "LiveFamily.h"
#include "VendorSimTest.h"
#include "device/CDeviceList.h"
#include "hub/COrvikHub.h"
#include "hub/StreamWatch.h"
#include "platform/Log.h"
#include "support/SimTestKit.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
using kvtest::WaitFor;

namespace livesim {
namespace {

struct WatchCase {
    LiveFamily family;
    bool restores = false;  // the family table says it restores its streams
};

void PrintTo(const WatchCase& c, std::ostream* os) {
    *os << c.family.name << (c.restores ? " restoring" : " not restoring");
}

std::vector<WatchCase> Cases() {
    std::vector<WatchCase> cases;
    for (const LiveFamily& f : LiveFamilies())
        for (bool restores : {true, false})
            cases.push_back({f, restores});
    return cases;
}

// When each restart of a lost stream ended, as the watch logs it; the log still reaches stderr.
class RestartEnds {
public:
    RestartEnds() {
        kv::SetLogSink([this](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            if (line.find("lost stream") == std::string_view::npos) return;
            std::lock_guard<std::mutex> l(m_);
            ends_.push_back(std::chrono::steady_clock::now());
        });
    }
    ~RestartEnds() { kv::SetLogSink(nullptr); }
    RestartEnds(const RestartEnds&) = delete;
    RestartEnds& operator=(const RestartEnds&) = delete;

    std::vector<std::chrono::steady_clock::time_point> Get() const {
        std::lock_guard<std::mutex> l(m_);
        return ends_;
    }

private:
    mutable std::mutex m_;
    std::vector<std::chrono::steady_clock::time_point> ends_;
};

class StreamWatchSimTest : public kvtest::VendorSimTest, public ::testing::WithParamInterface<WatchCase> {
protected:
    static constexpr auto kLost = 1000ms;
    static constexpr auto kStall = 4000ms;

    void SetUp() override {
        const LiveFamily& f = GetParam().family;
        kv::sim::WorldConfig world;
        world.devices = {WorldDevice(f.deviceA, f.type, 4, f.macTailA)};
        StartWorld(world);
        if (IsSkipped() || HasFatalFailure()) return;
        rig = f.makeRig(*server, Session());

        ASSERT_TRUE(families.Register(
            HubFamilyEntry(f, GetParam().restores ? std::uint32_t{kv::kCapRestoresStreams} : 0u)));

        HubSettings s;
        s.programFolder = home.str();
        s.factory = &families;
        s.vendorLibraries = false;
        s.streamWatch = true;
        s.surfaces = &registry;
        s.timing.loginRoundWait = 50ms;
        s.timing.loginBackoff = {50ms, 8 * 50ms, 0.1};  // a device back from a fault is soon tried again
        s.timing.eventIdle = 5ms;
        s.timing.streamWatchPeriod = 50ms;
        s.timing.pictureLate = 500ms;
        s.timing.streamLost = kLost;
        hub = std::make_unique<COrvikHub>(s);

        // The window holds channel 1 before the hub starts: its first login opens it there.
        auto d = rig->NewDevice(*server->Endpoint(f.deviceA), 1235);
        device = d.get();
        hub->AttachCallbacks(*device);
        hub->Devices().AddDevice(d);
        hub->Windows().SetVideoWindow(0, window);
        hub->Windows().Assign(0, device, 1);
        hub->EnableReopenAfterReconnect(1);
        hub->OnInitialUpdate();
    }
    void TearDown() override {
        if (hub) hub->Cleanup();
        hub.reset();
        rig.reset();
        if (server) server->Stop();
    }

    kv::CellStatus Shown() const { return hub->Watch()->Status(0); }
    int Status() const {
        std::lock_guard<std::mutex> l(hub->DeviceEventLock());
        return device->GetStatus();
    }

    kvtest::TempDir home;
    kv::DeviceFactory families;
    std::unique_ptr<LiveRig> rig;
    std::unique_ptr<COrvikHub> hub;
    CDevice* device = nullptr;
};

TEST_P(StreamWatchSimTest, AStalledStreamIsLostWithinItsBoundReportedAndComesBack) {
    const RestartEnds restartEnds;
    ASSERT_TRUE(WaitFor([&] { return Shown() == kv::CellStatus::kLive; }, 20s))
        << "shown: " << kv::CellStatusWord(Shown());
    ASSERT_EQ(Status(), DEVICE_STATUS_ONLINE);
    EXPECT_EQ(hub->Watch()->Losses(), 0u) << "a flowing stream is never lost";

    const auto stalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(server->Stall(GetParam().family.deviceA, kStall));
    ASSERT_TRUE(WaitFor([&] { return hub->Watch()->Losses() > 0; }, 30s));
    const auto lostAfter = std::chrono::steady_clock::now() - stalled;
    // The last picture may have come a frame interval before the stall began.
    EXPECT_GE(lostAfter, kLost - 100ms);
    EXPECT_LT(lostAfter, kStall) << "lost while the device still stalls";

    const kv::CellStatus lostWord =
        GetParam().restores ? kv::CellStatus::kReconnecting : kv::CellStatus::kNoVideo;
    EXPECT_TRUE(WaitFor([&] { return Shown() == lostWord; }, 10s)) << kv::CellStatusWord(Shown());
    EXPECT_TRUE(WaitFor([&] { return Status() == DEVICE_STATUS_OFFLINE; }, 10s))
        << "the loss reaches the device's state like a lost link";

    ASSERT_TRUE(
        WaitFor([&] { return Shown() == kv::CellStatus::kLive && Status() == DEVICE_STATUS_ONLINE; }, 30s))
        << "shown: " << kv::CellStatusWord(Shown()) << ", status " << Status();
    EXPECT_EQ(hub->Watch()->Losses(), 1u) << "one stall is one loss";
    if (GetParam().restores) {
        EXPECT_GE(hub->Watch()->Restarts(), 1u);
        // A restart that waits on the stalled device spans several lost bounds; those bounds ask
        // for no restarts queued behind it that stop and open the stream again at once.
        ASSERT_TRUE(WaitFor([&] { return restartEnds.Get().size() >= hub->Watch()->Restarts(); }, 10s));
        const auto ends = restartEnds.Get();
        for (std::size_t i = 1; i < ends.size(); ++i)
            EXPECT_GE(ends[i] - ends[i - 1], kLost / 2) << "restart " << i + 1 << " of " << ends.size();
    } else {
        EXPECT_EQ(hub->Watch()->Restarts(), 0u) << "a family that does not restore streams keeps its own";
    }
}

INSTANTIATE_TEST_SUITE_P(Families, StreamWatchSimTest, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return info.param.family.name + (info.param.restores ? "Restoring" : "Keeping");
});

}  // namespace
}  // namespace livesim
