// Pop-out zones and placement, the slide lock's track, and the load gauges' figures from /proc
// texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "liveview/PopoutMath.h"
#include "liveview/SlideTrack.h"
#include "liveview/SystemLoad.h"
#include "support/TestUtil.h"

namespace {

// Each moving zone is the middle third of one edge: up is x 100 to 199 with y under 50, and left
// is x under 100 with y 50 to 99. The centre, the corner ninths and points on or past the far edge
// (x 300, y 150) all stop.
TEST(PopoutMath, ZonesAreTheMiddleThirdsAndEverythingElseStops) {
    // 300 x 150: thirds 100 and 50.
    const struct {
        int x, y, code;
    } cases[] = {
        {150, 0, kv::kPtzUp},     {100, 49, kv::kPtzUp},    {199, 49, kv::kPtzUp},
        {200, 10, kv::kPtzStop},  {0, 50, kv::kPtzLeft},    {99, 99, kv::kPtzLeft},
        {200, 50, kv::kPtzRight}, {299, 99, kv::kPtzRight}, {100, 100, kv::kPtzDown},
        {199, 149, kv::kPtzDown}, {150, 75, kv::kPtzStop},  {10, 10, kv::kPtzStop},
        {290, 140, kv::kPtzStop}, {300, 60, kv::kPtzStop},  {150, 150, kv::kPtzStop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::PopoutZoneAt(300, 150, c.x, c.y), c.code) << c.x << "," << c.y;
}

// Only the right and bottom edges pull a 438 x 317 window back: from 1800, x becomes 1920 − 438 =
// 1482 and y becomes 1050 − 317 = 733. A negative start stays as given, and on a 300 x 200 screen
// the window ends at 300 − 438 = −138.
TEST(PopoutMath, PlacementEndsAtTheScreensEdges) {
    EXPECT_EQ(kv::MoveNear(100, 100, 438, 317, 1920, 1050), (kv::GridPoint{100, 100}));
    EXPECT_EQ(kv::MoveNear(1800, 900, 438, 317, 1920, 1050), (kv::GridPoint{1482, 733}));
    EXPECT_EQ(kv::MoveNear(-20, -5, 438, 317, 1920, 1050), (kv::GridPoint{-20, -5}));
    EXPECT_EQ(kv::MoveNear(0, 0, 438, 317, 300, 200), (kv::GridPoint{-138, -117}));
}

TEST(SlideTrack, LockAtTheRightEndUnlockAtTheLeftNothingHalfWay) {
    // A 90-pixel track: the button goes from 3 to 90 - 35 - 3 = 52.
    kv::SlideTrack t(0, 90);
    t.Press(10, 3);  // grabbed 7 pixels in
    // The button follows the pointer less the grab offset, 40 − 7 = 33, and is held at 52 once the
    // pointer passes the right end.
    EXPECT_EQ(t.Move(40), 33);
    EXPECT_EQ(t.Move(200), 52);
    EXPECT_EQ(t.Up(200), kv::SlideTrack::Release::Lock);
    // To the right end, back half-way, released: nothing.
    t.Press(60, 52);
    t.Move(200);
    // Grabbed 8 pixels in at 60, a pointer at 38 puts the button at 30, which is away from both
    // ends when released.
    EXPECT_EQ(t.Move(38), 30);
    EXPECT_EQ(t.Up(38), kv::SlideTrack::Release::None);
    // Back to the left end: unlock.
    t.Press(40, 30);
    // The pointer at −50 less the 10-pixel grab is −60, which is held at the left end, 3.
    EXPECT_EQ(t.Move(-50), 3);
    EXPECT_EQ(t.Up(-50), kv::SlideTrack::Release::Unlock);
    // A press and release without reaching an end: nothing; a lost drag: nothing.
    t.Press(20, 10);
    t.Move(25);
    EXPECT_EQ(t.Up(25), kv::SlideTrack::Release::None);
    t.Press(20, 10);
    t.Move(200);
    // Cancel ends the drag, so even an Up at the right end locks nothing.
    t.Cancel();
    EXPECT_FALSE(t.Dragging());
    EXPECT_EQ(t.Up(200), kv::SlideTrack::Release::None);
}

TEST(SystemLoad, ProcessorLoadBetweenTwoSamples) {
    const auto a = kv::ParseProcStat("cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4\n");
    const auto b = kv::ParseProcStat("cpu  200 0 200 1100 200 0 0 0 0 0\n");
    ASSERT_TRUE(a && b);
    // Idle sums the fourth and fifth fields, 700 + 100, and total sums all ten, 1000. The cpu0
    // line would change both sums, so only the aggregate line counts. The second sample gives 1300
    // idle of 1700.
    EXPECT_EQ(a->idle, 800u);
    EXPECT_EQ(a->total, 1000u);
    EXPECT_EQ(kv::CpuLoad(*a, *b), 28);  // 500 of 700 idle: 100 - 71.43, truncated
    EXPECT_EQ(kv::CpuLoad(*a, *a), -1) << "no time passed: the gauge keeps its value";
    EXPECT_FALSE(kv::ParseProcStat("intr 1 2 3"));
}

TEST(SystemLoad, MemoryNetworkAndGaugeFigures) {
    // Load is the share that is not available: (1000 − 250) / 1000 = 75. MemFree plays no part,
    // and a zero total gives −1.
    EXPECT_EQ(kv::MemoryLoad("MemTotal:  1000 kB\nMemFree: 10 kB\nMemAvailable:  250 kB\n"), 75);
    EXPECT_EQ(kv::MemoryLoad("MemTotal: 0 kB\nMemAvailable: 0 kB\n"), -1);
    EXPECT_EQ(kv::MemoryLoad("garbage"), -1);
    const auto n = kv::ParseNetDev(
        "Inter-|   Receive |  Transmit\n face |bytes packets errs drop fifo frame compressed "
        "multicast|bytes\n"
        "    lo: 5000 1 0 0 0 0 0 0 5000 1 0 0 0 0 0 0\n"
        "  eth0: 100 1 0 0 0 0 0 0 50 1 0 0 0 0 0 0\n"
        " wlan0: 1 1 0 0 0 0 0 0 2 1 0 0 0 0 0 0\n");
    ASSERT_TRUE(n);
    // Bytes are received plus sent over every interface but lo, 100 + 50 + 1 + 2 = 153, after the
    // two header lines are skipped.
    EXPECT_EQ(n->bytes, 153u);
    EXPECT_EQ(n->interfaces, "eth0 wlan0");
    // Figures round to the nearest whole number. Values a hair over 100 still show 100, and
    // anything further outside 0 to 100 gives −1.
    EXPECT_EQ(kv::GaugeFigure(99.996), 100);
    EXPECT_EQ(kv::GaugeFigure(12.34), 12);
    EXPECT_EQ(kv::GaugeFigure(100.004), 100);
    EXPECT_EQ(kv::GaugeFigure(101.2), -1);
    EXPECT_EQ(kv::GaugeFigure(-1), -1);
}

TEST(SystemLoad, SamplerReadsAFolderTreeLikeProcAndSys) {
    kvtest::TempDir root;
    std::filesystem::create_directories(root / "proc/net");
    std::filesystem::create_directories(root / "sys/class/net/eth0");
    const auto write = [&](const char* file, const std::string& text) {
        kvtest::WriteFile(root / file, text);
    };
    write("proc/stat", "cpu 0 0 0 100 0 0 0 0\n");
    write("proc/meminfo", "MemTotal: 400 kB\nMemAvailable: 100 kB\n");
    write("proc/net/dev", "h\nh\n eth0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    write("sys/class/net/eth0/speed", "1\n");  // 1 Mbit/s
    kv::SystemLoadSampler s(root.str());
    s.Init(10.0);
    write("proc/stat", "cpu 50 0 0 150 0 0 0 0\n");
    write("proc/net/dev", "h\nh\n eth0: 62500 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    // Counted from the Init sample, 100 more ticks of which 50 were idle gives 50. Memory is (400
    // − 100) / 400 = 75.
    EXPECT_EQ(s.SampleCpu(), 50);
    EXPECT_EQ(s.SampleMemory(), 75);
    const auto net = s.SampleNetwork(11.0);  // 500,000 bits in one second of 1,000,000
    ASSERT_TRUE(net);
    EXPECT_NEAR(*net, 50.0, 1e-9);
    // No link speed: no figure.
    std::filesystem::remove(root / "sys/class/net/eth0/speed");
    EXPECT_FALSE(s.SampleNetwork(12.0));
}

}  // namespace
