// Device registration end to end: Kelvane on Xvfb against the device simulator, driven over its
// control socket as an operator would drive the windows. A device added by hand logs in and
// shows its channels in the tree; the add dialog's LAN search lists the world's devices of
// every family that searches (the QV camera too when the test may make a network namespace);
// three found devices are added in bulk; a found device gets a new address and is found there;
// deleting an area with a device removes it, empties its window and saves the group file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QImage>
#include <QRect>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hub/HubControlSocket.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/KelvaneUnderTest.h"
#include "support/ProgramChild.h"
#include "support/ScopedNetNamespace.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class RegistrationEndToEndTest : public ::testing::Test, protected kvtest::KelvaneUnderTest {
protected:
    void SetUp() override {
        if (!kvtest::HaveXServer()) GTEST_SKIP() << "Xvfb is not installed";
        // The add dialog's search sends the QV family's multicast probe from Kelvane: only inside
        // a namespace of our own, never onto the machine's network.
        netns_.emplace();
        if (!netns_->ok()) GTEST_SKIP() << "LAN search test skipped: " << netns_->why();
        devsim_.emplace(sim / "devsim.out");
        ASSERT_FALSE(devsim_->WaitReady().empty()) << devsim_->Output();
        world_ = devsim_->Devices();
        ASSERT_GT(devsim_->SearchPort(), 0) << devsim_->Output();
        search_ = std::to_string(devsim_->SearchPort());
        // The fake QV camera answers the family's multicast search (inside the namespace only).
        fakecam_.emplace(std::vector<std::string>{(kvtest::BinDir() / "fakecam").string(), "--hds"},
                         std::map<std::string, std::string>{});
        kvtest::WriteFile(home / "Orvik.ini",
                          "[Login]\nbAutoLogin=1\nUserID=ROOT\nLoginType=1\ndatabase=1\n");
        // An area with the maker's DVR showing its channel 0 in window 3.
        kvtest::WriteFile(home / "group.dat", R"(<Group name="Monitor area"><Group name="hall">)" +
                                                  kvtest::GroupDevice("dvr", 1235, world_["kly-dvr"], "admin",
                                                                      "1234", 1, {{0, 3}}) +
                                                  "</Group></Group>");
        kelvane_.emplace(
            kvtest::OnXServer("1280x720x24", {(kvtest::BinDir() / "Kelvane").string()}),
            KelvaneEnv({{"QT_QPA_PLATFORM", "xcb"}, {"KV_DEVSIM_SEARCH", "127.0.0.1:" + search_}}));
        ASSERT_TRUE(Until([&] { return Send("windows").find("OK") != std::string::npos; }, 20s)) << Log();
    }

    void TearDown() override {
        QuitKelvane(Log());
        if (fakecam_) ::kill(fakecam_->Pid(), SIGTERM);
    }

    static bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return done();
    }
    // Rows of a list: each row's columns (depth and check mark first).
    std::vector<std::vector<std::string>> Rows(const std::string& list) {
        std::vector<std::vector<std::string>> rows;
        std::istringstream in(Send("rows " + list));
        for (std::string line; std::getline(in, line);) {
            if (line == "OK") break;
            std::vector<std::string> cols;
            std::istringstream l(line);
            for (std::string c; std::getline(l, c, '\t');)
                cols.push_back(c);
            rows.push_back(cols);
        }
        return rows;
    }
    // The state line of a device id ("" when the hub does not list it).
    // "status S login L" of a listed device; empty when the hub does not list it.
    std::string StateOf(int id) {
        std::istringstream in(Send("state"));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex(R"(^device (\d+) type \d+ (status \d+ login \d+))")) &&
                std::stoi(m[1]) == id)
                return m[2];
        }
        return {};
    }
    bool ModalIs(const std::string& name) {
        std::istringstream in(Send("windows"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(name + "\t", 0) == 0 && line.find("\tmodal") != std::string::npos) return true;
        return false;
    }
    std::string Log() { return kvtest::DebugLogOf(home.path()); }
    // Opens the add dialog from the root area and starts its search; the rows once it ended.
    std::vector<std::vector<std::string>> Search() {
        Do("select deviceTree Monitor area");
        Do("treecmd 32828");
        EXPECT_TRUE(Until([&] { return ModalIs("CVideoDeviceDialog"); }, 5s));
        Do("click searchButton");
        // The search ends 4 s after the vendor searches were started.
        // "search>>" is enabled again once the search ended; the list is then complete.
        EXPECT_TRUE(Until([&] { return Send("enabled searchButton") == "1\nOK\n"; }, 30s));
        return Rows("searchList");
    }
    // Pictures go to KV_SCREENSHOT_DIR when set (to look at), else into the test's folder.
    std::string ShotPath(const std::string& name) const {
        const char* dir = std::getenv("KV_SCREENSHOT_DIR");
        return ((dir && *dir) ? fs::path(dir) : sim.path()) / name;
    }
    // The cell of a grid window on the screen.
    std::optional<QRect> Window(int window) {
        std::smatch m;
        const std::string grid = Send("grid");
        if (!std::regex_search(
                grid, m,
                std::regex("window " + std::to_string(window) +
                           R"( device -?\d+ channel -?\d+ playing \d+ cell (-?\d+),(-?\d+),(\d+),(\d+))")))
            return std::nullopt;
        return QRect(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]));
    }
    // The row of the search list whose "IP address" is the address; -1 for none.
    static int RowOf(const std::vector<std::vector<std::string>>& rows, const std::string& ip) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].size() > 7 && rows[i][7] == ip) return static_cast<int>(i);
        return -1;
    }

    std::optional<kvtest::ScopedNetNamespace> netns_;
    std::optional<kvtest::DevsimProcess> devsim_;
    std::optional<kvtest::Child> fakecam_;
    std::map<std::string, kvtest::DevsimDevice> world_;
    std::string search_;
};

