// Kelvane as an operator meets it, driven through its control socket: typing into the login
// dialog on a real X server, the main window, the user manager, the exit confirmation; and the
// pictures of the main window at two screen sizes, made by the script that keeps them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "hub/HubControlSocket.h"
#include "shell/view/PageLayout.h"
#include "support/DevsimProcess.h"
#include "support/ProgramChild.h"
#include "support/KelvaneHome.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class MainWindowProgramTest : public ::testing::Test {
protected:
    MainWindowProgramTest() {
        fs::create_directories(runtime / "run");
        ::chmod((runtime / "run").c_str(), 0700);
        // Local users, no automatic login: ROOT gets its initial password "kelvane".
        kvtest::WriteFile(home / "Orvik.ini", "[Login]\nbAutoLogin=0\nLoginType=1\ndatabase=1\nRegUser=1\n");
    }
    std::map<std::string, std::string> Env(const std::string& platform) const {
        return {{"QT_QPA_PLATFORM", platform},
                {"KELVANE_HOME", home.str()},
                {"KELVANE_CONTROL", "1"},
                {"XDG_RUNTIME_DIR", (runtime / "run").string()},
                {"XDG_CONFIG_HOME", (runtime / "cfg").string()},
                {"KELVANE_MSGBOX", "auto"},
                {"KELVANE_WATCHDOG_MS", kWatchdogMs}};
    }
    // As KelvaneHome's: an orderly end on a loaded machine can take longer than the 5.9 s.
    static constexpr const char* kWatchdogMs = "30000";
    std::string Send(const std::string& command) const {
        return kv::HubControlSocket::Send(home.str() + "control.sock", command, kvtest::kControlAnswerMs);
    }
    // Polls the shown windows until `name` is (or is no longer) one of them. The limit bounds a
    // hang: on a loaded machine a window can take a quarter of a minute.
    bool WaitWindow(const std::string& name, bool shown = true, std::chrono::milliseconds limit = 60s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            const std::string windows = Send("windows");
            const bool there =
                windows.find(name + "\t") == 0 || windows.find("\n" + name + "\t") != std::string::npos;
            if (!windows.empty() && there == shown) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    std::string Log() const {
        std::string all;
        if (fs::exists(home / "log"))
            for (const auto& e : fs::directory_iterator(home / "log"))
                all += kvtest::ReadFile(e.path());
        return all;
    }
    bool WaitLog(const std::string& needle, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Log().find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    static std::string Program() { return (kvtest::BinDir() / "Kelvane").string(); }

    kvtest::TempDir home, runtime;
};

}  // namespace

TEST_F(MainWindowProgramTest, LoginMainWindowUserManagerAndLogoutOnAnXServer) {
    if (!kvtest::HaveXServer()) GTEST_SKIP() << "Xvfb is not installed";
    kvtest::Child k(kvtest::OnXServer("1280x720x24", {Program()}), Env("xcb"));
    // Kelvane starts once its X server takes clients, which may take as long again.
    ASSERT_TRUE(WaitLog("Kelvane start, pid", 60s)) << "no X server";
    ASSERT_TRUE(WaitWindow("CLoginDialog")) << Log();
    EXPECT_EQ(Send("windows").find("CMainFrame"), std::string::npos);
    // A command without a control's name is refused, not sent to some unnamed control.
    for (const char* unnamed : {"click", "click ", "type  ROOT", "enabled", "enabled "})
        EXPECT_EQ(Send(unnamed), "ERR no control name\n") << unnamed;
    ASSERT_EQ(Send("type ctl1047 ROOT"), "OK\n");
    ASSERT_EQ(Send("type ctl1048 kelvane"), "OK\n");
    ASSERT_EQ(Send("click ctl1"), "OK\n");
    ASSERT_TRUE(WaitWindow("CMainFrame")) << Log();
    EXPECT_TRUE(WaitWindow("CLoginDialog", false));
    EXPECT_EQ(Send("user"), "user ROOT rights ffffffff\nOK\n");

    // The user manager through the tool bar's user button.
    ASSERT_EQ(Send("click ctl1354"), "OK\n");
    ASSERT_TRUE(WaitWindow("CUserManageDialog")) << Log();
    ASSERT_EQ(Send("close CUserManageDialog"), "OK\n");
    ASSERT_TRUE(WaitWindow("CUserManageDialog", false));

    // The exit button asks for the password; a wrong one keeps the program, the right one ends it.
    ASSERT_EQ(Send("click ctl1038"), "OK\n");
    ASSERT_TRUE(WaitWindow("CLogoutDlg")) << Log();
    Send("type ctl1048 wrong");
    Send("click ctl1");
    ASSERT_TRUE(WaitWindow("CLogoutDlg"));
    EXPECT_TRUE(k.Running());
    Send("type ctl1048 kelvane");
    Send("click ctl1");
    const auto st = k.WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(st.has_value()) << "Kelvane did not end";
    ASSERT_TRUE(WIFEXITED(*st));
    EXPECT_EQ(WEXITSTATUS(*st), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("MSGBOX\twarning\tusername or password is error , please input again!"),
              std::string::npos);
    EXPECT_NE(log.find("shut-down begins (main window closed)"), std::string::npos);
    EXPECT_NE(log.find("Kelvane exits with code 0"), std::string::npos);
}

