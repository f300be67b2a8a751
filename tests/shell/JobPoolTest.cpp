// The job pool as a queue: no hand-over is lost when every worker is busy, a job's runs go one
// at a time and in order, and the dispatch thread hands recorders' full buffers over. Run
// under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "hub/jobs/CJob.h"
#include "hub/jobs/CThreadManage.h"
#include "hub/jobs/JobDispatcher.h"
#include "support/ShellTestKit.h"

using namespace std::chrono_literals;

namespace {

using kvtest::Eventually;

// A recorder's full buffer being written: it takes a while and must never overlap another
// run of the same job.
class BufferJob : public CJob {
public:
    explicit BufferJob(std::chrono::milliseconds writeTime) : writeTime_(writeTime) {}
    void Run(std::uintptr_t data) override {
        // fetch_add returns the count before this run, so anything but 0 means another run of the
        // same job was still going.
        if (inFlight_.fetch_add(1) != 0) overlapped_ = true;
        std::this_thread::sleep_for(writeTime_);
        {
            std::lock_guard<std::mutex> l(mutex_);
            // The vector is shared with Written() on the test thread, hence the mutex.
            written_.push_back(data);
        }
        inFlight_.fetch_sub(1);
    }
    // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::uintptr_t> Written() const {
        std::lock_guard<std::mutex> l(mutex_);
        return written_;
    }
    bool Overlapped() const { return overlapped_.load(); }

private:
    std::chrono::milliseconds writeTime_;
    std::atomic<int> inFlight_{0};
    std::atomic<bool> overlapped_{false};
    mutable std::mutex mutex_;
    std::vector<std::uintptr_t> written_;
};

// Six recorders hand over two buffers each, twelve runs, at once to five workers, so at least one
// hand-over has to wait. All twelve must run, none may be refused, each recorder's pair must run
// in order without overlap, and the pool must log a backlog.
TEST(JobPool, SixRecordersFillingAtOnceLoseNoBufferWithFiveWorkers) {
    CThreadManage pool(5);
    std::vector<std::unique_ptr<BufferJob>> recorders;
    for (int i = 0; i < 6; ++i)
        recorders.push_back(std::make_unique<BufferJob>(30ms));
    // Each recorder has both its buffers full at the same moment.
    for (auto& r : recorders) {
        EXPECT_TRUE(pool.Run(r.get(), 1));
        EXPECT_TRUE(pool.Run(r.get(), 2));
    }
    for (auto& r : recorders)
        pool.Drain(r.get());
    for (auto& r : recorders) {
        EXPECT_EQ(r->Written(), (std::vector<std::uintptr_t>{1, 2})) << "in the order handed over";
        EXPECT_FALSE(r->Overlapped());
    }
    const auto stats = pool.Pool().GetStats();
    EXPECT_EQ(stats.runs, 12u);
    EXPECT_EQ(stats.refused, 0u);
    EXPECT_GE(stats.backlogs, 1u) << "the backlog was logged";
}

// With the single worker held for 100 ms, a recorder can have two buffers waiting, and a third is
// refused. Two Run calls fail here, yet the refused counter ends at 1.
TEST(JobPool, AThirdWaitingBufferOfOneRecorderIsRefused) {
    CThreadManage pool(1);
    BufferJob blocker(100ms), recorder(1ms);
    ASSERT_TRUE(pool.Run(&blocker, 0));  // the only worker is busy
    EXPECT_TRUE(pool.Run(&recorder, 1));
    EXPECT_TRUE(pool.Run(&recorder, 2));
    EXPECT_FALSE(pool.Run(&recorder, 3));
    EXPECT_FALSE(pool.Run(nullptr, 0));
    pool.Drain(&recorder);
    EXPECT_EQ(recorder.Written(), (std::vector<std::uintptr_t>{1, 2}));
    EXPECT_EQ(pool.Pool().GetStats().refused, 1u);
}

// Twenty jobs on three workers. Shutdown must run every queued job within 5 s, and a pool that has
// shut down refuses new work.
TEST(JobPool, WorkersTakeTurnsAndShutDownWritesWhatIsQueued) {
    auto pool = std::make_unique<CThreadManage>(3);
    std::vector<std::unique_ptr<BufferJob>> jobs;
    for (int i = 0; i < 20; ++i) {
        jobs.push_back(std::make_unique<BufferJob>(5ms));
        ASSERT_TRUE(pool->Run(jobs.back().get(), static_cast<std::uintptr_t>(i)));
    }
    ASSERT_TRUE(pool->Shutdown(5s));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(jobs[static_cast<std::size_t>(i)]->Written(),
                  (std::vector<std::uintptr_t>{static_cast<std::uintptr_t>(i)}));
    EXPECT_FALSE(pool->Run(jobs[0].get(), 99)) << "a pool that shut down takes nothing";
    pool.reset();
}

// Six threads post full buffers at once, and each recorder must be written exactly once. The
// unknown message 1234 is accepted but runs nothing, as the final count of 1 for recorders[0]
// shows. After Stop, posting fails.
TEST(JobDispatch, BufferFullMessagesReachThePoolAndQuitEndsTheThread) {
    CThreadManage pool(5);
    JobDispatcher dispatcher;
    ASSERT_TRUE(dispatcher.Start(&pool));
    std::vector<std::unique_ptr<BufferJob>> recorders;
    for (int i = 0; i < 6; ++i)
        recorders.push_back(std::make_unique<BufferJob>(10ms));
    std::vector<std::thread> streams;
    for (auto& r : recorders)
        streams.emplace_back([&dispatcher, job = r.get()] { dispatcher.PostRecordBufferFull(job); });
    for (auto& s : streams)
        s.join();
    ASSERT_TRUE(Eventually([&] {
        for (auto& r : recorders)
            if (r->Written().size() != 1) return false;
        return true;
    }));
    EXPECT_TRUE(dispatcher.Post(1234, recorders[0].get())) << "other messages are taken and ignored";
    EXPECT_TRUE(dispatcher.Stop(1s));
    EXPECT_FALSE(dispatcher.PostRecordBufferFull(recorders[0].get()));
    for (auto& r : recorders)
        pool.Drain(r.get());
    EXPECT_EQ(recorders[0]->Written().size(), 1u);
}

}  // namespace
