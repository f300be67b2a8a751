/*
 * Checks kv::WorkerJobs, which runs posted jobs on a fixed number of threads, for ordering, its
 * thread cap, stopping, joining and posting from many threads. Each test waits through
 * kvtest::Counter instead of sleeping. A Gate keeps jobs parked until the test releases them, so
 * the test sees Busy() and Stop() while jobs are still running.
 */
#include "platform/WorkerJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ThreadTestUtil.h"

namespace {

using namespace std::chrono_literals;

// A job that holds until the test lets it go.
struct Gate {
    std::promise<void> open;
    // A shared_future lets every job hold its own copy, and one set_value on open releases all of
    // them at once.
    std::shared_future<void> opened = open.get_future().share();
};

TEST(WorkerJobs, OneThreadRunsTheJobsInTheOrderPosted) {
    std::mutex m;
    std::vector<int> order;
    kvtest::Counter done;
    kv::WorkerJobs jobs("ordered", 1, kv::WorkerJobs::kJoin);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(jobs.Post([&, i] {
            {
                std::lock_guard<std::mutex> l(m);
                // order is guarded by m because the jobs append on the worker thread while the
                // test reads it at the end.
                order.push_back(i);
            }
            done.Add();
        }));
    // Waiting for all 50 completions first keeps every later order[i] in range.
    ASSERT_TRUE(done.WaitFor(50));
    std::lock_guard<std::mutex> l(m);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(i, order[static_cast<std::size_t>(i)]);
}

TEST(WorkerJobs, RunsAtMostItsThreadsAtATime) {
    Gate gate;
    std::atomic<int> running{0}, most{0};
    kvtest::Counter started, done;
    kv::WorkerJobs jobs("capped", 3, kv::WorkerJobs::kJoin);
    for (int i = 0; i < 7; ++i)
        jobs.Post([&, opened = gate.opened] {
            const int now = ++running;
            int seen = most.load();
            // On failure compare_exchange_weak reloads seen, so the loop ends once most already
            // holds at least now.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            started.Add();
            opened.wait();
            --running;
            done.Add();
        });
    ASSERT_TRUE(started.WaitFor(3));
    // With three jobs parked and four queued, the test expects Busy() to count queued jobs as well
    // as running ones.
    EXPECT_EQ(7u, jobs.Busy());
    gate.open.set_value();
    ASSERT_TRUE(done.WaitFor(7));
    EXPECT_EQ(3, most.load());
}

// The owner goes while a job is stuck in a call that cannot be cancelled: the waiting jobs are
// dropped, the stuck one is left to end alone with what it holds, and nothing is posted after.
TEST(WorkerJobs, StoppingDropsWaitingJobsAndLeavesAStuckOneToEndAlone) {
    auto gate = std::make_shared<Gate>();
    auto ranLate = std::make_shared<std::atomic<bool>>(false);
    kvtest::Counter started;
    // These are shared_ptrs so the stuck job's captures outlive jobs, which is destroyed before
    // the gate opens.
    auto held = std::make_shared<kvtest::Counter>();
    {
        kv::WorkerJobs jobs("stuck", 1, 0ms);
        jobs.Post([gate, held, &started] {
            started.Add();
            gate->opened.wait();
            held->Add();  // touches only what the job holds
        });
        jobs.Post([ranLate] { *ranLate = true; });
        ASSERT_TRUE(started.WaitFor(1));
        EXPECT_FALSE(jobs.Stop(0ms)) << "the stuck job still runs";
        EXPECT_FALSE(jobs.Post([ranLate] { *ranLate = true; }));
        EXPECT_EQ(1u, jobs.Busy());
    }
    // The gate opens only after the owner is gone, so held->Add runs with no WorkerJobs left.
    gate->open.set_value();
    EXPECT_TRUE(held->WaitFor(1));
    EXPECT_FALSE(*ranLate);
}

TEST(WorkerJobs, JoiningWaitsForTheRunningJob) {
    Gate gate;
    kvtest::Counter started;
    std::atomic<bool> finished{false};
    auto jobs = std::make_unique<kv::WorkerJobs>("joined", 1, kv::WorkerJobs::kJoin);
    jobs->Post([&] {
        started.Add();
        gate.opened.wait();
        finished = true;
    });
    ASSERT_TRUE(started.WaitFor(1));
    // Stop runs on another thread because it blocks; the 20 ms timeout shows it is still waiting
    // on the gated job.
    auto stopped = std::async(std::launch::async, [&] { return jobs->Stop(kv::WorkerJobs::kJoin); });
    EXPECT_EQ(std::future_status::timeout, stopped.wait_for(20ms));
    gate.open.set_value();
    EXPECT_TRUE(stopped.get());
    EXPECT_TRUE(finished);
}

TEST(WorkerJobs, JobsPostedFromManyThreadsAllRun) {
    kvtest::Counter done;
    kv::WorkerJobs jobs("many", 2, kv::WorkerJobs::kJoin);
    std::vector<std::thread> posters;
    // Four posters times 25 jobs gives the 100 completions awaited below.
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                jobs.Post([&] { done.Add(); });
        });
    for (std::thread& t : posters)
        t.join();
    EXPECT_TRUE(done.WaitFor(100));
}

}  // namespace
