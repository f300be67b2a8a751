// The grid's model and the view's live commands against recording devices and a recording
// host: selection and frames, drag exchange, zoom, single-window mode with its stream switch,
// the drop rules, close/connect/delete, the main/sub decision matrix, sound and talk.
#include <gtest/gtest.h>

#include <memory>

#include "device/families/AllFamilies.h"
#include "liveview/LiveGrid.h"
#include "support/FamilyAnswers.h"
#include "support/RecordingDevice.h"

namespace {

using kvtest::Journal;
using kvtest::RecordingDevice;

class LiveGridTest : public ::testing::Test {
protected:
    LiveGridTest() : host(journal), grid(slots, commands, host) {
        // The grid asks the program's family table how a family handles its streams.
        kv::RegisterAllFamilies();
        for (int w = 0; w < kv::kGridWindowCount; ++w)
            slots.SetVideoWindow(w, static_cast<kv::SurfaceId>(1000 + w));
        // 817 x 601 in mode 4: windows 0..3 at the cells of the worked example.
        grid.SetClientRect({0, 0, 817, 601});
        grid.SetLayoutMode(4);
        journal.clear();
    }
    RecordingDevice& Device(const std::string& name, int type) {
        devices.push_back(std::make_unique<RecordingDevice>(name, type, journal));
        devices.back()->SetDeviceId(static_cast<int>(1234 + devices.size()));
        commands.Add(*devices.back());
        return *devices.back();
    }
    // Puts a playing channel into a window as the group file and an earlier open would.
    void Place(int window, RecordingDevice& d, int channel, int stream = 0) {
        slots.Assign(window, &d, channel);
        d.Stored().SetChannelPlaying(channel, 1);
        d.Stored().SetChannelStream(channel, static_cast<std::uint8_t>(stream));
    }
    // Centre of a window's video cell.
    std::pair<int, int> At(int window) const {
        const auto p = grid.ComputeLayout().windows[static_cast<std::size_t>(window)];
        return {(p->video.left + p->video.right) / 2, (p->video.top + p->video.bottom) / 2};
    }
    void Click(int window) {
        auto [x, y] = At(window);
        grid.OnLButtonDown(x, y);
        grid.OnLButtonUp(x, y);
    }

