// Starts the built programs as an operator would, with private folders, and ends them with the
// signals a session or service manager sends.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "hub/HubControlSocket.h"
#include "hub/stores/CUserData.h"
#include "platform/Registry.h"
#include "support/ProgramChild.h"
#include "support/TestUtil.h"
#include "wire/LayoutCodec.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kvtest::Child;

namespace {

// Bounds on hangs, not on speed: on a machine loaded several times over an X server takes a
// quarter of a minute to come up and the program as long again to show its window.
constexpr auto kStartLimit = 60s;
constexpr auto kServerLimit = 60s;
// A clean shut-down must not meet the watchdog (its own tests hold its period): the programs
// here get a long one, and the exit bound covers it and the X server stopping.
constexpr char kWatchdogMs[] = "30000";
constexpr auto kExitLimit = 45s;
constexpr int kExitAnotherInstance = 3;
const char kRefusal[] = "procedures have been opened, can not be repeated open";

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() {
        fs::create_directories(runtime / "run");
        ::chmod((runtime / "run").c_str(), 0700);
        fs::create_directories(config / "cfg");
        // The operator is logged in automatically: a headless start shows no login prompt.
        kvtest::WriteFile(home / "Orvik.ini",
                          "[Login]\nbAutoLogin=1\nUserID=ROOT\nLoginType=1\ndatabase=1\nRegUser=1\n");
    }

    std::map<std::string, std::string> Env(const std::string& platform = "offscreen") const {
        return {{"QT_QPA_PLATFORM", platform},
                {"KELVANE_HOME", home.str()},
                {"XDG_RUNTIME_DIR", (runtime / "run").string()},
                {"XDG_CONFIG_HOME", (config / "cfg").string()},
                {"KELVANE_MSGBOX", "auto"},
                {"KELVANE_WATCHDOG_MS", kWatchdogMs}};
    }
    static std::string Program(const char* name) { return (kvtest::BinDir() / name).string(); }

    // Text of every log file of the program, concatenated, once they hold `needle` at least
    // `times` times (every start adds its own lines to the folder).
    std::optional<std::string> WaitForLog(const std::string& program, const std::string& needle,
                                          std::chrono::milliseconds limit = kStartLimit,
                                          int times = 1) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            std::string all;
            if (fs::exists(home / "log")) {
                for (const auto& e : fs::directory_iterator(home / "log")) {
                    if (e.path().filename().string().starts_with("log_" + program))
                        all += kvtest::ReadFile(e.path());
                }
            }
            int found = 0;
            for (auto p = all.find(needle); p != std::string::npos; p = all.find(needle, p + 1))
                ++found;
            if (found >= times) return all;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

    static void ExpectCleanExit(Child& c) {
        const auto st = c.WaitExit(kExitLimit);
        ASSERT_TRUE(st.has_value()) << "program did not end in time";
        ASSERT_TRUE(WIFEXITED(*st)) << "ended by signal " << WTERMSIG(*st);
        EXPECT_EQ(WEXITSTATUS(*st), 0);
    }

    kvtest::TempDir home, runtime, config;
};

TEST_F(ProgramTest, KelvaneComesUpAndEachShutdownSignalEndsItCleanly) {
    int run = 0;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        ++run;
        const std::string marker = "signal " + std::to_string(sig) + " received";
        Child k({Program("Kelvane")}, Env());
        ASSERT_GT(k.Pid(), 0);
        const auto shown = WaitForLog("Kelvane", "main window shown", kStartLimit, run);
        ASSERT_TRUE(shown) << "no main window";
        ASSERT_EQ(::kill(k.Pid(), sig), 0);
        ExpectCleanExit(k);
        const auto log = WaitForLog("Kelvane", marker, 1s);
        ASSERT_TRUE(log);
        EXPECT_NE(log->find("shut-down begins (signal " + std::to_string(sig) + ")"), std::string::npos);
        EXPECT_EQ(log->find("MSGBOX"), std::string::npos);  // no dialog on the way out
    }
    // Every start began a file of its own named like the first.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(home / "log")) {
        EXPECT_TRUE(
            std::regex_match(e.path().filename().string(), std::regex(R"(log_Kelvane\d{14}(_\d+)?\.txt)")));
        ++files;
    }
    EXPECT_EQ(files, 3u);
}

TEST_F(ProgramTest, KelvaneRegistersItsPathForPlayer) {
    Child k({Program("Kelvane")}, Env());
    ASSERT_TRUE(WaitForLog("Kelvane", "main window shown"));
    kv::RegistryStore reg((config / "cfg" / "kelvane" / "registry.ini").string(),
                          (config / "cfg" / "autostart").string());
    std::uint32_t type = 0;
    std::string data;
    ASSERT_TRUE(reg.QueryValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "Kelvane", type, data));
    EXPECT_EQ(type, kv::kRegSz);
    while (!data.empty() && data.back() == '\0')
        data.pop_back();
    EXPECT_EQ(data, home.str() + "Kelvane");
    ::kill(k.Pid(), SIGTERM);
    ExpectCleanExit(k);

    // Player takes the main program's folder from that value.
    Child p({Program("Player")}, Env());
    ASSERT_TRUE(WaitForLog("Player", "main program folder " + home.str() + "\n"));
    ::kill(p.Pid(), SIGTERM);
    ExpectCleanExit(p);
}

