// Every background thread of ours carries a name (shown by top -H, gdb and crash reports): each
// owner's threads appear under their names while it runs and are gone once it has stopped them.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/remoteplay/RemoteBackupMonitor.h"
#include "hub/HubControlSocket.h"
#include "media/DecodePool.h"
#include "platform/RunTogether.h"
#include "playlib/ConvertQueue.h"
#include "program/ShutdownWatchdog.h"
#include "record/CRecordDatabase.h"
#include "skinlib/CThreadPool.h"
#include "support/TestUtil.h"

namespace {

// The names of the process's threads now, one entry per thread.
std::multiset<std::string> ThreadNames() {
    std::multiset<std::string> names;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.insert(name);
    }
    return names;
}

bool AllRunning(const std::vector<std::string>& wanted) {
    const std::multiset<std::string> names = ThreadNames();
    for (const std::string& w : wanted)
        if (names.count(w) == 0) return false;
    return true;
}

bool NoneRunning(const std::vector<std::string>& wanted) {
    const std::multiset<std::string> names = ThreadNames();
    for (const std::string& w : wanted)
        if (names.count(w) != 0) return false;
    return true;
}

// A thread names itself once it runs, and leaves the task list a moment after its join.
bool Eventually(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

struct Owner {
    const char* what;
    std::vector<std::string> names;
    // Starts the owner's threads; destroying what it returns stops and joins them.
    std::function<std::shared_ptr<void>(const kvtest::TempDir& dir)> start;
};

struct Backup {
    std::atomic<int> handle{-1};
    std::atomic<bool> backingUp{false};
    kv::remote::RemoteBackupMonitor monitor{handle, backingUp, std::chrono::hours(1), std::chrono::hours(1)};
};

const Owner kOwners[] = {
    {"control socket",
     {"control-socket"},
     [](const kvtest::TempDir& dir) {
         auto s = std::make_shared<kv::HubControlSocket>();
         EXPECT_TRUE(
             s->Start((dir.path() / "control.sock").string(), [](const std::string&) { return "OK\n"; }));
         return std::shared_ptr<void>(s);
     }},
    {"record index",
     {"record-index"},
     [](const kvtest::TempDir&) { return std::shared_ptr<void>(std::make_shared<CRecordDatabase>()); }},
    {"decode pool",
     {"kv-decode"},
     [](const kvtest::TempDir&) { return std::shared_ptr<void>(std::make_shared<kv::DecodePool>(2)); }},
    {"convert queue",
     {"convert-queue"},
     [](const kvtest::TempDir& dir) {
         auto q = std::make_shared<kv::ConvertQueue>();
         // A source that does not exist: the job fails, the worker stays for the next one.
         EXPECT_TRUE(q->Add({(dir.path() / "none.mp4").string(), (dir.path() / "out.avi").string()}));
         return std::shared_ptr<void>(q);
     }},
    {"remote backup monitor",
     {"remote-backup"},
     [](const kvtest::TempDir&) {
         auto b = std::make_shared<Backup>();
         kv::remote::RemoteBackupMonitor::Calls calls;
         calls.progress = [](int, std::uint32_t* state) { *state = 10; };
         calls.stop = [](int) {};
         EXPECT_TRUE(b->monitor.Start(7, calls));
         return std::shared_ptr<void>(b);
     }},
    {"shut-down watchdog",
     {"shutdown-watch"},
     [](const kvtest::TempDir&) {
         auto w = std::make_shared<kv::ShutdownWatchdog>(kv::Clock::System(), [] {});
         w->Arm(std::chrono::hours(1));
         return std::shared_ptr<void>(w);
     }},
    {"Brisolt task pool",
     {"task-pool"},
     [](const kvtest::TempDir&) {
         auto p = std::make_shared<CThreadPool>();
         EXPECT_TRUE(p->Init(2));
         return std::shared_ptr<void>(p);
     }},
};

TEST(ThreadNames, EachOwnersThreadsRunUnderTheirNamesUntilItStopsThem) {
    for (const Owner& owner : kOwners) {
        SCOPED_TRACE(owner.what);
        ASSERT_TRUE(NoneRunning(owner.names));
        kvtest::TempDir dir;
        std::shared_ptr<void> running = owner.start(dir);
        EXPECT_TRUE(Eventually([&] { return AllRunning(owner.names); }));
        running.reset();
        EXPECT_TRUE(Eventually([&] { return NoneRunning(owner.names); })) << "stopped and joined";
    }
}

// RunTogether's helpers live for one call: a job that waits until a second thread has a job
// too sees one of them named.
TEST(ThreadNames, RunTogethersHelpersAreNamed) {
    std::atomic<int> inside{0};
    std::mutex m;
    std::set<std::string> names;
    kv::RunTogether(
        2,
        [&](std::size_t) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            {
                std::lock_guard<std::mutex> l(m);
                names.insert(name);
            }
            inside.fetch_add(1);
            EXPECT_TRUE(Eventually([&] { return inside.load() == 2; }));
        },
        1);
    EXPECT_EQ(names.count("run-together"), 1u);
}

}  // namespace
