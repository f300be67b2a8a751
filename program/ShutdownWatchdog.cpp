#include "program/ShutdownWatchdog.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "program/DebugLog.h"
#include "program/ProgramExit.h"

namespace kv {

std::chrono::milliseconds ShutdownWatchdogPeriod() {
    if (const char* env = std::getenv("KELVANE_WATCHDOG_MS")) {
        char* end = nullptr;
        const long long ms = std::strtoll(env, &end, 10);
        if (end != env && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
    }
    return kShutdownWatchdogPeriod;
}

ShutdownWatchdog::ShutdownWatchdog(Clock& clock, ExpireAction onExpire)
    : clock_(clock), onExpire_(std::move(onExpire)) {}

ShutdownWatchdog::~ShutdownWatchdog() {
    Disarm();
}

void ShutdownWatchdog::Arm(std::chrono::milliseconds period) {
    std::lock_guard<std::mutex> l(m_);
    if (armed_ || disarmed_) return;
    armed_ = true;
    const Clock::Steady deadline = clock_.SteadyNow() + period;
    // A plain thread, named by hand: the last resort when the shut-down hangs depends on nothing
    // but the C library (not on the worker layer, whose log and locks the stuck thread may hold).
    thread_ = std::thread([this, deadline] {
        pthread_setname_np(pthread_self(), "shutdown-watch");
        Run(deadline);
    });
}

void ShutdownWatchdog::Disarm() {
    {
        std::lock_guard<std::mutex> l(m_);
        disarmed_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool ShutdownWatchdog::Armed() const {
    std::lock_guard<std::mutex> l(m_);
    return armed_ && !disarmed_;
}

bool ShutdownWatchdog::Fired() const {
    std::lock_guard<std::mutex> l(m_);
    return fired_;
}

void ShutdownWatchdog::Run(Clock::Steady deadline) {
    {
        std::unique_lock<std::mutex> l(m_);
        if (clock_.WaitUntil(l, cv_, deadline, [this] { return disarmed_; })) return;
        fired_ = true;
    }
    if (onExpire_) {
        onExpire_();
        return;
    }
    EndProcessNow(kExitShutdownTimedOut);
}

void ShutdownWatchdog::EndProcessNow(int code) {
    // The log lock may be held by the very thread that is stuck, so write past it.
    static const char kLine[] = "shut-down did not finish in time: process ended by the watchdog\n";
    const int fd = DebugLogFdUnlocked();
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, kLine, sizeof kLine - 1);
        (void)ignored;
    }
    _exit(code);
}

}  // namespace kv