    Journal journal;
    kvtest::RecordingHost host;
    CVideoWindowSlots slots;
    kvtest::InlineCommands commands;
    kv::LiveGrid grid;
    std::vector<std::unique_ptr<RecordingDevice>> devices;
};

TEST_F(LiveGridTest, PagesShowTheirWindowsAndHideTheRest) {
    grid.SetLayoutMode(6);
    grid.NextPage();
    grid.NextPage();
    EXPECT_EQ(grid.Page(), 2);
    EXPECT_EQ(host.storedMode, 6);
    const auto layout = grid.ComputeLayout();
    for (int w = 0; w < kv::kGridWindowCount; ++w)
        EXPECT_EQ(layout.windows[static_cast<std::size_t>(w)].has_value(), w >= 12 && w <= 17) << w;
    // Window 12 is the top-left 2 x 2 block.
    EXPECT_EQ(layout.windows[12]->video.Width(), kv::ComputeLayoutRects({0, 0, 817, 601}, 6)[0].Width());
    host.pollThread = true;
    grid.PrevPage();
    EXPECT_EQ(grid.Page(), 2) << "no paging while the polling thread runs";
    host.pollThread = false;
    grid.SetLayoutMode(64);
    grid.NextPage();
    grid.NextPage();
    EXPECT_EQ(grid.Page(), 1);
    grid.SetLayoutMode(7);
    EXPECT_EQ(grid.WindowMode(), 64);
}

TEST_F(LiveGridTest, AStoredModeThatIsNoLayoutShowsNothing) {
    kv::LiveGrid g(slots, commands, host);
    g.SetClientRect({0, 0, 817, 601});
    g.SetInitialMode(7);
    EXPECT_EQ(g.HitTest(100, 100), -1);
    g.SetLayoutMode(9);
    EXPECT_GE(g.HitTest(100, 100), 0);
}

TEST_F(LiveGridTest, SelectionFollowsClicksAndHiddenWindowsOnlyMoveTheCurrentChannel) {
    auto& a = Device("A", 1);
    Place(2, a, 3);
    Click(2);
    EXPECT_EQ(grid.SelectedWindow(), 2);
    EXPECT_EQ(host.current, &a);
    EXPECT_EQ(host.currentChannel, 3);
    EXPECT_EQ(journal, (Journal{"selected 2"}));
    // A window on another page: the selection stays, the current channel follows.
    grid.SelectWindow(40);
    EXPECT_EQ(grid.SelectedWindow(), 2);
    EXPECT_EQ(host.current, nullptr);
    // A click in the gap between windows changes nothing.
    grid.SelectWindowAt(408, 300);
    EXPECT_EQ(grid.SelectedWindow(), 2);
}

TEST_F(LiveGridTest, DraggingExchangesWindowsStreamsAndMarksAndSavesTheGroupFile) {
    auto& a = Device("A", 1);  // moves streams
    auto& b = Device("B", 6);  // restarts them
    Place(0, a, 2);
    Place(3, b, 1, 1);
    grid.SetRecordMark(0, 0, true);
    auto [x0, y0] = At(0);
    auto [x3, y3] = At(3);
    grid.OnLButtonDown(x0, y0);
    journal.clear();
    grid.OnLButtonUp(x3, y3);
    // The target window's stream moves first.
    EXPECT_EQ(journal, (Journal{"B.Stop(1)", "B.Start(1,1000,0,1)", "A.Change(2,1003,0)", "save"}));
    EXPECT_EQ(slots.Get(3).device, &a);
    EXPECT_EQ(slots.Get(3).channel, 2);
    EXPECT_STREQ(slots.Get(3).deviceName.data(), "A");
    EXPECT_EQ(slots.Get(0).device, &b);
    EXPECT_TRUE(grid.MarksOf(3).manual);
    EXPECT_FALSE(grid.MarksOf(0).manual);
    EXPECT_EQ(grid.SelectedWindow(), 0) << "the selection does not move";
}

TEST_F(LiveGridTest, DragsThatExchangeNothing) {
    auto& a = Device("A", 1);
    Place(1, a, 0);
    // Same window; between two empty windows; into the gap; while a polling round runs.
    const auto drag = [&](int from, std::pair<int, int> to) {
        auto [x, y] = At(from);
        grid.OnLButtonDown(x, y);
        journal.clear();
        grid.OnLButtonUp(to.first, to.second);
    };
    drag(1, At(1));
    EXPECT_TRUE(journal.empty());
    drag(0, At(2));
    EXPECT_TRUE(journal.empty());
    drag(1, {408, 300});
    EXPECT_TRUE(journal.empty());
    host.polling = true;
    drag(1, At(2));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(slots.Get(1).device, &a);
    host.polling = false;
    // The drag ends at every release: a second release exchanges nothing.
    grid.OnLButtonUp(At(2).first, At(2).second);
    EXPECT_TRUE(journal.empty());
}

TEST_F(LiveGridTest, ZoomBandsZoomInResetAndNeedADevice) {
    auto& a = Device("A", 1);
    a.srcRect = {0, 0, 352, 288};
    Place(0, a, 0);
    grid.ToggleDigitalZoom();
    EXPECT_EQ(journal, (Journal{"box tips: please select device you want to view,warning"}));
    EXPECT_FALSE(grid.ZoomMode());
    Click(0);
    grid.ToggleDigitalZoom();
    ASSERT_TRUE(grid.ZoomMode());
    journal.clear();
    // Window 0's cell is [9, 1, 408, 300]: 399 x 299. A band from (59, 51) to (259, 201).
    std::vector<std::pair<int, kv::WinRect>> bands;
    grid.SetBandHandler([&](int w, const kv::WinRect& r) { bands.push_back({w, r}); });
    grid.OnLButtonDown(59, 51);
    grid.OnMouseMove(259, 201);
    grid.OnLButtonUp(259, 201);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].second, (kv::WinRect{50, 50, 250, 200}));
    EXPECT_TRUE(bands[1].second.Empty()) << "the band is erased at the release";
    // x: 50·352/399 = 44, 250·352/399 = 220; y: 50·288/299 = 48, 200·288/299 = 192.
    EXPECT_EQ(journal, (Journal{"A.SrcRect(0,44,48,220,192,1)"}));
    journal.clear();
    grid.OnLButtonDown(259, 201);
    grid.OnMouseMove(59, 51);
    grid.OnLButtonUp(59, 51);
    EXPECT_EQ(journal, (Journal{"A.SrcRect(0,0,0,0,0,0)"}));
    journal.clear();
    // Mixed direction: neither.
    grid.OnLButtonDown(59, 201);
    grid.OnMouseMove(259, 51);
    grid.OnLButtonUp(259, 51);
    EXPECT_TRUE(journal.empty());
    grid.ToggleDigitalZoom();
    EXPECT_EQ(journal, (Journal{"A.SrcRect(0,null,0)"}));
}

