// The map page end to end on a real X server (Xvfb) against devsim: a map with a floor plan is
// added, three of the DVR's channels are dragged from the device tree onto it, and after a
// restart of Kelvane the spots are back where they were placed; an alarm the simulator raises
// reaches, through the alarm reaction, the spot of its channel alone; a click on a spot opens its
// live video in a pane of the page, whose picture, read from the X server, changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hub/stores/SysParam.h"
#include "shell/support/XvfbScreen.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kDvr = 1235;

struct MapSpot {
    int id = 0, channel = -1, alarm = -1;
    QPoint at;  // on the screen
    bool operator==(const MapSpot&) const = default;
};

struct MapPage {
    QRect view;  // the map's viewport on the screen
    int map = -1;
    std::vector<MapSpot> spots;
};

MapPage ParseMapPage(const std::string& text) {
    MapPage page;
    std::istringstream in(text);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, std::regex(R"(^view (-?\d+),(-?\d+),(\d+),(\d+))")))
            page.view = QRect(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]));
        else if (std::regex_search(line, m, std::regex(R"(^map (-?\d+) )")))
            page.map = std::stoi(m[1]);
        else if (std::regex_search(
                     line, m,
                     std::regex(R"(^spot (\d+) kind \d+ device \S* channel (-?\d+) at (-?\d+),(-?\d+) )"
                                R"(alarm (-?\d+))")))
            page.spots.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[5]),
                                  QPoint(std::stoi(m[3]), std::stoi(m[4]))});
    }
    return page;
}

class MapEndToEndTest : public ::testing::Test, protected kvtest::KelvaneHome {
protected:
    void SetUp() override {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
        xvfb = std::make_unique<kvtest::XvfbScreen>();
        ASSERT_TRUE(xvfb->Ready()) << "Xvfb did not start";
        screen = std::make_unique<kvtest::ScreenReader>(xvfb->Name());
        ASSERT_TRUE(screen->Connected()) << "cannot connect to " << xvfb->Name();

        devsim = std::make_unique<kvtest::DevsimProcess>(sim / "devsim.out");
        ASSERT_FALSE(devsim->WaitReady().empty()) << "devsim did not start: " << devsim->Output();
        auto world = devsim->Devices();
        control = devsim->Control();
        kvtest::WriteFile(home / "Orvik.ini", kvtest::kAutoLoginIni);
        kvtest::WriteFile(home / "group.dat",
                          std::string(R"(<Group name="Site">)") +
                              kvtest::GroupDevice("kly-dvr", kDvr, world["kly-dvr"], "admin", "1234", 4, {}) +
                              "</Group>");
        _stSysParam p = kv::DefaultSysParam(home.str());
        p.ignoreAlarms = 0;
        ASSERT_TRUE(kv::SaveSysParamFile(home.str() + "sysparam.dat", p));

        // A floor plan: light rooms behind dark walls.
        QImage plan(900, 600, QImage::Format_RGB32);
        plan.fill(QColor(235, 235, 225));
        QPainter walls(&plan);
        walls.setPen(QPen(QColor(60, 60, 70), 8));
        walls.drawRect(4, 4, 892, 592);
        walls.drawLine(300, 0, 300, 400);
        walls.drawLine(300, 300, 900, 300);
        walls.end();
        ASSERT_TRUE(plan.save(QString::fromStdString((home / "floor.bmp").string()), "BMP"));
    }

    void Start() {
        kelvane.reset();
        kelvane =
            std::make_unique<kvtest::KelvaneOnScreen>(static_cast<const kvtest::KelvaneHome&>(*this), *xvfb);
        ASSERT_GT(kelvane->Pid(), 0);
        ASSERT_TRUE(Eventually([&] { return Control("windows").find("CMainFrame\t") != std::string::npos; }))
            << "no main window";
    }
    // Ends Kelvane as the operator does and waits until it has gone.
    void Stop() {
        Control("quit");
        const auto status = kelvane->Process().WaitExit(kvtest::kProgramEndLimit);
        ASSERT_TRUE(status) << "Kelvane did not end\n" << ShutdownLog();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << ShutdownLog();
        kelvane.reset();
    }

    std::string Control(const std::string& command) const { return kvtest::KelvaneControl(*this, command); }
    void Do(const std::string& command) const { ASSERT_EQ(Control(command), "OK\n") << command; }
    MapPage Page() const { return ParseMapPage(Control("emap")); }
    bool LoggedIn() const {
        return std::regex_search(Control("state"), std::regex("device 1235 type \\d+ status 4 login 1"));
    }

    std::string Devsimctl(const std::vector<std::string>& words) const {
        int status = -1;
        std::string answer = kvtest::DevsimCtl(control, words, &status);
        EXPECT_EQ(status, 0);
        return answer;
    }

    // The screen; kept in KV_SCREENSHOT_DIR when that is set.
    QImage Shot(const std::string& name) const {
        QImage image = screen->Read();
        const char* keep = std::getenv("KV_SCREENSHOT_DIR");
        if (keep && *keep)
            image.save(QString::fromStdString((fs::path(keep) / ("emap_" + name + ".png")).string()));
        return image;
    }

    std::unique_ptr<kvtest::XvfbScreen> xvfb;
    std::unique_ptr<kvtest::ScreenReader> screen;
    std::unique_ptr<kvtest::DevsimProcess> devsim;
    std::unique_ptr<kvtest::KelvaneOnScreen> kelvane;
    std::string control;
};

