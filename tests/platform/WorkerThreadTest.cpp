#include "platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "ThreadTestUtil.h"
#include "platform/Log.h"

namespace {

using namespace std::chrono_literals;

// Collects log lines for the duration of a test.
class LogCapture {
public:
    LogCapture() {
        kv::SetLogSink([this](std::string_view line) {
            std::lock_guard<std::mutex> l(m_);
            text_ += line;
        });
    }
    ~LogCapture() { kv::SetLogSink(nullptr); }
    std::string Text() const {
        std::lock_guard<std::mutex> l(m_);
        return text_;
    }

private:
    mutable std::mutex m_;
    std::string text_;
};

TEST(WorkerThread, StopWakesTheBodysWaitAndJoins) {
    kv::WorkerThread worker("poller");
    kvtest::Counter started;
    std::atomic<bool> sawStop{false};
    std::atomic<bool> handleSane{false};
    ASSERT_TRUE(worker.Start([&](kv::WorkerThread& self) {
        // The body's handle reports its own thread running and refuses to start another.
        handleSane = self.Running() && self.Name() == "poller" && !self.Start([](kv::WorkerThread&) {});
        started.Add();
        while (self.WaitFor(std::chrono::milliseconds::max())) {  // "forever" must not overflow
        }
        sawStop = self.StopRequested();
    }));
    ASSERT_TRUE(started.WaitFor(1));
    EXPECT_TRUE(worker.Running());
    EXPECT_FALSE(worker.Start([](kv::WorkerThread&) {}));  // already running
    EXPECT_TRUE(worker.Stop(std::chrono::duration_cast<std::chrono::milliseconds>(kvtest::kHangLimit)));
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(handleSane);
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(worker.Abandoned());
    EXPECT_TRUE(worker.Stop(50ms));  // again: nothing to do
}

TEST(WorkerThread, WaitForFollowsTheClockAndWakeNudgesWithoutStopping) {
    kv::ManualClock clock;
    kv::WorkerThread worker("cruise", clock);
    kvtest::Counter rounds;
    ASSERT_TRUE(worker.Start([&](kv::WorkerThread& self) {
        while (self.WaitFor(1000ms))
            rounds.Add();
    }));
    ASSERT_TRUE(kvtest::WaitForWaiters(clock, 1));
    clock.Advance(999ms);
    ASSERT_TRUE(kvtest::WaitForWaiters(clock, 1));
    EXPECT_EQ(rounds.Get(), 0);
    clock.Advance(1ms);
    ASSERT_TRUE(rounds.WaitFor(1));
    ASSERT_TRUE(kvtest::WaitForWaiters(clock, 1));
    worker.Wake();
    ASSERT_TRUE(rounds.WaitFor(2));
    EXPECT_FALSE(worker.StopRequested());
    EXPECT_TRUE(worker.Stop(std::chrono::duration_cast<std::chrono::milliseconds>(kvtest::kHangLimit)));
    EXPECT_EQ(rounds.Get(), 2);
}

// The body ignores the stop request for longer than the owner waits. The owner gives up,
// frees its object, and the body, released later, still uses its handle safely.
TEST(WorkerThread, AThreadThatDoesNotStopIsAbandonedNotKilled) {
    LogCapture log;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::string> finished;
    auto result = finished.get_future();
    kvtest::Counter started;
    {
        kv::WorkerThread worker("stubborn");
        ASSERT_TRUE(worker.Start([&, released](kv::WorkerThread& self) {
            started.Add();
            released.wait();
            // After the owner is gone: the handle and its state must still be alive.
            self.Wake();
            self.WaitFor(0ms);
            finished.set_value(self.Name() + (self.StopRequested() ? " saw stop" : " missed stop"));
        }));
        ASSERT_TRUE(started.WaitFor(1));
        EXPECT_FALSE(worker.Stop(50ms));
        EXPECT_TRUE(worker.Abandoned());
        EXPECT_FALSE(worker.Running());
    }
    EXPECT_NE(log.Text().find("thread stubborn did not stop within 50 ms - abandoned"), std::string::npos)
        << log.Text();
    release.set_value();
    ASSERT_EQ(result.wait_for(kvtest::kHangLimit), std::future_status::ready);
    EXPECT_EQ(result.get(), "stubborn saw stop");
}

TEST(WorkerThread, ABodyThatThrowsEndsTheThreadAndIsLogged) {
    LogCapture log;
    kv::WorkerThread worker("thrower");
    ASSERT_TRUE(worker.Start([](kv::WorkerThread&) { throw std::runtime_error("device gone"); }));
    EXPECT_TRUE(worker.Stop(std::chrono::duration_cast<std::chrono::milliseconds>(kvtest::kHangLimit)));
    EXPECT_NE(log.Text().find("thread thrower ended by exception: device gone"), std::string::npos);
}

TEST(WorkerThread, CanBeStartedAgainAfterItEnded) {
    kvtest::Counter runs;  // outlives the worker, whose destructor joins the last run
    kv::WorkerThread worker("again");
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(worker.Start([&](kv::WorkerThread& self) {
            EXPECT_FALSE(self.StopRequested());  // a fresh start clears the old request
            runs.Add();
        }));
        ASSERT_TRUE(runs.WaitFor(i));
        // The body ended by itself; Stop only joins.
        EXPECT_TRUE(worker.Stop(std::chrono::duration_cast<std::chrono::milliseconds>(kvtest::kHangLimit)));
    }
    // A body that returned without Stop is joined by the next Start.
    ASSERT_TRUE(worker.Start([&](kv::WorkerThread&) { runs.Add(); }));
    const auto limit = std::chrono::steady_clock::now() + kvtest::kHangLimit;
    while (worker.Running()) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
        std::this_thread::yield();
    }
    ASSERT_TRUE(worker.Start([&](kv::WorkerThread&) { runs.Add(); }));
    ASSERT_TRUE(runs.WaitFor(5));
}