TEST_F(LiveGridTest, DevicesReportingTheWholePictureZoomThroughTheTrackedRectangle) {
    auto& x = Device("X", 5);
    x.srcRect = {0, 0, 704, 576};
    Place(0, x, 0);
    Click(0);
    grid.ToggleDigitalZoom();
    const auto band = [&](int x0, int y0, int x1, int y1) {
        grid.OnLButtonDown(x0, y0);
        grid.OnMouseMove(x1, y1);
        grid.OnLButtonUp(x1, y1);
    };
    band(9, 1, 208, 150);  // [0, 0, 199, 149] of 399 x 299
    EXPECT_EQ(grid.TrackedZoomRect(), (kv::DeviceRect{0, 0, 351, 287}));
    band(9, 1, 208, 150);  // the second composes inside the first
    EXPECT_EQ(grid.TrackedZoomRect(), (kv::DeviceRect{0, 0, 175, 143}));
    band(208, 150, 9, 1);
    EXPECT_EQ(grid.TrackedZoomRect(), kv::DeviceRect{});
    band(9, 1, 208, 150);  // after a reset: from the whole picture again
    EXPECT_EQ(grid.TrackedZoomRect(), (kv::DeviceRect{0, 0, 351, 287}));
}

TEST_F(LiveGridTest, DoubleClickShowsOneWindowWithTheMainStreamAndGoesBack) {
    auto& i8 = Device("I", 3);  // restarts for a stream change
    Place(1, i8, 0, 1);
    Click(1);
    journal.clear();
    grid.OnLButtonDblClk();
    EXPECT_TRUE(grid.SingleWindow());
    EXPECT_EQ(journal, (Journal{"I.StreamType(0,0)", "I.Stop(0)", "I.Start(0,1001,1,0)"}));
    const auto layout = grid.ComputeLayout();
    EXPECT_TRUE(layout.windows[1].has_value());
    EXPECT_FALSE(layout.windows[0].has_value());
    EXPECT_EQ(layout.windows[1]->video, (kv::WinRect{9, 1, 808, 600}));
    journal.clear();
    grid.OnLButtonDblClk();
    EXPECT_FALSE(grid.SingleWindow());
    EXPECT_EQ(journal, (Journal{"I.StreamType(0,1)", "I.Stop(0)", "I.Start(0,1001,1,1)"}));
    EXPECT_EQ(i8.Stored().GetChannelStream(0), 1);

    // Platform login, or an old device: only the mode toggles.
    host.loginType = 0;
    journal.clear();
    grid.OnLButtonDblClk();
    grid.OnLButtonDblClk();
    EXPECT_TRUE(journal.empty());
    // Leaving single-window mode also leaves full screen.
    host.loginType = 1;
    grid.OnLButtonDblClk();
    host.fullScreen = true;
    grid.OnLButtonDblClk();
    EXPECT_FALSE(host.fullScreen);
}

