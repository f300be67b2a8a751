/*
 * Pins a pair of clock time and media time, then converts between them at rate_. SetRate
 * re-anchors at the current media time.
 */
#include "playlib/PlayPacer.h"

namespace kv {

void PlayPacer::Anchor(std::int64_t mediaMs) {
    anchorSteady_ = clock_->SteadyNow();
    anchorMedia_ = mediaMs;
}

void PlayPacer::SetRate(double rate) {
    const std::int64_t now = MediaNow();
    // A rate of zero or below falls back to normal speed.
    rate_ = rate > 0 ? rate : 1.0;
    Anchor(now);
}

std::int64_t PlayPacer::MediaNow() const {
    const auto elapsed =
        std::chrono::duration<double, std::milli>(clock_->SteadyNow() - anchorSteady_).count();
    // Example: anchor at media 1000 and rate 2; after 500 clock ms, media time is 2000.
    return anchorMedia_ + static_cast<std::int64_t>(elapsed * rate_);
}

Clock::Steady PlayPacer::DeadlineFor(std::int64_t mediaMs) const {
    const double wall = static_cast<double>(mediaMs - anchorMedia_) / rate_;
    return anchorSteady_ + std::chrono::duration_cast<Clock::Steady::duration>(
                               std::chrono::duration<double, std::milli>(wall));
}

}  // namespace kv
