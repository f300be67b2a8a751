#pragma once
// The job dispatch thread: recorders post "buffer full" (message 3027) with themselves as the
// job, and the thread hands each one to the job pool. WM_QUIT ends it; messages queued behind
// the quit are not handed over.
#include <chrono>
#include <cstdint>

#include "platform/BlockingQueue.h"
#include "platform/WorkerThread.h"

class CJob;
class CThreadManage;

constexpr std::uint32_t WM_QUIT_MESSAGE = 18;
constexpr std::uint32_t WM_RECORD_BUFFER_FULL = 3027;

class JobDispatcher {
public:
    JobDispatcher() = default;
    ~JobDispatcher();

    // Starts the thread over the manager, which must stay until Stop returns.
    bool Start(CThreadManage* manager);
    // Posts WM_QUIT, then waits up to `limit`; false when the thread did not end.
    bool Stop(std::chrono::milliseconds limit);
    bool Running() const { return thread_.Running(); }

    // Posts a thread message; false when the thread does not run.
    bool Post(std::uint32_t message, CJob* job);
    bool PostRecordBufferFull(CJob* job) { return Post(WM_RECORD_BUFFER_FULL, job); }

private:
    struct Message {
        std::uint32_t id = 0;
        CJob* job = nullptr;
    };
    void Body(kv::WorkerThread& self);

    CThreadManage* manager_ = nullptr;
    kv::BlockingQueue<Message> queue_;
    kv::WorkerThread thread_{"job dispatch"};
};
