#pragma once
// The threads that decode every background video stream: about as many as there are cores,
// shared by all streams, instead of a thread per stream. A stream with work to do is queued
// once (never twice, and never run by two threads at once, so its pictures keep their order);
// threads take queued streams first come, first served, one turn each, and a stream that still
// has work after its turn goes to the back of the queue, so a busy stream cannot starve the
// others. A stream nobody wakes (hidden, nothing fed) costs no thread time at all. A woken
// stream goes to the thread that ran it last when that one is free: its core's caches still
// hold the stream's decoder and pictures.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/WorkerThread.h"

namespace kv {

class DecodePool {
public:
    // One turn of a stream's work; returns true when work is left for another turn.
    using Turn = std::function<bool()>;
    struct Task;
    using TaskPtr = std::shared_ptr<Task>;

    explicit DecodePool(int threads);
    // Waits for the turns that run; tasks still added are never run again.
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    // The pool of the process: one thread per core the process may run on.
    static DecodePool& Shared();
    // The cores this process may run on (its affinity mask), at least 1.
    static int UsableCores();

    TaskPtr Add(Turn turn);
    // Queues the task for a turn (again after the running one, if it runs now).
    void Wake(const TaskPtr& task);
    // The task never runs again; waits for a turn that runs now. Not from within its own turn.
    void Remove(const TaskPtr& task);

    int Threads() const { return static_cast<int>(threads_.size()); }
    // Another task waits for a turn now: a turn that could go on gives way instead.
    bool OthersQueued() const;
    // No thread waits for work now and none did for a while (decodepolicy::PoolBehind). A
    // stream more than a few units behind then drops them at its next key frame.
    bool Behind() const;
    std::uint64_t TurnsRun() const;
    // Threads waiting for work now.
    int IdleThreads() const;
    // Time the threads spent waiting for work with nothing queued, summed (a benchmark tells
    // idle cores from cores lost to locks or to other processes with it).
    double IdleSeconds() const;

private:
    // A thread waiting for work, woken alone.
    struct Idler {
        std::condition_variable cv;
        bool woken = false;
        int thread = 0;              // which of threads_
        const Task* task = nullptr;  // woken for this task (compared, never followed)
    };
    void ThreadMain(int thread);
    // Wakes a thread for `task` (work was queued): the one that ran it last if it is idle, else
    // the one that went idle last. Under m_.
    void WakeOneIdleLocked(const Task* task);
    void WakeAllIdle();

    mutable std::mutex m_;
    std::vector<Idler*> idlers_;      // threads waiting for work, the last to go idle last
    std::condition_variable doneCv_;  // a turn ended
    std::deque<TaskPtr> queue_;
    std::uint64_t turns_ = 0;
    std::size_t waiting_ = 0;  // threads waiting for work
    std::chrono::steady_clock::time_point lastIdle_;  // a thread last found the queue empty
    std::chrono::steady_clock::duration idle_{};      // summed waits for work
    bool stop_ = false;
    std::vector<std::unique_ptr<WorkerThread>> threads_;
};

}  // namespace kv
