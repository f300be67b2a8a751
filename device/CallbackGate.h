#pragma once
// The barrier between a device and the vendor threads that call back into it. A vendor callback
// enters the gate for its whole length; closing the gate refuses new entries and waits until
// the last one has left, so that the device can then be shut down and freed safely.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace kv {

class CallbackGate {
public:
    CallbackGate() = default;
    CallbackGate(const CallbackGate&) = delete;
    CallbackGate& operator=(const CallbackGate&) = delete;

    // False once the gate is closed. Entries nest (a callback may re-enter on the same thread).
    bool TryEnter();
    void Leave();
    // Refuses new entries and blocks until every entry has left. Never call it while holding an
    // entry of the same gate: it would wait for itself.
    void CloseAndWait();
    bool Closed() const;
    std::size_t Inside() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable drained_;
    std::size_t inside_ = 0;
    bool closed_ = false;
};

}  // namespace kv
