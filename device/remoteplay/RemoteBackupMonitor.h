#pragma once
// The thread that watches a device-side backup: it asks the vendor library for the backup's
// progress, keeps the last state it read and ends the backup once the device reports it done,
// empty or failed. A disk error is given a moment to clear before the backup is stopped.
//
// The engine owns the backup handle and the "backing up" flag; the monitor ends the backup
// through them, so that whichever of the monitor and the engine stops it first stops it once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/WorkerThread.h"

namespace kv::remote {

class RemoteBackupMonitor {
public:
    // The backup states the vendor libraries answer (other values below 100 are percents).
    static constexpr std::uint32_t kDone = 100;
    static constexpr std::uint32_t kNoRecords = 400;
    static constexpr std::uint32_t kFailed = 500;
    static constexpr std::uint32_t kDiskError = 501;  // and every state above

    struct Calls {
        // Asks the library for the state; leaves it as it was when the question fails.
        std::function<void(int handle, std::uint32_t* state)> progress;
        // Ends the backup in the library.
        std::function<void(int handle)> stop;
        // Each state read, on the monitor's thread; may be empty.
        std::function<void(int state)> sink;
    };

    RemoteBackupMonitor(std::atomic<int>& backupHandle, std::atomic<bool>& backingUp,
                        std::chrono::milliseconds poll, std::chrono::milliseconds errorWait);
    ~RemoteBackupMonitor();
    RemoteBackupMonitor(const RemoteBackupMonitor&) = delete;
    RemoteBackupMonitor& operator=(const RemoteBackupMonitor&) = delete;

    // Joins a monitor that ended by itself, files handle as the running backup and starts
    // watching it. False when the thread cannot start; the backup is then left to the caller.
    bool Start(int handle, Calls calls);
    // Asks the monitor to end and waits for it.
    void Stop();
    // The last state read (percent 0-99 or a library state), 0 from a start, -1 before.
    int State() const { return state_.load(); }

private:
    void Body(int handle);
    bool Wait(std::chrono::milliseconds d);

    std::atomic<int>& backupHandle_;
    std::atomic<bool>& backingUp_;
    const std::chrono::milliseconds poll_;
    const std::chrono::milliseconds errorWait_;
    Calls calls_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    WorkerThread thread_{"remote-backup"};
    std::atomic<int> state_{-1};
};

}  // namespace kv::remote
