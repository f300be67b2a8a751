// The hub's stream watch against the device simulator, for each live family and either way a
// family can handle a lost stream: a device that stops sending while its link stays open counts
// as lost no earlier than the bound and while it still stalls, is reported through the device
// messages (its state goes offline), restarted only where the family restores streams, and
// shown live again once pictures flow, lost only once. A restart that waited on the stalled
// device is followed by the next no sooner than a lost bound after it ended. A stream moved into
// a window of its own (a holder) is watched there for many lost bounds without the grid taking
// it back (its grid window mirrors it and says what the holder's stream does), comes back there
// after its device dropped, and returns to its grid window (or stops) when the holder lets it go.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "LiveFamily.h"
#include "VendorSimTest.h"
#include "device/CDeviceList.h"
#include "hub/COrvikHub.h"
#include "hub/StreamWatch.h"
#include "media/HeadlessSurface.h"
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
        hub->Wiring().devices.AddDevice(d);
        hub->Wiring().windows.SetVideoWindow(0, window);
        hub->Wiring().windows.Assign(0, device, 1);
        hub->Connection().EnableReopenAfterReconnect();
        hub->OnInitialUpdate();
    }
    void TearDown() override {
        if (hub) hub->Cleanup();
        hub.reset();
        rig.reset();
        if (server) server->Stop();
    }

    // Moves channel 1's stream from grid window 0 into a holder of its own, as a map pane does.
    void HoldGridChannel(kv::SurfaceId holder) {
        hub->Wiring().windows.TakeStream(device->GetDeviceId(), 1, "map pane", holder);
        // The grid window's stream may still be opening on a loaded machine: a move is refused
        // until it plays.
        ASSERT_TRUE(WaitFor([&] { return device->ChangeWindow(1, holder, 0) != 0; }, 20s))
            << "the grid window's stream of channel 1 never played";
    }

    kv::CellStatus Shown() const { return hub->Wiring().watch->Status(0); }
    int Status() const {
        return hub->WithDeviceState([&] { return device->GetStatus(); });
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
    EXPECT_EQ(hub->Wiring().watch->Losses(), 0u) << "a flowing stream is never lost";

    const auto stalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(server->Stall(GetParam().family.deviceA, kStall));
    ASSERT_TRUE(WaitFor([&] { return hub->Wiring().watch->Losses() > 0; }, 30s));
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
    EXPECT_EQ(hub->Wiring().watch->Losses(), 1u) << "one stall is one loss";
    if (GetParam().restores) {
        EXPECT_GE(hub->Wiring().watch->Restarts(), 1u);
        // A restart that waits on the stalled device spans several lost bounds; those bounds ask
        // for no restarts queued behind it that stop and open the stream again at once.
        ASSERT_TRUE(
            WaitFor([&] { return restartEnds.Get().size() >= hub->Wiring().watch->Restarts(); }, 10s));
        const auto ends = restartEnds.Get();
        for (std::size_t i = 1; i < ends.size(); ++i)
            EXPECT_GE(ends[i] - ends[i - 1], kLost / 2) << "restart " << i + 1 << " of " << ends.size();
    } else {
        EXPECT_EQ(hub->Wiring().watch->Restarts(), 0u)
            << "a family that does not restore streams keeps its own";
    }
}

