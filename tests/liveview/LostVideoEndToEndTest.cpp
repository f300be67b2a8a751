// Kelvane end to end on a real X server (Xvfb) against devsim: one channel of every family of
// the shipped world in a window of its own. When a device stalls, is dropped while it refuses
// logins, or reboots, its cell stops claiming live video: the grid reports the cell's status and
// the screen shows the status plate over the cell; once the device is back, pictures flow, the
// status is live again and the plate is gone. Each fault hits every family at once, so a family
// that does not come back names itself. A fault the simulator can hold lasts until every cell
// was seen telling it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "hub/HubControlSocket.h"
#include "shell/support/ProgramChild.h"
#include "shell/support/XvfbScreen.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Listed {
    const char* name;
    const char* user;
    const char* password;
    int channels;
};
// Window w shows channel 0 of kListed[w].
constexpr Listed kListed[] = {
    {"kly-dvr", "admin", "1234", 4},      {"i8-nvr", "admin", "888888", 16}, {"hik-nvr", "admin", "12345", 8},
    {"langchi-dvs", "admin", "admin", 4}, {"xm-ipc", "admin", "", 1},        {"js-ipc", "admin", "", 1},
    {"qv-cam", "admin", "admin", 1},
};
constexpr int kWindows = static_cast<int>(std::size(kListed));

struct Cell {
    QRect rect;  // on the screen
    std::string status;
    unsigned long long painted = 0;  // paints of the cell that showed a picture
};

// A fault and how it ends: devsimctl commands, each run for every device. A fault with an end
// lasts until the test ends it.
struct Fault {
    const char* name;
    std::vector<std::vector<std::string>> start;  // "{}" stands for the device
    std::vector<std::vector<std::string>> end;
};

void PrintTo(const Fault& f, std::ostream* os) {
    *os << f.name;
}

const Fault kFaults[] = {
    {"Stall", {{"stall", "{}", "600000"}}, {{"stall", "{}", "0"}}},
    {"DropWhileRefusing", {{"refuse", "{}", "on"}, {"drop", "{}"}}, {{"refuse", "{}", "off"}}},
    {"Reboot", {{"reboot", "{}"}}, {}},
};

// The status plate's frame colour, which the decoded pictures practically never hit exactly.
int PlatePixels(const QImage& img, const QRect& cell) {
    const QRect r = cell & img.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0xFFC800) ++n;
    return n;
}

bool Executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

