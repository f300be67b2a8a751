// The task pool: order, overlap, insertion, removal and shut-down. Tasks block on gates the test
// opens, so nothing depends on timing; every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "skinlib/CThreadPool.h"
#include "skinlib/CThreadPoolTask.h"

namespace {

// Bound on every wait in this file; a wait that runs out fails the test instead of hanging it, so
// it is far longer than any gate should stay closed.
constexpr auto kTimeout = std::chrono::seconds(10);

// What the tasks of one test did, in order.
class Journal {
public:
    // The pool marks a task running under its lock, so this is the order in which it took them.
    void Taken(int id) {
        std::lock_guard<std::mutex> l(m_);
        taken_.push_back(id);
    }
    // Counts the task as running and keeps the highest count seen, which the two-worker test
    // compares with the worker count; the notify wakes WaitStarted.
    void Started(int id) {
        std::lock_guard<std::mutex> l(m_);
        started_.push_back(id);
        ++running_;
        maxRunning_ = std::max(maxRunning_, running_);
        cv_.notify_all();
    }
    // Lowers the running count without an id, so MaxRunning counts only tasks between Started and
    // Ended.
    void Ended() {
        std::lock_guard<std::mutex> l(m_);
        --running_;
        cv_.notify_all();
    }
    // Called from TaskFinish, so this order is the order of finishing, which the UnInit test
    // checks.
    void Finished(int id) {
        std::lock_guard<std::mutex> l(m_);
        finished_.push_back(id);
        cv_.notify_all();
    }
    // Opens the gate of task `id`.
    void Release(int id) {
        std::lock_guard<std::mutex> l(m_);
        released_.push_back(id);
        cv_.notify_all();
    }
    // Blocks the task's own worker until the test releases this id; on timeout the ASSERT only
    // returns from this function, so the task goes on to Ended as if released.
    void WaitReleased(int id) {
        std::unique_lock<std::mutex> l(m_);
        ASSERT_TRUE(cv_.wait_for(l, kTimeout, [&] { return Contains(released_, id); })) << "task " << id;
    }
    // Waits for at least `count` starts in total, not `count` more than now.
    bool WaitStarted(std::size_t count) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, kTimeout, [&] { return started_.size() >= count; });
    }
    bool WaitFinished(std::size_t count) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, kTimeout, [&] { return finished_.size() >= count; });
    }
    // Returns a copy taken under the lock, so the test compares a snapshot while workers may still
    // append.
    std::vector<int> TakenIds() {
        std::lock_guard<std::mutex> l(m_);
        return taken_;
    }
    std::vector<int> FinishedIds() {
        std::lock_guard<std::mutex> l(m_);
        return finished_;
    }
    int MaxRunning() {
        std::lock_guard<std::mutex> l(m_);
        return maxRunning_;
    }

private:
    static bool Contains(const std::vector<int>& v, int id) {
        return std::find(v.begin(), v.end(), id) != v.end();
    }
    std::mutex m_;
    std::condition_variable cv_;
    // Taken is the pool's order, started is entry into Run, finished comes from TaskFinish, and
    // released holds the gates the test opened.
    std::vector<int> taken_, started_, finished_, released_;
    int running_ = 0;
    int maxRunning_ = 0;
};

// Runs until its gate opens, or, when it honours Stop, until asked to stop.
class GateTask : public CThreadPoolTask {
public:
    // honoursStop decides how Run can end: on the task's own stop flag, which Stop sets, or on the
    // journal gate, which Stop never opens.
    GateTask(Journal& j, int id, bool honoursStop = false) : j_(j), id_(id), honoursStop_(honoursStop) {}

    // Reports Started before blocking so the test can wait until a worker is inside the task;
    // either wait gives up after kTimeout.
    int Run() override {
        runs_++;
        j_.Started(id_);
        if (honoursStop_) {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait_for(l, kTimeout, [&] { return stop_; });
        } else {
            j_.WaitReleased(id_);
        }
        j_.Ended();
        return 0;
    }
    // Records Taken only when running turns true, then passes the call on so the base keeps its
    // running state.
    void SetRunning(bool running) override {
        if (running) j_.Taken(id_);
        CThreadPoolTask::SetRunning(running);
    }
    // stop_ is set under m_, so Run's predicate cannot miss it between its check and its wait.
    int Stop() override {
        stops_++;
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
        cv_.notify_all();
        return 0;
    }
    // Keeps the finishing thread, so a test can tell a finish on a worker from one on the thread
    // that called RemoveTask.
    void TaskFinish() override {
        finishThread_ = std::this_thread::get_id();
        finishes_++;
        j_.Finished(id_);
    }

