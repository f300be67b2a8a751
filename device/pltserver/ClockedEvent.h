#pragma once
// An auto-reset event whose timed waits read a kv::Clock, so a test can run a 10 s wait by
// advancing a ManualClock.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Clock.h"

namespace kv {

class ClockedEvent {
public:
    explicit ClockedEvent(Clock& clock) : clock_(clock) {}
    void Set();
    void Reset();
    // True when the event was set within the time (and clears it); false on time-out.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    Clock& clock_;
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

}  // namespace kv
