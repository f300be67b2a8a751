#pragma once
// The main program's job pool: a fixed set of workers fed from one queue. A hand-over is
// never refused because the workers are busy: it waits in the queue (first in, first out), so
// a recorder's full buffer is always written. A job's hand-overs run one at a time and in
// order; at most two may wait per job (a recorder has two buffers), a third is refused. A queue
// longer than the number of workers is logged once per backlog.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class CJob;
class CWorkerThread;

class CJobThreadPool {
public:
    static constexpr std::size_t kMaxPendingPerJob = 2;

    struct Stats {
        std::uint64_t runs = 0;      // hand-overs run to the end
        std::uint64_t refused = 0;   // hand-overs refused (third pending, or stopping)
        std::size_t maxQueued = 0;   // longest the queue has been
        std::uint64_t backlogs = 0;  // times the queue outgrew the workers
    };

    explicit CJobThreadPool(int workers);
    // Runs what is queued (up to the drain limit), then stops and joins the workers.
    ~CJobThreadPool();
    CJobThreadPool(const CJobThreadPool&) = delete;
    CJobThreadPool& operator=(const CJobThreadPool&) = delete;

    // Queues one run of the job with `data`; false when the job already has two runs waiting
    // or the pool is stopping. The caller does not wait.
    bool Run(CJob* job, std::uintptr_t data);
    // Blocks until the job has no run waiting or running (before a job object is freed).
    void Drain(CJob* job);
    // Refuses new runs, lets the queued ones finish within `limit`, stops the workers (each
    // given `limit` to end). False when something was left unfinished or a worker was abandoned.
    bool Shutdown(std::chrono::milliseconds limit);

    Stats GetStats() const;

    // The state the workers share; it outlives the pool when a worker had to be abandoned.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::vector<std::unique_ptr<CWorkerThread>> workers_;
    bool shutDown_ = false;
};
