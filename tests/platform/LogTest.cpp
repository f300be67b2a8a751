/*
 * Checks what LogLine hands to the sink set with SetLogSink: printf-style formatting, exactly one
 * trailing newline, long lines whole, whole lines across threads, and no deadlock when the sink
 * logs. SinkGuard clears the sink at scope end, even after a failed assertion, so no later log
 * reaches a lambda whose captured locals are gone.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

class SinkGuard {
public:
    ~SinkGuard() { kv::SetLogSink(nullptr); }
};

TEST(Log, FormatsAndEndsEveryLine) {
    SinkGuard guard;
    std::vector<std::string> lines;
    kv::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
    kv::LogLine("device %s channel %d", "cam1", 3);
    kv::LogLine("already ended\n");
    const std::string big(3000, 'x');
    // Over 3000 bytes must still arrive as one sink call with the newline added.
    kv::LogLine("%s|", big.c_str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "device cam1 channel 3\n");
    EXPECT_EQ(lines[1], "already ended\n");
    EXPECT_EQ(lines[2], big + "|\n");
}

TEST(Log, LinesFromManyThreadsStayWhole) {
    SinkGuard guard;
    std::mutex m;
    std::vector<std::string> lines;
    kv::SetLogSink([&](std::string_view l) {
        std::lock_guard<std::mutex> lock(m);
        lines.emplace_back(l);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                kv::LogLine("thread %d line %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    // 4 threads times 200 lines, and each must start with its prefix, so no line was split or
    // merged.
    ASSERT_EQ(lines.size(), 800u);
    for (const auto& l : lines)
        EXPECT_EQ(l.find("thread "), 0u) << l;
}

TEST(Log, ASinkThatLogsDoesNotDeadlock) {
    SinkGuard guard;
    int calls = 0;
    kv::SetLogSink([&](std::string_view) {
        ++calls;
        kv::LogLine("from inside the sink");  // goes to standard error
    });
    kv::LogLine("outer");
    EXPECT_EQ(calls, 1);
}

}  // namespace
