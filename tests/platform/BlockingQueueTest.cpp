/*
 * Exercises the queue from one thread and from many: first-in first-out order with move-only
 * items, empty results from TryPop and a timed PopFor, Close refusing new pushes while still
 * handing out what was queued, Close waking every blocked Pop with nullopt, and several producers
 * and consumers sharing items with none lost or doubled.
 */
#include "platform/BlockingQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <thread>

#include "ThreadTestUtil.h"

namespace {

using namespace std::chrono_literals;

TEST(BlockingQueue, KeepsOrderAndReportsEmpty) {
    kv::BlockingQueue<std::unique_ptr<int>> q;  // move-only items
    EXPECT_FALSE(q.TryPop());
    EXPECT_FALSE(q.PopFor(1ms));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(q.Push(std::make_unique<int>(i)));
    EXPECT_EQ(q.Size(), 3u);
    EXPECT_EQ(**q.Pop(), 0);
    EXPECT_EQ(**q.PopFor(1ms), 1);
    EXPECT_EQ(**q.TryPop(), 2);
    EXPECT_EQ(q.Size(), 0u);
}

TEST(BlockingQueue, CloseRefusesNewItemsAndDrainsTheRest) {
    kv::BlockingQueue<int> q;
    q.Push(1);
    q.Push(2);
    q.Close();
    EXPECT_TRUE(q.Closed());
    EXPECT_FALSE(q.Push(3));
    EXPECT_EQ(q.Pop(), 1);
    EXPECT_EQ(q.PopFor(1h), 2);  // closed: no waiting
    EXPECT_EQ(q.Pop(), std::nullopt);
    // Once the queue is closed and drained, even an hour-long PopFor returns nullopt instead of
    // blocking.
    EXPECT_EQ(q.PopFor(1h), std::nullopt);
}

TEST(BlockingQueue, CloseWakesEveryBlockedConsumer) {
    kv::BlockingQueue<int> q;
    std::vector<std::future<std::optional<int>>> consumers;
    for (int i = 0; i < 4; ++i)
        consumers.push_back(std::async(std::launch::async, [&q] { return q.Pop(); }));
    q.Close();
    for (auto& c : consumers) {
        // kHangLimit bounds the wait, so a consumer that Close failed to wake fails the test
        // instead of hanging it.
        ASSERT_EQ(c.wait_for(kvtest::kHangLimit), std::future_status::ready);
        EXPECT_EQ(c.get(), std::nullopt);
    }
}

TEST(BlockingQueue, EveryItemReachesExactlyOneConsumer) {
    kv::BlockingQueue<int> q;
    constexpr int kProducers = 3, kPerProducer = 2000, kConsumers = 3;
    std::vector<std::future<std::vector<int>>> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        consumers.push_back(std::async(std::launch::async, [&q] {
            std::vector<int> got;
            while (auto v = q.Pop())
                got.push_back(*v);
            return got;
        }));
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&q, p] {
            for (int i = 0; i < kPerProducer; ++i)
                q.Push(p * kPerProducer + i);
        });
    for (auto& t : producers)
        t.join();
    // Close comes only after every producer has joined, so all items are queued before any
    // consumer can see nullopt and leave its loop.
    q.Close();
    std::multiset<int> all;
    for (auto& c : consumers) {
        ASSERT_EQ(c.wait_for(kvtest::kHangLimit), std::future_status::ready);
        for (int v : c.get())
            all.insert(v);
    }
    // Values are p*2000+i, so the 6000 items cover 0 to 5999 once each; walking the sorted
    // multiset beside a counter catches both a lost and a doubled item.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kProducers * kPerProducer));
    int expected = 0;
    for (int v : all)
        EXPECT_EQ(v, expected++);
}

}  // namespace
