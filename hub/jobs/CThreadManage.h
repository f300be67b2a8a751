#pragma once
// Owner of the job pool: the hub creates it with its number of workers and deletes it at
// shut-down, after the job dispatch thread has stopped.
#include <chrono>
#include <cstdint>
#include <memory>

#include "hub/jobs/CJobThreadPool.h"

class CThreadManage {
public:
    explicit CThreadManage(int workers);
    ~CThreadManage();

    // Queues a run of the job (see CJobThreadPool::Run).
    bool Run(CJob* job, std::uintptr_t data);
    void Drain(CJob* job) { pool_->Drain(job); }
    bool Shutdown(std::chrono::milliseconds limit) { return pool_->Shutdown(limit); }
    CJobThreadPool& Pool() { return *pool_; }

private:
    std::unique_ptr<CJobThreadPool> pool_;
};
