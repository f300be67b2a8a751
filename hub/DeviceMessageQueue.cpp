#include "hub/DeviceMessageQueue.h"

#include <cstring>

#include "platform/Log.h"

namespace {

// How much of a text of `length` bytes fits the message with a zero after it: all of a shorter
// one; of a longer one as much as ends on a UTF-8 character boundary, so that no character is
// left half.
std::size_t KeptLength(const char* text, std::size_t length) {
    constexpr std::size_t room = __MessageINFO::kTextSize - 1;
    if (length <= room) return length;
    std::size_t kept = room;
    // A byte 10xxxxxx continues the character before it; a character has at most four bytes.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80; ++back)
        --kept;
    return kept;
}

}  // namespace

bool DeviceMessageQueue::Push(std::uint32_t deviceId, std::uint16_t type, const char* text,
                              std::uint16_t length) {
    __MessageINFO m;
    m.deviceId = deviceId;
    m.type = type;
    m.length = length;
    if (text) {
        m.length = static_cast<std::uint16_t>(KeptLength(text, length));
        std::memcpy(m.text.data(), text, m.length);
    }
    bool queued = false;
    bool logDrop = false;
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (closed_) return false;
        if (queue_.size() < capacity_) {
            queue_.push_back(m);
            queued = true;
        } else {
            ++dropped_;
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
    cv_.wait_for(l, timeout, [&] { return wake_ || !queue_.empty(); });
    wake_ = false;
    if (queue_.empty()) return std::nullopt;
    __MessageINFO m = queue_.front();
    queue_.pop_front();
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
