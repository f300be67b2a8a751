// Kelvane end to end on a real X server (Xvfb) against devsim: a home whose group file fills 16
// windows of a 25-window page from six families. Outside judges: the test reads the screen from
// the X server and xdotool moves the real mouse. Checked: the 16 cells show moving pictures and
// the 9 empty cells stay black; a snapshot of a window writes a BMP at the stream's size that
// matches what the cell shows; a drag exchanges two windows and the saved group file shows it; a
// zoom band changes the cell's source rectangle and its picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "hub/HubControlSocket.h"
#include "shell/support/ProgramChild.h"
#include "shell/support/XvfbScreen.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Windows 0..15: device, channels (in window order), login.
struct Listed {
    const char* name;
    const char* user;
    const char* password;
    int channels;  // of the device
    int shown;     // channels placed in windows
};
constexpr Listed kListed[] = {
    {"kly-dvr", "admin", "1234", 4, 4},  {"i8-nvr", "admin", "888888", 16, 4},
    {"hik-nvr", "admin", "12345", 8, 4}, {"langchi-dvs", "admin", "admin", 4, 2},
    {"xm-ipc", "admin", "", 1, 1},       {"js-ipc", "admin", "", 1, 1},
};

struct Cell {
    int device = 0, channel = -1, playing = 0;
    QRect rect;  // on the screen
    QRect src;   // the cell's zoom (empty: whole picture)
};

bool Executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

class LiveViewEndToEndTest : public ::testing::Test, protected kvtest::KelvaneHome {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
            if (!Executable(tool)) GTEST_SKIP() << tool << " is not installed";
        xvfb = std::make_unique<kvtest::XvfbScreen>();
        ASSERT_TRUE(xvfb->Ready()) << "Xvfb did not start";
        screen = std::make_unique<kvtest::ScreenReader>(xvfb->Name());
        ASSERT_TRUE(screen->Connected()) << "cannot connect to " << xvfb->Name();

        devsim = std::make_unique<kvtest::DevsimProcess>(sim / "devsim.out",
                                                         std::vector<std::string>{"--speed", "1"});
        auto world = kvtest::DevsimDevices(devsim->WaitReady());
        ASSERT_EQ(world.size(), 9u) << "devsim did not start";
        kvtest::WriteFile(home / "Orvik.ini",
                          std::string(kvtest::kAutoLoginIni) + "winmode=25\n" + RecordDriveIni());
        std::string group = R"(<Group name="Site">)";
        int window = 0, id = 1235;
        for (const auto& d : kListed) {
            std::vector<kvtest::ShownChannel> shown;
            for (int c = 0; c < d.shown; ++c)
                shown.emplace_back(c, window++);
            group += kvtest::GroupDevice(d.name, id++, world[d.name], d.user, d.password, d.channels, shown);
        }
        kvtest::WriteFile(home / "group.dat", group + "</Group>");
        kelvane =
            std::make_unique<kvtest::KelvaneOnScreen>(static_cast<const kvtest::KelvaneHome&>(*this), *xvfb);
        ASSERT_GT(kelvane->Pid(), 0);
    }

    std::string Control(const std::string& command) const { return kvtest::KelvaneControl(*this, command); }

    // The grid's windows as the program reports them.
    std::map<int, Cell> Grid() const {
        std::map<int, Cell> cells;
        std::istringstream in(Control("grid"));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(
                    line, m,
                    std::regex(R"(^window (\d+) device (-?\d+) channel (-?\d+) playing (\d+) )"
                               R"(cell (-?\d+),(-?\d+),(\d+),(\d+) src (-?\d+),(-?\d+),(\d+),(\d+))")))
                continue;
            Cell c;
            c.device = std::stoi(m[2]);
            c.channel = std::stoi(m[3]);
            c.playing = std::stoi(m[4]);
            c.rect = QRect(std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]), std::stoi(m[8]));
            c.src = QRect(std::stoi(m[9]), std::stoi(m[10]), std::stoi(m[11]), std::stoi(m[12]));
            cells[std::stoi(m[1])] = c;
        }
        return cells;
    }

    // The screen; kept in KV_SCREENSHOT_DIR when that is set.
    QImage Shot(const std::string& name) const {
        QImage image = screen->Read();
        const char* keep = std::getenv("KV_SCREENSHOT_DIR");
        if (keep && *keep)
            image.save(QString::fromStdString((fs::path(keep) / ("liveview_" + name + ".png")).string()));
        return image;
    }

    void Mouse(const std::vector<std::string>& steps) const {
        std::vector<std::string> args = {"/usr/bin/xdotool"};
        args.insert(args.end(), steps.begin(), steps.end());
        ASSERT_EQ(kvtest::RunToFile(args, shots / "xdotool.out", {"DISPLAY=" + xvfb->Name()}), 0)
            << kvtest::ReadFile(shots / "xdotool.out");
    }
    static std::string N(int v) { return std::to_string(v); }
    void Drag(QPoint from, QPoint to) const {
        Mouse({"mousemove", N(from.x()), N(from.y()), "mousedown", "1", "mousemove",
               N((from.x() + to.x()) / 2), N((from.y() + to.y()) / 2), "mousemove", N(to.x()), N(to.y()),
               "mouseup", "1"});
    }

    kvtest::TempDir shots;
    std::unique_ptr<kvtest::XvfbScreen> xvfb;
    std::unique_ptr<kvtest::ScreenReader> screen;
    std::unique_ptr<kvtest::DevsimProcess> devsim;
    std::unique_ptr<kvtest::KelvaneOnScreen> kelvane;
};

