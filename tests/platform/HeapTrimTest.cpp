// The allocator's free memory given back: when a look trims (a table of slack figures), and a
// real trim of memory freed between blocks still in use, which the allocator keeps on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/HeapTrim.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;

kv::HeapFigures Slack(std::uint64_t mib) {
    return {200 * kMiB + mib * kMiB, 200 * kMiB};
}

TEST(HeapTrim, ALookTrimsOnceTheSlackHasGrownByTheRulesStepAboveItsLeastSinceTheLastTrim) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> slacks;  // MiB, one look each
        std::vector<bool> trims;
        std::uint64_t afterTrim;            // MiB of slack a trim leaves
    };
    const Case cases[] = {
        {"the first look only sets the level", {40}, {false}, 0},
        {"growth below the step", {10, 20, 25}, {false, false, false}, 0},
        {"growth of the step trims", {10, 26}, {false, true}, 0},
        {"the level after a trim is what the trim left", {10, 26, 30, 40}, {false, true, false, true}, 20},
        {"a fall lowers the level", {30, 5, 20, 21}, {false, false, false, true}, 0},
        {"a trim that gives nothing back does not trim again at once", {0, 16, 17, 31, 32}, {false, true, false, false, true}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::HeapTrimmer trimmer(kv::HeapTrimRule{16 * kMiB});
        for (std::size_t i = 0; i < c.slacks.size(); ++i) {
            bool trimmed = false;
            const auto look = trimmer.Pass(Slack(c.slacks[i]), [&] {
                trimmed = true;
                return Slack(c.afterTrim);
            });
            EXPECT_EQ(trimmed, c.trims[i]) << "look " << i;
            EXPECT_EQ(look.after.has_value(), c.trims[i]) << "look " << i;
        }
    }
}

TEST(HeapTrim, FreeMemoryBetweenBlocksInUseIsGivenBackByATrim) {
    // Freed on a thread of its own, as a lost connection's buffers are: its arena keeps them,
    // since blocks still in use sit between them.
    constexpr std::size_t kBlocks = 3072, kBlock = 24 * 1024;
    std::vector<std::unique_ptr<char[]>> kept;
    std::thread([&] {
        std::vector<std::unique_ptr<char[]>> freed;
        for (std::size_t i = 0; i < kBlocks; ++i) {
            freed.emplace_back(new char[kBlock]);
            std::memset(freed.back().get(), 1, kBlock);
            kept.emplace_back(new char[64]);
        }
    }).join();
    const kv::HeapFigures before = kv::ReadHeapFigures();
    ASSERT_GT(before.anonResident, 0u) << "the process's figures can be read";
    ASSERT_GE(before.Slack(), 48 * kMiB) << "the allocator held the freed blocks";

    kv::HeapTrimmer trimmer(kv::HeapTrimRule{16 * kMiB});
    trimmer.Pass(kv::HeapFigures{before.heapInUse, before.heapInUse}, [] { return kv::HeapFigures{}; });
    const kv::HeapTrimmer::Look look = trimmer.Pass();
    ASSERT_TRUE(look.after) << "slack " << look.before.Slack() / kMiB << " MiB";
    EXPECT_LE(look.after->Slack() + 48 * kMiB, look.before.Slack())
        << "before " << look.before.Slack() / kMiB << " MiB, after " << look.after->Slack() / kMiB << " MiB";
    EXPECT_EQ(trimmer.Trims(), 1);
    std::printf("slack %.1f -> %.1f MiB, trim %.1f ms\n", static_cast<double>(look.before.Slack()) / kMiB,
                static_cast<double>(look.after->Slack()) / kMiB, static_cast<double>(look.took.count()) / 1000.0);
}

}  // namespace
