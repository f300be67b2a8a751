#pragma once
// Bounds the shut-down: once armed, it ends its own process when the orderly shut-down has not
// finished within the period (a library or thread stuck in a call). It never looks for or ends
// any other process.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace kv {

constexpr std::chrono::milliseconds kShutdownWatchdogPeriod{5888};

// The period to arm with: KELVANE_WATCHDOG_MS when set to a positive number (tests shorten it),
// else 5888 ms.
std::chrono::milliseconds ShutdownWatchdogPeriod();

class ShutdownWatchdog {
public:
    using ExpireAction = std::function<void()>;

    // Without an action, expiry leaves a last line in the debug log and ends the process with
    // kExitShutdownTimedOut, so whoever sent the signal sees that the shut-down was cut short.
    explicit ShutdownWatchdog(Clock& clock = Clock::System(), ExpireAction onExpire = {});
    ~ShutdownWatchdog();  // disarms
    ShutdownWatchdog(const ShutdownWatchdog&) = delete;
    ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;

    // Starts the count-down; only the first call counts.
    void Arm(std::chrono::milliseconds period);
    // The shut-down finished in time: stop the count-down.
    void Disarm();
    bool Armed() const;
    bool Fired() const;

    // Ends the process at once with `code`, without running destructors or exit handlers.
    [[noreturn]] static void EndProcessNow(int code);

private:
    void Run(Clock::Steady deadline);

    Clock& clock_;
    ExpireAction onExpire_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool disarmed_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace kv