TEST(WorkerThread, DestructorStopsARunningThread) {
    std::atomic<bool> ended{false};
    kvtest::Counter started;
    {
        kv::WorkerThread worker("scoped");
        ASSERT_TRUE(worker.Start([&](kv::WorkerThread& self) {
            started.Add();
            while (self.WaitFor(24h)) {
            }
            ended = true;
        }));
        ASSERT_TRUE(started.WaitFor(1));
    }
    EXPECT_TRUE(ended);
}

// The owners that hand their state to their own thread (a session whose thread holds it): the
// state, and the WorkerThread inside it, must go once the body returns, even when nobody
// stops the thread; when the body held the last reference, the state goes on the thread
// itself, which cannot join itself and ends alone.
TEST(WorkerThread, WhatTheBodyHoldsIsLetGoWhenItReturns) {
    struct Session {
        kv::WorkerThread thread{"session"};
    };
    for (const bool ownerLetGoFirst : {false, true}) {
        SCOPED_TRACE(ownerLetGoFirst ? "the body holds the last reference" : "the owner holds one too");
        auto session = std::make_shared<Session>();
        std::weak_ptr<Session> watch = session;
        std::promise<void> release;
        std::shared_future<void> go = release.get_future().share();
        ASSERT_TRUE(session->thread.Start([held = session, go](kv::WorkerThread&) { go.wait(); }));
        if (ownerLetGoFirst) session.reset();
        release.set_value();
        if (!ownerLetGoFirst) {
            // Ended by itself: the owner still holds it, and the body no longer does.
            const auto until = std::chrono::steady_clock::now() + kvtest::kHangLimit;
            while (session->thread.Running() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            ASSERT_FALSE(session->thread.Running());
            EXPECT_EQ(1, session.use_count()) << "the finished body still holds its owner";
            session.reset();
            EXPECT_TRUE(watch.expired());
            continue;
        }
        const auto until = std::chrono::steady_clock::now() + kvtest::kHangLimit;
        while (!watch.expired() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_TRUE(watch.expired()) << "the owner is kept alive by its own finished thread";
    }
}

TEST(WorkerThread, JoinWaitsForTheEndAndReturnsAtOnceOnItsOwnThread) {
    kv::WorkerThread worker("joined");
    std::atomic<bool> ended{false};
    std::promise<bool> fromInside;
    ASSERT_TRUE(worker.Start([&](kv::WorkerThread& self) {
        fromInside.set_value(self.OnThread() && !self.Join());
        while (self.WaitFor(24h)) {
        }
        ended = true;
    }));
    EXPECT_TRUE(fromInside.get_future().get());
    EXPECT_FALSE(worker.OnThread());
    EXPECT_TRUE(worker.Join());
    EXPECT_TRUE(ended);
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(worker.Join());  // again: nothing to wait for
}

}  // namespace
