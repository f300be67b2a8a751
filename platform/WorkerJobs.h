#pragma once
// Jobs an owner hands off its own thread (the GUI's, mostly): each runs on a named WorkerThread
// of the owner's, at most `threads` at a time (1: one after the other, in the order posted).
// The owner's destructor drops the jobs that have not started and waits `stopWait` for the
// running ones; a job still inside a call that cannot be cancelled (a stalled device or mount)
// is then left to WorkerThread's abandon path. Such a job must hold what it touches itself
// (copies, shared state, a QPointer looked at on the GUI thread), never its owner. Jobs that do
// use their owner are given kJoin: the owner then waits for the running job however long.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv {

class WorkerThread;

class WorkerJobs {
public:
    static constexpr std::chrono::milliseconds kJoin = std::chrono::milliseconds::max();

    WorkerJobs(std::string name, std::size_t threads, std::chrono::milliseconds stopWait);
    ~WorkerJobs();  // Stop(stopWait)
    WorkerJobs(const WorkerJobs&) = delete;
    WorkerJobs& operator=(const WorkerJobs&) = delete;

    // Queues the job (from any thread); false once stopped.
    bool Post(std::function<void()> job);
    // Jobs posted and not started yet are dropped.
    void DropWaiting();
    // Drops the waiting jobs, asks every thread to stop and waits up to `wait` in all (kJoin:
    // until they end); false when a job was still running then (its thread is abandoned, logged).
    bool Stop(std::chrono::milliseconds wait);
    // Jobs waiting or running.
    std::size_t Busy() const;

private:
    struct Shared;
    std::string name_;
    std::size_t maxThreads_;
    std::chrono::milliseconds stopWait_;
    std::shared_ptr<Shared> shared_;
    std::mutex threadsMutex_;
    std::vector<std::unique_ptr<WorkerThread>> threads_;
};

}  // namespace kv
