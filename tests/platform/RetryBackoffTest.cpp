// The wait between two logins of a device that refuses: doubling up to the bound, a little
// jitter, and a fresh start after a success.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/RetryBackoff.h"

using namespace std::chrono_literals;
using kv::BackoffPolicy;
using kv::RetryBackoff;

namespace {

std::vector<long long> Waits(RetryBackoff& b, int n) {
    std::vector<long long> out;
    for (int i = 0; i < n; ++i)
        out.push_back(b.NextWait().count());
    return out;
}

TEST(RetryBackoffTest, WaitsDoubleUpToTheBound) {
    struct Case {
        BackoffPolicy policy;
        std::vector<long long> waits;
    };
    const Case cases[] = {
        {{1000ms, 30000ms, 0.0}, {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}},
        {{500ms, 2000ms, 0.0}, {500, 1000, 2000, 2000, 2000}},
        {{3000ms, 3000ms, 0.0}, {3000, 3000, 3000}},
        // A bound below the first wait is raised to it; a zero first wait still waits.
        {{4000ms, 1000ms, 0.0}, {4000, 4000}},
        {{0ms, 4ms, 0.0}, {1, 2, 4, 4}},
    };
    for (const auto& c : cases) {
        RetryBackoff b(c.policy, 1);
        EXPECT_EQ(Waits(b, static_cast<int>(c.waits.size())), c.waits) << c.policy.first.count();
    }
}

TEST(RetryBackoffTest, ManyFailuresStayAtTheBoundWithoutOverflow) {
    RetryBackoff b({1ms, 60000ms, 0.0}, 1);
    for (int i = 0; i < 1000; ++i)
        ASSERT_GE(b.NextWait().count(), 1);
    EXPECT_EQ(b.NextWait(), 60000ms);
}

TEST(RetryBackoffTest, JitterMovesEachWaitALittleAndDevicesDoNotMoveInStep) {
    std::set<long long> firsts;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        RetryBackoff b({10000ms, 10000ms, 0.1}, seed);
        for (int i = 0; i < 50; ++i) {
            const auto w = b.NextWait().count();
            ASSERT_GE(w, 9000);
            ASSERT_LE(w, 11000);
            if (i == 0) firsts.insert(w);
        }
    }
    EXPECT_GT(firsts.size(), 10u) << "twenty devices lost together retry at different times";
}

TEST(RetryBackoffTest, ASuccessStartsTheCountAgainAndScalingKeepsTheShape) {
    RetryBackoff b(BackoffPolicy{1000ms, 8000ms, 0.0}.Scaled(0.01), 1);
    EXPECT_EQ(Waits(b, 5), (std::vector<long long>{10, 20, 40, 80, 80}));
    EXPECT_EQ(b.Failures(), 5);
    b.Reset();
    EXPECT_EQ(b.NextWait(), 10ms);
}

}  // namespace
