/*
 * Runs the dispatch thread: messages pass through a blocking queue, and buffer-full messages
 * become job pool runs.
 */
#include "hub/jobs/JobDispatcher.h"

#include "hub/jobs/CThreadManage.h"

JobDispatcher::~JobDispatcher() {
    Stop(std::chrono::milliseconds(1000));
}

bool JobDispatcher::Start(CThreadManage* manager) {
    if (thread_.Running()) return false;
    manager_ = manager;
    return thread_.Start([this](kv::WorkerThread& self) { Body(self); });
}

bool JobDispatcher::Stop(std::chrono::milliseconds limit) {
    if (!thread_.Running()) return true;
    queue_.Push({WM_QUIT_MESSAGE, nullptr});
    return thread_.Stop(limit);
}

bool JobDispatcher::Post(std::uint32_t message, CJob* job) {
    if (!thread_.Running()) return false;
    return queue_.Push({message, job});
}

void JobDispatcher::Body(kv::WorkerThread& self) {
    while (!self.StopRequested()) {
        // The 100 ms timeout lets the loop see a stop request even when no message arrives.
        const auto m = queue_.PopFor(std::chrono::milliseconds(100));
        if (!m) continue;
        if (m->id == WM_QUIT_MESSAGE) return;
        // Other message ids are dropped; a refused run (pool stopping, or two already waiting) is
        // not retried.
        if (m->id == WM_RECORD_BUFFER_FULL && m->job && manager_) manager_->Run(m->job, 0);
    }
}
