#include "media/DecodePool.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "media/DecodePolicy.h"

namespace kv {

struct DecodePool::Task {
    enum class State { Idle, Queued, Running, Removed };
    Turn turn;
    State state = State::Idle;  // guarded by the pool's mutex
    bool again = false;         // woken while running: queue once more after the turn
    bool removing = false;      // Remove waits for the running turn: no turn after it
    int lastThread = -1;        // the thread that ran its last turn
};

DecodePool::DecodePool(int threads) : lastIdle_(std::chrono::steady_clock::now()) {
    threads = std::max(threads, 1);
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        // Shown by top and perf, and how the live view bench sorts its CPU time.
        threads_.push_back(std::make_unique<WorkerThread>("kv-decode"));
        threads_.back()->Start([this, i](WorkerThread&) { ThreadMain(i); });
    }
}

DecodePool::~DecodePool() {
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
    }
    WakeAllIdle();
    for (const std::unique_ptr<WorkerThread>& t : threads_)
        t->Join();
}

DecodePool& DecodePool::Shared() {
    // Never destroyed: streams of static objects may still be removed at exit.
    // More threads than the cores the process may use only take turns at the same cores.
    static DecodePool* pool = new DecodePool(UsableCores());
    return *pool;
}

int DecodePool::UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

DecodePool::TaskPtr DecodePool::Add(Turn turn) {
    auto t = std::make_shared<Task>();
    t->turn = std::move(turn);
    return t;
}

void DecodePool::Wake(const TaskPtr& task) {
    {
        std::lock_guard<std::mutex> l(m_);
        switch (task->state) {
            case Task::State::Idle:
                task->state = Task::State::Queued;
                queue_.push_back(task);
                break;
            case Task::State::Running:
                task->again = true;
                return;
            case Task::State::Queued:
            case Task::State::Removed:
                return;
        }
        WakeOneIdleLocked(task.get());
    }
}

void DecodePool::WakeOneIdleLocked(const Task* task) {
    // The thread that ran the stream last runs on a core whose caches still hold the decoder's
    // state and pictures; failing that, the one that went idle last (a lone stream's, most
    // likely). A condition variable shared by all would wake the one waiting longest, another
    // thread (and core) for every picture.
    if (idlers_.empty()) return;
    auto chosen = idlers_.end() - 1;
    if (task && task->lastThread >= 0)
        for (auto it = idlers_.begin(); it != idlers_.end(); ++it)
            if ((*it)->thread == task->lastThread) chosen = it;
    Idler* idler = *chosen;
    idlers_.erase(chosen);
    idler->woken = true;
    idler->task = task;
    idler->cv.notify_one();
}

void DecodePool::WakeAllIdle() {
    std::lock_guard<std::mutex> l(m_);
    while (!idlers_.empty())
        WakeOneIdleLocked(nullptr);
}

void DecodePool::Remove(const TaskPtr& task) {
    std::unique_lock<std::mutex> l(m_);
    task->removing = true;
    doneCv_.wait(l, [&] { return task->state != Task::State::Running; });
    if (task->state == Task::State::Queued) queue_.erase(std::find(queue_.begin(), queue_.end(), task));
    task->state = Task::State::Removed;
    task->again = false;
}

std::uint64_t DecodePool::TurnsRun() const {
    std::lock_guard<std::mutex> l(m_);
    return turns_;
}

bool DecodePool::OthersQueued() const {
    std::lock_guard<std::mutex> l(m_);
    return !queue_.empty();
}

int DecodePool::IdleThreads() const {
    std::lock_guard<std::mutex> l(m_);
    return static_cast<int>(waiting_);
}

double DecodePool::IdleSeconds() const {
    std::lock_guard<std::mutex> l(m_);
    return std::chrono::duration<double>(idle_).count();
}

bool DecodePool::Behind() const {
    std::lock_guard<std::mutex> l(m_);
    return decodepolicy::PoolBehind(waiting_, std::chrono::steady_clock::now() - lastIdle_);
}

void DecodePool::ThreadMain(int thread) {
    std::unique_lock<std::mutex> l(m_);
    while (true) {
        const Task* wanted = nullptr;
        if (queue_.empty() && !stop_) {
            const auto since = std::chrono::steady_clock::now();
            lastIdle_ = since;
            ++waiting_;
            Idler me;
            me.thread = thread;
            while (!stop_ && queue_.empty()) {
                me.woken = false;
                idlers_.push_back(&me);
                me.cv.wait(l, [&] { return me.woken; });  // taken off idlers_ by whoever woke it
            }
            wanted = me.task;
            --waiting_;
            lastIdle_ = std::chrono::steady_clock::now();  // idle until now
            idle_ += lastIdle_ - since;
        }
        if (stop_) return;
        // The task this thread was woken for, if no other thread took it meanwhile. The queue
        // was empty when this thread went idle, so that task is at most a few places back.
        auto next =
            std::find_if(queue_.begin(), queue_.end(), [&](const TaskPtr& t) { return t.get() == wanted; });
        if (next == queue_.end()) next = queue_.begin();
        TaskPtr task = std::move(*next);
        queue_.erase(next);
        task->state = Task::State::Running;
        task->lastThread = thread;
        task->again = false;
        l.unlock();
        const bool more = task->turn();
        l.lock();
        ++turns_;
        if (task->removing) {
            task->state = Task::State::Removed;
        } else if (more || task->again) {
            // No wake-up: this thread takes a turn from the queue next, so the queue holds no
            // more work per free thread than before.
            task->state = Task::State::Queued;
            queue_.push_back(task);
        } else {
            task->state = Task::State::Idle;
        }
        task->again = false;
        doneCv_.notify_all();
    }
}

}  // namespace kv
