// Kelvane end to end, headless, against the device simulator on loopback: it restores devices
// of several families from its group file, logs them in, takes their live packets into the
// pre-record rings, comes back after dropped connections, and ends in order on request; a
// device whose logout hangs still lets the process end at the watchdog.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "alarm/CDailyLog.h"
#include "hub/HubControlSocket.h"
#include "program/ProgramExit.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/ProgramChild.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct DeviceState {
    int type = 0, status = 0, login = 0, playing = 0, keyed = 0;
    std::uint64_t packets = 0;
};

// The devices of the simulator's world that the group file lists: id, simulator name, login.
struct Listed {
    int id;
    const char* name;
    const char* user;
    const char* password;
    int channels;
};
constexpr Listed kListed[] = {
    {1235, "kly-dvr", "admin", "1234", 4},
    {1236, "i8-nvr", "admin", "888888", 16},
    {1237, "xm-ipc", "admin", "", 1},
    {1238, "hik-nvr", "admin", "12345", 8},
};

class HubEndToEndTest : public ::testing::Test, protected kvtest::KelvaneHome {
protected:
    HubEndToEndTest() : devsim(sim / "devsim.out") {
        devsim.WaitReady();
        world = devsim.Devices();
        control = devsim.Control();
        kvtest::WriteFile(home / "Orvik.ini", kvtest::kAutoLoginIni);
        // Every device shows its channel 0 in a window of its own, so it is opened after login.
        std::string group = R"(<Group name="Site">)";
        int window = 0;
        for (const auto& d : kListed)
            group += kvtest::GroupDevice(d.name, d.id, world[d.name], d.user, d.password, d.channels,
                                         {{0, window++}});
        kvtest::WriteFile(home / "group.dat", group + "</Group>");
    }

    std::map<std::string, std::string> Env(const std::string& watchdogMs = "5888") const {
        return KelvaneEnv({{"QT_QPA_PLATFORM", "offscreen"}, {"KELVANE_WATCHDOG_MS", watchdogMs}});
    }

    std::map<int, DeviceState> State() const {
        std::map<int, DeviceState> devices;
        std::istringstream in(kv::HubControlSocket::Send(home.str() + "control.sock", "state", kvtest::kControlAnswerMs));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(
                    line, m,
                    std::regex(
                        R"(^device (\d+) type (\d+) status (\d+) login (\d+) playing (\d+) keyed (\d+) packets (\d+))")))
                continue;
            devices[std::stoi(m[1])] = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                                        std::stoi(m[5]), std::stoi(m[6]), std::stoull(m[7])};
        }
        return devices;
    }

    bool WaitState(const std::function<bool(std::map<int, DeviceState>&)>& pred,
                   std::chrono::milliseconds limit = 20s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            auto s = State();
            if (!s.empty() && pred(s)) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    void Devsimctl(const std::string& command, const std::string& device, const std::string& arg = "") const {
        std::vector<std::string> args = {(kvtest::BinDir() / "devsimctl").string(), "--control", control,
                                         command, device};
        if (!arg.empty()) args.push_back(arg);
        kvtest::TempDir out;
        ASSERT_EQ(kvtest::RunToFile(args, out / "answer"), 0) << kvtest::ReadFile(out / "answer");
    }

    std::string Log() const { return kvtest::DebugLogOf(home.path()); }

    kvtest::DevsimProcess devsim;
    std::map<std::string, kvtest::DevsimDevice> world;
    std::string control;
};

