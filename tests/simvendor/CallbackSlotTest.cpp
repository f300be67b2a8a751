// The callback slot of the stand-in libraries: a callback that throws ends only its own call and
// leaves no mark behind that a removal would wait on; a new target set while the old one runs
// waits for that call but not for calls of the new one.
#include "sdk/simvendor/CallbackSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;

namespace {

using kvtest::Latch;
using Slot = kv::sim::CallbackSlot<std::function<void()>>;

// Bounds a wait that only a deadlock makes long.
constexpr auto kHang = 10s;

class LogCapture {
public:
    LogCapture() {
        kv::SetLogSink([this](std::string_view line) {
            std::lock_guard l(m_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { kv::SetLogSink(nullptr); }
    std::vector<std::string> Lines() {
        std::lock_guard l(m_);
        return lines_;
    }

private:
    std::mutex m_;
    std::vector<std::string> lines_;
};

TEST(CallbackSlot, AThrowingCallbackEndsOnlyItsCallIsLoggedOnceAndRemovalStillReturns) {
    LogCapture log;
    struct State {
        Slot slot;
        std::atomic<int> calls{0};
        std::atomic<bool> escaped{false};
        Latch invoked;
        Latch finish;
    };
    auto s = std::make_shared<State>();
    s->slot.Set([s = s.get()] {
        if (++s->calls % 2 == 1) throw std::runtime_error("broken callback");
        throw 7;  // not a standard exception
    });
    // The library's thread stays alive until the removal is over, so that no later thread can
    // take over its id and pass for it.
    std::thread library([s] {
        for (int i = 0; i < 3; ++i) {
            try {
                s->slot.Invoke([](const auto& f) { f(); });
            } catch (...) {
                s->escaped = true;
            }
        }
        s->invoked.Open();
        s->finish.WaitFor(kHang);
    });
    ASSERT_TRUE(s->invoked.WaitFor(kHang));
    EXPECT_FALSE(s->escaped) << "an exception unwound into the library's thread";
    EXPECT_EQ(s->calls, 3) << "the slot stays set after a throw";

    const bool cleared = kvtest::EndsWithin(kHang, [s] { s->slot.Clear(); });
    s->finish.Open();
    library.join();
    EXPECT_TRUE(cleared) << "Clear waits for a call that ended by throwing";

    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("broken callback"), std::string::npos) << lines[0];
}

TEST(CallbackSlot, ANewTargetWaitsForTheOldCallButNotForCallsOfItsOwn) {
    struct State {
        Slot slot;
        Latch oldRunning, releaseOld, newRunning, replaced;
        std::atomic<int> oldCalls{0};
        std::atomic<bool> oldEnded{false};
        std::atomic<bool> replacedBeforeOldEnded{false};
    };
    auto s = std::make_shared<State>();
    s->slot.Set([s = s.get()] {
        if (s->oldCalls++ > 0) return;  // only the first call is held
        s->oldRunning.Open();
        s->releaseOld.WaitFor(kHang);
        s->oldEnded = true;
    });
    std::thread first([s] { s->slot.Invoke([](const auto& f) { f(); }); });
    ASSERT_TRUE(s->oldRunning.WaitFor(kHang));

    std::thread replacer([s] {
        s->slot.Replace([s = s.get()] {
            s->newRunning.Open();
            s->replaced.WaitFor(kHang);  // a Replace that waited for this call would never end
        });
        if (!s->oldEnded) s->replacedBeforeOldEnded = true;
        s->replaced.Open();
    });
    // A second library thread calls the new target as soon as it is set; its call runs on.
    std::thread second([s] {
        while (!s->newRunning.IsOpen() && !s->replaced.IsOpen())
            s->slot.Invoke([](const auto& f) { f(); });
    });
    const bool newCalled = s->newRunning.WaitFor(kHang);
    EXPECT_FALSE(s->replaced.IsOpen()) << "Replace returned while the old target ran";
    s->releaseOld.Open();
    EXPECT_TRUE(s->replaced.WaitFor(kHang)) << "Replace waited for a call of the new target";
    EXPECT_TRUE(newCalled);
    EXPECT_FALSE(s->replacedBeforeOldEnded);
    for (auto* t : {&first, &replacer, &second})
        t->join();
}

}  // namespace
