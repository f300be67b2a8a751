/*
 * Tests RunTogether(jobs, fn, helpers): every index below jobs runs exactly once, up to helpers
 * extra threads plus the caller run jobs at the same moment, and no more threads than that are
 * used.
 */
#include "platform/RunTogether.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(RunTogether, RunsEveryIndexOnceWhateverTheHelpers) {
    struct Case {
        std::size_t jobs, helpers;
    };
    // Includes zero jobs, zero helpers and more helpers than jobs.
    for (const Case c : {Case{0, 3}, Case{1, 3}, Case{16, 0}, Case{16, 3}, Case{16, 40}, Case{200, 7}}) {
        std::vector<std::atomic<int>> runs(c.jobs);
        kv::RunTogether(c.jobs, [&](std::size_t i) { runs[i].fetch_add(1); }, c.helpers);
        for (std::size_t i = 0; i < c.jobs; ++i)
            EXPECT_EQ(runs[i].load(), 1) << c.jobs << " jobs, " << c.helpers << " helpers, index " << i;
    }
}

// Jobs that can only finish once all of them have begun: they finish only when they truly run
// at the same time. Returns how many met (a time-out leaves the rest short).
int MeetAll(std::size_t jobs, std::size_t helpers) {
    std::mutex m;
    std::condition_variable cv;
    std::size_t arrived = 0;
    int met = 0;
    kv::RunTogether(jobs, [&](std::size_t) {
        std::unique_lock l(m);
        ++arrived;
        cv.notify_all();
        // Each job counts itself in and then waits up to 20 s for all the others; with 16 jobs and
        // 15 helpers every job meets only if all 16 run at once.
        if (cv.wait_for(l, 20s, [&] { return arrived == jobs; })) ++met;
    }, helpers);
    return met;
}

TEST(RunTogether, JobsRunAtTheSameTime) {
    EXPECT_EQ(MeetAll(16, 15), 16);
    EXPECT_EQ(MeetAll(4, 3), 4);
}

TEST(RunTogether, NeverMoreThreadsThanAskedForAndTheCallerTakesPart) {
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0}, most{0};
    const auto caller = std::this_thread::get_id();
    kv::RunTogether(64, [&](std::size_t) {
        // most keeps the highest count of jobs seen running at once; the compare-exchange loop
        // raises it only when now is larger, retrying if another thread changed it first.
        const int now = running.fetch_add(1) + 1;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        {
            std::lock_guard l(m);
            threads.insert(std::this_thread::get_id());
        }
        std::this_thread::yield();
        running.fetch_sub(1);
    }, 2);
    // Two helpers plus the caller make at most three.
    EXPECT_LE(most.load(), 3);
    EXPECT_LE(threads.size(), 3u);
    // With no helpers everything runs on the caller.
    threads.clear();
    kv::RunTogether(5, [&](std::size_t) {
        std::lock_guard l(m);
        threads.insert(std::this_thread::get_id());
    }, 0);
    EXPECT_EQ(threads, std::set<std::thread::id>{caller});
}

}  // namespace
