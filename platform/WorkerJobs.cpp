#include "platform/WorkerJobs.h"

#include <algorithm>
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
        more = shared_->jobs.size() > shared_->idle && threads_.size() < maxThreads_;
    }
    shared_->cv.notify_one();
    if (more) {
        auto thread = std::make_unique<WorkerThread>(name_);
        if (thread->Start([s = shared_](WorkerThread&) { s->Run(); })) threads_.push_back(std::move(thread));
    }
    return true;
}

void WorkerJobs::DropWaiting() {
    std::lock_guard<std::mutex> l(shared_->m);
    shared_->jobs.clear();
}

bool WorkerJobs::Stop(std::chrono::milliseconds wait) {
    {
        std::lock_guard<std::mutex> l(shared_->m);
        shared_->stopping = true;
        shared_->jobs.clear();
    }
    shared_->cv.notify_all();
    std::vector<std::unique_ptr<WorkerThread>> threads;
    {
        std::lock_guard<std::mutex> t(threadsMutex_);
        threads.swap(threads_);
    }
    bool all = true;
    if (wait == kJoin) {
        for (auto& thread : threads)
            all = thread->Join() && all;
        return all;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (auto& thread : threads) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        all = thread->Stop(std::max(left, std::chrono::milliseconds(0))) && all;
    }
    return all;
}

std::size_t WorkerJobs::Busy() const {
    std::lock_guard<std::mutex> l(shared_->m);
    return shared_->jobs.size() + shared_->running;
}

}  // namespace kv