TEST_F(LiveGridTest, MenuRowsComeForAWindowWithAChannelOnly) {
    auto& a = Device("A", 1);
    Place(2, a, 0);
    auto [x, y] = At(3);
    EXPECT_TRUE(grid.OnRButtonDown(x, y).empty());
    EXPECT_EQ(grid.SelectedWindow(), 3) << "a right click selects too";
    std::tie(x, y) = At(2);
    const auto rows = grid.OnRButtonDown(x, y);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].command, kv::kCmdCloseCamera);
    EXPECT_TRUE(rows[0].enabled);
}

TEST_F(LiveGridTest, DropRules) {
    auto& a = Device("A", 1);
    auto& b = Device("B", 1);
    // A channel shown nowhere onto an empty window: started on the main stream.
    EXPECT_EQ(grid.DropChannelAt(At(0).first, At(0).second, &a, 2), 1);
    EXPECT_EQ(journal, (Journal{"A.Start(2,1000,0,0)", "mark A 2 open", "save"}));
    EXPECT_EQ(slots.Get(0).device, &a);
    EXPECT_EQ(a.Stored().IsChannelPlaying(2), 1);
    // The same channel onto its own window while it plays: nothing.
    journal.clear();
    EXPECT_EQ(grid.DropChannelAt(At(0).first, At(0).second, &a, 2), 0);
    EXPECT_TRUE(journal.empty());
    // ... while it does not play (restored before the login): started.
    a.Stored().SetChannelPlaying(2, 0);
    EXPECT_EQ(grid.DropChannelAt(At(0).first, At(0).second, &a, 2), 1);
    // A shown channel onto another window that plays B's channel 0: B stopped, then exchanged.
    Place(3, b, 0);
    journal.clear();
    EXPECT_EQ(grid.DropChannelAt(At(3).first, At(3).second, &a, 2), 0);
    EXPECT_EQ(journal, (Journal{"B.Stop(0)", "mark B 0 closed", "A.Change(2,1003,0)"}));
    EXPECT_EQ(slots.Get(3).device, &a);
    EXPECT_EQ(slots.Get(0).device, nullptr);
    EXPECT_EQ(b.Stored().IsChannelPlaying(0), 0);
    // An item without a channel onto a playing window empties it; onto an empty one: nothing.
    journal.clear();
    EXPECT_EQ(grid.DropChannelAt(At(3).first, At(3).second, nullptr, -1), 1);
    EXPECT_EQ(journal, (Journal{"A.Stop(2)", "mark A 2 closed"}));
    EXPECT_EQ(grid.DropChannelAt(At(0).first, At(0).second, nullptr, -1), 0);
    // Outside every cell; a refused start empties the window again.
    EXPECT_EQ(grid.DropChannelAt(408, 300, &a, 1), 0);
    a.results["Start"] = 0;
    EXPECT_EQ(grid.DropChannelAt(At(1).first, At(1).second, &a, 1), 1);
    EXPECT_EQ(slots.Get(1).device, nullptr);
}

