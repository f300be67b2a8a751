#include "device/CallbackGate.h"

#include <chrono>

#include "platform/Log.h"

namespace kv {

bool CallbackGate::TryEnter() {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++inside_;
    return true;
}

void CallbackGate::Leave() {
    std::lock_guard lock(mutex_);
    if (inside_ > 0 && --inside_ == 0 && closed_) drained_.notify_all();
}

void CallbackGate::CloseAndWait() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    // A vendor thread stuck inside a callback would make this wait forever; say so in the log
    // rather than free the device under it.
    while (!drained_.wait_for(lock, std::chrono::seconds(5), [this] { return inside_ == 0; }))
        LogLine("device: still waiting for %zu vendor callback(s) to return", inside_);
}

bool CallbackGate::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t CallbackGate::Inside() const {
    std::lock_guard lock(mutex_);
    return inside_;
}

}  // namespace kv
