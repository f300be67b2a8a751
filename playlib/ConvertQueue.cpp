/*
 * Runs clip jobs one at a time through ClipConverter::Convert on a worker thread that the first
 * Add starts. Every field is guarded by m_: callers queue jobs and read progress, while the worker
 * takes the front job, converts it with the lock released and stores an outcome. Cancel sets
 * cancelRunning_, whose negation the progress callback returns, so Convert stops at its next
 * report. idleCv_ wakes WaitIdle once nothing is queued or running.
 */
#include "playlib/ConvertQueue.h"

#include <algorithm>
#include <utility>

#include "platform/Log.h"

namespace kv {

ConvertQueue::~ConvertQueue() {
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
        jobs_.clear();
        // A running conversion then stops at its next progress call, so the join below does not
        // wait out the whole job.
        cancelRunning_ = true;
    }
    cv_.notify_all();
    thread_.Join();
}

bool ConvertQueue::Add(ClipJob job) {
    {
        std::lock_guard<std::mutex> l(m_);
        if (stop_) return false;
        jobs_.push_back(std::move(job));
        // If Start fails, started_ stays false and the next Add tries again.
        if (!started_) started_ = thread_.Start([this](WorkerThread&) { Worker(); });
    }
    cv_.notify_all();
    return true;
}

int ConvertQueue::CurrentPercent() const {
    std::lock_guard<std::mutex> l(m_);
    return percent_;
}

int ConvertQueue::CurrentNumber() const {
    std::lock_guard<std::mutex> l(m_);
    return number_;
}

int ConvertQueue::Cancel(const std::string& source) {
    std::lock_guard<std::mutex> l(m_);
    const auto before = jobs_.size();
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                               [&](const ClipJob& j) { return source.empty() || j.source == source; }),
                jobs_.end());
    // The running job counts as one more. For example, two queued jobs plus a running one, all
    // with this source, give 3.
    int n = static_cast<int>(before - jobs_.size());
    if (running_ && (source.empty() || runningSource_ == source)) {
        cancelRunning_ = true;
        ++n;
    }
    if (!running_ && jobs_.empty()) idleCv_.notify_all();
    return n;
}

bool ConvertQueue::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_);
    return idleCv_.wait_for(l, timeout, [&] { return !running_ && jobs_.empty(); });
}

std::vector<ConvertQueue::Outcome> ConvertQueue::TakeOutcomes() {
    std::lock_guard<std::mutex> l(m_);
    return std::exchange(outcomes_, {});
}

void ConvertQueue::Worker() {
    std::unique_lock<std::mutex> l(m_);
    while (true) {
        cv_.wait(l, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        ClipJob job = std::move(jobs_.front());
        jobs_.pop_front();
        // The first job after the queue went idle is numbered 1, so three jobs added together
        // count 1, 2, 3.
        number_ = idle_ ? 1 : number_ + 1;
        idle_ = false;
        percent_ = 0;
        running_ = true;
        runningSource_ = job.source;
        cancelRunning_ = false;
        // The lock is released so the progress callback and callers can take m_ during the
        // conversion.
        l.unlock();

        Outcome out;
        out.ok = ClipConverter::Convert(
            job,
            [this](int percent) {
                std::lock_guard<std::mutex> g(m_);
                percent_ = percent;
                return !cancelRunning_.load();
            },
            &out.error);
        if (!out.ok) LogLine("conversion of %s failed: %s", job.source.c_str(), out.error.c_str());
        out.job = std::move(job);

        l.lock();
        // A failed or cancelled job keeps its last reported percent.
        if (out.ok) percent_ = 100;
        running_ = false;
        runningSource_.clear();
        // At 64 outcomes, the oldest is dropped.
        if (outcomes_.size() >= kMaxOutcomes) outcomes_.erase(outcomes_.begin());
        outcomes_.push_back(std::move(out));
        if (jobs_.empty()) {
            idle_ = true;
            idleCv_.notify_all();
        }
    }
}

}  // namespace kv