TEST_F(HubEndToEndTest, DevicesOfSeveralFamiliesComeOnlineStreamAndComeBackAfterADrop) {
    ASSERT_EQ(world.size(), 9u) << "devsim did not start";
    kvtest::Child kelvane({(kvtest::BinDir() / "Kelvane").string()}, Env());
    ASSERT_GT(kelvane.Pid(), 0);

    // Logged in, channel 0 open, and packets of the families that hand them on in the rings
    // from a key frame on.
    ASSERT_TRUE(WaitState([](auto& s) {
        if (s.size() != std::size(kListed)) return false;
        for (const auto& d : kListed)
            if (s[d.id].status != 4 || !s[d.id].login || s[d.id].playing != 1) return false;
        return s[1235].keyed && s[1236].keyed && s[1237].keyed;
    })) << kv::HubControlSocket::Send(home.str() + "control.sock", "state", kvtest::kControlAnswerMs)
        << kvtest::ReadFile(home / "log" / fs::directory_iterator(home / "log")->path().filename());
    const auto before = State();
    // The Hikvision NVR's library draws its stream itself and hands nothing on: its packets are
    // counted all the same.
    ASSERT_TRUE(WaitState([&](auto& s) { return s[1238].packets > before.at(1238).packets + 20; }))
        << kv::HubControlSocket::Send(home.str() + "control.sock", "state", kvtest::kControlAnswerMs);

    // The maker's device repairs its connection itself; the I8 device is logged in again by the
    // connection thread. Both end up online with packets flowing again.
    Devsimctl("drop", "kly-dvr");
    Devsimctl("drop", "i8-nvr");
    ASSERT_TRUE(WaitState([&](auto& s) {
        return s[1235].status == 4 && s[1236].status == 4 && s[1235].packets > before.at(1235).packets + 50 &&
               s[1236].packets > before.at(1236).packets + 50 && s[1236].keyed;
    }));
    std::vector<LogRecord> daily;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    ASSERT_TRUE(CDailyLog::ReadDayFile(home.str() + CDailyLog::DayFileName(now), daily));
    std::map<std::string, std::string> links;
    for (const auto& r : daily)
        if (r.kind == LOG_KIND_CONNECTED || r.kind == LOG_KIND_DISCONNECTED)
            links[r.name] += r.kind == LOG_KIND_CONNECTED ? "+" : "-";
    EXPECT_EQ(links["kly-dvr"].substr(0, 3), "+-+") << "connected, lost, connected again";
    EXPECT_EQ(links["i8-nvr"].substr(0, 3), "+-+");
    EXPECT_EQ(daily.front().kind, LOG_KIND_LOGIN);

    // An orderly end on request, well within the watchdog.
    const std::string groupBefore = kvtest::ReadFile(home / "group.dat");
    EXPECT_EQ(kv::HubControlSocket::Send(home.str() + "control.sock", "quit"), "OK\n");
    const auto status = kelvane.WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(status) << "Kelvane did not end";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("hub shut down"), std::string::npos) << log;
    EXPECT_EQ(log.find("did not finish in time"), std::string::npos);
    EXPECT_EQ(kvtest::ReadFile(home / "group.dat"), groupBefore) << "ending changes no store";
    EXPECT_FALSE(fs::exists(home / "control.sock"));
}

TEST_F(HubEndToEndTest, ADeviceWhoseLogoutHangsStillLetsTheProcessEndAtTheWatchdog) {
    ASSERT_EQ(world.size(), 9u) << "devsim did not start";
    kvtest::Child kelvane({(kvtest::BinDir() / "Kelvane").string()}, Env("1500"));
    ASSERT_TRUE(
        WaitState([](auto& s) { return s.size() == std::size(kListed) && s[1235].login && s[1236].login; }));
    // The devices stop answering: their logouts wait for replies that never come.
    Devsimctl("stall", "kly-dvr", "30000");
    Devsimctl("stall", "i8-nvr", "30000");
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(kelvane.Pid(), SIGTERM), 0);
    const auto status = kelvane.WaitExit(kvtest::kProgramEndLimit);
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(status) << "Kelvane did not end";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), kv::kExitShutdownTimedOut) << "the exit code must say the shut-down was cut short";
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 25s) << "the stalled logouts (30 s) were not waited for";
    EXPECT_NE(Log().find("shut-down did not finish in time: process ended by the watchdog"),
              std::string::npos);
}

}  // namespace
