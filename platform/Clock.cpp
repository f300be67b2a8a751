#include "platform/Clock.h"

#include <atomic>
#include <list>

namespace kv {

Clock& Clock::System() {
    static SystemClock clock;
    return clock;
}

bool SystemClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady deadline,
                            const std::function<bool()>& pred) {
    return cv.wait_until(lock, deadline, pred);
}

// Time is kept in atomics so that reading it never takes the registry lock: code that holds
// its own mutex may read the clock while Advance holds the registry lock and wants that mutex.
struct ManualClock::Impl {
    struct Waiter {
        std::condition_variable* cv;
        std::mutex* mutex;
        Steady deadline;
    };
    std::atomic<Steady::rep> steady{0};
    std::atomic<Wall::rep> wall{0};
    std::mutex registryMutex;
    std::list<Waiter> waiters;
    std::atomic<int> waiterCount{0};
};

ManualClock::ManualClock() : impl_(std::make_shared<Impl>()) {
    // Start at a realistic point so that code subtracting periods never goes below zero.
    impl_->steady = std::chrono::steady_clock::now().time_since_epoch().count();
    impl_->wall = std::chrono::system_clock::now().time_since_epoch().count();
}

Clock::Steady ManualClock::SteadyNow() const {
    return Steady(Steady::duration(impl_->steady.load()));
}

Clock::Wall ManualClock::WallNow() const {
    return Wall(Wall::duration(impl_->wall.load()));
}

bool ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady deadline,
                            const std::function<bool()>& pred) {
    // A wait whose condition already holds returns at once, as the system clock's does: it is
    // never counted among the waiters, so a test that waits for threads to park does not
    // mistake a thread passing through for one that parked.
    if (pred()) return true;
    // Registering with the caller's mutex released keeps the lock order one way:
    // registry lock, then a waiter's mutex (taken by Advance).
    lock.unlock();
    std::list<Impl::Waiter>::iterator self;
    {
        std::lock_guard<std::mutex> r(impl_->registryMutex);
        self = impl_->waiters.insert(impl_->waiters.end(), Impl::Waiter{&cv, lock.mutex(), deadline});
        ++impl_->waiterCount;
    }
    lock.lock();
    // Advance stores the new time before it takes this mutex to notify, so a check made
    // under the mutex either sees the new time or is followed by the notification.
    while (!pred() && SteadyNow() < deadline)
        cv.wait(lock);
    lock.unlock();
    {
        std::lock_guard<std::mutex> r(impl_->registryMutex);
        impl_->waiters.erase(self);
        --impl_->waiterCount;
    }
    lock.lock();
    return pred();
}

void ManualClock::Advance(std::chrono::milliseconds d) {
    impl_->steady += std::chrono::duration_cast<Steady::duration>(d).count();
    impl_->wall += std::chrono::duration_cast<Wall::duration>(d).count();
    std::lock_guard<std::mutex> r(impl_->registryMutex);
    for (const auto& w : impl_->waiters) {
        std::lock_guard<std::mutex> l(*w.mutex);
        w.cv->notify_all();
    }
}

void ManualClock::SetWall(Wall w) {
    impl_->wall = w.time_since_epoch().count();
}

int ManualClock::Waiters() const {
    return impl_->waiterCount.load();
}

std::vector<std::chrono::milliseconds> ManualClock::WaitsLeft() const {
    std::vector<std::chrono::milliseconds> left;
    const Steady now = SteadyNow();
    std::lock_guard<std::mutex> r(impl_->registryMutex);
    for (const auto& w : impl_->waiters)
        left.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - now));
    return left;
}

}  // namespace kv
