/*
 * Tests the shutdown safety net: a watchdog that runs its callback once an armed count-down passes
 * on its clock and, when built without one, ends the process; the period it reads from
 * KELVANE_WATCHDOG_MS; the signal handlers that pass SIGTERM, SIGINT and SIGHUP through a pipe;
 * and the policy that answers message boxes automatically. The watchdog tests drive a manual clock
 * and wait until the watchdog is blocked on it before advancing, so each advance is measured from
 * a count-down that has already begun.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/MessageBoxPolicy.h"
#include "program/DebugLog.h"
#include "program/ProgramExit.h"
#include "program/ShutdownSignals.h"
#include "program/ShutdownWatchdog.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;

namespace {

// Polls with short waits, bounded: true once pred() holds.
template <typename Pred>
bool WaitUntilTrue(Pred pred, std::chrono::milliseconds limit = 5s) {
    // A steady clock, so wall-clock changes neither stretch nor cut the limit; returning false
    // lets the caller's ASSERT fail instead of hanging.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ShutdownWatchdogTest, FiresExactlyAtThePeriodOfTheClock) {
    kv::ManualClock clock;
    std::atomic<int> fired{0};
    kv::ShutdownWatchdog dog(clock, [&] { ++fired; });
    EXPECT_FALSE(dog.Armed());
    dog.Arm(kv::kShutdownWatchdogPeriod);
    EXPECT_TRUE(dog.Armed());
    // One waiter on the clock shows the count-down has started, so the advances below are measured
    // from it.
    ASSERT_TRUE(WaitUntilTrue([&] { return clock.Waiters() == 1; }));

    // 5887 ms is one short of the period, so nothing fires and the watchdog waits again; the extra
    // 1 ms below makes 5888 ms, and it fires exactly once.
    clock.Advance(5887ms);
    ASSERT_TRUE(WaitUntilTrue([&] { return clock.Waiters() == 1; }));
    EXPECT_EQ(fired.load(), 0);
    EXPECT_FALSE(dog.Fired());

    clock.Advance(1ms);
    ASSERT_TRUE(WaitUntilTrue([&] { return fired.load() == 1; }));
    EXPECT_TRUE(dog.Fired());
}

TEST(ShutdownWatchdogTest, DisarmedInTimeNeverFiresAndOnlyTheFirstArmCounts) {
    kv::ManualClock clock;
    std::atomic<int> fired{0};
    {
        kv::ShutdownWatchdog dog(clock, [&] { ++fired; });
        dog.Arm(1000ms);
        dog.Arm(10ms);  // ignored: the count-down runs already
        ASSERT_TRUE(WaitUntilTrue([&] { return clock.Waiters() == 1; }));
        // Disarmed 1 ms before the 1000 ms runs out; the 10 s advance after that must still fire
        // nothing.
        clock.Advance(999ms);
        dog.Disarm();
        EXPECT_FALSE(dog.Armed());
        clock.Advance(10s);
        dog.Arm(1ms);  // a finished shut-down is not armed again
    }
    // Checked after the scope, so destroying the watchdog is shown to fire nothing as well.
    EXPECT_EQ(fired.load(), 0);
}

TEST(ShutdownWatchdogTest, ExpiryEndsTheProcessWithACodeThatSaysSoAndALastLogLine) {
    kvtest::TempDir home;
    // EXPECT_EXIT runs the block in a child process; since the wait never returns, only the
    // default watchdog can end it, with kExitShutdownTimedOut, about 20 ms after arming.
    EXPECT_EXIT(
        {
            InitLog("Kelvane", kDefaultLogSizeLimit, home.str().c_str());
            WriteLog("shut-down begins\n");
            kv::ShutdownWatchdog dog;
            dog.Arm(20ms);
            // A clean-up step that never returns.
            std::mutex m;
            std::condition_variable cv;
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [] { return false; });
        },
        ::testing::ExitedWithCode(kv::kExitShutdownTimedOut), "");
    // Any file in the log folder may hold the last line, so every file is read and one ending with
    // it is enough.
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(home / "log")) {
        found = found || kvtest::ReadFile(e.path()).ends_with("process ended by the watchdog\n");
    }
    EXPECT_TRUE(found);
}

TEST(ShutdownWatchdogTest, PeriodComesFromTheEnvironmentWhenValid) {
    const struct {
        const char* value;
        long long ms;
    } cases[] = {{nullptr, 5888}, {"250", 250}, {"0", 5888}, {"-5", 5888}, {"12x", 5888}, {"", 5888}};
    for (const auto& c : cases) {
        kvtest::ScopedEnv env("KELVANE_WATCHDOG_MS",
                              c.value ? std::optional<std::string>(c.value) : std::nullopt);
        EXPECT_EQ(kv::ShutdownWatchdogPeriod().count(), c.ms) << (c.value ? c.value : "(unset)");
    }
}

TEST(ShutdownSignalsTest, EachShutdownSignalArrivesThroughThePipe) {
    kv::ShutdownSignals sigs;
    ASSERT_TRUE(sigs.Install());
    EXPECT_GE(sigs.ReadFd(), 0);
    // 0 means no signal is waiting in the pipe.
    EXPECT_EQ(sigs.TakeSignal(), 0);
    // Each raised signal is read back before the next is raised, so each one is matched to its own
    // read.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(std::raise(sig), 0);
        EXPECT_EQ(sigs.TakeSignal(), sig);
    }
    EXPECT_EQ(sigs.TakeSignal(), 0);

    kv::ShutdownSignals second;
    EXPECT_FALSE(second.Install());  // one owner of the handlers at a time
}

TEST(ShutdownSignalsTest, UninstallRestoresThePreviousHandlers) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    // SIGHUP is set to ignored first and its old action kept, so the restore can be checked and
    // undone at the end.
    sigaction(SIGHUP, &ignore, &old);
    {
        kv::ShutdownSignals sigs;
        ASSERT_TRUE(sigs.Install());
    }
    struct sigaction now {};
    // After the destructor, SIGHUP must be back on SIG_IGN, not left on the class's handler.
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGHUP, &old, nullptr);

    // Destruction also gave up ownership of the handlers, so a new instance installs again.
    kv::ShutdownSignals again;
    EXPECT_TRUE(again.Install());
}

TEST(MessageBoxPolicyTest, AutomaticAnswersFromTheEnvironmentOrAHeadlessPlatform) {
    const struct {
        const char* value;
        std::optional<int> answer;
    } cases[] = {
        {"auto", kv::kIdYes},
        {"auto:IDOK", kv::kIdOk},
        {"auto:IDNO", kv::kIdNo},
        {"auto:IDCANCEL", kv::kIdCancel},
        {"auto:7", 7},
        {"auto:", std::nullopt},
        {"manual", std::nullopt},
        {"auto:IDMAYBE", std::nullopt},
    };
    // Bare "auto" answers yes, "auto:NAME" picks the named answer, a number is taken as it is, and
    // an empty, unknown or non-auto value gives no automatic answer.
    for (const auto& c : cases)
        EXPECT_EQ(kv::ParseMessageBoxPolicy(c.value), c.answer) << c.value;

    {
        kvtest::ScopedEnv env("KELVANE_MSGBOX", std::nullopt);
        // With the variable unset, only a true first argument answers by itself, and then with
        // yes.
        EXPECT_EQ(kv::MessageBoxAutoAnswer(false), std::nullopt);
        EXPECT_EQ(kv::MessageBoxAutoAnswer(true), kv::kIdYes);
    }
    {
        // Tests that answer boxes by their keys show them on the offscreen platform too.
        kvtest::ScopedEnv env("KELVANE_MSGBOX", "show");
        EXPECT_EQ(kv::MessageBoxAutoAnswer(true), std::nullopt);
    }
    {
        // "auto" answers with whatever the box returns for its first button.
        kvtest::ScopedEnv env("KELVANE_MSGBOX", "auto");
        EXPECT_EQ(kv::MessageBoxAutoAnswer(false, 3), 3);
    }
    kvtest::ScopedEnv env("KELVANE_MSGBOX", "auto:IDNO");
    EXPECT_EQ(kv::MessageBoxAutoAnswer(false), kv::kIdNo);
}

}  // namespace
