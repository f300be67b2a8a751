/*
 * Runs jobs on a fixed set of workers that share one Shared block under its mutex. Run adds the
 * data to the job's pending list and puts the job on the ready queue only when the job is neither
 * waiting there nor running. A worker takes the front job, runs one hand-over with the lock
 * released, then erases the job's entry or requeues the job at the back. Drain and Shutdown wait
 * on idle until entries are gone. Workers hold Shared by shared_ptr, so it outlives the pool.
 */
#include "hub/jobs/CJobThreadPool.h"

#include "hub/jobs/CJob.h"
#include "hub/jobs/CWorkerThread.h"
#include "platform/Log.h"

// Everything a worker touches; kept alive by the workers too.
struct CJobThreadPool::Shared {
    struct JobState {
        std::deque<std::uintptr_t> pending;
        bool running = false;
    };
    std::mutex mutex;
    std::condition_variable work;  // a job is ready, or the workers must end
    std::condition_variable idle;  // a run ended
    std::deque<CJob*> ready;       // jobs with a run waiting and none running, in hand-over order
    std::unordered_map<CJob*, JobState> jobs;
    std::size_t workers = 0;
    std::size_t busy = 0;
    bool stopping = false;  // no new runs
    bool ending = false;    // workers leave once the queue is empty
    bool backlogLogged = false;
    Stats stats;
};

namespace {

constexpr std::chrono::milliseconds kDestructorLimit{3000};

}  // namespace

CJobThreadPool::CJobThreadPool(int workers) : shared_(std::make_shared<Shared>()) {
    // A count of zero or less still gets one worker, e.g. 0 gives 1.
    const int n = workers > 0 ? workers : 1;
    shared_->workers = static_cast<std::size_t>(n);
    for (int i = 0; i < n; ++i) {
        workers_.push_back(std::make_unique<CWorkerThread>(i, shared_));
        workers_.back()->Start();
    }
}

CJobThreadPool::~CJobThreadPool() {
    // Only when Shutdown has not been called yet; queued runs then get kDestructorLimit to finish.
    if (!shutDown_) Shutdown(kDestructorLimit);
}

bool CJobThreadPool::Run(CJob* job, std::uintptr_t data) {
    if (!job) return false;
    std::unique_lock<std::mutex> l(shared_->mutex);
    Shared& s = *shared_;
    if (s.stopping) {
        ++s.stats.refused;
        return false;
    }
    Shared::JobState& state = s.jobs[job];
    if (state.pending.size() >= kMaxPendingPerJob) {
        ++s.stats.refused;
        l.unlock();
        kv::LogLine("job pool: job %u (%s) already has %zu runs waiting; one more is refused",
                    job->GetJobNo(), job->GetJobName().c_str(), kMaxPendingPerJob);
        return false;
    }
    // A job already in ready or on a worker is not queued again: the worker ending its current run
    // requeues it, so one job's runs never overlap.
    const bool queueJob = state.pending.empty() && !state.running;
    state.pending.push_back(data);
    if (queueJob) s.ready.push_back(job);
    std::size_t queued = 0;
    for (const auto& [j, st] : s.jobs)
        queued += st.pending.size();
    if (queued > s.stats.maxQueued) s.stats.maxQueued = queued;
    // With 4 workers of which 3 are busy, 2 waiting runs exceed the 1 free worker and a backlog is
    // logged; backlogLogged keeps it to one line until the ready queue empties.
    const bool backlog = queued > s.workers - s.busy && !s.backlogLogged;
    if (backlog) {
        s.backlogLogged = true;
        ++s.stats.backlogs;
    }
    l.unlock();
    if (backlog) kv::LogLine("job pool: %zu runs waiting for %zu busy workers", queued, s.workers);
    shared_->work.notify_one();
    return true;
}

void CJobThreadPool::Drain(CJob* job) {
    std::unique_lock<std::mutex> l(shared_->mutex);
    // Returns once a worker has erased the job's entry after its last pending run; returns at once
    // for a job with no entry.
    shared_->idle.wait(l, [&] { return shared_->jobs.find(job) == shared_->jobs.end(); });
}

bool CJobThreadPool::Shutdown(std::chrono::milliseconds limit) {
    shutDown_ = true;
    bool finished;
    {
        std::unique_lock<std::mutex> l(shared_->mutex);
        shared_->stopping = true;
        // New runs are already refused here, but queued ones keep running while this waits.
        finished = shared_->idle.wait_for(l, limit, [&] { return shared_->jobs.empty(); });
        shared_->ending = true;
    }
    if (!finished)
        kv::LogLine("job pool: runs still queued or running after %lld ms",
                    static_cast<long long>(limit.count()));
    shared_->work.notify_all();
    bool allEnded = true;
    for (auto& w : workers_)
        allEnded = w->Stop(limit) && allEnded;
    return finished && allEnded;
}

CJobThreadPool::Stats CJobThreadPool::GetStats() const {
    std::lock_guard<std::mutex> l(shared_->mutex);
    return shared_->stats;
}

// --- CWorkerThread ---

CWorkerThread::CWorkerThread(int index, std::shared_ptr<CJobThreadPool::Shared> pool)
    : pool_(std::move(pool)), thread_("job worker " + std::to_string(index)) {}

CWorkerThread::~CWorkerThread() {
    Stop(kDestructorLimit);
}

bool CWorkerThread::Start() {
    // The body holds the shared state itself, so an abandoned worker never reaches freed memory.
    return thread_.Start([pool = pool_, me = this](kv::WorkerThread&) { Loop(*pool, me); });
}

bool CWorkerThread::Stop(std::chrono::milliseconds limit) {
    if (!thread_.Running()) return true;
    {
        std::lock_guard<std::mutex> l(pool_->mutex);
        // ending is pool-wide: stopping one worker makes every worker leave once the ready queue
        // is empty.
        pool_->ending = true;
    }
    pool_->work.notify_all();
    return thread_.Stop(limit);
}

void CWorkerThread::Loop(CJobThreadPool::Shared& s, CWorkerThread* me) {
    std::unique_lock<std::mutex> l(s.mutex);
    for (;;) {
        s.work.wait(l, [&] { return s.ending || !s.ready.empty(); });
        // Woken with ready empty means ending was set; while work is left, ending waits until it
        // is drained.
        if (s.ready.empty()) return;  // ending, nothing left
        CJob* job = s.ready.front();
        s.ready.pop_front();
        auto& state = s.jobs[job];
        const std::uintptr_t data = state.pending.front();
        state.pending.pop_front();
        // Marked running and counted busy before unlocking, so Run neither requeues the job nor
        // counts this worker free.
        state.running = true;
        ++s.busy;
        l.unlock();

        job->SetWorkThread(me);
        job->Run(data);
        job->SetWorkThread(nullptr);

        l.lock();
        --s.busy;
        ++s.stats.runs;
        auto it = s.jobs.find(job);
        it->second.running = false;
        if (it->second.pending.empty()) {
            s.jobs.erase(it);
        } else {
            s.ready.push_back(job);  // its next run waits behind the others
            s.work.notify_one();
        }
        // An empty ready queue ends the backlog, so the next one is logged again.
        if (s.ready.empty()) s.backlogLogged = false;
        s.idle.notify_all();
    }
}
