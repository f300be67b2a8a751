// The control socket of headless runs: private to its user, one answer per command line, a
// stale file at its place replaced, gone after Stop; a client never waits past its time-out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

#include "hub/HubControlSocket.h"
#include "support/TestUtil.h"

namespace {

TEST(HubControlSocket, APrivateSocketAnswersEachCommandLineAndGoesAtStop) {
    kvtest::TempDir home;
    const std::string path = (home / "control.sock").string();
    kvtest::WriteFile(path, "left by a killed run");
    std::mutex m;
    std::vector<std::string> commands;
    kv::HubControlSocket socket;
    ASSERT_TRUE(socket.Start(path, [&](const std::string& c) {
        std::lock_guard<std::mutex> l(m);
        commands.push_back(c);
        return "OK " + c + "\n";
    }));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "only its user may connect";

    EXPECT_EQ(kv::HubControlSocket::Send(path, "state", 2000), "OK state\n");
    EXPECT_EQ(kv::HubControlSocket::Send(path, "quit\r", 2000), "OK quit\n")
        << "the line end is not the command";
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(commands, (std::vector<std::string>{"state", "quit"}));
    }
    socket.Stop();
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(kv::HubControlSocket::Send(path, "state", 500), "");
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

}  // namespace
