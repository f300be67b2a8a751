#pragma once
// Which pictures are decoded ahead of frame steps back, and which kept pictures are let go.
//
// Stepping back wants the pictures before the shown one, last first, but a decoder hands them
// out first to last from their key frame. So the pictures before the shown one are decoded
// ahead in segments of a few pictures each: a decoder of its own per segment runs from the
// segment's key frame, keeping nothing, up to the segment, and keeps the segment's pictures.
// The kept pictures are bounded by a budget of pictures: the window of the `budget` pictures
// right before the shown one. A segment's decoder may run up to its segment at any time, but
// keeps its pictures only once the segment lies in that window (until then it waits there, so
// that the group before can be well under way before room for its pictures is free).
#include <cstddef>
#include <functional>
#include <vector>

namespace kv {

struct AheadSegment {
    long key = 0;    // decoding starts at this key frame
    long first = 0;  // the pictures first..last are kept
    long last = 0;
    long Size() const { return last - first + 1; }
    long Cost() const { return last - key + 1; }  // frames decoded
    bool Holds(long frame) const { return first <= frame && frame <= last; }
    bool operator==(const AheadSegment&) const = default;
};

struct StepBackState {
    long shown = -1;                 // the picture on screen; steps go back from it
    long budget = 0;                 // how many pictures the kept ones may be
    int maxJobs = 1;                 // segments decoded at the same time
    std::vector<AheadSegment> jobs;  // being decoded
    std::vector<bool> granted;       // per job: may keep its pictures
    std::vector<long> kept;          // frames with a kept picture, ascending
    // Frames an ahead decoder went through since the steps back began, ascending: not tried
    // again when their pictures did not come out (damage) or were let go.
    std::vector<long> done;
    std::function<long(long)> keyAtOrBefore;  // the key frame decoding of a frame starts from
};

struct StepBackDecision {
    std::vector<std::size_t> cancel;  // jobs to stop (indices into StepBackState::jobs)
    std::vector<std::size_t> grant;   // jobs that may keep their pictures now
    std::vector<AheadSegment> start;  // new jobs
};

// Pictures per segment for a budget: half of it, so that a segment is in the window (and its
// decoder keeps its pictures) while the one above it is still there to show. Smaller segments
// cost more decoding: each one is decoded from its key frame.
long AheadSegmentSize(long budget);

// Whether a segment lies in the window of kept pictures before `shown`.
bool MayKeep(const AheadSegment& segment, long shown, long budget);

// What to do after a step back (or when a job ended). Jobs whose segment the shown picture has
// passed stop. Free decoders go first to the nearest segment not kept or being decoded, then
// to those that must start soonest: a segment of cost C wanted in D steps may start no later
// than D - C steps from now when a step takes as long as decoding a frame (the top segment of
// the group before costs the whole group). The nearest missing segment, once in the window,
// has a decoder even beyond `maxJobs`.
StepBackDecision PlanStepBack(const StepBackState& state);

// Steps back that show kept pictures take next to no time: without a pace they would use up
// the kept ones at once and then wait for a whole segment's decoding. So each ahead decoder has
// a schedule: the frames it has to decode spread in proportion over the steps there are until
// its segment's last picture is wanted (its span, from the step after the next, at least one).
// A step waits while a decoder is behind its schedule, so the waiting is spread evenly over the
// steps from the second one on, however fast they come (a pace rounded up to whole frames a step
// let the first steps through with nothing decoded and piled their waits onto one step).
//
// A schedule begins when the decoder starts and again when it is given room for its pictures:
// until then it may wait at its segment's first picture (not counted against it), and its own
// pictures are spread over the steps left from there.
struct AheadSchedule {
    long frames = 0;  // to decode when the schedule began
    long span = 1;    // steps back from then until the segment's last picture is wanted
    bool operator==(const AheadSchedule&) const = default;
};
AheadSchedule ScheduleAhead(const AheadSegment& segment, long shown, long decoded);

// The frames a decoder may still have left when a step goes to `target`: its schedule's frames in
// proportion to the steps from `target` down to the segment's last picture, rounded up; all of
// them while as many steps are left as its span.
long AheadAllowance(const AheadSegment& segment, const AheadSchedule& schedule, long target);

// How far a segment being decoded is from done: frames still to decode, its schedule, and
// whether its decoder waits for room (then only its own pictures are left, and they come once it
// is given room).
struct AheadProgress {
    AheadSegment segment;
    long remaining = 0;
    AheadSchedule schedule;
    bool waiting = false;
};

// Whether a step back to `target` may show it now: every segment being decoded before it (not
// waiting for room) has at most its allowance left. A segment holding `target` itself is waited
// for whole, elsewhere.
bool StepMayGo(long target, const std::vector<AheadProgress>& jobs);

// The order in which kept pictures are let go when room is wanted, first to go first: those at
// or after the shown picture (farthest first, the shown one last), then those before the
// window (farthest first), then the window's own from its lowest.
std::vector<long> LetGoOrder(long shown, long budget, const std::vector<long>& kept);

}  // namespace kv
