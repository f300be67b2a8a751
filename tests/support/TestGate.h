#pragma once
// A gate a worker waits at until the test opens it (never longer than the bound): it holds a
// thread, a device call or a stream's turn where the test wants it to stand still.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kvtest {

class Gate {
public:
    static constexpr std::chrono::seconds kBound{20};

    void Wait() {
        std::unique_lock<std::mutex> l(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait_for(l, kBound, [this] { return open_; });
    }
    void Open() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    // True once a worker waits at the gate (false after the bound).
    bool AwaitWaiter() {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, kBound, [this] { return waiting_ > 0; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int waiting_ = 0;
    bool open_ = false;
};

}  // namespace kvtest