// Files an import killed half way staged go at the next start; look-alikes of the operator's stay.
TEST_F(ProgramTest, KelvaneRemovesWhatAKilledImportStagedWhenItStarts) {
    kvtest::WriteFile(home / ".record.dat.tmp-AbC123", "half");
    kvtest::WriteFile(home / ".alarmrecord.dat.tmp-x1Y2z3", "half");
    kvtest::WriteFile(home / ".group.dat.backup", "the operator's");
    Child k({Program("Kelvane")}, Env());
    ASSERT_TRUE(WaitForLog("Kelvane", "main window shown")) << WaitForLog("Kelvane", "", 0ms).value_or("");
    EXPECT_FALSE(fs::exists(home / ".record.dat.tmp-AbC123"));
    EXPECT_FALSE(fs::exists(home / ".alarmrecord.dat.tmp-x1Y2z3"));
    EXPECT_EQ(kvtest::ReadFile(home / ".group.dat.backup"), "the operator's");
    ::kill(k.Pid(), SIGTERM);
    ExpectCleanExit(k);
}

TEST_F(ProgramTest, SecondKelvaneIsRefusedWithTheMessageAndTheFirstKeepsRunning) {
    Child first({Program("Kelvane")}, Env());
    ASSERT_TRUE(WaitForLog("Kelvane", "main window shown"));

    Child second({Program("Kelvane")}, Env());
    const auto st = second.WaitExit(kStartLimit);
    ASSERT_TRUE(st.has_value()) << "second instance did not end";
    ASSERT_TRUE(WIFEXITED(*st));
    EXPECT_EQ(WEXITSTATUS(*st), kExitAnotherInstance);
    EXPECT_TRUE(WaitForLog("Kelvane", std::string("MSGBOX\tKelvane\t") + kRefusal + "\n", 1s));
    EXPECT_TRUE(first.Running());

    ::kill(first.Pid(), SIGTERM);
    ExpectCleanExit(first);

    // The lock went with the first process: a start right afterwards succeeds.
    Child third({Program("Kelvane")}, Env());
    EXPECT_TRUE(WaitForLog("Kelvane", "main window shown", kStartLimit, 2));
    ::kill(third.Pid(), SIGTERM);
    ExpectCleanExit(third);
}

TEST_F(ProgramTest, SecondPlayerEndsSilently) {
    Child first({Program("Player")}, Env());
    ASSERT_TRUE(WaitForLog("Player", "main window shown"));
    Child second({Program("Player")}, Env());
    const auto st = second.WaitExit(kStartLimit);
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(WIFEXITED(*st));
    EXPECT_EQ(WEXITSTATUS(*st), kExitAnotherInstance);
    const auto log = WaitForLog("Player", "start refused", 1s);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->find("MSGBOX"), std::string::npos);
    EXPECT_TRUE(first.Running());
    ::kill(first.Pid(), SIGTERM);
    ExpectCleanExit(first);
}

// A shut-down while the login dialog waits for the operator ends the start at once, by its own
// way out and not by the watchdog, whether a signal or the control socket asks for it.
TEST_F(ProgramTest, AShutDownDuringTheLoginDialogEndsTheStartAtOnce) {
    kvtest::WriteFile(home / "Orvik.ini", "[Login]\nbAutoLogin=0\nUserID=ROOT\nLoginType=1\ndatabase=1\nRegUser=1\n");
    auto env = Env();
    env["KELVANE_CONTROL"] = "1";
    int run = 0;
    for (const char* how : {"signal", "quit"}) {
        SCOPED_TRACE(how);
        ++run;
        Child k({Program("Kelvane")}, env);
        ASSERT_GT(k.Pid(), 0);
        ASSERT_TRUE(WaitForLog("Kelvane", "login dialog shown", kStartLimit, run))
            << WaitForLog("Kelvane", "", 0ms).value_or("");
        if (std::string(how) == "signal") {
            ASSERT_EQ(::kill(k.Pid(), SIGTERM), 0);
        } else {
            EXPECT_EQ(kv::HubControlSocket::Send(home.str() + "control.sock", "quit"), "OK\n");
        }
        ExpectCleanExit(k);
        const auto log = WaitForLog("Kelvane", "no operator logged in: start-up ends", 1s, run);
        ASSERT_TRUE(log) << WaitForLog("Kelvane", "", 0ms).value_or("");
        EXPECT_NE(log->find("shut-down closes the dialog"), std::string::npos) << *log;
        EXPECT_EQ(log->find("main window shown"), std::string::npos);
    }
}