// A channel moved out of its grid window, and one no grid window holds, each into a holder of
// its own, for several lost bounds.
TEST_P(StreamWatchSimTest, AHeldStreamStaysWithItsHolderThroughLostBoundsAndADrop) {
    ASSERT_TRUE(WaitFor([&] { return Shown() == kv::CellStatus::kLive; }, 20s))
        << "shown: " << kv::CellStatusWord(Shown());
    const int id = device->GetDeviceId();
    struct Holder {
        int channel;
        bool inGrid;
        std::shared_ptr<kv::HeadlessSurface> surface = std::make_shared<kv::HeadlessSurface>();
        kv::SurfaceId id = 0;
    };
    Holder holders[] = {{1, true}, {2, false}};
    for (Holder& h : holders) {
        h.id = registry.Register(h.surface);
        if (h.inGrid) {
            ASSERT_NO_FATAL_FAILURE(HoldGridChannel(h.id));
        } else {
            hub->Wiring().windows.TakeStream(id, h.channel, "map pane", h.id);
            ASSERT_NE(device->StartRealPlay(h.channel, h.id, 0, 0), 0);
            hub->WithDeviceState([&] { device->Stored().SetChannelPlaying(h.channel, 1); });
        }
    }
    const auto pictures = [&](const Holder& h) { return h.surface->Arrivals(); };
    ASSERT_TRUE(WaitFor([&] { return pictures(holders[0]) > 5 && pictures(holders[1]) > 5; }, 20s))
        << pictures(holders[0]) << " and " << pictures(holders[1]) << " pictures in the holders";

    // Four lost bounds, each with pictures in both holders, and in the grid window that mirrors
    // the first.
    const std::uint64_t gridBefore = surface->Arrivals();
    for (int bound = 0; bound < 4; ++bound) {
        const std::uint64_t before[] = {pictures(holders[0]), pictures(holders[1])};
        const auto from = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitFor(
            [&] {
                return std::chrono::steady_clock::now() - from >= kLost && pictures(holders[0]) > before[0] &&
                       pictures(holders[1]) > before[1];
            },
            20s))
            << "bound " << bound;
        EXPECT_EQ(Shown(), kv::CellStatus::kLive) << "bound " << bound << ": " << kv::CellStatusWord(Shown());
    }
    EXPECT_EQ(hub->Wiring().watch->Losses(), 0u) << "a stream drawing in its holder is not lost";
    EXPECT_EQ(hub->Wiring().watch->Restarts(), 0u) << "nothing took the stream back";
    EXPECT_GT(surface->Arrivals(), gridBefore + 5) << "the grid window does not show its holder's pictures";
    for (const Holder& h : holders)
        EXPECT_EQ(hub->Wiring().watch->HolderStatus(id, h.channel), kv::CellStatus::kLive)
            << "channel " << h.channel << ": "
            << kv::CellStatusWord(hub->Wiring().watch->HolderStatus(id, h.channel));

    // The device drops and comes back: the streams reopen in their holders (the pictures there
    // say so: a holder mirrors nothing, a stream opened in the grid would reach none). The client logging in
    // again shows the drop was seen (its offline spell can be too short for a look at the state
    // to catch on a loaded machine).
    const std::string& name = GetParam().family.deviceA;
    const std::uint64_t loginsBefore = server->LoginAttempts(name).value_or(0);
    ASSERT_TRUE(server->DropConnections(name));
    ASSERT_TRUE(WaitFor([&] { return server->LoginAttempts(name).value_or(0) > loginsBefore; }, 20s))
        << "the drop was not seen: no new login";
    const std::uint64_t afterDrop[] = {pictures(holders[0]), pictures(holders[1])};
    ASSERT_TRUE(WaitFor(
        [&] {
            return Status() == DEVICE_STATUS_ONLINE && pictures(holders[0]) > afterDrop[0] + 5 &&
                   pictures(holders[1]) > afterDrop[1] + 5;
        },
        30s))
        << "status " << Status() << ", pictures " << pictures(holders[0]) - afterDrop[0] << " and "
        << pictures(holders[1]) - afterDrop[1];
    EXPECT_TRUE(WaitFor([&] { return Shown() == kv::CellStatus::kLive; }, 10s))
        << kv::CellStatusWord(Shown());

    // Let go: channel 1 returns to its grid window, channel 2 stops.
    for (Holder& h : holders) {
        ASSERT_EQ(hub->Wiring().windows.GiveBackStream(id, h.channel, "map pane"),
                  CVideoWindowSlots::GiveBack::kReleased);
        if (h.inGrid) {
            device->ChangeWindow(h.channel, window, 0);
        } else {
            device->StopRealPlay(h.channel);
            hub->WithDeviceState([&] { device->Stored().SetChannelPlaying(h.channel, 0); });
        }
    }
    // The grid window, which showed channel 1 all along, goes on live: it never says the stream
    // is being opened once the watch sees it back.
    const std::uint64_t back = surface->Arrivals();
    std::set<kv::CellStatus> grid;
    EXPECT_TRUE(WaitFor(
        [&] {
            grid.insert(Shown());
            return hub->Wiring().watch->HolderStatus(id, 1) == kv::CellStatus::kEmpty &&
                   surface->Arrivals() > back + 10 && Shown() == kv::CellStatus::kLive;
        },
        10s))
        << kv::CellStatusWord(Shown());
    EXPECT_FALSE(grid.count(kv::CellStatus::kConnecting)) << "the grid window said its stream was opening";
    const std::uint64_t stopped = pictures(holders[1]);
    EXPECT_TRUE(
        WaitFor([&] { return hub->Wiring().watch->HolderStatus(id, 2) == kv::CellStatus::kEmpty; }, 3s));
    EXPECT_LE(pictures(holders[1]), stopped + 1) << "the stopped channel still draws";
}

