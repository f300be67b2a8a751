/*
 * A bounded, thread-safe queue of fixed-size device messages: producers call Push and a consumer
 * waits in PopFor. When the queue is full, new messages are dropped and counted. The first drop of
 * a full spell and the drain that ends it are each logged once. Close refuses later pushes while
 * PopFor still hands out what is queued, and Wake ends a waiting PopFor without a message.
 */
#include "shell/hub/DeviceMessageQueue.h"

#include <cstring>

#include "platform/Log.h"

bool DeviceMessageQueue::Push(std::uint32_t deviceId, std::uint16_t type, const char* text,
                              std::uint16_t length) {
    __MessageINFO m;
    m.deviceId = deviceId;
    m.type = type;
    m.length = length;
    if (text && length < __MessageINFO::kTextSize) std::memcpy(m.text.data(), text, length);
    bool queued = false;
    bool logDrop = false;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // A closed queue refuses the message without counting it as dropped.
        if (closed_) return false;
        if (queue_.size() < capacity_) {
            queue_.push_back(m);
            queued = true;
        } else {
            ++dropped_;
            // Only the drop that makes the queue full logs, so a burst of drops writes one line;
            // the logging happens after the lock is released.
            logDrop = !full_;
            full_ = true;
        }
    }
    if (queued) {
        cv_.notify_one();
        return true;
    }
    if (logDrop)
        kv::LogLine(
            "device messages: the queue holds %zu messages; newer ones are dropped (device %u, type %u)",
            capacity_, deviceId, static_cast<unsigned>(type));
    return false;
}

std::optional<__MessageINFO> DeviceMessageQueue::PopFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(mutex_);
    // Returns on a message, a Wake or the timeout. wake_ is cleared here, so one Wake ends one
    // wait even when no message came.
    cv_.wait_for(l, timeout, [&] { return wake_ || !queue_.empty(); });
    wake_ = false;
    if (queue_.empty()) return std::nullopt;
    __MessageINFO m = queue_.front();
    queue_.pop_front();
    // Clearing full_ on the drain lets the next overflow log again.
    if (full_ && queue_.empty()) {
        full_ = false;
        kv::LogLine("device messages: queue drained, %llu message(s) dropped so far",
                    static_cast<unsigned long long>(dropped_));
    }
    return m;
}

void DeviceMessageQueue::Wake() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        wake_ = true;
    }
    cv_.notify_all();
}

void DeviceMessageQueue::Close() {
    std::lock_guard<std::mutex> l(mutex_);
    closed_ = true;
}

// Returns how many messages were thrown away; the drop count and the full state are left as they
// are.
std::size_t DeviceMessageQueue::Clear() {
    std::lock_guard<std::mutex> l(mutex_);
    const std::size_t n = queue_.size();
    queue_.clear();
    return n;
}

std::size_t DeviceMessageQueue::Size() const {
    std::lock_guard<std::mutex> l(mutex_);
    return queue_.size();
}

std::uint64_t DeviceMessageQueue::Dropped() const {
    std::lock_guard<std::mutex> l(mutex_);
    return dropped_;
}
