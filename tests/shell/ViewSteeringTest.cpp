// Polling, PTZ and the keyboard in the main window (offscreen): the side panel's pages steer the
// selected window's camera, the view's polling commands run a round on the grid and give it
// back, the local settings window edits and applies the polling list, a deleted device takes
// its preset and cruise records with it, and a keyboard set up in "Orvik.ini" opens at start.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "FakeGrid.h"
#include "device/families/AllFamilies.h"
#include "devicetree/CGroupDialog.h"
#include "devicetree/CManageDialog.h"
#include "liveview/CLTBDialog.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/polling/CPollDialog.h"
#include "liveview/polling/PollFile.h"
#include "liveview/ptz/CPTZDialog.h"
#include "liveview/ptz/CPreSetDialog.h"
#include "liveview/ptz/CSerialCtrlPTZ.h"
#include "shell/COrvikApp.h"
#include "shell/view/CLocalSetDialog.h"
#include "shell/view/COrvikView.h"
#include "shell/view/CommandWindowsHost.h"
#include "shell/view/DevicePanelHost.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/PtzPollingHost.h"
#include "shell/view/ViewCommandIds.h"
#include "skinlib/PngButton.h"
#include "support/MainWindowKit.h"
#include "uikit/CMyTreeCtrl.h"

namespace {

CPoll Entry(const std::string& name, std::uint32_t mode, std::vector<std::pair<std::string, int>> windows) {
    CPoll e;
    e.SetName(name);
    e.SetMode(mode);
    e.SetDwell(5);
    e.AddPage(MakePollPage(mode));
    for (std::size_t i = 0; i < windows.size(); ++i)
        e.GetPage()->SetWindow(static_cast<int>(i), windows[i].second, windows[i].first, "", "");
    return e;
}

bool Pump(const std::function<bool()>& done) {
    return kvtest::Eventually([&] {
        QApplication::processEvents();
        return done();
    });
}

class ViewSteering : public ::testing::Test {
protected:
    // Opens the main window as `user` with a device A (four channels, number 00001240) listed,
    // channel 2 in grid window 0.
    COrvikView& Open(const std::string& user = "ROOT") {
        COrvikView& view = kit_.Open(kit_.User(user));
        auto device = std::make_unique<kvtest::ScriptedDevice>("A", 1240, 1, "00001240", 4, journal_);
        a_ = device.get();
        std::unique_ptr<CDevice> owned = std::move(device);
        view.Hub().Wiring().devices.AddDevice(owned);
        view.Hub().Wiring().windows.Assign(0, a_, 2);
        view.Live().LiveGridWindow()->Grid().SelectWindow(0);
        return view;
    }
    void TearDown() override {
        if (a_) kit_.View().Hub().Wiring().windows.Clear(0);
    }

    kvtest::MainWindowKit kit_;
    kvtest::Journal journal_;
    kvtest::ScriptedDevice* a_ = nullptr;
};

TEST_F(ViewSteering, TheSidePanelsPagesSteerTheSelectedWindowsCamera) {
    COrvikView& view = Open();
    CLTBDialog* panel = view.Live().SidePanelWindow();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->Page(CLTBDialog::kPtzTab), view.Live().PtzPage());
    EXPECT_EQ(panel->Page(CLTBDialog::kPresetTab), view.Live().PresetPage());
    PngButton* up = view.Live().PtzPage()->Button(CPTZDialog::IDC_UP);
    view.Live().PtzPage()->OnPngButton(0, up);
    view.Live().PtzPage()->OnPngButton(1, up);
    // The device's worker sends them, in order.
    ASSERT_TRUE(Pump([&] { return journal_.Lines().size() >= 2; }));
    EXPECT_EQ(journal_.Take(), (std::vector<std::string>{"A.PTZ(2:1,32,32,2)", "A.PTZ(2:0,32,32,2)"}));
    EXPECT_EQ(view.SendPTZCommand(PTZ_CALL_PRESET, 4, 4), 1);
    ASSERT_TRUE(Pump([&] { return !journal_.Lines().empty(); }));
    EXPECT_EQ(journal_.Take(), std::vector<std::string>{"A.PTZ(2:12,4,4,2)"});
}

TEST_F(ViewSteering, AnOperatorWithoutThePtzRightIsRefused) {
    COrvikView& view = Open("oper");
    PngButton* up = view.Live().PtzPage()->Button(CPTZDialog::IDC_UP);
    view.Live().PtzPage()->OnPngButton(0, up);
    EXPECT_TRUE(journal_.Lines().empty());
    ASSERT_FALSE(kit_.Texts().empty());
    EXPECT_NE(kit_.Texts().back().find("PTZ"), std::string::npos) << kit_.Texts().back();
}

