#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

#include "platform/GuiDispatcher.h"

namespace {

// Tools and core tests have no application object: posted work runs at once, in place.
TEST(GuiDispatcherWithoutApplication, RunsTheCallAtOnce) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    std::thread::id ranOn;
    std::thread worker([&] { kv::PostToGui([&] { ranOn = std::this_thread::get_id(); }); });
    const std::thread::id workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(ranOn, workerId);
    bool ran = false;
    QObject context;
    kv::PostToGui(&context, [&] { ran = true; });
    EXPECT_TRUE(ran);
    kv::PostToGui(nullptr, [&] { ran = false; });  // no context: nothing to run for
    EXPECT_TRUE(ran);
    kv::PostToGui(std::function<void()>());  // empty: ignored
    EXPECT_TRUE(kv::OnGuiThread());
}

}  // namespace