// A damaged user list under the automatic login: the operator is told, the file is kept, and no
// empty user starts; without a screen for the login dialog the start ends.
TEST_F(ProgramTest, AnAutomaticLoginNeverStartsFromARefusedUserList) {
    std::string garbage(30 * CUserData::kSize, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>('A' + i % 26);
    kvtest::WriteFile(home / "user.dat", garbage);
    Child k({Program("Kelvane")}, Env());
    const auto log = WaitForLog("Kelvane", "start-up ends");
    ASSERT_TRUE(log) << WaitForLog("Kelvane", "", 0ms).value_or("");
    EXPECT_NE(log->find("MSGBOX\tKelvane\t" + home.str() + "user.dat is not a user list"), std::string::npos)
        << *log;
    EXPECT_EQ(log->find("main window shown"), std::string::npos);
    EXPECT_EQ(kvtest::ReadFile(home / "user.dat.bad"), garbage);
    const auto st = k.WaitExit(kExitLimit);
    EXPECT_TRUE(st.has_value());
}

// Passwords an older version kept in the clear are stored hashed once the program is up.
TEST_F(ProgramTest, PasswordsKeptInTheClearAreStoredAsHashesAfterTheStart) {
    std::string legacy;
    for (const CUserData& u :
         {CUserData("ROOT", "root", CUserData::kAllRights), CUserData("oper", "1234", 255)})
        legacy += std::string(reinterpret_cast<const char*>(kv::EncodeToArray(u).data()), CUserData::kSize);
    kvtest::WriteFile(home / "user.dat", legacy);
    Child k({Program("Kelvane")}, Env());
    ASSERT_TRUE(WaitForLog("Kelvane", "user list: 2 password(s) stored as hashes"))
        << WaitForLog("Kelvane", "", 0ms).value_or("");
    const std::string stored = kvtest::ReadFile(home / "user.dat");
    ASSERT_EQ(stored.size(), 2 * CUserData::kSize);
    EXPECT_EQ(stored.find("1234"), std::string::npos);
    EXPECT_EQ(stored.substr(64, 7), "$2b$10$");
    EXPECT_EQ(stored.substr(136 + 64, 7), "$2b$10$");
    ::kill(k.Pid(), SIGTERM);
    ExpectCleanExit(k);
}

// "local playback" starts the Player installed beside Kelvane, while the operator's files live in
// another folder.
TEST_F(ProgramTest, LocalPlaybackStartsThePlayerBesideTheProgram) {
    auto env = Env();
    env["KELVANE_CONTROL"] = "1";
    Child k({Program("Kelvane")}, env);
    ASSERT_TRUE(WaitForLog("Kelvane", "main window shown"));
    ASSERT_EQ(kv::HubControlSocket::Send(home.str() + "control.sock", "cmd 32815", kvtest::kControlAnswerMs), "OK\n");
    const auto log = WaitForLog("Player", "main window shown");
    ASSERT_TRUE(log) << WaitForLog("Kelvane", "", 0ms).value_or("");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*log, m, std::regex(R"(Player start, pid (\d+),)"))) << *log;
    // Player is Kelvane's, not the test's child: its log tells when it has ended.
    ASSERT_EQ(::kill(std::stoi(m[1]), SIGTERM), 0);
    EXPECT_TRUE(WaitForLog("Player", "Player exits with code 0"));
    ::kill(k.Pid(), SIGTERM);
    ExpectCleanExit(k);
    EXPECT_EQ(WaitForLog("Kelvane", "", 0ms)->find("MSGBOX"), std::string::npos);
}

// The same programs on a real X server.
TEST_F(ProgramTest, BothProgramsRunAndEndCleanlyUnderXvfb) {
    if (!kvtest::HaveXServer()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* program : {"Kelvane", "Player"}) {
        SCOPED_TRACE(program);
        Child x(kvtest::OnXServer("1280x1024x24", {Program(program)}), Env("xcb"));
        // The program starts once its X server takes clients.
        ASSERT_TRUE(WaitForLog(program, std::string(program) + " start, pid", kServerLimit)) << "no X server";
        const auto log = WaitForLog(program, "main window shown");
        ASSERT_TRUE(log) << "no main window under Xvfb";
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            *log, m, std::regex(std::string(program) + R"( start, pid (\d+), platform xcb,)")))
            << *log;
        // The X server's wrapper does not pass signals on: the program itself gets the signal,
        // and the wrapper ends with the program's exit status.
        ASSERT_EQ(::kill(std::stoi(m[1]), SIGTERM), 0);
        ExpectCleanExit(x);
        fs::remove_all(home / "log");
    }
}

}  // namespace
