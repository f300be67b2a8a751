// The rules of decoding ahead for steps back: which segment a free decoder takes, when a
// decoder may keep its pictures, when a step waits for the decoders ahead and which kept
// pictures go first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playlib/StepBackPlan.h"

namespace {

using kv::AheadProgress;
using kv::AheadSchedule;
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

TEST(StepBackPlan, AnAheadDecodersFramesAreSpreadInProportionOverTheStepsBeforeItsSegment) {
    struct Case {
        AheadSegment segment;
        long shown, decoded;
        AheadSchedule schedule;
        std::vector<std::pair<long, long>> allowance;  // target, frames that may still be left
    };
    const Case cases[] = {
        // 28 frames over the 20 steps from 97 to 78: all of them at the next step, then 1.4
        // fewer a step, rounded up.
        {{50, 68, 77}, 98, 0, {28, 20}, {{97, 28}, {96, 27}, {95, 26}, {90, 19}, {79, 3}, {78, 2}, {77, 0}}},
        // The top segment of the group before, started with 24 steps left: the second step
        // already wants 2 frames done (a pace of 3 a step wanted none until the tenth).
        {{150, 190, 199}, 224, 0, {50, 24}, {{223, 50}, {222, 48}, {216, 36}, {215, 34}, {200, 3}}},
        {{0, 40, 49}, 100, 0, {50, 50}, {{99, 50}, {98, 49}, {50, 1}}},  // one a step
        {{20, 20, 21}, 23, 0, {2, 1}, {{22, 2}, {21, 0}}},               // at least one step
        {{50, 68, 77}, 79, 0, {28, 1}, {{78, 28}}},  // wanted after the next step: all of it
        {{50, 68, 77}, 78, 0, {28, 1}, {{78, 28}}},
        // Given room at 171 after waiting at its first picture since 190: its 10 pictures over
        // the 11 steps left, not the 30 of its start (which would want 6 of them at once).
        {{150, 150, 159}, 171, 0, {10, 11}, {{170, 10}, {169, 10}, {165, 6}, {160, 1}}},
        // Given room at its first picture after the 40 frames before it: its own 10 are left.
        {{100, 140, 149}, 171, 40, {10, 21}, {{170, 10}, {160, 6}, {150, 1}}},
    };
    for (const Case& c : cases) {
        const AheadSchedule schedule = kv::ScheduleAhead(c.segment, c.shown, c.decoded);
        EXPECT_EQ(schedule, c.schedule) << Show({c.segment}) << " shown " << c.shown;
        for (const auto& [target, left] : c.allowance)
            EXPECT_EQ(kv::AheadAllowance(c.segment, schedule, target), left)
                << Show({c.segment}) << " shown " << c.shown << " target " << target;
    }
}

TEST(StepBackPlan, AStepWaitsWhileADecoderFurtherBackIsBehindItsSchedule) {
    struct Case {
        const char* what;
        long target;
        std::vector<AheadProgress> jobs;
        bool go;
    };
    const AheadSegment seg{50, 68, 77};     // 28 frames, started at 98: 20 steps
    const AheadSegment top{150, 190, 199};  // 50 frames, started at 224: 24 steps
    const AheadSegment own{150, 150, 159};  // its own 10 pictures only
    const Case cases[] = {
        {"no jobs", 90, {}, true},
        {"the next step after it began", 97, {{seg, 28, {28, 20}, false}}, true},
        // 13 of 20 steps left at 90: up to 19 frames left.
        {"on schedule", 90, {{seg, 19, {28, 20}, false}}, true},
        {"behind", 90, {{seg, 20, {28, 20}, false}}, false},
        {"one step before", 78, {{seg, 2, {28, 20}, false}}, true},
        {"one step before, behind", 78, {{seg, 3, {28, 20}, false}}, false},
        // Back to back steps over kept pictures right after the decoder began: the second step
        // waits already, not the tenth for all the frames before it.
        {"second step, nothing decoded yet", 222, {{top, 50, {50, 24}, false}}, false},
        {"second step, two decoded", 222, {{top, 48, {50, 24}, false}}, true},
        {"tenth step, on schedule", 215, {{top, 34, {50, 24}, false}}, true},
        // Waiting for room: only its own pictures are left, and room comes as steps go on.
        {"waiting for room", 78, {{seg, 10, {28, 20}, true}}, true},
        // Given room at 171: scheduled from there, the step after goes on.
        {"given room, scheduled from then", 170, {{own, 10, {10, 11}, false}}, true},
        {"given room, scheduled from its start", 170, {{own, 10, {10, 30}, false}}, false},
        // The job holding the target is waited for elsewhere, whole.
        {"holds the target", 77, {{seg, 20, {28, 20}, false}}, true},
        {"any of them behind", 90, {{seg, 0, {28, 20}, false}, {{0, 40, 49}, 50, {50, 48}, false}}, false},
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
