/*
 * Runs the backup watcher on a worker thread. Start resets the shared handle, flag and state, then
 * launches Body. Body polls progress, publishes each state and, on a final or disk-error state,
 * stops the backup unless the engine already took the handle. Stop raises a flag under the mutex
 * and wakes the condition variable, so a sleeping Body returns at once, and then joins.
 */
#include "device/remoteplay/RemoteBackupMonitor.h"

#include <algorithm>
#include <climits>

namespace kv::remote {

RemoteBackupMonitor::RemoteBackupMonitor(std::atomic<int>& backupHandle, std::atomic<bool>& backingUp,
                                         std::chrono::milliseconds poll, std::chrono::milliseconds errorWait)
    : backupHandle_(backupHandle), backingUp_(backingUp), poll_(poll), errorWait_(errorWait) {}

RemoteBackupMonitor::~RemoteBackupMonitor() {
    Stop();
}

bool RemoteBackupMonitor::Start(int handle, Calls calls) {
    Stop();  // a monitor that ended by itself is joined here
    calls_ = std::move(calls);
    backupHandle_ = handle;
    state_ = 0;
    backingUp_ = true;
    {
        std::lock_guard<std::mutex> l(mutex_);
        stop_ = false;
    }
    return thread_.Start([this, handle](WorkerThread&) { Body(handle); });
}

bool RemoteBackupMonitor::Wait(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> l(mutex_);
    // Returns true when the whole delay passed and false when Stop set stop_. The predicate also
    // covers spurious wakeups and a stop set before the wait began.
    return !cv_.wait_for(l, d, [this] { return stop_; });
}

void RemoteBackupMonitor::Body(int handle) {
    std::uint32_t state = 0;  // kept when a question fails
    for (;;) {
        calls_.progress(handle, &state);
        // A state above INT_MAX is kept as INT_MAX, so State() never turns negative.
        state_ = static_cast<int>(std::min<std::uint32_t>(state, INT_MAX));
        if (calls_.sink) calls_.sink(state_.load());
        const bool done = state == kDone || state == kNoRecords || state == kFailed;
        if (done || state >= kDiskError) {
            // A disk error waits errorWait_ first. A Stop during that wait returns without ending
            // the backup or clearing backingUp_.
            if (!done && !Wait(errorWait_)) return;
            int expected = handle;
            // Exchanging handle for -1 lets only one side stop the backup. If the engine already
            // replaced or cleared the handle, the stop call is skipped.
            if (backupHandle_.compare_exchange_strong(expected, -1)) calls_.stop(handle);
            backingUp_ = false;
            return;
        }
        if (!Wait(poll_)) return;
    }
}

void RemoteBackupMonitor::Stop() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.Join();
}

}  // namespace kv::remote
