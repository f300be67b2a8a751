#pragma once
// A named worker thread with a stop flag. Stop() asks, wakes the body's waits, and waits a
// bounded time; a thread that has not ended by then is logged and abandoned (never killed),
// and Stop returns false so the owner knows not to free what the thread may still touch.
// This class is the only place where a thread of ours is ever left running unjoined: after a
// bounded stop that ran out, and when the object is destroyed by its own thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"

namespace kv {

class WorkerThread {
public:
    // The body gets the thread itself: it checks StopRequested() and waits with WaitFor. What
    // the body holds (its captures) is released on the thread when it returns.
    using Body = std::function<void(WorkerThread&)>;

    // WaitFor measures time on `clock`, which must outlive the thread (tests pass a ManualClock).
    explicit WorkerThread(std::string name = "worker", Clock& clock = Clock::System());
    ~WorkerThread();  // Stop(5000 ms) when still running
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool Start(Body body);
    // Returns true when the thread ended (and was joined) within the timeout.
    bool Stop(std::chrono::milliseconds timeout);
    // Asks the body to stop and waits for it however long it takes: for bodies that wait only
    // on their owner's conditions, never on a device, the network or the disk. False when
    // called from the thread itself (it cannot wait for its own end).
    bool Join();
    void RequestStop();
    bool StopRequested() const;
    bool Running() const;
    // True on the thread itself (its body, or what the body calls).
    bool OnThread() const;
    bool Abandoned() const { return abandoned_; }
    const std::string& Name() const { return name_; }

    // Interruptible sleep: returns false when woken by a stop request, true after the full time.
    bool WaitFor(std::chrono::milliseconds d);
    // The same up to a point in time of the thread's clock.
    bool WaitUntil(Clock::Steady deadline);
    // Wakes the body's WaitFor early without asking it to stop (a "do it now" nudge). A nudge
    // given while the body is busy makes its next WaitFor return at once.
    void Wake();

private:
    // Everything the running thread touches lives in Shared, owned jointly by the object and
    // the thread, so that an abandoned thread never reaches freed memory. The body's
    // WorkerThread& is a handle kept inside Shared for the same reason.
    struct Shared;
    WorkerThread(std::string name, Clock& clock, Shared* shared);
    std::string name_;
    Clock* clock_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool abandoned_ = false;
    bool handle_ = false;  // the body's view of its own thread
};

}  // namespace kv