TEST_F(LiveGridTest, ADroppedChannelShowsConnectingUntilItsDeviceAnswers) {
    auto& a = Device("A", 1);
    auto& b = Device("B", 1);
    std::vector<std::pair<int, kv::CellStatus>> shown;
    grid.SetStatusHandler([&](int w, kv::CellStatus s) { shown.emplace_back(w, s); });
    commands.deferred = true;
    // The window takes the channel at once and says so; nothing is marked or saved yet.
    EXPECT_EQ(grid.DropChannelAt(At(0).first, At(0).second, &a, 2), 1);
    EXPECT_EQ(slots.Get(0).device, &a);
    EXPECT_EQ(shown, (std::vector<std::pair<int, kv::CellStatus>>{{0, kv::CellStatus::kConnecting}}));
    EXPECT_TRUE(journal.empty()) << journal.front();
    commands.RunWaiting();
    EXPECT_EQ(journal, (Journal{"A.Start(2,1000,0,0)", "mark A 2 open", "save"}));
    EXPECT_EQ(a.Stored().IsChannelPlaying(2), 1);

    // Refused: the window is emptied again and says so.
    journal.clear();
    shown.clear();
    b.results["Start"] = 0;
    grid.DropChannelAt(At(1).first, At(1).second, &b, 0);
    commands.RunWaiting();
    EXPECT_EQ(slots.Get(1).device, nullptr);
    EXPECT_EQ(shown, (std::vector<std::pair<int, kv::CellStatus>>{{1, kv::CellStatus::kConnecting},
                                                                    {1, kv::CellStatus::kEmpty}}));
    EXPECT_EQ(b.Stored().IsChannelPlaying(0), 0);

    // Closed while it opened: the late start is stopped, the window stays empty.
    journal.clear();
    b.results["Start"] = 1;
    grid.DropChannelAt(At(2).first, At(2).second, &b, 1);
    grid.SelectWindow(2);
    grid.OnDeletePreviewWindow();
    commands.RunWaiting();
    EXPECT_EQ(slots.Get(2).device, nullptr);
    EXPECT_EQ(b.Stored().IsChannelPlaying(1), 0);
    EXPECT_EQ(journal.back(), "B.Stop(1)") << "the channel does not play unseen";

    // A device deleted before its start ran: the command is dropped and the window emptied.
    journal.clear();
    grid.DropChannelAt(At(3).first, At(3).second, &b, 2);
    commands.Remove(b.GetDeviceId());
    commands.RunWaiting();
    EXPECT_EQ(slots.Get(3).device, nullptr);
    EXPECT_TRUE(journal.empty() || journal.back() == "save") << journal.front();
}

TEST_F(LiveGridTest, CloseConnectAndDelete) {
    auto& a = Device("A", 1);
    Place(1, a, 2);
    a.Stored().SetSoundOn(2, 1);
    Click(1);
    journal.clear();
    grid.OnCloseCamera();
    EXPECT_EQ(journal, (Journal{"A.Stop(2)", "A.StopTalk()", "A.CloseSound(2)", "mark A 2 closed", "save"}));
    EXPECT_EQ(slots.Get(1).device, nullptr);
    EXPECT_EQ(a.Stored().IsSoundOn(2), 0);
    // A failed stop keeps the channel in its window and playing.
    Place(1, a, 2);
    a.results["Stop"] = 0;
    journal.clear();
    grid.OnCloseCamera();
    EXPECT_EQ(journal, (Journal{"A.Stop(2)", "save"}));
    EXPECT_EQ(slots.Get(1).device, &a);
    // Delete empties the window whatever the stop says.
    grid.OnDeletePreviewWindow();
    EXPECT_EQ(slots.Get(1).device, nullptr);
    // Connect restarts a channel whose slot stayed.
    Place(1, a, 2);
    a.Stored().SetChannelPlaying(2, 0);
    journal.clear();
    grid.OnConnectCamera();
    EXPECT_EQ(journal, (Journal{"A.Start(2,1001,1,0)", "mark A 2 open", "save"}));
    EXPECT_EQ(a.Stored().IsChannelPlaying(2), 1);
    // An empty selected window only saves.
    grid.SelectWindow(0);
    journal.clear();
    grid.OnCloseCamera();
    grid.OnMainStream();
    EXPECT_EQ(journal, (Journal{"save"}));
}

