#pragma once
// The base of every job the job pool runs (a recorder's full buffer is one). The pool runs a
// job's hand-overs one at a time and in the order they were handed over.
#include <atomic>
#include <cstdint>
#include <string>

class CWorkerThread;

class CJob {
public:
    CJob() = default;
    virtual ~CJob();
    CJob(const CJob&) = delete;
    CJob& operator=(const CJob&) = delete;

    // The job's work, on a pool worker, with the data given at hand-over.
    virtual void Run(std::uintptr_t data) = 0;

    std::uint32_t GetJobNo() const { return jobNo_; }
    void SetJobNo(std::uint32_t no) { jobNo_ = no; }
    const std::string& GetJobName() const { return name_; }
    void SetJobName(std::string name) { name_ = std::move(name); }
    // The worker running the job, null while it does not run.
    CWorkerThread* GetWorkThread() const { return worker_.load(); }
    void SetWorkThread(CWorkerThread* worker) { worker_.store(worker); }

private:
    std::uint32_t jobNo_ = 0;
    std::string name_;
    std::atomic<CWorkerThread*> worker_{nullptr};
};
