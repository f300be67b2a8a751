#pragma once
// Maps the recording's own time onto the clock at a speed factor: media time advances
// `rate` milliseconds per clock millisecond from the last anchor. Not locked: the owner
// guards it.
#include <cstdint>

#include "platform/Clock.h"

namespace kv {

class PlayPacer {
public:
    explicit PlayPacer(Clock& clock) : clock_(&clock) {}

    // Media time `mediaMs` is now.
    void Anchor(std::int64_t mediaMs);
    // Changes the speed without a jump in media time.
    void SetRate(double rate);
    double Rate() const { return rate_; }

    std::int64_t MediaNow() const;
    // When media time reaches `mediaMs`.
    Clock::Steady DeadlineFor(std::int64_t mediaMs) const;
    Clock& GetClock() const { return *clock_; }

private:
    Clock* clock_;
    Clock::Steady anchorSteady_{};
    std::int64_t anchorMedia_ = 0;
    double rate_ = 1.0;
};

}  // namespace kv
