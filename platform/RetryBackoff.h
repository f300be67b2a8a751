#pragma once
// The one rule every family follows between two attempts to log in to a device that refused or
// did not answer: the first attempt at once, then waits that double from `first` up to `bound`,
// each moved by up to `jitter` of itself so that many devices lost together do not come back in
// step. A success starts the count again. Pure code: the caller owns the clock.
#include <chrono>
#include <cstdint>
#include <random>

namespace kv {

struct BackoffPolicy {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds bound{30000};
    double jitter = 0.1;  // a share of each wait, 0 for none

    // Every wait multiplied by `factor` (tests and headless runs scale time down).
    BackoffPolicy Scaled(double factor) const;
};

class RetryBackoff {
public:
    explicit RetryBackoff(BackoffPolicy policy = {});
    RetryBackoff(BackoffPolicy policy, std::uint32_t seed);

    // The wait after one more failed attempt.
    std::chrono::milliseconds NextWait();
    void Reset() { failures_ = 0; }
    int Failures() const { return failures_; }
    const BackoffPolicy& Policy() const { return policy_; }

private:
    BackoffPolicy policy_;
    int failures_ = 0;
    std::minstd_rand random_;
};

}  // namespace kv
