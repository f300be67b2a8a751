// The rules of decoding ahead for steps back: which segment a free decoder takes, when a
// decoder may keep its pictures, when a step waits for the decoders' pace and which kept
// pictures go first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playlib/StepBackPlan.h"

namespace {

using kv::AheadProgress;
using kv::AheadSegment;
using kv::StepBackDecision;
using kv::StepBackState;

// Key frames every `group` frames from 0.
StepBackState State(long shown, long budget, long group, std::vector<long> kept, int maxJobs = 3) {
    StepBackState s;
    s.shown = shown;
    s.budget = budget;
    s.maxJobs = maxJobs;
    s.kept = std::move(kept);
    s.keyAtOrBefore = [group](long f) { return f / group * group; };
    return s;
}

std::vector<long> Range(long from, long to) {
    std::vector<long> v;
    for (long f = from; f <= to; ++f)
        v.push_back(f);
    return v;
}

std::string Show(const std::vector<AheadSegment>& segments) {
    std::string out;
    for (const auto& s : segments)
        out +=
            "[" + std::to_string(s.key) + ":" + std::to_string(s.first) + "-" + std::to_string(s.last) + "]";
    return out;
}

TEST(StepBackPlan, FreeDecodersTakeTheNearestGapThenThoseThatMustStartSoonest) {
    struct Case {
        const char* what;
        StepBackState state;
        std::string start;
    };
    const Case cases[] = {
        // Budget 6 (segments of 3), groups of 10; 22-27 kept. After the nearest gap (20-21, cut
        // at its key frame) the top of the group before (17-19, a whole group to decode) comes
        // before the cheaper segments under it.
        {"groups of 10", State(27, 6, 10, Range(22, 27)), "[20:20-21][10:17-19][10:14-16]"},
        {"one decoder", State(27, 6, 10, Range(22, 27), 1), "[20:20-21]"},
        // Groups of 50, budget 21 (segments of 10), the last 21 pictures of a group kept: the top
        // of the group before (cost 50, wanted in 49 steps) starts before the second segment of
        // this one (cost 18, wanted in 31).
        {"groups of 50", State(98, 21, 50, Range(78, 98)), "[50:68-77][0:40-49][50:58-67]"},
        // Nothing kept: the picture right before the shown one is the nearest gap.
        {"nothing kept", State(5, 4, 100, {}), "[0:3-4][0:1-2][0:0-0]"},
        // At the first picture nothing is before it.
        {"at the start", State(0, 4, 10, {0}), ""},
        {"all kept", State(3, 8, 10, Range(0, 3)), ""},
        // Pictures an ahead decoder went through but that are not kept (damaged, or let go)
        // are not decoded ahead again.
        {"done before",
         [] {
             StepBackState s = State(27, 6, 10, Range(22, 27), 1);
             s.done = Range(18, 21);
             return s;
         }(),
         "[10:15-17]"},
        {"no budget", State(30, 0, 10, {}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Show(kv::PlanStepBack(c.state).start), c.start);
    }
}

TEST(StepBackPlan, JobsAreGrantedInTheWindowCancelledOncePassedAndNotStartedTwice) {
    StepBackState s = State(27, 6, 10, Range(22, 27));
    s.jobs = {{20, 20, 21}, {10, 17, 19}, {10, 14, 16}};
    s.granted = {true, false, false};
    // At 24 the window is 18-23: 17-19 waits for room; every decoder is busy.
    s.shown = 24;
    StepBackDecision d = kv::PlanStepBack(s);
    EXPECT_TRUE(d.grant.empty());
    EXPECT_TRUE(d.cancel.empty());
    EXPECT_TRUE(d.start.empty()) << Show(d.start);
    // At 23 the window is 17-22: 17-19 may keep its pictures.
    s.shown = 23;
    d = kv::PlanStepBack(s);
    EXPECT_EQ(d.grant, std::vector<std::size_t>{1});
    // A job whose pictures the shown one has reached stops.
    s.shown = 21;
    s.kept = Range(21, 23);
    d = kv::PlanStepBack(s);
    EXPECT_EQ(d.cancel, std::vector<std::size_t>{0});
    // Stepping off (shown -1) stops them all.
    s.shown = -1;
    EXPECT_EQ(kv::PlanStepBack(s).cancel, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(StepBackPlan, TheNearestGapInTheWindowHasADecoderWhenAllAreBusyFurtherBack) {
    StepBackState s = State(30, 6, 10, Range(27, 30), 2);
    s.jobs = {{10, 17, 19}, {10, 14, 16}};
    s.granted = {false, false};
    // 24-26 is in the window (24-29) and nobody decodes it.
    StepBackDecision d = kv::PlanStepBack(s);
    EXPECT_TRUE(d.cancel.empty());
    EXPECT_EQ(Show(d.start), "[20:24-26]");
    // Not yet in the window: it waits for a free decoder.
    s.shown = 40;
    s.kept = Range(36, 40);
    s.jobs = {{10, 17, 19}, {10, 14, 16}};
    EXPECT_TRUE(kv::PlanStepBack(s).start.empty());
}

TEST(StepBackPlan, SegmentsAreHalfTheBudgetAndKeptOnlyInTheWindow) {
    EXPECT_EQ(kv::AheadSegmentSize(21), 10);
    EXPECT_EQ(kv::AheadSegmentSize(1), 1);
    EXPECT_EQ(kv::AheadSegmentSize(0), 1);
    struct Case {
        AheadSegment segment;
        long shown, budget;
        bool may;
    };
    const Case cases[] = {
        {{0, 40, 49}, 60, 21, true},                                 // window 39-59
        {{0, 40, 49}, 61, 21, true},                                 // window 40-60
        {{0, 40, 49}, 62, 21, false}, {{0, 40, 49}, 49, 21, false},  // passed
        {{0, 5, 5}, 6, 1, true},      {{0, 5, 5}, 7, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::MayKeep(c.segment, c.shown, c.budget), c.may)
            << Show({c.segment}) << " shown " << c.shown << " budget " << c.budget;
}

TEST(StepBackPlan, AnAheadDecodersPaceSpreadsItsCostOverTheStepsBeforeItsSegment) {
    struct Case {
        AheadSegment segment;
        long shown;
        long pace;
    };
    const Case cases[] = {
        {{50, 68, 77}, 98, 2},   // 28 frames over the 20 steps from 97 to 77
        {{0, 40, 49}, 98, 2},    // 50 over 48
        {{0, 40, 49}, 99, 2},    // 50 over 49: one frame a step is one short
        {{0, 40, 49}, 100, 1},   // 50 over 50
        {{20, 20, 21}, 27, 1},   // at least one
        {{50, 68, 77}, 79, 28},  // wanted after the next step: all of it
        {{50, 68, 77}, 78, 28},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::AheadPace(c.segment, c.shown), c.pace) << Show({c.segment}) << " shown " << c.shown;
}

TEST(StepBackPlan, AStepWaitsWhileADecoderFurtherBackIsBehindItsPace) {
    struct Case {
        const char* what;
        long target;
        std::vector<AheadProgress> jobs;
        bool go;
    };
    const AheadSegment seg{50, 68, 77};
    const Case cases[] = {
        {"no jobs", 90, {}, true},
        // 13 steps from 90 to 77 at two frames a step: up to 26 frames left.
        {"on pace", 90, {{seg, 26, 2, false}}, true},
        {"behind", 90, {{seg, 27, 2, false}}, false},
        {"slower pace", 90, {{seg, 14, 1, false}}, false},
        {"one step before", 78, {{seg, 2, 2, false}}, true},
        {"one step before, behind", 78, {{seg, 3, 2, false}}, false},
        // Waiting for room: only its own pictures are left, and room comes as steps go on.
        {"waiting for room", 78, {{seg, 10, 2, true}}, true},
        // The job holding the target is waited for elsewhere, whole.
        {"holds the target", 77, {{seg, 20, 2, false}}, true},
        {"any of them behind", 90, {{seg, 0, 2, false}, {{0, 40, 49}, 90, 2, false}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::StepMayGo(c.target, c.jobs), c.go) << c.what;
}

TEST(StepBackPlan, PicturesAtOrAfterTheShownOneGoFirstThenThoseBeforeTheWindow) {
    struct Case {
        long shown, budget;
        std::vector<long> kept;
        std::vector<long> order;
    };
    const Case cases[] = {
        {20, 5, {14, 15, 16, 19, 20, 21, 25}, {25, 21, 20, 14, 15, 16, 19}},
        {20, 5, {15, 16, 17, 18, 19}, {15, 16, 17, 18, 19}},
        {0, 3, {0, 1}, {1, 0}},
        {10, 3, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::LetGoOrder(c.shown, c.budget, c.kept), c.order) << "shown " << c.shown;
}

}  // namespace
