// Cruise routes: the next point, the countdown pass by pass, and the cruise thread on a manual
// clock calling the devices' presets, also after a restart from the saved run state.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ScriptedDevice.h"
#include "device/CDeviceList.h"
#include "liveview/ptz/CruiseEngine.h"
#include "support/TestUtil.h"

namespace {

using namespace std::chrono_literals;

// Points of route 1 (0 = none) and the ten dwells.
_stCruiseInfo Route(std::vector<std::uint32_t> points, std::vector<std::uint32_t> dwells, int route = 1) {
    _stCruiseInfo r;
    r.deviceId = 1240;
    r.channel = 2;
    for (std::size_t p = 0; p < points.size(); ++p)
        r.SetPreset(route, static_cast<int>(p) + 1, points[p]);
    for (std::size_t p = 0; p < dwells.size(); ++p)
        r.dwell[p] = dwells[p];
    return r;
}

// Passes until `passes` have run; each call of the record's presets as "pass:preset".
std::vector<std::string> Passes(_stCruiseInfo& r, int passes) {
    std::vector<std::string> out;
    for (int pass = 1; pass <= passes; ++pass) {
        std::vector<kv::CruiseCall> calls;
        kv::CruiseStep(r, calls);
        for (const auto& c : calls)
            out.push_back(std::to_string(pass) + ":" + std::to_string(c.command.param1));
    }
    return out;
}

TEST(CruiseRoutes, TheNextPointSkipsEmptyPointsAndWrapsRound) {
    struct Case {
        std::vector<std::uint32_t> points;
        std::uint32_t current;
        int next;
    };
    const Case cases[] = {
        {{5, 0, 9}, 0, 1}, {{5, 0, 9}, 1, 3}, {{5, 0, 9}, 3, 1},
        {{0, 0, 7}, 0, 3}, {{0, 0, 7}, 3, 3},  // a single point stays on itself
        {{}, 0, 0},        {{}, 4, 0},        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 8}, 10, 10},
    };
    for (const Case& c : cases) {
        _stCruiseInfo r = Route(c.points, {});
        r.activeRoute = 1;
        r.currentPoint = c.current;
        EXPECT_EQ(kv::NextCruisePoint(r), c.next) << "current " << c.current;
    }
    _stCruiseInfo idle = Route({5}, {});
    EXPECT_EQ(kv::NextCruisePoint(idle), 0);  // no active route
}

TEST(CruiseRoutes, PresetsAreCalledWhenTheirPointsDwellHasRunOut) {
    // Points {5, empty, 9}, dwells {10, 3, 20}: point 1 becomes current at the first pass,
    // preset 5 is called 10 passes later, preset 9 20 passes after that, preset 5 10 later.
    _stCruiseInfo r = Route({5, 0, 9}, {10, 3, 20});
    r.activeRoute = 1;
    EXPECT_EQ(Passes(r, 41), (std::vector<std::string>{"11:5", "31:9", "41:5"}));
    // The command: the preset in both parameters, to the record's channel.
    _stCruiseInfo once = Route({5}, {0});
    once.activeRoute = 1;
    std::vector<kv::CruiseCall> calls;
    kv::CruiseStep(once, calls);
    kv::CruiseStep(once, calls);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].deviceId, 1240u);
    EXPECT_EQ(calls[0].channel, 2);
    EXPECT_EQ(calls[0].command, (_stPTZCommand{PTZ_CALL_PRESET, 5, 5, 2}));
}

TEST(CruiseRoutes, DwellsOfZeroAndOneBothMeanOnePass) {
    for (std::uint32_t dwell : {0u, 1u}) {
        _stCruiseInfo r = Route({3, 4}, {dwell, dwell});
        r.activeRoute = 1;
        EXPECT_EQ(Passes(r, 5), (std::vector<std::string>{"2:3", "3:4", "4:3", "5:4"})) << dwell;
    }
}

TEST(CruiseRoutes, ARouteWithoutPointsRunsNothingAndAnIdleRecordDoesNotCount) {
    _stCruiseInfo empty = Route({}, {3});
    empty.activeRoute = 1;
    std::vector<kv::CruiseCall> calls;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(kv::CruiseStep(empty, calls));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(empty.activeRoute, 1u);  // it stays active, waiting for points
    _stCruiseInfo idle = Route({5}, {3});
    EXPECT_FALSE(kv::CruiseStep(idle, calls));
    EXPECT_TRUE(calls.empty());
}

TEST(CruiseRoutes, StoppingKeepsThePointAndItsCountdownForTheNextCall) {
    _stCruiseInfo r = Route({5, 6, 7}, {4, 4, 4});
    r.activeRoute = 1;
    EXPECT_EQ(Passes(r, 6), (std::vector<std::string>{"5:5"}));
    EXPECT_EQ(r.currentPoint, 2u);
    EXPECT_EQ(r.secondsLeft, 3);
    r.activeRoute = 0;  // stop
    EXPECT_TRUE(Passes(r, 10).empty());
    EXPECT_EQ(r.secondsLeft, 3);
    r.activeRoute = 1;  // call again: it goes on from point 2 with 3 passes left
    EXPECT_EQ(Passes(r, 8), (std::vector<std::string>{"3:6", "7:7"}));
}

