#include "platform/PeriodicTimer.h"

#include <mutex>

#include "platform/Log.h"
#include "platform/WorkerThread.h"

namespace kv {

struct PeriodicTimer::Impl {
    explicit Impl(Clock& c) : clock(c) {}
    Clock& clock;
    mutable std::mutex controlMutex;
    bool running = false;
    // Kept after a Stop from inside the tick, which cannot join its own thread: the next Start
    // or the destructor joins it (or, destroyed by the tick, WorkerThread lets it end alone).
    std::unique_ptr<WorkerThread> thread;
};

PeriodicTimer::PeriodicTimer(Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}

PeriodicTimer::~PeriodicTimer() {
    Stop();
}

bool PeriodicTimer::Start(std::chrono::milliseconds period, std::function<void()> tick) {
    if (period <= std::chrono::milliseconds::zero() || !tick) return false;
    std::lock_guard<std::mutex> c(impl_->controlMutex);
    if (impl_->running) return false;
    if (impl_->thread) impl_->thread->Join();
    auto thread = std::make_unique<WorkerThread>("timer", impl_->clock);
    Clock& clock = impl_->clock;
    const bool started = thread->Start([&clock, period, tick = std::move(tick)](WorkerThread& self) {
        Clock::Steady next = clock.SteadyNow() + period;
        for (;;) {
            if (!self.WaitUntil(next)) return;
            try {
                tick();
            } catch (...) {
                LogLine("periodic timer: the tick threw an exception");
            }
            // A tick that stopped or destroyed its timer may have taken the clock with it.
            if (self.StopRequested()) return;
            // Ticks missed while the tick ran long are dropped, keeping the original grid.
            const Clock::Steady now = clock.SteadyNow();
            next += period;
            while (next <= now)
                next += period;
        }
    });
    if (!started) return false;
    impl_->thread = std::move(thread);
    impl_->running = true;
    return true;
}

void PeriodicTimer::Stop() {
    std::unique_ptr<WorkerThread> thread;
    {
        std::lock_guard<std::mutex> c(impl_->controlMutex);
        impl_->running = false;
        if (!impl_->thread) return;
        impl_->thread->RequestStop();
        // Called from the tick: the loop ends by itself once the tick returns.
        if (impl_->thread->OnThread()) return;
        thread = std::move(impl_->thread);
    }
    // Joined outside the lock: the tick may be asking Running() meanwhile.
    thread->Join();
}

bool PeriodicTimer::Running() const {
    std::lock_guard<std::mutex> c(impl_->controlMutex);
    return impl_->running;
}

}  // namespace kv