TEST_F(MapEndToEndTest, PlacedSpotsSurviveARestartShowTheirAlarmAndOpenLiveVideo) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Eventually([&] { return LoggedIn(); })) << Control("state");
    Do("click ctl1125");  // the map page
    ASSERT_TRUE(Eventually([&] { return Page().map == 0; })) << Control("emap");
    Do("select emapTree #0");
    Do("emapcmd 9112");  // add a map under the list
    ASSERT_TRUE(Eventually([&] { return Control("windows").find("CMapPathDlg") != std::string::npos; }));
    Do("set emapMapName Ground floor");
    Do("set emapMapPath " + (home / "floor.bmp").string());
    Do("click emapMapOk");
    ASSERT_TRUE(Eventually([&] { return Page().map == 1; })) << Control("emap");

    // Editing, three channels dropped from the device tree at three places of the plan.
    Do("click emapTool1343");
    const QRect view = Page().view;
    std::vector<std::string> channels;
    {
        std::istringstream rows(Control("rows deviceTree"));
        for (std::string row; std::getline(rows, row) && channels.size() < 3;)
            if (row.rfind("2\t", 0) == 0) channels.push_back(row.substr(row.find('\t', 2) + 1));
    }
    ASSERT_EQ(channels.size(), 3u) << Control("rows deviceTree");
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const QPoint at = view.topLeft() + QPoint(150 + 250 * int(i), 120 + 140 * int(i));
        Do("drag deviceTree " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " + channels[i]);
        ASSERT_TRUE(Eventually([&] { return Page().spots.size() == i + 1; }, 10s)) << channels[i];
    }
    const std::vector<MapSpot> placed = Page().spots;
    Shot("edit");
    ASSERT_NO_FATAL_FAILURE(Stop());

    // Started again, the map shows the same spots at the same places of the plan.
    ASSERT_NO_FATAL_FAILURE(Start());
    Do("click ctl1125");
    MapPage page;
    ASSERT_TRUE(Eventually([&] { return (page = Page()).spots.size() == 3; })) << Control("emap");
    EXPECT_EQ(page.spots, placed);
    ASSERT_TRUE(Eventually([&] { return LoggedIn(); })) << Control("state");

    // An alarm of the device reaches the spot of its channel and no other, once the device holds
    // its alarm session. The maker's device reports every alarm on channel 0.
    Do("click emapTool1342");  // display
    const int alarmed = 0;
    ASSERT_TRUE(Eventually([&] {
        return Devsimctl({"alarm", "kly-dvr", std::to_string(alarmed), "motion"}).find("sessions 0") ==
               std::string::npos;
    }));
    ASSERT_TRUE(Eventually([&] {
        for (const MapSpot& s : Page().spots)
            if (s.channel == alarmed && s.alarm >= 0) return true;
        return false;
    })) << Control("emap");
    for (const MapSpot& s : Page().spots)
        EXPECT_EQ(s.alarm >= 0, s.channel == alarmed) << "spot of channel " << s.channel;
    // On the screen, the alarmed spot turns red (flashing) while the others stay blue.
    const auto red = [](QRgb c) { return qRed(c) > 150 && qBlue(c) < 100; };
    const auto blue = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 100; };
    QImage alarmShot;
    EXPECT_TRUE(Eventually([&] {
        alarmShot = Shot("alarm");
        for (const MapSpot& s : placed)
            if (alarmShot.isNull() || !(s.channel == alarmed ? red : blue)(alarmShot.pixel(s.at)))
                return false;
        return true;
    })) << "the spots' colours do not show the alarm";

    // A click on a spot opens its video in a pane beside the map, whose live picture changes.
    Do("emapclick " + std::to_string(placed[1].id));
    std::smatch m;
    std::string text;
    ASSERT_TRUE(Eventually([&] {
        text = Control("emap");
        return std::regex_search(
            text, m, std::regex(R"((?:^|\n)pane 0 device \d+ channel (\d+) at (\d+),(\d+),(\d+),(\d+))"));
    })) << text;
    EXPECT_EQ(std::stoi(m[1]), placed[1].channel);
    // The clip's moving part is small: the middle of the picture.
    const QRect video(std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]));
    EXPECT_GE(video.left(), Page().view.right()) << "the pane covers the map";
    const QRect pane = video.adjusted(4, 4, -4, -4);
    QImage first;
    ASSERT_TRUE(Eventually([&] { return kvtest::RegionBrightness(first = Shot("view"), pane) > 20; }))
        << "the pane shows no picture";
    EXPECT_TRUE(Eventually([&] { return kvtest::ChangedPixels(first, Shot("view2"), pane) > 50; }, 20s))
        << "the pane's picture does not change";

    // The DVR drops and refuses to log in again: its spots turn to off line, its pane says so,
    // and a click on another spot opens no pane but tells the operator why.
    Devsimctl({"refuse", "kly-dvr", "on"});
    Devsimctl({"drop", "kly-dvr"});
    ASSERT_TRUE(Eventually([&] { return Control("emap").find("state 1 name") != std::string::npos; }, 30s))
        << Control("emap");
    EXPECT_TRUE(Eventually([&] {
        return Control("emap").find("status The device is offline") != std::string::npos;
    })) << Control("emap");
    Do("emapclick " + std::to_string(placed[2].id));
    EXPECT_TRUE(Eventually([&] {
        return Control("emap").find("notice The device of this spot is offline") != std::string::npos;
    })) << Control("emap");
    EXPECT_EQ(Control("emap").find("pane 1 "), std::string::npos) << Control("emap");
    Shot("dropped");
}

}  // namespace
