#pragma once
// Calls a function every period on a thread of its own, against an injectable clock.
#include <chrono>
#include <functional>
#include <memory>

#include "platform/Clock.h"

namespace kv {

class PeriodicTimer {
public:
    explicit PeriodicTimer(Clock& clock = Clock::System());
    ~PeriodicTimer();  // stops and joins
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // First call one period after Start.
    bool Start(std::chrono::milliseconds period, std::function<void()> tick);
    // Stops and joins; safe to call from inside the tick (then it does not join itself).
    void Stop();
    bool Running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv
