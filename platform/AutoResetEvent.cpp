/*
 * Set stores a flag under the mutex and wakes one waiter; each successful wait clears it, so a Set
 * made before any wait is kept for the next one.
 */
#include "platform/AutoResetEvent.h"

namespace kv {

void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> l(m_);
        set_ = true;
    }
    cv_.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> l(m_);
    set_ = false;
}

bool AutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_);
    if (!cv_.wait_for(l, timeout, [&] { return set_; })) return false;
    set_ = false;
    return true;
}

void AutoResetEvent::Wait() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return set_; });
    set_ = false;
}

}  // namespace kv
