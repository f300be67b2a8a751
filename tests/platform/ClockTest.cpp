/*
 * Tests the manual clock, which moves only when advanced, and the system clock. The manual clock's
 * WaitUntil must end either when Advance crosses the deadline or when the predicate holds after a
 * notify, and its Waiters count, which tests poll through WaitForWaiters to learn a thread has
 * parked, must count only threads really asleep. The system clock is checked to sleep until its
 * deadline.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "ThreadTestUtil.h"

namespace {

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenTold) {
    kv::ManualClock clock;
    const auto s0 = clock.SteadyNow();
    const auto w0 = clock.WallNow();
    EXPECT_EQ(clock.SteadyNow(), s0);
    clock.Advance(1500ms);
    EXPECT_EQ(clock.SteadyNow() - s0, 1500ms);
    EXPECT_EQ(clock.WallNow() - w0, 1500ms);
    // A fixed wall time of 24*365*50 hours past the system clock's epoch; equality afterwards
    // shows SetWall replaces the wall reading outright.
    const auto wall = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
    clock.SetWall(wall);
    EXPECT_EQ(clock.WallNow(), wall);
    EXPECT_EQ(clock.SteadyNow() - s0, 1500ms);  // setting the wall time does not move steady time
}

TEST(ManualClock, WaitEndsWhenTimeIsAdvancedPastTheDeadline) {
    kv::ManualClock clock;
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> done{false};
    const auto deadline = clock.SteadyNow() + 100ms;
    auto waiter = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> l(m);
        const bool r = clock.WaitUntil(l, cv, deadline, [] { return false; });
        done = true;
        return r;
    });
    // Advancing before the waiter has parked would let it find the deadline already passed and
    // return without ever testing the wake-up.
    ASSERT_TRUE(kvtest::WaitForWaiters(clock, 1));
    clock.Advance(99ms);
    // One millisecond short of the deadline the waiter must still be parked.
    ASSERT_TRUE(kvtest::WaitForWaiters(clock, 1));
    EXPECT_FALSE(done);
    clock.Advance(1ms);
    ASSERT_EQ(waiter.wait_for(kvtest::kHangLimit), std::future_status::ready);
    EXPECT_FALSE(waiter.get());  // timed out: the predicate never held
    // A woken waiter stops counting, so the count falls back to zero.
    EXPECT_EQ(clock.Waiters(), 0);
}

TEST(ManualClock, WaitEndsWhenThePredicateHolds) {
    kv::ManualClock clock;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    auto waiter = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> l(m);
        return clock.WaitUntil(l, cv, clock.SteadyNow() + 24h, [&] { return ready; });
    });
    ASSERT_TRUE(kvtest::WaitForWaiters(clock, 1));
    {
        std::lock_guard<std::mutex> l(m);
        ready = true;
    }
    // Only this notify can end the wait: the deadline is a day away and the clock is never
    // advanced.
    cv.notify_all();
    ASSERT_EQ(waiter.wait_for(kvtest::kHangLimit), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

// A thread whose condition already holds passes through without ever counting as a waiter,
// so tests that wait for threads to park are not fooled by one passing through.
TEST(ManualClock, AWaitWhoseConditionHoldsIsNeverCountedAsParked) {
    kv::ManualClock clock;
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> l(m);
    int seenWaiters = -1;
    EXPECT_TRUE(clock.WaitUntil(l, cv, clock.SteadyNow() + 24h, [&] {
        // Read from inside the predicate, the count shows whether the thread registered before its
        // condition was checked.
        seenWaiters = clock.Waiters();
        return true;
    }));
    EXPECT_EQ(seenWaiters, 0);
    EXPECT_EQ(clock.Waiters(), 0);
}

// The advance lands while the waiter is anywhere between registering and sleeping; with a
// single advance per round, a lost notification would leave the waiter hanging.
TEST(ManualClock, NoWakeUpIsLostWhenAdvanceRacesTheWaiter) {
    kv::ManualClock clock;
    kvtest::Counter rounds;
    constexpr int kRounds = 300;
    auto waiter = std::async(std::launch::async, [&] {
        std::mutex m;
        std::condition_variable cv;
        for (int i = 0; i < kRounds; ++i) {
            std::unique_lock<std::mutex> l(m);
            // Each round sets a fresh deadline 5ms past the clock's current reading, so one
            // Advance of 5ms is exactly enough to end it.
            clock.WaitUntil(l, cv, clock.SteadyNow() + 5ms, [] { return false; });
            l.unlock();
            rounds.Add();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(kvtest::WaitForWaiters(clock, 1));
        clock.Advance(5ms);
        // Waiting for the round to finish before the next WaitForWaiters keeps the previous
        // round's waiter from being counted again.
        ASSERT_TRUE(rounds.WaitFor(i + 1)) << "round " << i;
    }
    waiter.get();
}

TEST(SystemClock, WaitTimesOutOrSeesThePredicate) {
    kv::Clock& clock = kv::Clock::System();
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> l(m);
    const auto before = clock.SteadyNow();
    EXPECT_FALSE(clock.WaitUntil(l, cv, before + 1ms, [] { return false; }));
    // A false predicate forces a full timeout, so at least 1ms of steady time must have passed.
    EXPECT_GE(clock.SteadyNow() - before, 1ms);
    // A true predicate returns true at once, even with a day-long deadline.
    EXPECT_TRUE(clock.WaitUntil(l, cv, before + 24h, [] { return true; }));
}

}  // namespace
