/*
 * Plans the decoding ahead for steps back as plain functions over a snapshot of state.
 * PlanStepBack takes the shown picture, the running jobs and the kept and done frames, and returns
 * which jobs to cancel, to grant room and to start. ScheduleAhead sets a started job's pace, and
 * AheadAllowance and StepMayGo check each step against that pace. LetGoOrder ranks kept pictures
 * for release. Nothing is shared between calls: the caller passes the state in each time.
 */
#include "playlib/StepBackPlan.h"

#include <algorithm>

namespace kv {

namespace {

// Segments are looked for this many at most below the shown picture (each one waiting holds
// a decoder).
constexpr std::size_t kCandidates = 8;

}  // namespace

// Never below 1, so a budget of 1 still gives one-picture segments; a budget of 10 gives 5.
long AheadSegmentSize(long budget) {
    return std::max(1L, budget / 2);
}

bool MayKeep(const AheadSegment& segment, long shown, long budget) {
    return segment.last < shown && segment.first >= shown - budget;
}

StepBackDecision PlanStepBack(const StepBackState& s) {
    StepBackDecision d;
    // With no picture before the shown one, no budget or no key lookup, every job is cancelled and
    // nothing starts.
    if (s.shown <= 0 || s.budget <= 0 || !s.keyAtOrBefore) {
        for (std::size_t i = 0; i < s.jobs.size(); ++i)
            d.cancel.push_back(i);
        return d;
    }
    std::vector<AheadSegment> live;  // jobs that go on
    for (std::size_t i = 0; i < s.jobs.size(); ++i) {
        if (s.jobs[i].last >= s.shown) {
            d.cancel.push_back(i);
            continue;
        }
        const bool granted = i < s.granted.size() && s.granted[i];
        if (!granted && MayKeep(s.jobs[i], s.shown, s.budget)) d.grant.push_back(i);
        live.push_back(s.jobs[i]);
    }
    const auto covered = [&](long frame) {
        if (std::binary_search(s.kept.begin(), s.kept.end(), frame)) return true;
        if (std::binary_search(s.done.begin(), s.done.end(), frame)) return true;
        return std::any_of(live.begin(), live.end(), [&](const AheadSegment& j) { return j.Holds(frame); });
    };
    // The missing pictures before the shown one, nearest first, cut at key frames.
    const long size = AheadSegmentSize(s.budget);
    std::vector<AheadSegment> candidates;
    // Walks down from the picture just below the shown one and skips covered frames. Each gap
    // becomes a segment from f down to at most `size` pictures, never past its key frame or into a
    // covered frame. For example, shown 20 and size 4 with key frame 0 and nothing covered give
    // 16..19, then 12..15. A key lookup that fails or lands above f ends the search.
    for (long f = s.shown - 1; f >= 0 && candidates.size() < kCandidates;) {
        if (covered(f)) {
            --f;
            continue;
        }
        AheadSegment seg;
        seg.last = f;
        seg.key = s.keyAtOrBefore(f);
        if (seg.key < 0 || seg.key > f) break;
        seg.first = f;
        while (seg.first - 1 >= seg.key && seg.first - 1 > f - size && !covered(seg.first - 1))
            --seg.first;
        candidates.push_back(seg);
        f = seg.first - 1;
    }
    if (candidates.empty()) return d;
    int free = s.maxJobs - static_cast<int>(live.size());
    // The nearest gap, once in the window, is wanted next: it has a decoder even when the
    // others are all busy further back (their work is not thrown away).
    if (free <= 0 && MayKeep(candidates.front(), s.shown, s.budget)) free = 1;
    if (free <= 0) return d;
    d.start.push_back(candidates.front());
    std::vector<AheadSegment> rest(candidates.begin() + 1, candidates.end());
    // Slack is the steps until the segment's last picture is wanted, minus the frames it must
    // decode. Least slack starts first, and the stable sort keeps nearer segments first on ties.
    const auto slack = [&](const AheadSegment& seg) { return (s.shown - seg.last) - seg.Cost(); };
    std::stable_sort(rest.begin(), rest.end(),
                     [&](const AheadSegment& a, const AheadSegment& b) { return slack(a) < slack(b); });
    for (std::size_t i = 0; i < rest.size() && static_cast<int>(d.start.size()) < free; ++i)
        d.start.push_back(rest[i]);
    std::sort(d.cancel.begin(), d.cancel.end());
    return d;
}

AheadSchedule ScheduleAhead(const AheadSegment& segment, long shown, long decoded) {
    // The span counts from the step after the next: shown 20 and last 15 give a span of 4. The
    // frames left are never negative.
    return {std::max(0L, segment.Cost() - decoded), std::max(1L, shown - 1 - segment.last)};
}

long AheadAllowance(const AheadSegment& segment, const AheadSchedule& schedule, long target) {
    const long left = target - segment.last;  // steps from `target` down to the segment's last picture
    if (left >= schedule.span) return schedule.frames;
    if (left <= 0) return 0;
    // Rounds up, so 10 frames over a span of 4 with 2 steps left allow 5.
    return (schedule.frames * left + schedule.span - 1) / schedule.span;
}

bool StepMayGo(long target, const std::vector<AheadProgress>& jobs) {
    return std::all_of(jobs.begin(), jobs.end(), [&](const AheadProgress& j) {
        if (j.waiting || j.segment.last >= target) return true;
        return j.remaining <= AheadAllowance(j.segment, j.schedule, target);
    });
}

std::vector<long> LetGoOrder(long shown, long budget, const std::vector<long>& kept) {
    std::vector<long> after, before, window;
    for (const long f : kept) {
        if (f >= shown)
            after.push_back(f);
        else if (f < shown - budget)
            before.push_back(f);
        else
            window.push_back(f);
    }
    std::vector<long> order(after.rbegin(), after.rend());
    order.insert(order.end(), before.begin(), before.end());
    order.insert(order.end(), window.begin(), window.end());
    return order;
}

}  // namespace kv
