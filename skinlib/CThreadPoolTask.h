#pragma once
// A job for CThreadPool. The owner derives its jobs from this class and keeps them alive until
// TaskFinish: the pool never deletes a task.
#include <atomic>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CThreadPoolTask {
public:
    CThreadPoolTask();
    virtual ~CThreadPoolTask();
    CThreadPoolTask(const CThreadPoolTask&) = delete;
    CThreadPoolTask& operator=(const CThreadPoolTask&) = delete;

    virtual bool IsRunning();
    // Stores the flag; when it becomes false the pool is done with the task: TaskFinish.
    virtual void SetRunning(bool running);
    // The job's body, run on a worker without any pool lock held.
    virtual int Run();
    // Asked of a running job that should end early; Run should return soon after.
    virtual int Stop();
    // The pool is done with the task: it ran, or it was removed before it ran. Called on the
    // worker that ran it, or on the thread that removed it, with the pool's task lock held, so
    // it must not call back into the pool or wait for a worker.
    virtual void TaskFinish();

private:
    std::atomic<bool> running_{false};
};
