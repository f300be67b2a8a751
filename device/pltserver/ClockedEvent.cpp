/*
 * An auto-reset event: Set wakes all waiters, and a successful WaitFor consumes the signal.
 * Deadlines are read from the injected clock.
 */
#include "device/pltserver/ClockedEvent.h"

namespace kv {

void ClockedEvent::Set() {
    {
        std::lock_guard<std::mutex> l(m_);
        set_ = true;
    }
    cv_.notify_all();
}

void ClockedEvent::Reset() {
    std::lock_guard<std::mutex> l(m_);
    set_ = false;
}

bool ClockedEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_);
    const auto deadline = clock_.SteadyNow() + timeout;
    const bool got = clock_.WaitUntil(l, cv_, deadline, [this] { return set_; });
    // Cleared under the same lock that the wait checked, so the signal is consumed.
    if (got) set_ = false;
    return got;
}

}  // namespace kv
