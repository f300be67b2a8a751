#include "media/DecodePool.h"

#include <pthread.h>

#include <algorithm>

namespace kv {

struct DecodePool::Task {
    enum class State { Idle, Queued, Running, Removed };
    Turn turn;
    State state = State::Idle;  // guarded by the pool's mutex
    bool again = false;         // woken while running: queue once more after the turn
    bool removing = false;      // Remove waits for the running turn: no turn after it
};

DecodePool::DecodePool(int threads) {
    threads = std::max(threads, 1);
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { ThreadMain(); });
}

DecodePool::~DecodePool() {
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

DecodePool& DecodePool::Shared() {
    // Never destroyed: streams of static objects may still be removed at exit.
    static DecodePool* pool =
        new DecodePool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    return *pool;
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
    }
    cv_.notify_one();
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

bool DecodePool::Behind() const {
    std::lock_guard<std::mutex> l(m_);
    return waiting_ <= queue_.size();
}

void DecodePool::ThreadMain() {
    // Shown by top and perf, and how the live view bench sorts its CPU time.
    pthread_setname_np(pthread_self(), "kv-decode");
    std::unique_lock<std::mutex> l(m_);
    while (true) {
        ++waiting_;
        cv_.wait(l, [&] { return stop_ || !queue_.empty(); });
        --waiting_;
        if (stop_) return;
        TaskPtr task = std::move(queue_.front());
        queue_.pop_front();
        task->state = Task::State::Running;
        task->again = false;
        l.unlock();
        const bool more = task->turn();
        l.lock();
        ++turns_;
        if (task->removing) {
            task->state = Task::State::Removed;
        } else if (more || task->again) {
            task->state = Task::State::Queued;
            queue_.push_back(task);
            cv_.notify_one();
        } else {
            task->state = Task::State::Idle;
        }
        task->again = false;
        doneCv_.notify_all();
    }
}

}  // namespace kv
