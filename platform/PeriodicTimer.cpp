#include "platform/PeriodicTimer.h"

#include <mutex>
#include <thread>

#include "platform/Log.h"

namespace kv {

namespace {

// Owned by the timer and by its thread: a tick may stop (or even destroy) the timer and the
// thread still finds its state when the tick returns.
struct TimerState {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
};

}  // namespace

struct PeriodicTimer::Impl {
    explicit Impl(Clock& c) : clock(c) {}
    Clock& clock;
    mutable std::mutex controlMutex;
    std::shared_ptr<TimerState> state;
    std::thread thread;
};

PeriodicTimer::PeriodicTimer(Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}

PeriodicTimer::~PeriodicTimer() {
    Stop();
}

bool PeriodicTimer::Start(std::chrono::milliseconds period, std::function<void()> tick) {
    if (period <= std::chrono::milliseconds::zero() || !tick) return false;
    std::lock_guard<std::mutex> c(impl_->controlMutex);
    if (impl_->state) return false;
    if (impl_->thread.joinable()) impl_->thread.join();
    auto state = std::make_shared<TimerState>();
    impl_->state = state;
    Clock& clock = impl_->clock;
    impl_->thread = std::thread([state, &clock, period, tick = std::move(tick)] {
        Clock::Steady next = clock.SteadyNow() + period;
        for (;;) {
            {
                std::unique_lock<std::mutex> l(state->m);
                if (clock.WaitUntil(l, state->cv, next, [&] { return state->stop; })) return;
            }
            try {
                tick();
            } catch (...) {
                LogLine("periodic timer: the tick threw an exception");
            }
            // A tick that stopped or destroyed its timer may have taken the clock with it.
            {
                std::lock_guard<std::mutex> l(state->m);
                if (state->stop) return;
            }
            // Ticks missed while the tick ran long are dropped, keeping the original grid.
            const Clock::Steady now = clock.SteadyNow();
            next += period;
            while (next <= now)
                next += period;
        }
    });
    return true;
}

void PeriodicTimer::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> c(impl_->controlMutex);
        if (impl_->state) {
            {
                std::lock_guard<std::mutex> l(impl_->state->m);
                impl_->state->stop = true;
            }
            impl_->state->cv.notify_all();
            impl_->state.reset();
        }
        if (!impl_->thread.joinable()) return;
        if (impl_->thread.get_id() == std::this_thread::get_id()) {
            // Called from the tick: the loop ends by itself once the tick returns.
            impl_->thread.detach();
            return;
        }
        thread = std::move(impl_->thread);
    }
    thread.join();
}

bool PeriodicTimer::Running() const {
    std::lock_guard<std::mutex> c(impl_->controlMutex);
    return impl_->state != nullptr;
}

}  // namespace kv