TEST_F(ViewSteering, ThePollingCommandsRunARoundOnTheGridAndGiveItBack) {
    // Two entries: window 0 of the first shows A's channel 1, the second A's channel 3.
    ASSERT_TRUE(kv::SavePollFile(kit_.Home() + "poll.dat",
                                 {Entry("X", 4, {{"00001240", 1}}), Entry("Y", 1, {{"00001240", 3}})}));
    COrvikView& view = Open();
    ASSERT_EQ(view.PtzPolling().Runner().List()->size(), 2u);
    kv::LiveGrid& grid = view.Live().LiveGridWindow()->Grid();
    const int mode = grid.WindowMode();
    // The group page lists both entries with the device A of their windows (listed now).
    emit view.fillPollTree();
    CMyTreeCtrl* group = view.DevicePanel().ManagePanel()->GroupPage()->Tree();
    ASSERT_EQ(group->topLevelItemCount(), 2);
    QTreeWidgetItem* x = group->topLevelItem(0);
    ASSERT_EQ(x->childCount(), 1);
    auto colour = [group](QTreeWidgetItem* item) {
        QColor c;
        QFont f;
        group->ItemLook(item, &c, &f);
        return c;
    };
    const QColor black = colour(x);
    journal_.Clear();
    EXPECT_TRUE(view.OnCommand(kv::ID_POLL_START));
    EXPECT_TRUE(view.Hub().PollingRunning());
    ASSERT_TRUE(Pump([&] { return grid.WindowMode() == 4; }));
    ASSERT_TRUE(Pump([&] { return !journal_.With("A.Start(1,").empty(); }));
    EXPECT_EQ(view.Hub().Wiring().windows.Get(0).channel, 1);
    // The entry on screen and its device are marked in the group page.
    ASSERT_TRUE(Pump([&] { return colour(group->topLevelItem(0)) != black; }));
    EXPECT_EQ(colour(group->topLevelItem(0)->child(0)), colour(group->topLevelItem(0)));
    // While the round runs the local settings window is refused.
    EXPECT_TRUE(view.OnCommand(kv::ID_LOCAL_SETTINGS));
    EXPECT_EQ(kit_.Texts().back(), "please stop poll");
    EXPECT_EQ(view.CommandWindows().LocalSettingsWindow(), nullptr);
    // Stop: the grid gets its layout and window 0 its channel back.
    EXPECT_TRUE(view.OnCommand(kv::ID_POLL_STOP));
    ASSERT_TRUE(view.PtzPolling().Runner().WaitPollStopThread());
    ASSERT_TRUE(Pump([&] { return grid.WindowMode() == mode; }));
    EXPECT_FALSE(view.Hub().PollingRunning());
    EXPECT_EQ(view.Hub().Wiring().windows.Get(0).channel, 2);
    EXPECT_FALSE(journal_.With("A.Start(2,").empty());
    // The group page was rebuilt without marks.
    ASSERT_TRUE(
        Pump([&] { return group->topLevelItemCount() == 2 && colour(group->topLevelItem(0)) == black; }));
}

TEST_F(ViewSteering, TheLocalSettingsWindowAppliesThePollingList) {
    COrvikView& view = Open();
    EXPECT_TRUE(view.OnCommand(kv::ID_POLL_START));
    EXPECT_EQ(kit_.Texts().back(), "need two poll item");
    EXPECT_TRUE(view.OnCommand(kv::ID_LOCAL_SETTINGS));
    CLocalSetDialog* window = view.CommandWindows().LocalSettingsWindow();
    ASSERT_TRUE(window);
    // The keyboard and round-robin pages come last.
    auto* poll = window->findChild<CPollDialog*>();
    ASSERT_TRUE(poll);
    ASSERT_EQ(window->PageAt(window->PageCount() - 1), poll);
    // The candidate channels are the listed device's.
    EXPECT_EQ(poll->Model().ChannelRows().size(), 4u);
    for (const char* name : {"a", "b"}) {
        poll->Model().name = name;
        poll->Model().timeText = "10";
        poll->Model().AddEntry();
    }
    window->OnOK();
    EXPECT_EQ(view.PtzPolling().Runner().List()->size(), 2u);
    EXPECT_EQ(kv::LoadPollFile(kit_.Home() + "poll.dat").decoded.list.size(), 2u);
    // Cancel discards: a second window's change is not applied.
    QApplication::processEvents();
    EXPECT_TRUE(view.OnCommand(kv::ID_LOCAL_SETTINGS));
    window = view.CommandWindows().LocalSettingsWindow();
    ASSERT_TRUE(window);
    window->findChild<CPollDialog*>()->Model().DeleteEntry();
    window->OnCancel();
    EXPECT_EQ(view.PtzPolling().Runner().List()->size(), 2u);
}

