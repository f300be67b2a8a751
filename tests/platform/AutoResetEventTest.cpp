/*
 * Checks that each Set lets exactly one wait through, that Sets made before any wait do not add
 * up, and that Reset clears an event constructed as set.
 */
#include "platform/AutoResetEvent.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ThreadTestUtil.h"

namespace {

using namespace std::chrono_literals;

TEST(AutoResetEvent, ReleasesOneWaiterPerSet) {
    kv::AutoResetEvent event;
    EXPECT_FALSE(event.WaitFor(0ms));
    event.Set();
    event.Set();  // not counted: still one release
    EXPECT_TRUE(event.WaitFor(0ms));
    EXPECT_FALSE(event.WaitFor(1ms));

    kv::AutoResetEvent initially(true);
    initially.Reset();
    EXPECT_FALSE(initially.WaitFor(0ms));

    kv::AutoResetEvent job;
    kvtest::Counter woken;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            job.Wait();
            woken.Add();
        });
    for (int i = 1; i <= 3; ++i) {
        job.Set();
        // Waiting until the count reaches i before the next Set keeps the rounds in step, so each
        // Set finds one fewer waiter still blocked.
        ASSERT_TRUE(woken.WaitFor(i));
    }
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.Get(), 3);
}

}  // namespace
