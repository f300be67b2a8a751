/*
 * Runs under an application whose main thread is the GUI thread, pumping its event loop through
 * PumpUntil to check that PostToGui queues work onto that thread from a worker, runs work in
 * posting order, and drops work whose context object was destroyed before the loop reached it.
 */
#include "platform/GuiDispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// Runs the GUI thread's event loop until done() or a generous limit.
template <typename Done>
bool PumpUntil(Done done) {
    // Ten seconds bound the pump, so lost work fails the test instead of hanging it.
    QDeadlineTimer limit(10000);
    while (!done()) {
        if (limit.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(GuiDispatcher, WorkPostedByAWorkerRunsOnTheGuiThread) {
    ASSERT_TRUE(kv::OnGuiThread());
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> workerSawGuiThread{true};
    std::thread worker([&] {
        workerSawGuiThread = kv::OnGuiThread();
        kv::PostToGui([&] { ranOn = QThread::currentThread(); });
    });
    worker.join();
    EXPECT_FALSE(workerSawGuiThread);
    ASSERT_TRUE(PumpUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), QCoreApplication::instance()->thread());
}

TEST(GuiDispatcher, PostingFromTheGuiThreadIsQueuedInOrder) {
    std::vector<int> order;
    kv::PostToGui([&] { order.push_back(1); });
    kv::PostToGui([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());  // never run inside the caller
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(GuiDispatcher, WorkForADestroyedContextIsDropped) {
    auto context = std::make_unique<QObject>();
    bool dropped = true;
    bool kept = false;
    QObject survivor;
    std::thread worker([&] {
        kv::PostToGui(context.get(), [&] { dropped = false; });
        kv::PostToGui(&survivor, [&] { kept = true; });
    });
    worker.join();
    // The context dies before the loop runs, so its queued call must be skipped; waiting for the
    // survivor's call proves the queue was processed.
    context.reset();
    ASSERT_TRUE(PumpUntil([&] { return kept; }));
    EXPECT_TRUE(dropped);
}

}  // namespace
