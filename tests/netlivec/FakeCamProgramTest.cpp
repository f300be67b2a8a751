// The fakecam program as an operator runs it to try the camera client by hand: it answers a LAN
// search (inside a network namespace of the test's own) with its real address and port.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "device/libnetlivec/search_client/HdsSearchClient.h"
#include "support/ScopedNetNamespace.h"
#include "support/TestUtil.h"

// Passed to posix_spawn so the fakecam inherits this process's environment.
extern char** environ;

namespace {

// The test waits on `changed` while On appends from the search client's callback, so both go
// through `lock`.
struct Found {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<HdsFoundDevice> items;
    static void On(HdsClient*, const char*, const HdsFoundDevice* d, void* user) {
        auto* f = static_cast<Found*>(user);
        std::lock_guard<std::mutex> g(f->lock);
        f->items.push_back(*d);
        f->changed.notify_all();
    }
};

TEST(FakeCamProgram, SearchAnswerNamesTheCamerasAddressAndPort) {
    const std::string program = (kvtest::BinDir() / "fakecam").string();
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "the fakecam program is not built here";
    kvtest::ScopedNetNamespace ns;
    if (!ns.ok()) GTEST_SKIP() << "multicast search test skipped: " << ns.why();
    int out[2];
    // Both ends are close-on-exec, so the child keeps only the copy duplicated onto its stdout.
    // Once the parent closes its write end, a read sees end of file when the child exits.
    ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string hds = "--hds";
    char* argv[] = {const_cast<char*>(program.c_str()), hds.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ));
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads until the first newline or ten seconds. The 100 ms poll lets the deadline be
    // rechecked, and a read of zero or less ends the loop.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c[256];
        const ssize_t n = read(out[0], c, sizeof c);
        if (n <= 0) break;
        line.append(c, static_cast<size_t>(n));
    }
    close(out[0]);
    // The port is the text after the last colon, up to the newline. If no newline came, substr
    // takes the rest of the line.
    const size_t colon = line.rfind(':');
    ASSERT_NE(std::string::npos, colon) << line;
    const std::string port = line.substr(colon + 1, line.find('\n') - colon - 1);

    Found found;
    HdsClient* client = nullptr;
    ASSERT_EQ(0, HI_VSCP_DEVSCLI_INIT("239.255.255.250", 8004, "239.255.255.250", 8002, 1, &client));
    ASSERT_EQ(0, HI_VSCP_DEVSCLI_SetFoundCallback(client, &Found::On, &found));
    bool answered = false;
    // Up to 20 searches, each waiting 100 ms, so a single lost datagram does not fail the test.
    for (int i = 0; i < 20 && !answered; ++i) {
        HI_VSCP_DEVSCLI_Search(client);
        std::unique_lock<std::mutex> g(found.lock);
        answered = found.changed.wait_for(g, std::chrono::milliseconds(100), [&] { return !found.items.empty(); });
    }
    // The client is stopped and the child killed and reaped before the assertions, so a failed
    // ASSERT does not leave the fakecam running.
    EXPECT_EQ(0, HI_VSCP_DEVSCLI_DEINIT(client));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(answered);
    EXPECT_STREQ("127.0.0.1", found.items[0].ip);
    EXPECT_EQ(port, found.items[0].httpPort);
    EXPECT_STREQ("FAKECAM000000000000000000000001", found.items[0].deviceId);
}

}  // namespace
