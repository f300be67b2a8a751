#pragma once
// Conversions run one after another on one worker thread. The progress calls of the library
// report on the job being converted: its percentage and its number counted from 1 since the
// queue was last idle (after the last job they keep showing that job, at 100).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WorkerThread.h"
#include "playlib/ClipConverter.h"

namespace kv {

class ConvertQueue {
public:
    struct Outcome {
        ClipJob job;
        bool ok = false;
        std::string error;
    };

    static constexpr std::size_t kMaxOutcomes = 64;

    ConvertQueue() = default;
    ~ConvertQueue();  // cancels everything and waits for the worker
    ConvertQueue(const ConvertQueue&) = delete;
    ConvertQueue& operator=(const ConvertQueue&) = delete;

    bool Add(ClipJob job);
    int CurrentPercent() const;
    int CurrentNumber() const;
    // Cancels queued and running jobs whose source is `source` (all when empty); returns how many.
    int Cancel(const std::string& source);
    // Waits until no job is queued or running (tests and tools); false on time-out.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // Results of finished jobs since the last call, oldest first.
    std::vector<Outcome> TakeOutcomes();

private:
    void Worker();

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    std::deque<ClipJob> jobs_;
    bool running_ = false;  // a job is being converted
    bool idle_ = true;      // nothing queued or running since the last job ended
    std::string runningSource_;
    std::atomic<bool> cancelRunning_{false};
    int percent_ = 0;
    int number_ = 0;
    bool stop_ = false;
    std::vector<Outcome> outcomes_;
    bool started_ = false;  // the worker starts with the first job
    WorkerThread thread_{"convert-queue"};
};

}  // namespace kv
