/*
 * Checks the table of searches kept by handle, each under a login number. TakeNext answers
 * Searching until the search's question returns, then hands out its files one at a time and ends
 * with NoMore, NoFile or Failed; an unknown handle gives no value. TakeLogin takes out the
 * searches of one login and returns their jobs for the caller to join, and Close removes a single
 * search.
 */
#include "sdk/simvendor/SimFindTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/TestUtil.h"

namespace {

using kv::sim::RecordInfo;
using kv::sim::SimFindJob;
using kv::sim::SimFindTable;
using namespace std::chrono_literals;

// Holds a search's question until the test lets it answer (bounded: a test that forgets to
// open it fails instead of hanging).
using Gate = kvtest::Latch;
constexpr auto kGateBound = 10s;

RecordInfo File(const std::string& name) {
    RecordInfo r;
    r.name = name;
    return r;
}

// Asks until the search has answered (bounded).
SimFindJob::Next NextAnswer(SimFindTable& table, int handle, RecordInfo* out) {
    // 2000 tries of 5 ms bound the wait to about ten seconds; a search still asking then returns
    // Searching, and an unknown handle becomes Failed.
    for (int i = 0; i < 2000; ++i) {
        const auto next = table.TakeNext(handle, out);
        if (!next || *next != SimFindJob::Next::Searching) return next.value_or(SimFindJob::Next::Failed);
        std::this_thread::sleep_for(5ms);
    }
    return SimFindJob::Next::Searching;
}

TEST(SimFindTable, HandsOutTheFilesOfEachSearchThenSaysWhyItStopped) {
    SimFindTable table;
    Gate gate;
    table.Start(1, 10, [&](std::vector<RecordInfo>* files) {
        gate.WaitFor(kGateBound);
        *files = {File("a"), File("b")};
        return true;
    });
    table.Start(2, 10, [](std::vector<RecordInfo>*) { return true; });
    table.Start(3, 10, [](std::vector<RecordInfo>* files) {
        *files = {File("x")};
        return false;
    });

    RecordInfo r;
    // The question waits on the gate, so the first ask cannot find an answer yet.
    EXPECT_EQ(table.TakeNext(1, &r), SimFindJob::Next::Searching);
    gate.Open();
    ASSERT_EQ(NextAnswer(table, 1, &r), SimFindJob::Next::File);
    EXPECT_EQ(r.name, "a");
    ASSERT_EQ(table.TakeNext(1, &r), SimFindJob::Next::File);
    EXPECT_EQ(r.name, "b");
    EXPECT_EQ(table.TakeNext(1, &r), SimFindJob::Next::NoMore);
    // A search that succeeded with no files says NoFile, not NoMore.
    EXPECT_EQ(NextAnswer(table, 2, &r), SimFindJob::Next::NoFile);
    EXPECT_EQ(NextAnswer(table, 3, &r), SimFindJob::Next::Failed) << "a failed search hands out nothing";
    EXPECT_FALSE(table.TakeNext(4, &r).has_value()) << "no such search";
    EXPECT_EQ(table.Size(), 3u);
}

TEST(SimFindTable, ClosingForgetsOneSearchAndALogoutTakesOnlyItsOwn) {
    SimFindTable table;
    Gate gate;
    auto held = [&](std::vector<RecordInfo>* files) {
        gate.WaitFor(kGateBound);
        *files = {File("f")};
        return true;
    };
    table.Start(1, 10, held);
    table.Start(2, 20, held);
    table.Start(3, 10, held);

    // Searches 1 and 3 share login 10; their jobs stay blocked on the gate until it opens below,
    // and only then are joined.
    auto taken = table.TakeLogin(10);
    EXPECT_EQ(taken.size(), 2u);
    RecordInfo r;
    EXPECT_FALSE(table.TakeNext(1, &r).has_value());
    EXPECT_FALSE(table.TakeNext(3, &r).has_value());
    EXPECT_EQ(table.Size(), 1u);

    gate.Open();
    for (auto& job : taken)
        job->Join();
    EXPECT_TRUE(table.Close(2)) << "waits for the question";
    EXPECT_FALSE(table.Close(2));
    EXPECT_EQ(table.Size(), 0u);
}

}  // namespace