    // Atomic because workers write these while the test thread reads them.
    std::atomic<int> runs_{0}, stops_{0}, finishes_{0};
    // Starts as the id of no thread, so a task that never finished compares unequal to every
    // thread.
    std::atomic<std::thread::id> finishThread_{};

private:
    Journal& j_;
    int id_;
    bool honoursStop_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
};

// Gated tasks with ids 0 to count - 1; each sits behind a unique_ptr, so its address stays fixed
// while the pool holds the raw pointer.
std::vector<std::unique_ptr<GateTask>> MakeTasks(Journal& j, int count) {
    std::vector<std::unique_ptr<GateTask>> tasks;
    for (int i = 0; i < count; ++i)
        tasks.push_back(std::make_unique<GateTask>(j, i));
    return tasks;
}

// Init refuses zero and negative counts without starting workers, succeeds once, and refuses a
// second Init as well as one after UnInit.
TEST(BrisoltThreadPoolTest, InitNeedsAtLeastOneWorkerAndHappensOnce) {
    CThreadPool pool;
    EXPECT_FALSE(pool.Init(0));
    EXPECT_FALSE(pool.Init(-1));
    EXPECT_EQ(pool.WorkerCount(), 0);
    EXPECT_TRUE(pool.Init(3));
    EXPECT_EQ(pool.WorkerCount(), 3);
    EXPECT_FALSE(pool.Init(2));
    EXPECT_FALSE(pool.AddTask(nullptr));
    EXPECT_FALSE(pool.InsertTask(0, nullptr));
    pool.UnInit();
    EXPECT_EQ(pool.WorkerCount(), 0);
    EXPECT_FALSE(pool.Init(1));
}

