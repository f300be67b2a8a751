// The devsim and devsimctl programs with the shipped world, on free ports.
#include "sdk/sim/SimClient.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

using namespace kv::sim;
using namespace std::chrono_literals;

// Declared so that Spawn passes this process's environment on to the programs.
extern char** environ;

namespace {

// status is -1 when the program could not be started or did not exit normally, for instance when a
// signal ended it; out holds its standard output.
struct ProgramRun {
    int status = -1;
    std::string out;
};

// Starts args[0] by full path with its standard output on a pipe and returns its pid, or -1 when
// the pipe or the spawn fails; the read end is stored in *outFd only when the pipe was made, and
// the caller closes it.
pid_t Spawn(std::vector<std::string> args, int* outFd) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of every program spawned later, so a devsimctl run beside
    // devsim cannot hold devsim's pipe open; the dup2 onto descriptor 1 clears the flag for the
    // child's own output.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // Closing the parent's write end lets the reader see end of file once the child exits.
    close(fds[1]);
    *outFd = fds[0];
    return pid;
}

// Runs a program to its end (bounded) and returns its exit status and output.
ProgramRun RunProgram(std::vector<std::string> args) {
    ProgramRun r;
    int fd;
    pid_t pid = Spawn(std::move(args), &fd);
    if (pid < 0) return r;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Each read waits at most 20 s; silence or end of file ends the loop, after which waitpid
        // still blocks until the program exits.
        if (poll(&p, 1, 20000) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    int st;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class DevsimProgram : public ::testing::Test {
protected:
    // Runs devsim with the shipped world at speed 4, a 100 ms reboot and free ports, then reads
    // its start-up output for the control endpoint and each device's endpoint.
    void SetUp() override {
        auto bin = kvtest::BinDir();
        if (!std::filesystem::exists(bin / "clips" / "d1.h265")) GTEST_SKIP() << "clips were not built";
        pid_ = Spawn(
            {(bin / "devsim").string(), "--world", (kvtest::SourceDir() / "sdk/worlds/default.xml").string(),
             "--clips", (bin / "clips").string(), "--free-ports", "--speed", "4", "--reboot-ms", "100"},
            &out_);
        ASSERT_GT(pid_, 0);
        // Read the start-up lines until "ready".
        std::string text;
        // The ready line is parsed only after its newline has arrived, so the endpoint is never
        // cut short; 20 s of silence, or devsim ending, fails the set-up and reports what it
        // printed so far.
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            ASSERT_GT(poll(&p, 1, 20000), 0) << "devsim did not start:\n" << text;
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            ASSERT_GT(n, 0) << "devsim ended:\n" << text;
            text.append(buf, static_cast<size_t>(n));
            size_t r = text.find("ready control ");
            if (r != std::string::npos && text.find('\n', r) != std::string::npos) {
                // The third word of the ready line is the control endpoint.
                std::istringstream in(text.substr(r));
                std::string ready, control;
                in >> ready >> control >> control_;
                break;
            }
        }
        // A start-up line beginning with device gives the name as its second word and the endpoint
        // as its fifth; the third word is read into family and then overwritten by the fourth, so
        // neither of them is kept.
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream w(line);
            std::string word, name, family, endpoint;
            if (w >> word >> name >> family >> family >> endpoint && word == "device")
                endpoints_[name] = endpoint;
        }
        // Keep draining its output so its log never blocks it.
        drain_ = std::thread([fd = out_] {
            char buf[4096];
            // The loop ends when read returns 0 after devsim exits and its output closes.
            while (read(fd, buf, sizeof buf) > 0) {
            }
        });
    }
    // Sends SIGTERM on the first pass and waits up to 500 × 10 ms, about 5 s, for devsim to end; a
    // test that has already reaped it sets pid_ to -1, which skips this.
    void TearDown() override {
        if (pid_ > 0) {
            int st;
            for (int i = 0; i < 500 && waitpid(pid_, &st, WNOHANG) == 0; ++i) {
                if (i == 0) kill(pid_, SIGTERM);
                std::this_thread::sleep_for(10ms);
            }
        }
        // Joined only after devsim is waited for, because the drain thread stays in read until
        // devsim's output closes.
        if (drain_.joinable()) drain_.join();
        if (out_ >= 0) close(out_);
    }
    // Runs devsimctl against this devsim's control endpoint with the given words; for example
    // {"list"} becomes devsimctl --control <endpoint> list.
    ProgramRun Ctl(std::vector<std::string> words) {
        std::vector<std::string> args = {(kvtest::BinDir() / "devsimctl").string(), "--control", control_};
        args.insert(args.end(), words.begin(), words.end());
        return RunProgram(args);
    }
    // Splits "address:port" at the last colon into the address and the numeric port.
    std::pair<std::string, uint16_t> Split(const std::string& ep) {
        auto c = ep.rfind(':');
        return {ep.substr(0, c), static_cast<uint16_t>(std::stoi(ep.substr(c + 1)))};
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::thread drain_;
    std::string control_;
    std::map<std::string, std::string> endpoints_;
};

TEST_F(DevsimProgram, ServesTheShippedWorldAndObeysItsControlPort) {
    // The shipped world has nine devices: the eight names looked for in the list, plus kly-ipc,
    // which is used below.
    ASSERT_EQ(endpoints_.size(), 9u);
    ProgramRun list = Ctl({"list"});
    EXPECT_EQ(list.status, 0) << list.out;
    for (const char* name :
         {"kly-dvr", "langchi-dvs", "i8-nvr", "klyplt-relay", "xm-ipc", "hik-nvr", "qv-cam", "js-ipc"})
        EXPECT_NE(list.out.find(name), std::string::npos) << name;

    // A client logs in to the maker's camera and receives its H.265 main stream.
    auto [addr, port] = Split(endpoints_["kly-ipc"]);
    EXPECT_EQ(addr, "127.0.0.12");
    std::mutex m;
    std::condition_variable cv;
    std::vector<StreamData> units;
    std::vector<AlarmPush> alarms;
    SimClient c;
    SimClient::Handlers h;
    h.onStream = [&](const StreamData& d) {
        std::lock_guard<std::mutex> l(m);
        units.push_back(d);
        cv.notify_all();
    };
    h.onAlarm = [&](const AlarmPush& a) {
        std::lock_guard<std::mutex> l(m);
        alarms.push_back(a);
        cv.notify_all();
    };
    c.SetHandlers(h);
    ASSERT_EQ(c.Connect(addr, port), Status::Ok);
    // This camera accepts family 1 with an empty password.
    ASSERT_EQ(c.Login(1, "admin", "", nullptr), Status::Ok);
    StreamStartReply sr;
    ASSERT_EQ(c.StartStream(0, StreamKind::Main, false, &sr), Status::Ok);
    EXPECT_EQ(sr.codec, Codec::H265);
    {
        std::unique_lock<std::mutex> l(m);
        // Waits for three units and checks that the first is an H.265 key picture, so the stream
        // starts at a key.
        ASSERT_TRUE(cv.wait_for(l, 20s, [&] { return units.size() >= 3; }));
        EXPECT_TRUE(units[0].key);
        EXPECT_EQ(units[0].codec, Codec::H265);
    }

    ProgramRun alarm = Ctl({"alarm", "kly-ipc", "0", "motion"});
    EXPECT_EQ(alarm.status, 0) << alarm.out;
    // The tool reports one session, the client logged in above, and the alarm is pushed to that
    // session.
    EXPECT_NE(alarm.out.find("sessions 1"), std::string::npos) << alarm.out;
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, 20s, [&] { return !alarms.empty(); }));
        EXPECT_EQ(alarms[0].kind, AlarmKind::Motion);
    }
    // An unknown alarm kind exits with status 1 and output beginning with ERR; refusing logins for
    // an unknown device also exits with 1.
    ProgramRun bad = Ctl({"alarm", "kly-ipc", "0", "fire"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out.rfind("ERR", 0), 0u) << bad.out;
    EXPECT_EQ(Ctl({"refuse", "nobody", "on"}).status, 1);

    ProgramRun quit = Ctl({"quit"});
    EXPECT_EQ(quit.status, 0) << quit.out;
    int st = 0;
    pid_t done = 0;
    // Polls up to 1000 × 10 ms, about 10 s, for devsim to exit after quit; pid_ is then cleared so
    // that TearDown neither signals nor waits for it.
    for (int i = 0; i < 1000 && done == 0; ++i) {
        done = waitpid(pid_, &st, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(done, pid_) << "devsim did not end after quit";
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(DevsimProgram, StreamedUnitsAreAValidStreamAndRecordingsAreOnTheTimeLine) {
    auto [addr, port] = Split(endpoints_["kly-dvr"]);
    std::mutex m;
    std::condition_variable cv;
    std::string stream;
    size_t units = 0, keys = 0;
    SimClient c;
    SimClient::Handlers h;
    h.onStream = [&](const StreamData& d) {
        std::lock_guard<std::mutex> l(m);
        // Units after the 60th are dropped, so the file written below holds exactly the units
        // counted.
        if (units == 60) return;
        stream += d.data;
        ++units;
        keys += d.key ? 1 : 0;
        cv.notify_all();
    };
    c.SetHandlers(h);
    ASSERT_EQ(c.Connect(addr, port), Status::Ok);
    LoginReply lr;
    ASSERT_EQ(c.Login(1, "admin", "1234", &lr), Status::Ok);
    EXPECT_EQ(lr.identity.channels, 4);
    EXPECT_EQ(lr.identity.serial, "KLY04A0001");
    StreamStartReply sr;
    // Channel 2 of the four channels the login reported.
    ASSERT_EQ(c.StartStream(2, StreamKind::Main, false, &sr), Status::Ok);
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, 30s, [&] { return units == 60; }));
    }
    c.StopStream(sr.streamId);
    // ffmpeg decodes what the device sent without a complaint, and sees the same key pictures.
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "live.h264", stream);
    ProgramRun decode = RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i",
                                    (dir / "live.h264").string(), "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0);
    ProgramRun probe = RunProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "packet=flags", "-of",
                                   "csv=p=0", (dir / "live.h264").string()});
    size_t probeKeys = 0, probePackets = 0;
    std::istringstream lines(probe.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        ++probePackets;
        probeKeys += line[0] == 'K' ? 1 : 0;
    }
    // Because ffprobe sees 60 packets, each delivered unit was one access unit of the stream.
    EXPECT_EQ(probePackets, 60u);
    EXPECT_EQ(probeKeys, keys);
    EXPECT_GE(keys, 2u);

    // The shipped recordings sit within the last two hours.
    auto now = static_cast<uint64_t>(std::time(nullptr));
    std::vector<RecordInfo> recs;
    // Searches channel 0 over the last 86400 s, which is 24 hours.
    ASSERT_EQ(c.FindRecords({0, 0xFFFF, now - 86400, now, 0}, &recs), Status::Ok);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].type, 1);
    // 7300 s is two hours (7200 s) plus 100 s of slack.
    EXPECT_GE(recs[0].start, now - 7300);
}

TEST_F(DevsimProgram, ControlToolReportsAnUnreachableSimulator) {
    // Binding port 0 gets a free port from the system, and closing the socket leaves nothing
    // listening there.
    SimSocket probe = SimSocket::Listen("127.0.0.1", 0);
    std::string ep = "127.0.0.1:" + std::to_string(probe.LocalPort());
    probe.Close();
    ProgramRun r = RunProgram({(kvtest::BinDir() / "devsimctl").string(), "--control", ep, "list"});
    // Status 2 here, as opposed to the 1 returned for commands the simulator rejects.
    EXPECT_EQ(r.status, 2);
}

}  // namespace