TEST_F(RegistrationEndToEndTest, AddSearchBulkAddChangeAddressAndDelete) {
    // A device added by hand (LangChi) logs in and shows its channels.
    const kvtest::DevsimDevice& lc = world_["langchi-dvs"];
    Do("select deviceTree Monitor area");
    Do("treecmd 32828");
    ASSERT_TRUE(Until([&] { return ModalIs("CVideoDeviceDialog"); }, 5s)) << Send("windows");
    Do("set deviceType 0");
    Do("set deviceName gatehouse");
    Do("set ipAddress " + lc.address);
    Do("set mediaPort " + std::to_string(lc.controlPort));
    Do("set loginUser admin");
    Do("set loginPassword admin");
    Do("set channelCount 4");
    Do("click okButton");
    ASSERT_TRUE(Until([&] { return !ModalIs("CVideoDeviceDialog"); }, 5s));
    ASSERT_TRUE(Until([&] { return StateOf(1236) == "status 4 login 1"; }, 20s)) << Send("state") << Log();
    auto tree = Rows("deviceTree");
    std::vector<std::string> names;
    for (const auto& r : tree)
        names.push_back(r.size() > 2 ? r[0] + ":" + r[2] : "");
    EXPECT_NE(std::find(names.begin(), names.end(), "1:gatehouse"), names.end())
        << ::testing::PrintToString(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "2:CH04"), names.end());
    Do("screenshot " + ShotPath("added.png"));

    // Its first channel dragged onto the grid's first window plays there.
    const auto cell = Window(0);
    ASSERT_TRUE(cell) << Send("grid");
    Do("drag deviceTree " + std::to_string(cell->x() + cell->width() / 2) + " " +
       std::to_string(cell->y() + cell->height() / 2) + " CH01");
    ASSERT_TRUE(Until(
        [&] { return Send("grid").find("window 0 device 1236 channel 0 playing 1") != std::string::npos; },
        10s))
        << Send("grid");
    // Live pictures: the cell is no longer black.
    ASSERT_TRUE(Until(
        [&] {
            Send("screenshot " + ShotPath("live.png"));
            const QImage shot(QString::fromStdString(ShotPath("live.png")));
            int lit = 0;
            for (int y = cell->top() + 4; y < cell->bottom() - 4; y += 4)
                for (int x = cell->left() + 4; x < cell->right() - 4; x += 4)
                    if (qGray(shot.pixel(x, y)) > 40) ++lit;
            return lit > 50;
        },
        15s));
    EXPECT_NE(Rows("deviceTree").size(), 0u);

    // The search lists the world's devices of every family that searches.
    auto rows = Search();
    std::map<std::string, std::string> typeByIp;
    for (const auto& r : rows)
        if (r.size() > 7) typeByIp[r[7]] = r[4];
    for (const char* name : {"kly-dvr", "kly-ipc", "langchi-dvs", "i8-nvr", "xm-ipc", "js-ipc"}) {
        EXPECT_TRUE(typeByIp.count(world_[name].address)) << name << "\n" << Send("rows searchList");
    }
    EXPECT_TRUE(typeByIp.count("127.0.0.1")) << "the fake QV camera\n" << Send("rows searchList");
    EXPECT_EQ(typeByIp[world_["i8-nvr"].address], "NVR");
    // The group file's DVR is listed as added (the device number it reported matches).
    const int dvrRow = RowOf(rows, world_["kly-dvr"].address);
    ASSERT_GE(dvrRow, 0);
    EXPECT_EQ(rows[dvrRow][5], "Yes") << Send("rows searchList");
    Do("screenshot " + ShotPath("search.png"));
    {
        // Widened by its search panel, the dialog still fits the 1280 x 720 screen.
        const std::string windows = Send("windows");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            windows, m, std::regex(R"(CVideoDeviceDialog\t[^\t]*\t[^\t]*\t(-?\d+),-?\d+,(\d+),\d+)")))
            << windows;
        EXPECT_GE(std::stoi(m[1]), 0) << windows;
        EXPECT_LE(std::stoi(m[1]) + std::stoi(m[2]), 1280) << windows;
    }

    // Bulk add of three found devices.
    const std::vector<std::string> bulk = {world_["kly-ipc"].address, world_["i8-nvr"].address,
                                           world_["xm-ipc"].address};
    for (const auto& ip : bulk) {
        const int row = RowOf(rows, ip);
        ASSERT_GE(row, 0) << ip;
        Do("check searchList " + std::to_string(row) + " 1");
    }
    Do("click bulkAdd");
    ASSERT_TRUE(Until([&] { return !ModalIs("CVideoDeviceDialog"); }, 5s));
    ASSERT_TRUE(Until(
        [&] {
            const auto t = Rows("deviceTree");
            int found = 0;
            for (const auto& r : t)
                for (const auto& ip : bulk)
                    if (r.size() > 2 && r[2] == ip) ++found;
            return found == 3;
        },
        5s))
        << Send("rows deviceTree");

    // A found LangChi camera gets a new address and is found there.
    rows = Search();
    const int row = RowOf(rows, lc.address);
    ASSERT_GE(row, 0) << Send("rows searchList");
    Do("check searchList " + std::to_string(row) + " 1");
    Do("click batchModifyIP");
    ASSERT_TRUE(Until([&] { return ModalIs("CBatchModifyIPDlg"); }, 5s));
    Do("set ipFrom 127.0.0.29");
    Do("check batchList " + std::to_string(row) + " 1");
    Do("click batchOk");
    ASSERT_TRUE(Until(
        [&] {
            const auto b = Rows("batchList");
            return b.size() > static_cast<std::size_t>(row) && b[static_cast<std::size_t>(row)].size() > 4 &&
                   b[static_cast<std::size_t>(row)][4] == "127.0.0.29";
        },
        10s))
        << Send("rows batchList");
    Do("close CBatchModifyIPDlg");  // the search is made again
    EXPECT_TRUE(Until([&] { return Send("enabled searchButton") == "0\nOK\n"; }, 5s));
    ASSERT_TRUE(Until([&] { return Send("enabled searchButton") == "1\nOK\n"; }, 30s));
    EXPECT_GE(RowOf(Rows("searchList"), "127.0.0.29"), 0) << Send("rows searchList");
    Do("click cancelButton");
    ASSERT_TRUE(Until([&] { return !ModalIs("CVideoDeviceDialog"); }, 5s));

    // Deleting the area with the maker's DVR (playing in window 3 since the start): the device
    // goes, its window is emptied and the group file is saved without it.
    ASSERT_TRUE(Until(
        [&] { return Send("grid").find("window 3 device 1235 channel 0 playing 1") != std::string::npos; },
        10s))
        << Send("grid");
    ASSERT_TRUE(Until([&] { return !StateOf(1235).empty(); }, 5s));
    Do("select deviceTree hall");
    Do("treecmd 32833");
    ASSERT_TRUE(Until([&] { return StateOf(1235).empty(); }, 10s)) << Send("state");
    EXPECT_TRUE(Until([&] { return Send("grid").find("window 3 device -1 ") != std::string::npos; }, 5s))
        << Send("grid");
    ASSERT_TRUE(
        Until([&] { return kvtest::ReadFile(home / "group.dat").find("hall") == std::string::npos; }, 5s))
        << kvtest::ReadFile(home / "group.dat");
    const std::string group = kvtest::ReadFile(home / "group.dat");
    EXPECT_EQ(group.find("deviceID=\"1235\""), std::string::npos) << group;
    EXPECT_NE(group.find("gatehouse"), std::string::npos) << group;
    EXPECT_EQ(group.find("preWndIndex=\"3\""), std::string::npos) << group;
}

}  // namespace