TEST(BrisoltThreadPoolTest, TwoWorkersRunFiveTasksInListOrderAtMostTwoAtATime) {
    Journal j;
    auto tasks = MakeTasks(j, 5);
    CThreadPool pool;
    ASSERT_TRUE(pool.Init(2));
    for (auto& t : tasks)
        ASSERT_TRUE(pool.AddTask(t.get()));

    ASSERT_TRUE(j.WaitStarted(2));
    EXPECT_EQ(j.TakenIds(), (std::vector<int>{0, 1}));
    // Each finished task frees a worker for the next one in the list.
    for (int i = 0; i < 5; ++i) {
        j.Release(i);
        ASSERT_TRUE(j.WaitFinished(static_cast<std::size_t>(i) + 1));
        if (i + 2 < 5) {
            // When task i finishes, task i + 2 takes its worker, e.g. after task 0 ends a third
            // task (id 2) starts; for i = 3 and 4 no task is left.
            ASSERT_TRUE(j.WaitStarted(static_cast<std::size_t>(i) + 3));
        }
    }
    EXPECT_EQ(j.TakenIds(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(j.MaxRunning(), 2);
    pool.UnInit();
    for (auto& t : tasks) {
        EXPECT_EQ(t->runs_, 1);
        EXPECT_EQ(t->finishes_, 1);
        // TaskFinish ran on a worker, not on the thread that called UnInit.
        EXPECT_NE(t->finishThread_.load(), std::this_thread::get_id());
    }
}

// The blocker keeps the only worker busy, so every later task waits in the list.
TEST(BrisoltThreadPoolTest, InsertAtZeroRunsNext) {
    Journal j;
    GateTask blocker(j, 100), first(j, 1), second(j, 2), urgent(j, 9), last(j, 3);
    CThreadPool pool;
    ASSERT_TRUE(pool.Init(1));
    ASSERT_TRUE(pool.AddTask(&blocker));
    ASSERT_TRUE(j.WaitStarted(1));
    ASSERT_TRUE(pool.AddTask(&first));
    ASSERT_TRUE(pool.AddTask(&second));
    ASSERT_TRUE(pool.InsertTask(0, &urgent));
    // Past the end appends.
    ASSERT_TRUE(pool.InsertTask(50, &last));
    // Every gate opens up front, so each task passes as soon as it runs and the order taken comes
    // only from the list.
    for (int id : {100, 9, 1, 2, 3})
        j.Release(id);
    ASSERT_TRUE(j.WaitFinished(5));
    EXPECT_EQ(j.TakenIds(), (std::vector<int>{100, 9, 1, 2, 3}));
    pool.UnInit();
}

// A queued task that is removed gets TaskFinish on the calling thread, with no Stop and no Run.
TEST(BrisoltThreadPoolTest, RemovingAWaitingTaskFinishesItAtOnceWithoutRunning) {
    Journal j;
    GateTask blocker(j, 100), waiting(j, 1), after(j, 2);
    CThreadPool pool;
    ASSERT_TRUE(pool.Init(1));
    ASSERT_TRUE(pool.AddTask(&blocker));
    ASSERT_TRUE(j.WaitStarted(1));
    ASSERT_TRUE(pool.AddTask(&waiting));
    ASSERT_TRUE(pool.AddTask(&after));

    pool.RemoveTask(&waiting);
    EXPECT_EQ(waiting.finishes_, 1);
    EXPECT_EQ(waiting.finishThread_.load(), std::this_thread::get_id());
    EXPECT_EQ(waiting.stops_, 0);
    // Removing it again, or a task the pool never saw, does nothing.
    pool.RemoveTask(&waiting);
    GateTask stranger(j, 7);
    pool.RemoveTask(&stranger);
    EXPECT_EQ(waiting.finishes_, 1);
    EXPECT_EQ(stranger.finishes_, 0);

    // The wake left by the removed task finds nothing; the next task still runs.
    j.Release(100);
    j.Release(2);
    ASSERT_TRUE(j.WaitFinished(3));
    pool.UnInit();
    // Checked after UnInit, so the removed task never got a worker, not even later.
    EXPECT_EQ(waiting.runs_, 0);
    EXPECT_EQ(j.TakenIds(), (std::vector<int>{100, 2}));
}

TEST(BrisoltThreadPoolTest, RemovingARunningTaskStopsItAndItFinishesOnItsWorker) {
    Journal j;
    GateTask running(j, 1, /*honoursStop=*/true);
    CThreadPool pool;
    ASSERT_TRUE(pool.Init(2));
    ASSERT_TRUE(pool.AddTask(&running));
    ASSERT_TRUE(j.WaitStarted(1));
    // The task runs on its worker and honours Stop, so removing it must end its Run.
    pool.RemoveTask(&running);
    EXPECT_EQ(running.stops_, 1);
    // The finish comes from the worker, so it is awaited rather than checked at once.
    ASSERT_TRUE(j.WaitFinished(1));
    EXPECT_EQ(running.finishes_, 1);
    EXPECT_NE(running.finishThread_.load(), std::this_thread::get_id());
    pool.UnInit();
    // UnInit does not finish a removed task a second time.
    EXPECT_EQ(running.finishes_, 1);
}

TEST(BrisoltThreadPoolTest, UnInitStopsRunningTasksDropsWaitingOnesAndJoins) {
    Journal j;
    GateTask a(j, 1, true), b(j, 2, true), waiting1(j, 3), waiting2(j, 4);
    CThreadPool pool;
    ASSERT_TRUE(pool.Init(2));
    ASSERT_TRUE(pool.AddTask(&a));
    ASSERT_TRUE(pool.AddTask(&b));
    ASSERT_TRUE(j.WaitStarted(2));
    ASSERT_TRUE(pool.AddTask(&waiting1));
    ASSERT_TRUE(pool.AddTask(&waiting2));

    pool.UnInit();
    // Returned only after every worker ended: both running tasks are through.
    EXPECT_EQ(pool.WorkerCount(), 0);
    for (GateTask* t : {&a, &b}) {
        EXPECT_EQ(t->stops_, 1);
        EXPECT_EQ(t->runs_, 1);
        EXPECT_EQ(t->finishes_, 1);
    }
    for (GateTask* t : {&waiting1, &waiting2}) {
        EXPECT_EQ(t->runs_, 0);
        EXPECT_EQ(t->finishes_, 1);
    }
    // Waiting tasks are removed from the last to the first.
    std::vector<int> finished = j.FinishedIds();
    ASSERT_EQ(finished.size(), 4u);
    // Both waiting tasks finish before either running task, and in reverse order of adding: 4 then
    // 3.
    EXPECT_EQ(finished[0], 4);
    EXPECT_EQ(finished[1], 3);
    // A shut-down pool takes nothing more.
    GateTask late(j, 5);
    EXPECT_FALSE(pool.AddTask(&late));
    EXPECT_FALSE(pool.InsertTask(0, &late));
    EXPECT_EQ(late.finishes_, 0);
}

TEST(BrisoltThreadPoolTest, UnInitRightAfterInitJoinsWorkersThatHaveNotStartedYet) {
    // Repeated because a worker that has not started yet is hit only on some runs.
    for (int round = 0; round < 20; ++round) {
        CThreadPool pool;
        ASSERT_TRUE(pool.Init(4));
        pool.UnInit();
        EXPECT_EQ(pool.WorkerCount(), 0);
    }
}

TEST(BrisoltThreadPoolTest, UnInitReportsAStuckTaskAndWaitsForItInsteadOfKilling) {
    Journal j;
    GateTask stubborn(j, 1);  // ignores Stop until its gate opens
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> lines;
    kv::SetLogSink([&](std::string_view line) {
        std::lock_guard<std::mutex> l(m);
        lines.emplace_back(line);
        cv.notify_all();
    });

    CThreadPool pool;
    // A short exit wait makes UnInit reach its report within milliseconds while the task still
    // blocks.
    pool.SetExitWaitForTest(std::chrono::milliseconds(20));
    ASSERT_TRUE(pool.Init(1));
    ASSERT_TRUE(pool.AddTask(&stubborn));
    ASSERT_TRUE(j.WaitStarted(1));
    std::atomic<bool> returned{false};
    // UnInit runs on its own thread because it blocks until the gate opens.
    std::thread closer([&] {
        pool.UnInit();
        returned = true;
    });
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, kTimeout, [&] { return !lines.empty(); }));
        EXPECT_NE(lines[0].find("still running"), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(returned);
    EXPECT_EQ(stubborn.stops_, 1);
    EXPECT_EQ(stubborn.finishes_, 0);
    j.Release(1);
    closer.join();
    // The sink is cleared before lines, m and cv go out of scope.
    kv::SetLogSink(nullptr);
    EXPECT_TRUE(returned);
    EXPECT_EQ(stubborn.finishes_, 1);
}

TEST(BrisoltThreadPoolTest, DestroyingAPoolWithoutUnInitJoinsItsWorkers) {
    Journal j;
    GateTask t(j, 1, true);
    {
        CThreadPool pool;
        ASSERT_TRUE(pool.Init(2));
        ASSERT_TRUE(pool.AddTask(&t));
        ASSERT_TRUE(j.WaitStarted(1));
    }
    // The destructor alone stops the running task and finishes it.
    EXPECT_EQ(t.stops_, 1);
    EXPECT_EQ(t.finishes_, 1);
}

// Four producers add 200 tasks each to three workers, every third at the front, every seventh
// removed right after; a removed task may already have run, so runs is at most one while finishes
// is exactly one.
TEST(BrisoltThreadPoolTest, ManyProducersEveryTaskFinishesExactlyOnce) {
    class CountTask : public CThreadPoolTask {
    public:
        int Run() override {
            runs++;
            return 0;
        }
        void TaskFinish() override { finishes++; }
        std::atomic<int> runs{0}, finishes{0};
    };
    constexpr int kPerThread = 200;
    std::vector<std::unique_ptr<CountTask>> tasks;
    for (int i = 0; i < 4 * kPerThread; ++i)
        tasks.push_back(std::make_unique<CountTask>());
    CThreadPool pool;
    ASSERT_TRUE(pool.Init(3));
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each producer owns its own slice of 200 tasks, so no task is given to the pool
                // twice.
                CountTask* t = tasks[static_cast<std::size_t>(p * kPerThread + i)].get();
                if (i % 3 == 0)
                    pool.InsertTask(0, t);
                else
                    pool.AddTask(t);
                if (i % 7 == 0) pool.RemoveTask(t);
            }
        });
    }
    for (auto& t : producers)
        t.join();
    pool.UnInit();
    for (auto& t : tasks) {
        EXPECT_EQ(t->finishes, 1);
        EXPECT_LE(t->runs, 1);
    }
}

}  // namespace