// Mean difference per channel between a region of the screen and a picture scaled to it.
double Difference(const QImage& screen, const QRect& r, const QImage& picture) {
    const QImage scaled = picture.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            const QRgb s = screen.pixel(r.left() + x, r.top() + y), p = scaled.pixel(x, y);
            sum +=
                std::abs(qRed(s) - qRed(p)) + std::abs(qGreen(s) - qGreen(p)) + std::abs(qBlue(s) - qBlue(p));
        }
    return sum / (3.0 * r.width() * r.height());
}

TEST_F(LiveViewEndToEndTest, SixteenLiveCellsEmptyOnesBlackSnapshotDragAndZoom) {
    // Every placed channel plays, and every cell has painted pictures.
    std::map<int, Cell> grid;
    ASSERT_TRUE(Eventually([&] {
        grid = Grid();
        if (grid.size() < 25) return false;
        for (int w = 0; w < 16; ++w)
            if (!grid[w].playing) return false;
        return true;
    })) << Control("grid");
    QImage first, second;
    ASSERT_TRUE(Eventually([&] {
        first = Shot("first");
        for (int w = 0; w < 16; ++w)
            if (kvtest::RegionBrightness(first, grid[w].rect) < 20) return false;
        return true;
    })) << "not every cell shows a picture";
    // Each live cell's picture changes against the first, seen in a later read of the screen:
    // waited for, as a loaded machine paints and reads late.
    std::set<int> still;
    for (int w = 0; w < 16; ++w)
        still.insert(w);
    EXPECT_TRUE(Eventually(
        [&] {
            second = Shot("second");
            std::erase_if(still, [&](int w) {
                return kvtest::ChangedPixels(first, second, grid[w].rect) >
                       grid[w].rect.width() * grid[w].rect.height() / 200;
            });
            return still.empty();
        },
        60s))
        << "windows that do not move: " << ::testing::PrintToString(still);
    for (int w = 16; w < 25; ++w) {
        EXPECT_EQ(grid[w].device, -1);
        EXPECT_LT(kvtest::RegionBrightness(second, grid[w].rect), 1.0)
            << "empty window " << w << " is not black";
        EXPECT_EQ(kvtest::ChangedPixels(first, second, grid[w].rect), 0);
    }

    // A snapshot of window 2 (the DVR's third channel): a BMP at the stream's size that shows
    // what the cell shows.
    const QPoint c2 = grid[2].rect.center();
    Mouse({"mousemove", N(c2.x()), N(c2.y()), "click", "1"});
    ASSERT_EQ(Control("click button1106"), "OK\n");
    const fs::path snapFolder = RecordDriveFolder() / "Snap" / "kly-dvr" / "03";
    fs::path bmp;
    ASSERT_TRUE(Eventually(
        [&] {
            if (!fs::exists(snapFolder)) return false;
            for (const auto& e : fs::recursive_directory_iterator(snapFolder))
                if (e.path().extension() == ".BMP") bmp = e.path();
            return !bmp.empty();
        },
        10s));
    const QImage atSnap = Shot("snapshot");
    const QImage picture(QString::fromStdString(bmp.string()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(704, 576));
    // The screen is grabbed a moment after the snapshot and the picture moves meanwhile: about 5
    // per channel on a quiet machine, up to 30 under load; a black cell differs by about 125.
    EXPECT_LT(Difference(atSnap, grid[2].rect, picture), 60.0) << "the snapshot does not show the cell";
    EXPECT_GT(Difference(atSnap, grid[16].rect, picture), 90.0) << "a black cell would match too";
    // The modal "capture success" prompt comes with a hand snapshot; its OK closes it.
    ASSERT_TRUE(Eventually([&] { return Control("enabled CBrowseSnapFileDlg").ends_with("OK\n"); }, 10s));
    ASSERT_EQ(Control("click ctl1"), "OK\n");
    ASSERT_TRUE(Eventually([&] { return Control("enabled CBrowseSnapFileDlg").starts_with("ERR"); }, 10s));

    // A drag from window 0 onto window 5 exchanges them; the group file records it.
    Drag(grid[0].rect.center(), grid[5].rect.center());
    ASSERT_TRUE(Eventually(
        [&] {
            const std::string g = kvtest::ReadFile(home / "group.dat");
            return std::regex_search(g, std::regex(R"(name="kly-dvr"[\s\S]*?chanNum="0" preWndIndex="5")")) &&
                   std::regex_search(g, std::regex(R"(name="i8-nvr"[\s\S]*?chanNum="1" preWndIndex="0")"));
        },
        10s))
        << kvtest::ReadFile(home / "group.dat");
    grid = Grid();
    EXPECT_EQ(grid[5].device, 1235);
    EXPECT_EQ(grid[0].device, 1236);

    // Zoom mode for the selected window, then a band over window 3 zooms its picture.
    const QImage beforeZoom = Shot("before_zoom");
    ASSERT_EQ(Control("click button1107"), "OK\n");
    const QRect r3 = grid[3].rect;
    Drag(r3.topLeft() + QPoint(r3.width() / 4, r3.height() / 4), r3.center());
    ASSERT_TRUE(Eventually([&] { return !Grid()[3].src.isEmpty(); }, 5s)) << Control("grid");
    const QRect src = Grid()[3].src;
    EXPECT_GT(src.left(), 100);
    EXPECT_LT(src.width(), 704 / 2 + 8);
    QImage zoomed;
    EXPECT_TRUE(
        Eventually([&] { return Difference(zoomed = Shot("zoomed"), r3, beforeZoom.copy(r3)) > 10.0; }, 30s))
        << "the cell still shows the whole picture";

    EXPECT_EQ(Control("quit"), "OK\n");
    const auto status = kelvane->Process().WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
