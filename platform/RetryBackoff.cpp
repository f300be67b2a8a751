/*
 * Computes the waits between login attempts. Scaled stretches or shrinks a policy, the constructor
 * clamps the policy into usable ranges, and each NextWait call doubles from first toward bound per
 * recorded failure before applying random jitter. A fixed seed gives a repeatable sequence of
 * waits.
 */
#include "platform/RetryBackoff.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Rounds to the nearest millisecond and never below 1, e.g. 1000 ms × 0.0001 rounds to 0 and
// becomes 1.
std::chrono::milliseconds ScaledMs(std::chrono::milliseconds d, double factor) {
    return std::chrono::milliseconds(
        std::max<long long>(1, std::llround(static_cast<double>(d.count()) * factor)));
}

std::uint32_t FreshSeed() {
    std::random_device device;
    return device();
}

}  // namespace

BackoffPolicy BackoffPolicy::Scaled(double factor) const {
    BackoffPolicy p = *this;
    p.first = ScaledMs(first, factor);
    p.bound = ScaledMs(bound, factor);
    return p;
}

RetryBackoff::RetryBackoff(BackoffPolicy policy) : RetryBackoff(policy, FreshSeed()) {}

RetryBackoff::RetryBackoff(BackoffPolicy policy, std::uint32_t seed) : policy_(policy), random_(seed) {
    policy_.first = std::max(policy_.first, std::chrono::milliseconds(1));
    // With bound at least first, the min in NextWait can never give less than first.
    policy_.bound = std::max(policy_.bound, policy_.first);
    // Jitter stays within [0, 0.5], so a wait moves by at most half of itself and never turns
    // negative.
    policy_.jitter = std::clamp(policy_.jitter, 0.0, 0.5);
}

std::chrono::milliseconds RetryBackoff::NextWait() {
    // Doubling stops at the bound; the count stays small so the shift cannot overflow.
    const int doublings = std::min(failures_, 30);
    // With first 1000 and bound 30000, the waits run 1000, 2000, 4000, 8000, 16000, 30000, 30000.
    if (failures_ < 31) ++failures_;
    const long long base = std::min<long long>(policy_.bound.count(), policy_.first.count() << doublings);
    if (policy_.jitter <= 0.0) return std::chrono::milliseconds(base);
    std::uniform_real_distribution<double> spread(-policy_.jitter, policy_.jitter);
    const double moved = static_cast<double>(base) * (1.0 + spread(random_));
    // For example, base 4000 with jitter 0.1 lands between 3600 and 4400.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(moved)));
}

}  // namespace kv
