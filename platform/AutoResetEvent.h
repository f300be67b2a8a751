#pragma once
// An event that releases one waiter and resets itself, like a Windows auto-reset event.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kv {

class AutoResetEvent {
public:
    explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    void Set();
    void Reset();
    // Waits until set (then clears it); false on time-out.
    bool WaitFor(std::chrono::milliseconds timeout);
    void Wait();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_;
};

}  // namespace kv