TEST_F(LiveGridTest, StreamCommandMatrix) {
    struct Case {
        int type, login;
        bool playing;
        int current, command;
        Journal calls;
    };
    const Case cases[] = {
        // Restart and mark: the platform login on the other stream, and types 3, 5, 6 always.
        {1,
         0,
         true,
         0,
         1,
         {"D.Stop(0)", "D.Start(0,1000,1,1)", "D.StreamType(0,1)", "D.Start(0,0,1,1)", "mark D 0 open"}},
        {6, 1, true, 0, 1, {"D.Stop(0)", "D.Start(0,1000,1,1)", "D.StreamType(0,1)", "mark D 0 open"}},
        {5, 1, true, 1, 0, {"D.Stop(0)", "D.Start(0,1000,1,0)", "D.StreamType(0,0)", "mark D 0 open"}},
        {3, 1, true, 0, 0, {"D.Stop(0)", "D.Start(0,1000,1,0)", "D.StreamType(0,0)", "mark D 0 open"}},
        // Restart without marking: types 2 and 10.
        {2, 1, true, 0, 1, {"D.Stop(0)", "D.Start(0,1000,1,1)", "D.StreamType(0,1)"}},
        {10, 1, true, 1, 0, {"D.Stop(0)", "D.Start(0,1000,1,0)", "D.StreamType(0,0)"}},
        // Switch in place: types 1, 4, 11 otherwise.
        {1, 1, true, 0, 0, {"D.StreamType(0,0)"}},
        {1, 1, true, 0, 1, {"D.Start(0,0,1,1)", "D.StreamType(0,1)"}},
        {11, 0, true, 1, 1, {"D.Start(0,0,1,1)", "D.StreamType(0,1)"}},
        {4, 0, true, 0, 0, {"D.StreamType(0,0)"}},
        // A closed channel opens on the kind asked for; type 1 adds the other without a window.
        {1,
         1,
         false,
         0,
         1,
         {"D.Start(0,1000,1,1)", "D.StreamType(0,1)", "D.Start(0,0,1,0)", "mark D 0 open"}},
        {6, 1, false, 1, 0, {"D.Start(0,1000,1,0)", "D.StreamType(0,0)", "mark D 0 open"}},
    };
    for (const auto& c : cases) {
        Journal j;
        kvtest::RecordingHost h(j);
        h.loginType = c.login;
        CVideoWindowSlots s;
        s.SetVideoWindow(0, 1000);
        kvtest::InlineCommands cmds;
        kv::LiveGrid g(s, cmds, h);
        g.SetClientRect({0, 0, 817, 601});
        g.SetLayoutMode(4);
        RecordingDevice d("D", c.type, j);
        d.SetDeviceId(1235);
        cmds.Add(d);
        s.Assign(0, &d, 0);
        d.Stored().SetChannelPlaying(0, c.playing);
        d.Stored().SetChannelStream(0, static_cast<std::uint8_t>(c.current));
        g.SelectWindow(0);
        j.clear();
        if (c.command == 0)
            g.OnMainStream();
        else
            g.OnSubStream();
        Journal expected = c.calls;
        expected.push_back("save");
        EXPECT_EQ(j, expected) << "type " << c.type << " login " << c.login << " playing " << c.playing
                               << " on " << c.current << " command " << c.command;
        EXPECT_EQ(d.Stored().GetChannelStream(0), c.command);
        EXPECT_EQ(d.Stored().IsChannelPlaying(0), 1);
    }
}

TEST_F(LiveGridTest, SoundMutesEveryShownDeviceThenTogglesTheSelectedChannel) {
    auto& a = Device("A", 1);
    auto& b = Device("B", 1);
    a.Stored().SetChannelCount(2);
    b.Stored().SetChannelCount(1);
    Place(3, a, 1);
    Place(7, b, 0);
    b.Stored().SetSoundOn(0, 1);
    grid.ToggleSound();
    EXPECT_EQ(journal, (Journal{"tip tips: please select device you want to view,warning"}));
    Click(3);
    journal.clear();
    grid.ToggleSound();
    EXPECT_EQ(journal,
              (Journal{"A.Mute(0,1)", "A.Mute(1,1)", "B.Mute(0,1)", "A.CloseSound(1)", "A.OpenSound(1)"}));
    EXPECT_EQ(a.Stored().IsSoundOn(1), 1);
    EXPECT_EQ(b.Stored().IsSoundOn(0), 0) << "another device's sound flags are cleared";
    journal.clear();
    grid.ToggleSound();
    EXPECT_EQ(journal.back(), "A.CloseSound(1)");
    EXPECT_EQ(a.Stored().IsSoundOn(1), 0);
    // A failed open leaves the flag off.
    a.results["OpenSound"] = 0;
    grid.ToggleSound();
    EXPECT_EQ(a.Stored().IsSoundOn(1), 0);
}

