// The fake platform server as a program (for trying the login dialog by hand) and its script
// language.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "device/pltserver/CKlyPltLibrary.h"
#include "support/TestUtil.h"
#include "tools/fakeplt/FakePlatformServer.h"

// Runs the fakeplt program as a child process to check its startup line, its default device list,
// a scripted login refusal and its exit codes, then checks the script language through
// kv::FakePlatformServer inside the test process. Child spawns the program with stdout and stderr
// on one pipe, ReadLine splits that pipe into lines under a deadline, and Stop reaps the process,
// while the destructor kills and reaps whatever is still running. The program tests read the port
// from the first output line before pointing CKlyPltLibrary at it, so ReadLine has to come before
// any login.
extern char** environ;

namespace {

// A child process with its standard output on a pipe.
class Child {
public:
    // Both stdout and stderr go to the pipe's write end, so error text from the program, such as a
    // script's line number, reaches ReadLine too; the child closes its copy of the read end.
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        // When the pipe cannot be made, pid_ and out_ stay -1 and Started reports false.
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // argv points into the strings of args, which stay alive for the whole call; argv[0] must
        // be a path, since posix_spawn does not search PATH.
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent closes its copy of the write end so that read sees the end of output once the
        // child exits; otherwise ReadLine would wait out its whole time-out.
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        // A child that Stop has not reaped is killed and reaped here, so no process outlives the
        // test.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    // The next line of output, or "" after the time-out or the end of output.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Whole lines already buffered are returned first; the newline is dropped and the
            // remainder stays in buffer_ for the next call.
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            // The remaining time is worked out again on every round, so a run of partial reads
            // never stretches the overall deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            // poll returns 0 on the time-out and a negative value on error, and both end the read
            // with "".
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
            char chunk[256];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            // A read of 0 means the end of output; text without a newline is then left in buffer_
            // and not returned.
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Exit status after SIGTERM (or after it ended by itself), -1 when it did not end in time.
    int Stop(bool terminate) {
        if (terminate) kill(pid_, SIGTERM);
        // Up to 1000 tries 10 ms apart, about ten seconds, before giving up with -1.
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A death by signal maps to 128 plus the signal number, so SIGKILL (9) gives 137;
                // pid_ is cleared so the destructor does not signal a process that is already
                // reaped.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// The program is expected beside the test binaries, in kvtest::BinDir().
std::string Program() {
    return (kvtest::BinDir() / "fakeplt").string();
}

TEST(FakePltProgram, ServesTheDefaultListsAndAScriptedRefusal) {
    kvtest::TempDir dir;
    // The script's reply to command 0566 starts with the byte 07, which Login reports as 7 in the
    // refusing round.
    kvtest::WriteFile(dir / "refuse.txt",
                      "# refuse every login with code 7\non 0566 reply 8566 07 00 0000 u32:0\n");

    // Each round starts a fresh program, first with its built-in data and then with the refusal
    // script.
    for (const bool refuse : {false, true}) {
        std::vector<std::string> args = {Program()};
        if (refuse) args.insert(args.end(), {"--script", (dir / "refuse.txt").string()});
        Child child(args);
        ASSERT_TRUE(child.Started());
        const std::string first = child.ReadLine();
        const std::string prefix = "fakeplt listening on 127.0.0.1:";
        // rfind from position 0 only matches at the start, so this checks that the line begins
        // with the prefix; the digits after it are the port.
        ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
        const int port = std::stoi(first.substr(prefix.size()));

        CPlatformData settings;
        std::memcpy(settings.Name.data(), "admin", 5);
        std::memcpy(settings.PlatformIp.data(), "127.0.0.1", 9);
        settings.PlatformPort = port;
        CKlyPltLibrary lib;
        if (refuse) {
            EXPECT_EQ(lib.Login(&settings), 7);
        } else {
            ASSERT_EQ(lib.Login(&settings), 1);
            // With the default data the login succeeds, and the sign-on value taken from the reply
            // is 0x1FF.
            EXPECT_EQ(lib.GetSignOnValue(), 0x1FFu);
            struct Seen {
                std::vector<std::string> names;
                std::atomic<bool> done{false};
            } seen;
            lib.SetDeviceRecordCallback(
                [](const _stPltDeviceRecord* r, void* u) {
                    static_cast<Seen*>(u)->names.push_back(r->channelName.data());
                },
                &seen);
            lib.SetListDoneCallback([](int, const void*, void* u) { static_cast<Seen*>(u)->done = true; },
                                    &seen);
            lib.RequestDevices(1, 0);
            // The trace shows the request and the reply; by then the list has been handed on.
            for (std::string line; (line = child.ReadLine()) != "";)
                if (line.find("send 0x8580") != std::string::npos) break;
            // The trace line can come before the list-done callback has run, so done is polled for
            // up to about a second.
            for (int i = 0; i < 1000 && !seen.done; ++i)
                usleep(1000);
            // seen was handed to the library as user data and goes out of scope at the end of this
            // block, before lib does, so both callbacks are cleared first.
            lib.SetDeviceRecordCallback(nullptr, nullptr);
            lib.SetListDoneCallback(nullptr, nullptr);
            EXPECT_TRUE(seen.done);
            EXPECT_EQ(seen.names, (std::vector<std::string>{"Gate", "Hall", "Yard"}));
        }
        // SIGTERM must make the program exit with status 0 rather than die by the signal, which
        // would give 128 plus 15.
        EXPECT_EQ(child.Stop(true), 0);
    }
}

TEST(FakePltProgram, RefusesBadArgumentsAndScripts) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "bad.txt", "on 0566 reply 8566 0g\n");
    Child badScript({Program(), "--script", (dir / "bad.txt").string()});
    EXPECT_NE(badScript.ReadLine().find("line 1"), std::string::npos);
    // Stop(false) only waits: these programs must end on their own, with 1 for a bad or missing
    // script and 2 for an unknown option.
    EXPECT_EQ(badScript.Stop(false), 1);
    Child missing({Program(), "--script", (dir / "none.txt").string()});
    EXPECT_EQ(missing.Stop(false), 1);
    Child usage({Program(), "--bogus"});
    EXPECT_EQ(usage.Stop(false), 2);
}

TEST(FakePltScript, ItemsAndErrors) {
    kv::FakePlatformServer server;
    std::string error;
    // A script of comments, blank lines and the silent and close actions loads; command numbers
    // such as 0103 are read as hex, matching the 0x103 that the client sends below.
    EXPECT_TRUE(server.LoadScript("  # comment only\n\non 0103 silent\non 0580 close\n", &error)) << error;
    struct Case {
        const char* script;
        const char* error;
    } bad[] = {
        {"on 0566\n", "line 1"},
        {"\non 0566 reply 8566 abc\n", "line 2"},
        {"on 0566 reply 8566 u16:70000\n", "bad u16"},
        {"on 0566 reply 8566 u32:0x100000000\n", "bad u32"},
        {"on 0566 reply 8566 str:2:abc\n", "longer"},
        {"on 0566 answer 8566\n", "expected"},
        {"at 0566 silent\n", "expected"},
        {"on 10000 silent\n", "expected"},
    };
    // Each bad script must fail with an error containing the given text; the same server is
    // reused, and it still loads the good script that follows.
    for (const auto& c : bad) {
        error.clear();
        EXPECT_FALSE(server.LoadScript(c.script, &error)) << c.script;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.script << " -> " << error;
    }

    // The items as bytes on the wire.
    ASSERT_TRUE(server.LoadScript("on 0103 reply 8103 u16:0x1234 u32:7 str:4:ab 0a0B ff\n", &error)) << error;
    ASSERT_TRUE(server.Start());
    CTcpClient client;
    struct Got {
        std::vector<std::uint8_t> payload;
        std::atomic<bool> done{false};
    } got;
    // Registered under id 1; only the reply to 0x8103 is kept, and done is set after the payload
    // is copied so the polling loop below sees a complete copy.
    client.RegisterCallback(
        1,
        [](int, std::uint16_t command, std::uint16_t, const char* p, std::uint16_t n, void* u) {
            if (command != 0x8103) return;
            auto* g = static_cast<Got*>(u);
            g->payload.assign(p, p + n);
            g->done = true;
        },
        &got);
    ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 1);
    ASSERT_EQ(client.SendMessage(0x103, 0, nullptr, 0), 1);
    // The server's count proves the request arrived, but the client's reply callback may come
    // later, hence the short poll after it.
    ASSERT_TRUE(server.WaitForCount(0x103, 1, std::chrono::seconds(10)));
    for (int i = 0; i < 1000 && !got.done; ++i)
        usleep(1000);
    client.Close();
    const std::string expected = kvtest::FromHex("34 12  07 00 00 00  61 62 00 00  0a 0b  ff");
    EXPECT_EQ(std::string(got.payload.begin(), got.payload.end()), expected);
}

}  // namespace
