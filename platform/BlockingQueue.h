#pragma once
// A queue that worker threads block on. Close() wakes every waiter; Pop then drains what is
// left and returns nullopt once the queue is closed and empty.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace kv {

template <typename T>
class BlockingQueue {
public:
    // False when the queue is closed (the item is dropped).
    bool Push(T item) {
        {
            std::lock_guard<std::mutex> l(m_);
            if (closed_) return false;
            q_.push_back(std::move(item));
        }
        cv_.notify_one();
        return true;
    }
    std::optional<T> Pop() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return closed_ || !q_.empty(); });
        return TakeLocked();
    }
    std::optional<T> PopFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, timeout, [&] { return closed_ || !q_.empty(); });
        return TakeLocked();
    }
    std::optional<T> TryPop() {
        std::lock_guard<std::mutex> l(m_);
        return TakeLocked();
    }
    void Close() {
        {
            std::lock_guard<std::mutex> l(m_);
            closed_ = true;
        }
        cv_.notify_all();
    }
    bool Closed() const {
        std::lock_guard<std::mutex> l(m_);
        return closed_;
    }
    std::size_t Size() const {
        std::lock_guard<std::mutex> l(m_);
        return q_.size();
    }

private:
    std::optional<T> TakeLocked() {
        if (q_.empty()) return std::nullopt;
        T v = std::move(q_.front());
        q_.pop_front();
        return v;
    }
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<T> q_;
    bool closed_ = false;
};

}  // namespace kv