TEST_F(LiveGridTest, TalkStopsOtherDevicesOncePerChannelThenStartsThisOne) {
    auto& a = Device("A", 1);
    auto& b = Device("B", 1);
    a.Stored().SetChannelCount(1);
    b.Stored().SetChannelCount(2);
    Place(0, a, 0);
    Place(2, b, 1);
    b.Stored().SetTalkOn(1, 1);
    Click(0);
    journal.clear();
    grid.ToggleTalk();
    EXPECT_EQ(journal, (Journal{"A.Mute(0,0)", "B.Mute(0,0)", "B.StopTalk()", "B.Mute(1,0)", "B.StopTalk()",
                                "A.StopTalk()", "A.StartTalk()"}));
    EXPECT_EQ(a.Stored().IsTalkOn(0), 1);
    EXPECT_EQ(b.Stored().IsTalkOn(1), 0);
}

// Sound, talk and the zoom reach the device only through its command worker; a sound or talk
// the device refuses comes back as a tip.
TEST_F(LiveGridTest, SoundTalkAndZoomCallTheDeviceOnlyFromItsWorkerAndRefusalsShowATip) {
    auto& a = Device("A", 1);
    a.Stored().SetChannelCount(1);
    a.srcRect = {0, 0, 352, 288};
    a.results["OpenSound"] = 0;
    a.results["StartTalk"] = 0;
    Place(0, a, 0);
    Click(0);
    journal.clear();
    commands.deferred = true;
    grid.ToggleSound();
    grid.ToggleTalk();
    grid.ToggleDigitalZoom();
    grid.OnLButtonDown(59, 51);
    grid.OnMouseMove(259, 201);
    grid.OnLButtonUp(259, 201);
    grid.ToggleDigitalZoom();
    EXPECT_EQ(journal, Journal{}) << "nothing reaches the device before its worker runs";
    commands.RunWaiting();
    EXPECT_EQ(journal,
              (Journal{"A.Mute(0,1)", "A.CloseSound(0)", "A.OpenSound(0)",
                       "tip tips: the channel's sound could not be opened", "A.Mute(0,0)", "A.StopTalk()",
                       "A.StartTalk()", "tip tips: talk with the device could not be started",
                       "A.SrcRect(0,44,48,220,192,1)", "A.SrcRect(0,null,0)"}));
    EXPECT_EQ(a.Stored().IsSoundOn(0), 0);
    EXPECT_EQ(a.Stored().IsTalkOn(0), 0);
}

TEST_F(LiveGridTest, TitlesShowChannelsAndEmptyWindowsLoseTheirMarks) {
    auto& a = Device("A", 1);
    Place(0, a, 1);
    grid.SetRecordMark(4, 0, true);
    EXPECT_FALSE(grid.RefreshTitles()) << "nothing while the strips are hidden";
    grid.ToggleTitleBars();
    const auto texts = grid.RefreshTitles();
    ASSERT_TRUE(texts);
    EXPECT_EQ((*texts)[0], "A:ch1");
    EXPECT_EQ((*texts)[4], "CH05");
    EXPECT_FALSE(grid.MarksOf(4).manual);
    // Strips shown: cells start 15 pixels lower.
    EXPECT_EQ(grid.ComputeLayout().windows[1]->video.top, 16);
}

