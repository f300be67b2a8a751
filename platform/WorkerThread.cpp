#include "platform/WorkerThread.h"

#include <pthread.h>

#include <system_error>

#include "platform/Log.h"

namespace kv {

struct WorkerThread::Shared {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> stop{false};
    bool wake = false;
    bool ended = false;
    Body body;
    std::unique_ptr<WorkerThread> handle;
};

WorkerThread::WorkerThread(std::string name, Clock& clock)
    : name_(std::move(name)), clock_(&clock), shared_(std::make_shared<Shared>()) {}

// The handle shares the state without owning it: the thread's own reference keeps it alive.
WorkerThread::WorkerThread(std::string name, Clock& clock, Shared* shared)
    : name_(std::move(name)), clock_(&clock), shared_(std::shared_ptr<Shared>(), shared), handle_(true) {}

WorkerThread::~WorkerThread() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Destroyed by its own body (it held the last reference to its owner): the thread is
        // on its way out and touches only its shared state from here on.
        RequestStop();
        thread_.detach();
        return;
    }
    Stop(std::chrono::milliseconds(5000));
}

bool WorkerThread::Start(Body body) {
    if (handle_ || !body) return false;  // a body does not start threads on its own handle
    if (thread_.joinable()) {
        if (Running()) return false;
        thread_.join();  // ended by itself earlier
    }
    auto shared = std::make_shared<Shared>();
    shared->body = std::move(body);
    shared->handle.reset(new WorkerThread(name_, *clock_, shared.get()));
    shared_ = shared;
    abandoned_ = false;
    try {
        thread_ = std::thread([shared, name = name_] {
            // Shown by top, gdb and crash reports; the kernel keeps 15 bytes.
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            try {
                // Moved out, so that what the body holds (often its owner's shared state) is let
                // go when it returns, not when the last handle to the thread goes.
                Body body = std::move(shared->body);
                body(*shared->handle);
            } catch (const std::exception& e) {
                LogLine("thread %s ended by exception: %s", name.c_str(), e.what());
            } catch (...) {
                LogLine("thread %s ended by an unknown exception", name.c_str());
            }
            {
                std::lock_guard<std::mutex> l(shared->m);
                shared->ended = true;
            }
            shared->cv.notify_all();
        });
    } catch (const std::system_error& e) {
        LogLine("thread %s cannot start: %s", name_.c_str(), e.what());
        return false;
    }
    return true;
}

void WorkerThread::RequestStop() {
    {
        std::lock_guard<std::mutex> l(shared_->m);
        shared_->stop = true;
    }
    shared_->cv.notify_all();
}

bool WorkerThread::StopRequested() const {
    return shared_->stop.load();
}

bool WorkerThread::Stop(std::chrono::milliseconds timeout) {
    RequestStop();
    if (handle_) return false;  // the body cannot wait for itself to end
    if (!thread_.joinable()) return !abandoned_;
    if (thread_.get_id() == std::this_thread::get_id()) return false;  // cannot wait for itself
    bool ended;
    {
        std::unique_lock<std::mutex> l(shared_->m);
        ended = shared_->cv.wait_for(l, timeout, [&] { return shared_->ended; });
    }
    if (ended) {
        thread_.join();
        return true;
    }
    LogLine("thread %s did not stop within %lld ms - abandoned", name_.c_str(),
            static_cast<long long>(timeout.count()));
    thread_.detach();
    abandoned_ = true;
    return false;
}

bool WorkerThread::Join() {
    RequestStop();
    if (handle_) return false;
    if (!thread_.joinable()) return !abandoned_;
    if (thread_.get_id() == std::this_thread::get_id()) return false;
    thread_.join();
    return true;
}

bool WorkerThread::OnThread() const {
    if (handle_) return true;
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

bool WorkerThread::Running() const {
    if (handle_) return true;  // asked by the body, which is running by definition
    if (!thread_.joinable()) return false;
    std::lock_guard<std::mutex> l(shared_->m);
    return !shared_->ended;
}

bool WorkerThread::WaitFor(std::chrono::milliseconds d) {
    const Clock::Steady now = clock_->SteadyNow();
    // "Forever" (milliseconds::max()) must not overflow the deadline.
    return WaitUntil(d >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Steady::max() - now)
                         ? Clock::Steady::max()
                         : now + d);
}

bool WorkerThread::WaitUntil(Clock::Steady deadline) {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> l(s.m);
    clock_->WaitUntil(l, s.cv, deadline, [&] { return s.stop.load() || s.wake; });
    s.wake = false;
    return !s.stop.load();
}

void WorkerThread::Wake() {
    {
        std::lock_guard<std::mutex> l(shared_->m);
        shared_->wake = true;
    }
    shared_->cv.notify_all();
}

}  // namespace kv