// The device stops sending while channel 1's stream is in a holder: the holder shows the loss
// and the grid window, which mirrors it and counts nothing itself, says the same; the stream
// comes back into the holder.
TEST_P(StreamWatchSimTest, AStallWhileHeldIsShownByTheHolderAndComesBackThere) {
    ASSERT_TRUE(WaitFor([&] { return Shown() == kv::CellStatus::kLive; }, 20s))
        << "shown: " << kv::CellStatusWord(Shown());
    const int id = device->GetDeviceId();
    const auto pane = std::make_shared<kv::HeadlessSurface>();
    ASSERT_NO_FATAL_FAILURE(HoldGridChannel(registry.Register(pane)));
    ASSERT_TRUE(
        WaitFor([&] { return hub->Wiring().watch->HolderStatus(id, 1) == kv::CellStatus::kLive; }, 20s))
        << kv::CellStatusWord(hub->Wiring().watch->HolderStatus(id, 1));
    const std::uint64_t gridBefore = surface->Arrivals();

    ASSERT_TRUE(server->Stall(GetParam().family.deviceA, kStall));
    const kv::CellStatus lostWord =
        GetParam().restores ? kv::CellStatus::kReconnecting : kv::CellStatus::kNoVideo;
    std::set<kv::CellStatus> grid;
    EXPECT_TRUE(WaitFor(
        [&] {
            grid.insert(Shown());
            return hub->Wiring().watch->HolderStatus(id, 1) == lostWord && hub->Wiring().watch->Losses() == 1;
        },
        20s))
        << "the holder shows " << kv::CellStatusWord(hub->Wiring().watch->HolderStatus(id, 1)) << " after "
        << hub->Wiring().watch->Losses() << " losses";

    const std::uint64_t lostAt = pane->Arrivals();
    EXPECT_TRUE(WaitFor(
        [&] {
            grid.insert(Shown());
            return hub->Wiring().watch->HolderStatus(id, 1) == kv::CellStatus::kLive &&
                   pane->Arrivals() > lostAt + 5 && Status() == DEVICE_STATUS_ONLINE;
        },
        30s))
        << "holder " << kv::CellStatusWord(hub->Wiring().watch->HolderStatus(id, 1)) << ", pictures "
        << pane->Arrivals() - lostAt << ", status " << Status();
    EXPECT_TRUE(WaitFor(
        [&] { return Shown() == kv::CellStatus::kLive && surface->Arrivals() > gridBefore + 5; }, 10s))
        << "the grid window is " << kv::CellStatusWord(Shown()) << " with "
        << surface->Arrivals() - gridBefore << " pictures";
    EXPECT_TRUE(grid.count(lostWord)) << "the grid window did not say the stream was lost";
    EXPECT_EQ(hub->Wiring().watch->Losses(), 1u) << "one stall is one loss";
    ASSERT_TRUE(hub->Wiring().windows.Holder(id, 1));
    EXPECT_EQ(hub->Wiring().windows.Holder(id, 1)->name, "map pane");
}

INSTANTIATE_TEST_SUITE_P(Families, StreamWatchSimTest, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return info.param.family.name + (info.param.restores ? "Restoring" : "Keeping");
});

}  // namespace
}  // namespace livesim