TEST_F(MainWindowProgramTest, ThreeWrongLoginsEndTheProgram) {
    kvtest::Child k({Program()}, Env("offscreen"));
    ASSERT_TRUE(WaitWindow("CLoginDialog")) << Log();
    for (const char* password : {"a", "b", "c"}) {
        Send("type ctl1047 ROOT");
        Send(std::string("type ctl1048 ") + password);
        Send("click ctl1");
    }
    const auto st = k.WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(WIFEXITED(*st));
    EXPECT_EQ(WEXITSTATUS(*st), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("no operator logged in: start-up ends"), std::string::npos);
    EXPECT_EQ(log.find("main window shown"), std::string::npos);
    // Two messages: the third failure closes the dialog without one.
    int boxes = 0;
    for (auto p = log.find("MSGBOX\twarning\t"); p != std::string::npos;
         p = log.find("MSGBOX\twarning\t", p + 1))
        ++boxes;
    EXPECT_EQ(boxes, 2);
}

// Stores an operator found damaged: a settings file cut to nothing, a user list of zero records.
// Each is told once and set aside; Enter on the empty dialog logs nobody in, and ROOT with its
// initial password logs in locally at that start and the next.
TEST_F(MainWindowProgramTest, DamagedStoresAreToldAndOnlyTheLocalRootLogsIn) {
    const std::string wrong = "MSGBOX\twarning\tusername or password is error , please input again!";
    const auto count = [](const std::string& text, const std::string& needle) {
        int n = 0;
        for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
            ++n;
        return n;
    };
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        const char* notice;
    };
    for (const Case& c :
         {Case{"an empty settings file", "Orvik.ini", "", "Orvik.ini is damaged; it was renamed to "},
          Case{"a user list of zero records", "user.dat", std::string(2 * 136, '\0'),
               "user.dat is not a user list (record 1: its name is empty)"}}) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(home.path()))
            fs::remove_all(e.path());
        kvtest::WriteFile(home / "Orvik.ini", "[Login]\nbAutoLogin=0\nLoginType=1\ndatabase=1\nRegUser=1\n");
        kvtest::WriteFile(home / c.file, c.bytes);
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            kvtest::Child k({Program()}, Env("offscreen"));
            ASSERT_TRUE(WaitWindow("CLoginDialog")) << Log();
            const int refusals = count(Log(), wrong);
            ASSERT_EQ(Send("click ctl1"), "OK\n");  // nothing typed
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (count(Log(), wrong) == refusals && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(50ms);
            ASSERT_GT(count(Log(), wrong), refusals) << Log();
            EXPECT_EQ(Send("windows").find("CMainFrame"), std::string::npos);
            ASSERT_EQ(Send("type ctl1047 ROOT"), "OK\n");
            ASSERT_EQ(Send("type ctl1048 kelvane"), "OK\n");
            ASSERT_EQ(Send("click ctl1"), "OK\n");
            ASSERT_TRUE(WaitWindow("CMainFrame")) << Log();
            EXPECT_EQ(Send("user"), "user ROOT rights ffffffff\nOK\n");
            ASSERT_EQ(Send("quit"), "OK\n");
            const auto st = k.WaitExit(kvtest::kProgramEndLimit);
            ASSERT_TRUE(st.has_value()) << "Kelvane did not end";
            ASSERT_TRUE(WIFEXITED(*st));
            EXPECT_EQ(WEXITSTATUS(*st), 0);
            EXPECT_EQ(count(Log(), "MSGBOX\tKelvane\t" + home.str() + c.notice), 1) << Log();
        }
        EXPECT_EQ(kvtest::ReadFile(home / (std::string(c.file) + ".bad")), c.bytes);
    }
}

