#pragma once
// Waiting for another thread's progress in tests: bounded by a generous real limit that only
// a broken implementation reaches, never a fixed sleep.
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace kvtest {

constexpr auto kHangLimit = std::chrono::seconds(10);

// A counter that tests wait on.
class Counter {
public:
    void Add() {
        {
            std::lock_guard<std::mutex> l(m_);
            ++n_;
        }
        cv_.notify_all();
    }
    int Get() const {
        std::lock_guard<std::mutex> l(m_);
        return n_;
    }
    // True when the counter reached n within the hang limit.
    bool WaitFor(int n) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, kHangLimit, [&] { return n_ >= n; });
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    int n_ = 0;
};

// Until `count` threads are parked in the manual clock's WaitUntil.
inline bool WaitForWaiters(const kv::ManualClock& clock, int count) {
    const auto limit = std::chrono::steady_clock::now() + kHangLimit;
    while (clock.Waiters() != count) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

// Captured by a callback that a thread owns: the future becomes ready when the thread has
// dropped the callback, i.e. when a detached thread is done with everything it captured.
class ReleaseSignal {
public:
    ReleaseSignal() : token_(std::make_shared<Holder>()), released_(token_->promise.get_future()) {}
    std::shared_ptr<void> Token() const { return token_; }
    // Call after giving away the token; true when every copy was dropped within the limit.
    bool WaitReleased() {
        token_.reset();
        return released_.wait_for(kHangLimit) == std::future_status::ready;
    }

private:
    struct Holder {
        std::promise<void> promise;
        ~Holder() { promise.set_value(); }
    };
    std::shared_ptr<Holder> token_;
    std::future<void> released_;
};

}  // namespace kvtest
