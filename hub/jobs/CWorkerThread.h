#pragma once
// One worker of the job pool: takes the next job from the pool's queue and runs it.
#include <chrono>
#include <memory>
#include <string>

#include "hub/jobs/CJobThreadPool.h"
#include "platform/WorkerThread.h"

class CWorkerThread {
public:
    CWorkerThread(int index, std::shared_ptr<CJobThreadPool::Shared> pool);
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    bool Start();
    // Asks the worker to end once its job (if any) is done; false when it did not end in time.
    bool Stop(std::chrono::milliseconds limit);
    const std::string& Name() const { return thread_.Name(); }

private:
    // The worker loop: runs the pool's ready jobs until the pool ends it.
    static void Loop(CJobThreadPool::Shared& pool, CWorkerThread* me);

    std::shared_ptr<CJobThreadPool::Shared> pool_;
    kv::WorkerThread thread_;
};
