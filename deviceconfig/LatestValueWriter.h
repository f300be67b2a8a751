#pragma once
// Coalesces a stream of values (a dragged slider) into device writes: at most one write is in
// flight, a value offered meanwhile replaces any value waiting before it, and the value the
// device already holds is not written again. The owner does the writing; this only decides.
#include <optional>
#include <utility>

namespace kv::cfg {

template <class T>
class LatestValueWriter {
public:
    // What the device is known to hold (after a read); nothing is written to reach it.
    void Reset(std::optional<T> held) {
        held_ = std::move(held);
        waiting_.reset();
    }

    // A new value: the value to write now, or nothing (a write is in flight and the value
    // waits for it to end, or the device holds the value already).
    std::optional<T> Offer(const T& value) {
        if (inFlight_) {
            waiting_ = value;
            return std::nullopt;
        }
        if (held_ && *held_ == value) return std::nullopt;
        inFlight_ = value;
        return inFlight_;
    }

    // The write in flight has ended: the next value to write, if any waits and differs from
    // what the device now holds.
    std::optional<T> Finished(bool ok) {
        if (!inFlight_) return std::nullopt;
        if (ok) held_ = std::move(inFlight_);
        inFlight_.reset();
        std::optional<T> next = std::move(waiting_);
        waiting_.reset();
        if (!next) return std::nullopt;
        return Offer(*next);
    }

    bool Busy() const { return inFlight_.has_value(); }
    const std::optional<T>& Held() const { return held_; }
    const std::optional<T>& InFlight() const { return inFlight_; }

private:
    std::optional<T> held_;
    std::optional<T> inFlight_;
    std::optional<T> waiting_;
};

}  // namespace kv::cfg