TEST(CruiseRoutes, AnotherRouteTakesOverAtTheCarriedPointAndAnEmptyPointCallsNothing) {
    _stCruiseInfo r = Route({5, 6, 7}, {2, 2, 2});
    r.SetPreset(2, 3, 30);  // route 2 has only point 3
    r.activeRoute = 1;
    Passes(r, 3);  // point 2 of route 1 is current
    ASSERT_EQ(r.currentPoint, 2u);
    r.activeRoute = 2;
    // Point 2 of route 2 is empty: nothing is called for it, and route 2's point 3 follows.
    EXPECT_EQ(Passes(r, 4), (std::vector<std::string>{"4:30"}));
}

// A device list with one device that records its PTZ calls.
struct CruiseRig {
    kvtest::Journal journal;
    CDeviceList devices;
    kvtest::TempDir dir;
    kv::ManualClock clock;
    CruiseRig() {
        std::unique_ptr<CDevice> d =
            std::make_unique<kvtest::ScriptedDevice>("A", 1240, 1, "00001240", 4, journal);
        devices.AddDevice(d);
    }
    ~CruiseRig() { devices.RemoveAll(); }
    std::string Path() const { return (dir / "cruise.dat").string(); }
};

// Lets the thread finish the pass it is in and park on the clock again.
void Settle(kv::CruiseThread& thread, kv::ManualClock& clock, int passes) {
    ASSERT_TRUE(kvtest::Eventually([&] { return thread.Passes() >= passes && clock.Waiters() >= 1; }));
}

TEST(CruiseThread, ASavedActiveRouteCruisesAfterARestartAndStopsPromptly) {
    CruiseRig rig;
    {
        kv::CruiseStore store(rig.Path(), 64);
        _stCruiseInfo r = Route({5, 0, 9}, {3, 1, 2}, 3);
        r.activeRoute = 3;  // saved while route 3 ran, at point 3 with 1 second left
        r.currentPoint = 3;
        r.secondsLeft = 1;
        store.Update(1240, true, [&](_stCruiseInfo& rec) { rec = r; });
        // A record of a device that is gone: its countdown goes on, nothing is called.
        store.Update(77, true, [&](_stCruiseInfo& rec) {
            rec = r;
            rec.deviceId = 77;
        });
        ASSERT_TRUE(store.Save());
    }
    kv::CruiseStore store(rig.Path(), 64);
    ASSERT_EQ(store.Load().loaded, 2u);
    kv::CruiseTiming timing;
    kv::CruiseThread thread(store, rig.devices, rig.clock, timing);
    ASSERT_TRUE(thread.Start());
    // The first pass runs at once: point 3's last second ran out, preset 9 is called.
    Settle(thread, rig.clock, 1);
    EXPECT_EQ(rig.journal.Take(), (std::vector<std::string>{"A.PTZ(2:12,9,9,2)"}));
    // Then every second: point 1 (3 s) -> preset 5 three passes later.
    for (int pass = 2; pass <= 4; ++pass) {
        rig.clock.Advance(timing.pass);
        Settle(thread, rig.clock, pass);
    }
    EXPECT_EQ(rig.journal.Take(), (std::vector<std::string>{"A.PTZ(2:12,5,5,2)"}));
    // Stop wakes the thread at once; no real second passes.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(thread.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST(CruiseThread, WithoutARunningRouteThePassesComeEveryFourSeconds) {
    CruiseRig rig;
    kv::CruiseStore store(rig.Path(), 64);
    store.Update(1240, true, [](_stCruiseInfo& r) { r = Route({5}, {2}); });
    kv::CruiseThread thread(store, rig.devices, rig.clock);
    ASSERT_TRUE(thread.Start());
    Settle(thread, rig.clock, 1);
    rig.clock.Advance(3000ms);
    std::this_thread::sleep_for(20ms);  // a wrong 1 s wait would have passed by now
    EXPECT_EQ(thread.Passes(), 1);
    // A route called while idle starts at the next pass, up to four seconds later.
    store.Update(1240, false, [](_stCruiseInfo& r) { r.activeRoute = 1; });
    rig.clock.Advance(1000ms);
    Settle(thread, rig.clock, 2);
    EXPECT_EQ(store.Get(1240)->currentPoint, 1u);
    rig.clock.Advance(1000ms);  // running: one second now
    Settle(thread, rig.clock, 3);
    rig.clock.Advance(1000ms);
    Settle(thread, rig.clock, 4);
    EXPECT_EQ(rig.journal.Take(), (std::vector<std::string>{"A.PTZ(2:12,5,5,2)"}));
}

}  // namespace
