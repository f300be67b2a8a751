/*
 * Runs caller-owned tasks on a fixed set of threads. workerMutex_ guards the thread vector, and
 * taskMutex_ guards the task list, the wake count, the flags and the live-worker count. Each
 * AddTask or InsertTask adds one wake. A worker takes the wake and runs the first task not already
 * running, without the lock, then erases it. UnInit sets the shut-down and exit flags, clears
 * waiting tasks, wakes every worker, waits for the live count to reach 0 and then joins the
 * threads.
 */
#include "skinlib/CThreadPool.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "platform/Log.h"
#include "skinlib/CThreadPoolTask.h"

CThreadPool::CThreadPool() = default;

CThreadPool::~CThreadPool() {
    UnInit();
}

bool CThreadPool::Init(int workers) {
    if (workers < 1) return false;
    // Lock order is workerMutex_ before taskMutex_; UnInit never holds both, so the two cannot
    // deadlock.
    std::lock_guard<std::mutex> workerLock(workerMutex_);
    {
        std::lock_guard<std::mutex> lock(taskMutex_);
        if (shutDown_ || !workers_.empty()) return false;
    }
    for (int i = 0; i < workers; ++i) {
        {
            std::lock_guard<std::mutex> lock(taskMutex_);
            // Counted before the thread starts, so a following UnInit waits for this worker even
            // before its body runs.
            ++liveWorkers_;
        }
        try {
            workers_.emplace_back(&CThreadPool::WorkerBody, this);
        } catch (const std::system_error& e) {
            // A pool with fewer workers still runs every task.
            kv::LogLine("task pool: cannot start worker %d of %d: %s", i + 1, workers, e.what());
            std::lock_guard<std::mutex> lock(taskMutex_);
            --liveWorkers_;
        }
    }
    // True even when some workers could not be started.
    return true;
}

void CThreadPool::WorkerBody() {
    // The pool's own threads (its design is the library's interface), named for top and gdb.
    pthread_setname_np(pthread_self(), "task-pool");
    std::unique_lock<std::mutex> lock(taskMutex_);
    for (;;) {
        // The exit request is looked at before a wake is taken.
        wake_.wait(lock, [this] { return exit_ || wakeups_ > 0; });
        if (exit_) break;
        --wakeups_;
        auto it = std::find_if(tasks_.begin(), tasks_.end(),
                               [](CThreadPoolTask* t) { return t != nullptr && !t->IsRunning(); });
        // The task this wake was for has been removed.
        if (it == tasks_.end()) continue;
        CThreadPoolTask* task = *it;
        task->SetRunning(true);
        // The lock is released for Run so other workers and callers can use the list; the running
        // flag keeps other workers off this task meanwhile.
        lock.unlock();
        task->Run();
        lock.lock();
        // Erased by pointer because the list may have shifted during Run.
        tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), task), tasks_.end());
        task->SetRunning(false);
    }
    --liveWorkers_;
    allExited_.notify_all();
}

void CThreadPool::UnInit() {
    {
        std::lock_guard<std::mutex> lock(taskMutex_);
        // A second call, such as the destructor's after an explicit UnInit, returns at once.
        if (shutDown_) return;
        shutDown_ = true;
        RemoveAllLocked();
        exit_ = true;
    }
    wake_.notify_all();
    {
        std::unique_lock<std::mutex> lock(taskMutex_);
        if (!allExited_.wait_for(lock, exitWait_, [this] { return liveWorkers_ == 0; })) {
            // Killing a worker could leave a lock held or a task half done: report and wait on.
            kv::LogLine("task pool: %d worker(s) still running %lld ms after shut-down; waiting for them",
                        liveWorkers_, static_cast<long long>(exitWait_.count()));
            allExited_.wait(lock, [this] { return liveWorkers_ == 0; });
        }
    }
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> workerLock(workerMutex_);
        // The threads are swapped out and joined without holding workerMutex_, so WorkerCount does
        // not wait on the joins.
        workers.swap(workers_);
    }
    for (std::thread& t : workers)
        t.join();
    std::lock_guard<std::mutex> lock(taskMutex_);
    tasks_.clear();
    wakeups_ = 0;
}

bool CThreadPool::AddTask(CThreadPoolTask* task) {
    if (!task) return false;
    {
        std::lock_guard<std::mutex> lock(taskMutex_);
        if (shutDown_) return false;
        tasks_.push_back(task);
        ++wakeups_;
    }
    wake_.notify_one();
    return true;
}

bool CThreadPool::InsertTask(int position, CThreadPoolTask* task) {
    if (!task) return false;
    {
        std::lock_guard<std::mutex> lock(taskMutex_);
        if (shutDown_) return false;
        // position indexes tasks_, which also holds running tasks. With 3 entries, 7 appends at
        // index 3 and -2 inserts at index 0.
        std::size_t at = position < 0 ? 0 : std::min(static_cast<std::size_t>(position), tasks_.size());
        tasks_.insert(tasks_.begin() + static_cast<std::ptrdiff_t>(at), task);
        ++wakeups_;
    }
    wake_.notify_one();
    return true;
}

void CThreadPool::RemoveTask(CThreadPoolTask* task) {
    std::lock_guard<std::mutex> lock(taskMutex_);
    auto it = std::find(tasks_.begin(), tasks_.end(), task);
    // Null can never be in the list, since AddTask and InsertTask refuse it.
    if (it == tasks_.end() || task == nullptr) return;
    if (task->IsRunning()) {
        // Its worker takes it out of the list when Run returns.
        task->Stop();
        return;
    }
    tasks_.erase(it);
    task->TaskFinish();
}

void CThreadPool::RemoveAllTask() {
    std::lock_guard<std::mutex> lock(taskMutex_);
    RemoveAllLocked();
}

void CThreadPool::RemoveAllLocked() {
    // Walks from the back so that erasing entry i leaves the unvisited entries 0 to i-1 where they
    // were.
    for (std::size_t i = tasks_.size(); i-- > 0;) {
        CThreadPoolTask* task = tasks_[i];
        if (task->IsRunning()) {
            task->Stop();
        } else {
            tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(i));
            task->TaskFinish();
        }
    }
}

int CThreadPool::WorkerCount() const {
    std::lock_guard<std::mutex> workerLock(workerMutex_);
    return static_cast<int>(workers_.size());
}