TEST_F(LiveGridTest, FreeWindowsAndChannelWindows) {
    auto& a = Device("A", 1);
    Place(0, a, 0);
    Place(1, a, 1);
    EXPECT_EQ(grid.FindFreeWindow(), 2);
    grid.SetLayoutMode(16);
    Click(7);
    EXPECT_EQ(grid.FindFreeWindow(), 7);
    Place(7, a, 2);
    EXPECT_EQ(grid.FindFreeWindow(), 2);
    EXPECT_EQ(grid.FindChannelWindow(&a, 2), 7);
    EXPECT_EQ(grid.FindChannelWindow(nullptr, -1), 2) << "a null device matches the first empty window";
}

// How each family's streams are moved, switched and zoomed.
class LiveGridFamilyTest : public LiveGridTest,
                           public ::testing::WithParamInterface<kvtest::FamilyAnswers> {};

TEST_P(LiveGridFamilyTest, MovesOrRestartsAStreamForAnotherWindow) {
    const auto& f = GetParam();
    auto& d = Device("D", f.type);
    Place(0, d, 2, 1);
    grid.SwapWindows(0, 3);
    const Journal moved{"D.Change(2,1003,0)"}, restarted{"D.Stop(2)", "D.Start(2,1003,0,1)"};
    EXPECT_EQ(journal, f.movesStreams ? moved : restarted);
    EXPECT_EQ(slots.Get(3).device, &d);
}

TEST_P(LiveGridFamilyTest, TheSingleWindowRestartsForTheMainStreamOnlyWhereTheFamilyMust) {
    const auto& f = GetParam();
    auto& d = Device("D", f.type);
    Place(1, d, 0, 1);
    Click(1);
    journal.clear();
    grid.OnLButtonDblClk();
    Journal expected{"D.StreamType(0,0)"};
    if (f.restartsForStreamKind) expected.insert(expected.end(), {"D.Stop(0)", "D.Start(0,1001,1,0)"});
    EXPECT_EQ(journal, expected);
}

TEST_P(LiveGridFamilyTest, StreamCommandsRestartMarkAndKeepAHiddenMainStreamAsTheFamilyDoes) {
    const auto& f = GetParam();
    auto& d = Device("D", f.type);
    // A playing main stream asked for the main stream again.
    Place(0, d, 0, 0);
    grid.SelectWindow(0);
    journal.clear();
    grid.OnMainStream();
    Journal expected;
    if (f.restartsForStreamKind || f.streamCommandRestarts) expected = {"D.Stop(0)", "D.Start(0,1000,1,0)"};
    expected.push_back("D.StreamType(0,0)");
    if (f.streamCommandRestarts) expected.push_back("mark D 0 open");
    expected.push_back("save");
    EXPECT_EQ(journal, expected) << "playing";

    // A closed channel opened on the sub stream.
    d.Stored().SetChannelPlaying(0, 0);
    journal.clear();
    grid.OnSubStream();
    expected = {"D.Start(0,1000,1,1)", "D.StreamType(0,1)"};
    if (f.hiddenMainStream) expected.push_back("D.Start(0,0,1,0)");
    expected.push_back("mark D 0 open");
    expected.push_back("save");
    EXPECT_EQ(journal, expected) << "closed";
}

TEST_P(LiveGridFamilyTest, OnlyAFamilyReportingTheWholePictureHasItsZoomTracked) {
    const auto& f = GetParam();
    auto& d = Device("D", f.type);
    d.srcRect = {0, 0, 704, 576};
    Place(0, d, 0);
    Click(0);
    grid.ToggleDigitalZoom();
    grid.OnLButtonDown(9, 1);
    grid.OnMouseMove(208, 150);
    grid.OnLButtonUp(208, 150);
    const kv::DeviceRect tracked{0, 0, 351, 287}, untracked{};
    EXPECT_EQ(grid.TrackedZoomRect(), f.wholePictureRect ? tracked : untracked);
}

INSTANTIATE_TEST_SUITE_P(Families, LiveGridFamilyTest, ::testing::ValuesIn(kvtest::kFamilyAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