// tools/kelvane_shot/shot.py on Xvfb: the tool bar column, the grid area, the right column and
// the bottom bar stand where the page layout puts them, on both screen sizes.
TEST_F(MainWindowProgramTest, ScreenshotsShowThePanelsInTheirPlaces) {
    if (!kvtest::HaveXServer()) GTEST_SKIP() << "Xvfb is not installed";
    kvtest::WriteFile(home / "Orvik.ini",
                      "[Login]\nbAutoLogin=1\nUserID=ROOT\nLoginType=1\ndatabase=1\nRegUser=1\n");
    const std::string script = (kvtest::SourceDir() / "tools/kelvane_shot/shot.py").string();
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const fs::path out = runtime / ("shots" + std::to_string(w));
        fs::create_directories(out);
        const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
        ASSERT_EQ(kvtest::RunToFile(kvtest::OnXServer(screen, {"/usr/bin/python3", script, Program(), home.str(),
                                                               out.string()}),
                                    out / "shot.log",
                                    {"XDG_RUNTIME_DIR=" + (runtime / "run").string(),
                                     std::string("KELVANE_WATCHDOG_MS=") + kWatchdogMs}),
                  0)
            << kvtest::ReadFile(out / "shot.log") << kvtest::ShutdownLogOf(home.path());
        const QImage main(QString::fromStdString((out / "main.png").string()));
        ASSERT_EQ(main.size(), QSize(w, h));
        struct Probe {
            const char* what;
            int x, y;
            QColor colour;
        };
        const int column = h / 2 - 50 - 4 * 61 - 20;  // top of the first button
        const Probe probes[] = {
            {"tool bar background", 2, 4, QColor(30, 34, 40)},
            {"first button's face", 8, column + 26, QColor(63, 72, 84)},
            // The live grid without channels: black cells on a black ground.
            {"grid area", 62 + 200, 200, QColor(0, 0, 0)},
            {"grid area's lower right", w - 220, h - 80, QColor(0, 0, 0)},
            {"device panel", w - 100, 100, QColor(205, 205, 207)},  // the tree's background
            {"side panel", w - 100, h - 100, QColor(205, 205, 205)},
            {"bottom bar's background", 400, h - 10, QColor(203, 204, 210)},
        };
        for (const Probe& p : probes) {
            const QColor got = main.pixelColor(p.x, p.y);
            EXPECT_LE(std::abs(got.red() - p.colour.red()) + std::abs(got.green() - p.colour.green()) +
                          std::abs(got.blue() - p.colour.blue()),
                      12)
                << p.what << " at " << p.x << "," << p.y << " is " << got.name().toStdString();
        }
        // The device panel's hide button (40 x 10, 78 pixels into the right column, at the
        // panel's bottom under its tabs): a down arrow over the side panel; once pressed, the
        // side panel (its PTZ pad here) gives way to the device panel, which reaches the
        // bottom, and the arrow points up.
        const QImage hidden(QString::fromStdString((out / "side_hidden.png").string()));
        ASSERT_EQ(hidden.size(), QSize(w, h));
        const auto arrow = [&](const QImage& shot, int panelBottom) {
            const int x = w - kv::kRightColumnWidth + 78 + 20, top = panelBottom - 10;
            const bool high = qGray(shot.pixel(x, top + 2)) > 200, low = qGray(shot.pixel(x, top + 7)) > 200;
            return high && !low ? "up" : low && !high ? "down" : "none";
        };
        EXPECT_STREQ(arrow(main, h - kv::kSidePanelHeight), "down");
        EXPECT_STREQ(arrow(hidden, h), "up");
        EXPECT_LT(qGray(main.pixel(w - 146, h - 262)), 150) << "the PTZ pad";
        EXPECT_EQ(hidden.pixelColor(w - 146, h - 262), QColor(205, 205, 207)) << "the tree's background";
        EXPECT_FALSE(QImage(QString::fromStdString((out / "user_manager.png").string())).isNull());
        EXPECT_FALSE(QImage(QString::fromStdString((out / "logout.png").string())).isNull());
    }
}
