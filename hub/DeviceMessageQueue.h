#pragma once
// The hub's queue of device messages: the message callback appends, the device event thread
// takes them off in order. Bounded: a device that floods the queue loses its newest messages
// (counted and logged) instead of growing the program's memory without end.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// One queued device message, as the callback received it.
struct __MessageINFO {
    static constexpr std::size_t kTextSize = 512;
    std::uint32_t deviceId = 0;
    std::uint16_t type = 0;
    std::array<char, kTextSize> text{};  // the payload (text or binary), zero-filled
    std::uint16_t length = 0;            // the length the sender gave, or what was kept of it
};

class DeviceMessageQueue {
public:
    static constexpr std::size_t kDefaultCapacity = 10000;

    explicit DeviceMessageQueue(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // Copies the payload when it is given; a text of 512 bytes or more is cut to fit (at a
    // UTF-8 character boundary) and the length says what was kept. False when the queue is
    // closed or full.
    bool Push(std::uint32_t deviceId, std::uint16_t type, const char* text, std::uint16_t length);
    // The oldest message, waiting up to `timeout`; nothing on time-out or once woken by Wake.
    std::optional<__MessageINFO> PopFor(std::chrono::milliseconds timeout);
    // Ends a waiting PopFor at once (stop requests).
    void Wake();
    // Refuses every later Push (shut-down).
    void Close();
    // Frees every queued message; returns how many.
    std::size_t Clear();

    std::size_t Size() const;
    std::uint64_t Dropped() const;

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<__MessageINFO> queue_;
    bool closed_ = false;
    bool wake_ = false;
    std::uint64_t dropped_ = 0;
    bool full_ = false;  // a drop was logged and the queue has not drained since
};