class LostVideoEndToEndTest : public ::testing::TestWithParam<Fault>, protected kvtest::KelvaneHome {
protected:
    void SetUp() override {
        if (!Executable("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        xvfb = std::make_unique<kvtest::XvfbScreen>();
        ASSERT_TRUE(xvfb->Ready()) << "Xvfb did not start";
        screen = std::make_unique<kvtest::ScreenReader>(xvfb->Name());
        ASSERT_TRUE(screen->Connected()) << "cannot connect to " << xvfb->Name();

        // A reboot outlasts several rounds of the status watch below, each a control request and
        // a screenshot, even on a loaded machine (at 4 s a camera that came back at once was seen
        // live throughout on two busy cores).
        devsim = std::make_unique<kvtest::DevsimProcess>(
            sim / "devsim.out", std::vector<std::string>{"--speed", "1", "--reboot-ms", "12000"});
        ASSERT_FALSE(devsim->WaitReady().empty()) << "devsim did not start: " << devsim->Output();
        auto world = devsim->Devices();
        control = devsim->Control();
        ASSERT_EQ(world.size(), 9u) << devsim->Output();
        kvtest::WriteFile(home / "Orvik.ini", std::string(kvtest::kAutoLoginIni) + "winmode=9\n");
        std::string group = R"(<Group name="Site">)";
        for (int w = 0; w < kWindows; ++w) {
            const Listed& d = kListed[w];
            group += kvtest::GroupDevice(d.name, 1235 + w, world[d.name], d.user, d.password, d.channels,
                                         {{0, w}});
        }
        kvtest::WriteFile(home / "group.dat", group + "</Group>");
        kelvane =
            std::make_unique<kvtest::KelvaneOnScreen>(static_cast<const kvtest::KelvaneHome&>(*this), *xvfb);
        ASSERT_GT(kelvane->Pid(), 0);
    }

    std::string Control(const std::string& command) const { return kvtest::KelvaneControl(*this, command); }

    void Devsimctl(const std::vector<std::string>& command, const std::string& device) const {
        std::vector<std::string> args = {(kvtest::BinDir() / "devsimctl").string(), "--control", control};
        for (const auto& word : command)
            args.push_back(word == "{}" ? device : word);
        kvtest::TempDir out;
        ASSERT_EQ(kvtest::RunToFile(args, out / "answer"), 0) << kvtest::ReadFile(out / "answer");
    }

    // The windows as the program reports them, with what each cell shows.
    std::map<int, Cell> Grid() const {
        std::map<int, Cell> cells;
        std::istringstream in(Control("grid"));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(
                    line, m,
                    std::regex(
                        R"(^window (\d+) .* cell (-?\d+),(-?\d+),(\d+),(\d+) .* status (\S+) painted (\d+))")))
                continue;
            cells[std::stoi(m[1])] = {
                QRect(std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])), m[6],
                std::stoull(m[7])};
        }
        return cells;
    }

    // The screen; kept in KV_SCREENSHOT_DIR when that is set.
    QImage Shot(const std::string& name) const {
        QImage image = screen->Read();
        const char* keep = std::getenv("KV_SCREENSHOT_DIR");
        if (keep && *keep)
            image.save(QString::fromStdString((fs::path(keep) / ("lostvideo_" + name + ".png")).string()));
        return image;
    }

    // Waits until each window was seen with a status that passes `ok` and the screen agreeing
    // (plate shown or not), each at its own moment; the windows never seen so, named by device.
    std::string WaitAll(const std::string& shotName, const std::function<bool(const std::string&)>& ok,
                        bool plate, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::map<int, std::string> missing;  // window: what was seen last
        for (int w = 0; w < kWindows; ++w)
            missing[w] = "not seen";
        while (!missing.empty()) {
            const auto before = Grid();
            bool any = false;
            for (const auto& [w, seen] : missing)
                any = any || (before.count(w) && ok(before.at(w).status));
            if (any) {
                const QImage screen = Shot(shotName);
                const auto after = Grid();
                for (auto it = missing.begin(); it != missing.end();) {
                    const int w = it->first;
                    if (!before.count(w) || !after.count(w)) {
                        ++it;
                        continue;
                    }
                    const int plates = PlatePixels(screen, before.at(w).rect);
                    if (ok(before.at(w).status) && ok(after.at(w).status) && (plates >= 60) == plate) {
                        it = missing.erase(it);
                        continue;
                    }
                    it->second = before.at(w).status + ", plate " + std::to_string(plates);
                    ++it;
                }
            } else {
                for (auto& [w, seen] : missing)
                    if (before.count(w)) seen = before.at(w).status;
            }
            if (missing.empty() || std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(200ms);
        }
        std::string failed;
        for (const auto& [w, seen] : missing)
            failed += std::string(kListed[w].name) + " (" + seen + ") ";
        return failed;
    }

    // Waits until every window has painted a few more pictures than it had at the call (more
    // than a repaint for its plate going away); the windows that did not, named by device.
    std::string WaitPainting(std::chrono::milliseconds limit) const {
        const auto first = Grid();
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string still;
        do {
            const auto now = Grid();
            still.clear();
            for (int w = 0; w < kWindows; ++w)
                if (!first.count(w) || !now.count(w) || now.at(w).painted < first.at(w).painted + 5)
                    still += std::string(kListed[w].name) + " ";
            if (still.empty()) break;
            std::this_thread::sleep_for(200ms);
        } while (std::chrono::steady_clock::now() < end);
        return still;
    }

    std::string control;
    std::unique_ptr<kvtest::XvfbScreen> xvfb;
    std::unique_ptr<kvtest::ScreenReader> screen;
    std::unique_ptr<kvtest::DevsimProcess> devsim;
    std::unique_ptr<kvtest::KelvaneOnScreen> kelvane;
};

bool Live(const std::string& s) {
    return s == "live";
}
bool Telling(const std::string& s) {
    return s == "offline" || s == "reconnecting" || s == "no-video";
}

TEST_P(LostVideoEndToEndTest, TheCellSaysSoWhileVideoIsLostAndClearsWhenItFlowsAgain) {
    const Fault& fault = GetParam();
    ASSERT_EQ(WaitAll("live", Live, false, 60s), "") << "not live at start\n" << Control("grid");
    for (const auto& command : fault.start)
        for (const Listed& d : kListed)
            ASSERT_NO_FATAL_FAILURE(Devsimctl(command, d.name));
    EXPECT_EQ(WaitAll(std::string(fault.name) + "_lost", Telling, true, 30s), "")
        << "cells that do not say their video is lost\n"
        << Control("grid") << Control("state");
    for (const auto& command : fault.end)
        for (const Listed& d : kListed)
            ASSERT_NO_FATAL_FAILURE(Devsimctl(command, d.name));
    EXPECT_EQ(WaitAll(std::string(fault.name) + "_back", Live, false, 90s), "")
        << "cells that do not come back\n"
        << Control("grid") << Control("state");
    // Back is pictures painted again, not only packets arriving.
    EXPECT_EQ(WaitPainting(30s), "") << "cells that paint no pictures\n" << Control("grid");
}

INSTANTIATE_TEST_SUITE_P(Faults, LostVideoEndToEndTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
