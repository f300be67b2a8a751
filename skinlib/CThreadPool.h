#pragma once
// A fixed set of worker threads fed with caller-owned tasks. Tasks are taken in list order;
// each task handed in wakes exactly one worker. The pool never deletes a task and never kills a
// worker: UnInit asks running tasks to Stop and joins every worker.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "skinlib/BrisoltExport.h"

class CThreadPoolTask;

class BRISOLT_EXPORT CThreadPool {
public:
    // After this long UnInit logs the workers that have not ended, then keeps waiting for them.
    static constexpr std::chrono::milliseconds kExitWait{30000};

    CThreadPool();
    // Calls UnInit when the owner has not.
    ~CThreadPool();
    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;

    // Starts `workers` threads. False for a number below 1, and for a second Init.
    bool Init(int workers);
    // Removes the waiting tasks (each gets TaskFinish), asks the running ones to Stop, and
    // returns once every worker has ended. The pool takes no task afterwards.
    void UnInit();

    // False for a null task or a pool that was shut down; else the task waits for a worker.
    bool AddTask(CThreadPoolTask* task);
    // Inserts before the waiting task at `position` (0 = runs next); a position past the end
    // appends, a negative one counts as 0.
    bool InsertTask(int position, CThreadPoolTask* task);
    // A waiting task leaves the list and gets TaskFinish at once on this thread; a running task
    // is asked to Stop and finishes when its Run returns; an unknown task is ignored.
    void RemoveTask(CThreadPoolTask* task);
    // RemoveTask for every task, from the last to the first.
    void RemoveAllTask();

    // Number of worker threads started by Init and not yet joined.
    int WorkerCount() const;
    // Tests shorten the time after which UnInit reports stuck workers.
    void SetExitWaitForTest(std::chrono::milliseconds wait) { exitWait_ = wait; }

private:
    void WorkerBody();
    void RemoveAllLocked();

    std::vector<std::thread> workers_;  // touched by Init and UnInit only
    mutable std::mutex workerMutex_;

    std::mutex taskMutex_;
    std::condition_variable wake_;
    std::vector<CThreadPoolTask*> tasks_;  // waiting and running tasks, in the order taken
    std::int64_t wakeups_ = 0;             // one per task handed in; a wake may find no task
    bool exit_ = false;
    bool shutDown_ = false;
    int liveWorkers_ = 0;  // workers whose body has not returned
    std::condition_variable allExited_;
    std::chrono::milliseconds exitWait_ = kExitWait;
};
