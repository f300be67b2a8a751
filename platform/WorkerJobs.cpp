/*
 * Runs posted jobs on a pool of WorkerThreads that is grown only as jobs arrive, all looping in
 * Shared::Run over one queue guarded by Shared's mutex. Post queues a job and adds a thread only
 * while queued jobs outnumber waiting threads and the cap allows. Stop marks the pool stopping,
 * drops the queue, waits for the running jobs, then joins or abandons the threads. Each thread
 * holds Shared by shared_ptr, so the queue and its counters outlive this object when a thread is
 * abandoned.
 */
#include "platform/WorkerJobs.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/WorkerThread.h"

namespace kv {

struct WorkerJobs::Shared {
    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    std::size_t idle = 0;     // threads waiting for a job
    std::size_t running = 0;  // jobs under way
    bool stopping = false;

    void Run() {
        std::unique_lock<std::mutex> l(m);
        for (;;) {
            ++idle;
            // idle is counted around the wait so that Post can tell whether a waiting thread will
            // take the new job.
            cv.wait(l, [this] { return stopping || !jobs.empty(); });
            --idle;
            if (stopping) return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            ++running;
            l.unlock();
            job();
            job = nullptr;  // what the job held goes before it counts as done
            l.lock();
            --running;
            cv.notify_all();  // a Stop may be waiting for the running jobs
        }
    }
};

WorkerJobs::WorkerJobs(std::string name, std::size_t threads, std::chrono::milliseconds stopWait)
    : name_(std::move(name)), maxThreads_(threads < 1 ? 1 : threads), stopWait_(stopWait),
      shared_(std::make_shared<Shared>()) {}

WorkerJobs::~WorkerJobs() {
    Stop(stopWait_);
}

bool WorkerJobs::Post(std::function<void()> job) {
    if (!job) return false;
    std::lock_guard<std::mutex> t(threadsMutex_);
    bool more;
    {
        std::lock_guard<std::mutex> l(shared_->m);
        if (shared_->stopping) return false;
        shared_->jobs.push_back(std::move(job));
        // Example: with a cap of 2, one thread waiting and one job queued, 1 > 1 fails and no
        // thread is added; a second post before that thread wakes gives 2 > 1 and starts one.
        more = shared_->jobs.size() > shared_->idle && threads_.size() < maxThreads_;
    }
    shared_->cv.notify_one();
    if (more) {
        auto thread = std::make_unique<WorkerThread>(name_);
        // When Start fails, the job stays queued and Post still returns true.
        if (thread->Start([s = shared_](WorkerThread&) { s->Run(); })) threads_.push_back(std::move(thread));
    }
    return true;
}

void WorkerJobs::DropWaiting() {
    std::lock_guard<std::mutex> l(shared_->m);
    shared_->jobs.clear();
}

bool WorkerJobs::Stop(std::chrono::milliseconds wait) {
    bool idle = true;
    {
        std::unique_lock<std::mutex> l(shared_->m);
        shared_->stopping = true;
        shared_->jobs.clear();
        shared_->cv.notify_all();
        if (wait != kJoin) idle = shared_->cv.wait_for(l, wait, [this] { return shared_->running == 0; });
    }
    std::vector<std::unique_ptr<WorkerThread>> threads;
    {
        std::lock_guard<std::mutex> t(threadsMutex_);
        threads.swap(threads_);
    }
    // Idle threads only have their return left: joined. A thread still in a job after the
    // wait is abandoned by its WorkerThread.
    bool all = true;
    for (auto& thread : threads)
        all = (idle ? thread->Join() : thread->Stop(std::chrono::milliseconds(0))) && all;
    return all;
}

std::size_t WorkerJobs::Busy() const {
    std::lock_guard<std::mutex> l(shared_->m);
    return shared_->jobs.size() + shared_->running;
}

}  // namespace kv
