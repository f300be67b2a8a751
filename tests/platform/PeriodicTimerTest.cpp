#include "platform/PeriodicTimer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "ThreadTestUtil.h"

namespace {

using namespace std::chrono_literals;

// Advances the clock once the timer thread is parked, then waits for the expected tick count.
class TimerDriver {
public:
    kv::ManualClock clock;
    kvtest::Counter ticks;
    ::testing::AssertionResult AdvanceAndExpect(std::chrono::milliseconds d, int total) {
        if (!kvtest::WaitForWaiters(clock, 1)) return ::testing::AssertionFailure() << "timer never parked";
        clock.Advance(d);
        if (total > ticks.Get() && !ticks.WaitFor(total))
            return ::testing::AssertionFailure() << "expected " << total << " ticks, got " << ticks.Get();
        if (!kvtest::WaitForWaiters(clock, 1))
            return ::testing::AssertionFailure() << "timer did not park again";
        if (ticks.Get() != total)
            return ::testing::AssertionFailure() << "expected " << total << " ticks, got " << ticks.Get();
        return ::testing::AssertionSuccess();
    }
};

TEST(PeriodicTimer, TicksOnThePeriodGridOfTheClock) {
    TimerDriver d;
    kv::PeriodicTimer timer(d.clock);
    ASSERT_TRUE(timer.Start(100ms, [&] { d.ticks.Add(); }));
    EXPECT_TRUE(timer.Running());
    EXPECT_TRUE(d.AdvanceAndExpect(99ms, 0));
    EXPECT_TRUE(d.AdvanceAndExpect(1ms, 1));
    EXPECT_TRUE(d.AdvanceAndExpect(100ms, 2));
    // Missed periods are not made up in a burst, and the grid is kept: next at +600.
    EXPECT_TRUE(d.AdvanceAndExpect(350ms, 3));
    EXPECT_TRUE(d.AdvanceAndExpect(49ms, 3));
    EXPECT_TRUE(d.AdvanceAndExpect(1ms, 4));
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    EXPECT_EQ(d.clock.Waiters(), 0);
}

TEST(PeriodicTimer, StopFromInsideTheTickDoesNotDeadlock) {
    TimerDriver d;
    kvtest::ReleaseSignal firstThreadDone;
    auto timer = std::make_unique<kv::PeriodicTimer>(d.clock);
    ASSERT_TRUE(timer->Start(10ms, [&, token = firstThreadDone.Token()] {
        timer->Stop();
        d.ticks.Add();
    }));
    ASSERT_TRUE(kvtest::WaitForWaiters(d.clock, 1));
    d.clock.Advance(10ms);
    ASSERT_TRUE(d.ticks.WaitFor(1));
    EXPECT_FALSE(timer->Running());
    ASSERT_TRUE(firstThreadDone.WaitReleased());
    // The stopped timer can start again and is joined by its destructor.
    ASSERT_TRUE(timer->Start(10ms, [&] { d.ticks.Add(); }));
    EXPECT_TRUE(d.AdvanceAndExpect(10ms, 2));
    timer.reset();
}

TEST(PeriodicTimer, DestroyingTheTimerInsideItsTickIsSafe) {
    TimerDriver d;
    kvtest::ReleaseSignal threadDone;
    auto* timer = new kv::PeriodicTimer(d.clock);
    ASSERT_TRUE(timer->Start(10ms, [&, token = threadDone.Token()] {
        delete timer;  // the owner goes away from within its own callback
        d.ticks.Add();
    }));
    ASSERT_TRUE(kvtest::WaitForWaiters(d.clock, 1));
    d.clock.Advance(10ms);
    ASSERT_TRUE(d.ticks.WaitFor(1));
    // The detached thread ends without touching the freed timer (ASan/TSan watch this).
    ASSERT_TRUE(threadDone.WaitReleased());
    EXPECT_EQ(d.clock.Waiters(), 0);
}

TEST(PeriodicTimer, RejectsBadArgumentsAndASecondStart) {
    kv::PeriodicTimer timer;
    EXPECT_FALSE(timer.Start(0ms, [] {}));
    EXPECT_FALSE(timer.Start(10ms, nullptr));
    ASSERT_TRUE(timer.Start(24h, [] {}));
    EXPECT_FALSE(timer.Start(10ms, [] {}));
    timer.Stop();  // a long period: Stop must not wait for it
    EXPECT_FALSE(timer.Running());
    timer.Stop();
}

}  // namespace