// A group file written without device numbers: the page offers the device by the number it
// gives it, and OK keeps that number in the group file for the next start.
TEST_F(ViewSteering, ADeviceWithoutANumberIsOfferedByOneThatTheGroupFileKeeps) {
    ASSERT_TRUE(kv::RegisterAllFamilies());
    kvtest::WriteFile(kit_.Home() + "group.dat",
                      R"(<Group name="Area"><Device name="NVR" loginType="0" deviceID="1300" )"
                      R"(ip="127.0.0.1" controlPort="9" mediaPort="9" userName="admin" password="x" )"
                      R"(chanCount="2" loginNetMode="0" devNumID="" devSoftVer="" factory="6">)"
                      R"(<Chann name="Lobby" chanNum="0" preWndIndex="-1" streamtype="0"/>)"
                      R"(<Chann name="Door" chanNum="1" preWndIndex="-1" streamtype="0"/></Device></Group>)");
    COrvikView& view = Open();
    EXPECT_TRUE(view.OnCommand(kv::ID_LOCAL_SETTINGS));
    CLocalSetDialog* window = view.CommandWindows().LocalSettingsWindow();
    ASSERT_TRUE(window);
    kv::PollEditModel& page = window->findChild<CPollDialog*>()->Model();
    std::vector<std::string> offered;
    for (const auto& r : page.ChannelRows())
        offered.push_back(r.deviceName + ":" + r.channelName + ":" + r.deviceNumber);
    EXPECT_EQ(offered,
              (std::vector<std::string>{"A:A-ch0:00001240", "A:A-ch1:00001240", "A:A-ch2:00001240",
                                        "A:A-ch3:00001240", "NVR:Lobby:00001300", "NVR:Door:00001300"}));
    page.name = "nvr";
    page.timeText = "10";
    page.AddEntry();
    page.SetChannelChecked(4, true);  // NVR's "Lobby"
    page.AddChannels();
    window->OnOK();
    // The group file is written on the saver's thread.
    EXPECT_TRUE(Pump([&] {
        return kvtest::ReadFile(kit_.Home() + "group.dat").find(R"(devNumID="00001300")") !=
               std::string::npos;
    }));
    const PollList saved = kv::LoadPollFile(kit_.Home() + "poll.dat").decoded.list;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].GetPage()->GetWindow(0)->deviceNumber, "00001300");
}

TEST_F(ViewSteering, ADeletedDeviceTakesItsPresetsAndRoutesWithIt) {
    COrvikView& view = Open();
    PtzPollingHost& host = view.PtzPolling();
    host.Presets().Update(1240, true, [](_stPresetInfo& p) { p.SetName(1, "gate"); });
    host.Presets().Update(77, true, [](_stPresetInfo& p) { p.SetName(1, "other"); });
    host.Cruises().Update(1240, true, [](_stCruiseInfo& c) { c.activeRoute = 1; });
    ASSERT_TRUE(host.Presets().Save());
    ASSERT_TRUE(host.Cruises().Save());
    view.DevicePanel().RemoveDeviceRecords(1240);
    EXPECT_FALSE(host.Presets().Get(1240));
    EXPECT_FALSE(host.Cruises().Get(1240));
    EXPECT_EQ(std::filesystem::file_size(kit_.Home() + "preset.dat"), 16328u);
    EXPECT_EQ(std::filesystem::file_size(kit_.Home() + "cruise.dat"), 0u);
}

TEST_F(ViewSteering, AKeyboardSetUpInTheSettingsOpensAtStartAndSteers) {
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    kit_.WriteIni(
        std::string("[Login]\nLoginType=1\nUserID=ROOT\ndatabase=1\nRegUser=1\n[Serial]\nPortName=") + name +
        "\nBaudRate=19200\nProtoType=PELCO-D\nOpenSerial=1\n");
    COrvikView& view = Open();
    ASSERT_TRUE(view.PtzPolling().KeyboardOpen());
    const std::string frame("\xFF\x01\x00\x10\x20\x20\x51", 7);  // window 0, down at 0x20
    ASSERT_EQ(::write(master, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    ASSERT_TRUE(Pump([&] { return !journal_.Lines().empty(); }));
    EXPECT_EQ(journal_.Take(), std::vector<std::string>{"A.PTZ(2:2,32,32,2)"});
    ::close(master);
    ::close(slave);
}

}  // namespace
