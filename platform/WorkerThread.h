#pragma once
// A named worker thread with a stop flag. Stop() asks, wakes the body's waits, and waits a
// bounded time; a thread that has not ended by then is logged and abandoned (never killed),
// and Stop returns false so the owner knows not to free what the thread may still touch.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kv {

class WorkerThread {
public:
    // The body gets the thread itself: it checks StopRequested() and waits with WaitFor.
    using Body = std::function<void(WorkerThread&)>;

    explicit WorkerThread(std::string name = "worker");
    ~WorkerThread();  // Stop(5000 ms) when still running
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool Start(Body body);
    // Returns true when the thread ended (and was joined) within the timeout.
    bool Stop(std::chrono::milliseconds timeout);
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    bool Running() const;
    bool Abandoned() const { return abandoned_; }
    const std::string& Name() const { return name_; }

    // Interruptible sleep: returns false when woken by a stop request, true after the full time.
    bool WaitFor(std::chrono::milliseconds d);
    // Wakes the body's WaitFor early without asking it to stop (a "do it now" nudge).
    void Wake();

private:
    struct Shared;
    std::string name_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool abandoned_ = false;
};

}  // namespace kv
