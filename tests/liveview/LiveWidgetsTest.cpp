// The live view's windows offscreen: the grid places, hides and frames its windows as the
// model says and forwards the mouse (selection, drag exchange, zoom band); full screen comes
// back with Escape from any window; the bottom tool bar's buttons, layout chooser and slide
// lock; pop-out windows borrow and give back streams, steer by zones and close with Escape;
// the pop-out tool bar zooms while held and snapshots; the side panel's tabs and gauges.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "device/families/AllFamilies.h"
#include "liveview/CChildWindow.h"
#include "liveview/CLTBDialog.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/CToolsDialog.h"
#include "liveview/CToolsDialogEx.h"
#include "liveview/LiveViewCommands.h"
#include "liveview/ManualRecordChain.h"
#include "liveview/ptz/PtzPost.h"
#include "skinlib/PngButton.h"
#include "skinlib/WindowText.h"
#include "support/KeptStreamFamily.h"
#include "support/RecordingDevice.h"
#include "support/TestUtil.h"
#include "uikit/CBitmapTab.h"
#include "uikit/CCPURateControlCtrl.h"
#include "uikit/CTipStatic.h"
#include "uikit/CVideoStatic.h"

namespace {

using kvtest::Journal;
using kvtest::RecordingDevice;

// A manual recording's writer that only says whether a record drive would take its files.
class DriveWriter : public RecorderJob {
public:
    explicit DriveWriter(const bool& drive) : drive_(drive) {}
    void SetRecordType(int) override {}
    bool IsStarted() const override { return started_; }
    int Write(const std::uint8_t*, std::uint32_t, int) override { return started_ ? 1 : 0; }
    void Start(int) override { started_ = true; }
    void Run(std::uintptr_t) override {}
    bool DriveAvailable() const override { return drive_; }

private:
    const bool& drive_;  // the host's: a drive may go or come while the writer records
    bool started_ = false;
};

// The recording host, with a device list, a snapshot folder and manual recordings whose writers
// find a record drive or not.
class Host : public kvtest::RecordingHost {
public:
    explicit Host(Journal& j) : RecordingHost(j), journal(j) {}
    CDevice::CallbackGuard FindDevice(int id) override {
        for (CDevice* d : devices)
            if (d->GetDeviceId() == id) return d->GuardCallback();
        return {};
    }
    bool CheckPermission(int bit) override {
        journal.push_back("right " + std::to_string(bit));
        return bit != CChildWindow::kRightPtz || allowPtz;
    }
    std::string ProgramFolder() const override { return folder; }
    void ShowSnapshotSaved(const std::string& path) override { journal.push_back("saved " + path); }
    void SetScreenLocked(bool locked) override { journal.push_back(locked ? "lock" : "unlock"); }
    bool PollingActive() const override { return pollingActive; }
    void StartPolling() override {
        journal.push_back("start polling");
        // The runner refuses a round of fewer than two entries with its box.
        if (tooFewEntries)
            journal.push_back("box tips: need two poll item");
        else
            pollingActive = true;
    }
    void PausePolling() override {
        journal.push_back("pause polling");
        pollingActive = false;
    }
    DevicePlanStore<_stDeviceRecordInfo>* ManualRecords() override { return &manual; }
    RecorderFactory Recorders() override {
        if (!withWriters) return {};
        return [this](int, int, const std::string&) { return std::make_unique<DriveWriter>(driveAvailable); };
    }
    // The record drive's snapshot folder; none: no drive takes a picture.
    std::optional<std::string> SnapshotFile(CDevice& d, int channel) override {
        if (!snapFolder) return std::nullopt;
        const std::string file =
            *snapFolder + d.Stored().GetName() + "/" + std::to_string(channel + 1) + "/x.BMP";
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        return file;
    }

    std::vector<std::string> RecordDriveProblem() override { return driveProblem; }

    Journal& journal;
    std::optional<std::string> snapFolder;
    std::vector<std::string> driveProblem;  // why no drive takes recordings, line by line
    bool withWriters = false;
    bool driveAvailable = true;
    std::vector<CDevice*> devices;
    std::string folder;
    bool allowPtz = true;  // every other right is granted
    bool pollingActive = false;
    bool tooFewEntries = false;
    DevicePlanStore<_stDeviceRecordInfo> manual;
};

class LiveWidgetsTest : public ::testing::Test {
protected:
    LiveWidgetsTest() : host(journal) {
        kv::RegisterAllFamilies();  // the grid asks the program's table how a family moves streams
        host.folder = home.str();
        host.snapFolder = home.str() + "D/Snap/";
        grid = std::make_unique<CPreviewDialog>(windowSlots, deviceCommands, host);
        grid->resize(817, 601);
        grid->Grid().SetLayoutMode(4);
        grid->show();
        commands = std::make_unique<kv::LiveViewCommands>(*grid, host);
        QApplication::processEvents();
        journal.clear();
    }
    RecordingDevice& Device(const std::string& name, int type, int id) {
        devices.push_back(std::make_unique<RecordingDevice>(name, type, journal));
        devices.back()->SetDeviceId(id);
        host.devices.push_back(devices.back().get());
        deviceCommands.Add(*devices.back());
        return *devices.back();
    }
    void Place(int window, RecordingDevice& d, int channel) {
        windowSlots.Assign(window, &d, channel);
        d.Stored().SetChannelPlaying(channel, 1);
    }
    QPoint Centre(int window) const { return grid->Cell(window)->geometry().center(); }
    std::string Cell(int window) const { return std::to_string(grid->Cell(window)->Id()); }

    kvtest::TempDir home;
    Journal journal;
    Host host;
    CVideoWindowSlots windowSlots;
    kvtest::InlineCommands deviceCommands;
    std::unique_ptr<CPreviewDialog> grid;
    std::unique_ptr<kv::LiveViewCommands> commands;
    std::vector<std::unique_ptr<RecordingDevice>> devices;
};

TEST_F(LiveWidgetsTest, TheGridPlacesItsWindowsGivesTheirSurfacesToTheSlotsAndFramesThem) {
    for (int w = 0; w < kv::kGridWindowCount; ++w) {
        EXPECT_EQ(windowSlots.Get(w).videoWindow, grid->Cell(w)->Id());
        EXPECT_EQ(grid->Cell(w)->isVisible(), w < 4) << w;
    }
    EXPECT_EQ(grid->Cell(1)->geometry(), QRect(QPoint(409, 1), QPoint(807, 299)));
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, Centre(1));
    EXPECT_EQ(grid->Grid().SelectedWindow(), 1);
    const QImage shot = grid->grab().toImage();
    // Frames lie one pixel outside the cells: red around window 1, grey around window 0.
    EXPECT_EQ(shot.pixelColor(408, 100), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(100, 0), QColor(113, 111, 110));
    EXPECT_EQ(shot.pixelColor(2, 100), QColor(Qt::black)) << "the edge margins stay black";
    // Strips shown: each cell starts 15 pixels lower under its strip.
    commands->ToggleChannelTitles();
    EXPECT_TRUE(grid->Strip(1)->isVisible());
    EXPECT_EQ(grid->Cell(1)->geometry().top(), 16);
    EXPECT_EQ(grid->Strip(2)->Title(), "CH03");
    commands->OnLayout(9);
    EXPECT_TRUE(grid->Cell(8)->isVisible());
    EXPECT_EQ(host.storedMode, 9);
}

TEST_F(LiveWidgetsTest, DraggingWithTheMouseExchangesWindowsAndTheZoomBandShowsOnItsCell) {
    auto& a = Device("A", 1, 1235);
    Place(0, a, 2);
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, Centre(0));
    QTest::mouseMove(grid.get(), Centre(3));
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, Centre(3));
    EXPECT_EQ(journal, (Journal{"selected 0", "A.Change(2," + Cell(3) + ",0)", "save"}));
    EXPECT_EQ(windowSlots.Get(3).device, &a);

    a.srcRect = {0, 0, 704, 576};
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, Centre(3));
    commands->ToggleDigitalZoom();
    const QPoint origin = grid->Cell(3)->geometry().topLeft();
    journal.clear();
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, origin + QPoint(10, 10));
    QTest::mouseMove(grid.get(), origin + QPoint(110, 60));
    EXPECT_EQ(grid->Cell(3)->grab().toImage().pixelColor(10, 30), QColor(0, 255, 0)) << "band's left edge";
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, origin + QPoint(110, 60));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].rfind("A.SrcRect(2,", 0), 0u) << journal[0];
    EXPECT_NE(grid->Cell(3)->grab().toImage().pixelColor(10, 30), QColor(0, 255, 0)) << "erased at release";
}

TEST_F(LiveWidgetsTest, ThePollButtonShowsPauseOnlyWhileARoundRuns) {
    CToolsDialog bar(*commands);
    bar.show();
    PngButton* poll = bar.Button(CToolsDialog::kPoll);
    host.tooFewEntries = true;
    poll->click();
    EXPECT_EQ(journal, (Journal{"start polling", "box tips: need two poll item"}));
    EXPECT_FALSE(bar.PollButtonShowsPause()) << "a refused start leaves the play pictures";
    host.tooFewEntries = false;
    poll->click();
    EXPECT_TRUE(bar.PollButtonShowsPause());
    poll->click();
    EXPECT_FALSE(bar.PollButtonShowsPause()) << "paused";
    poll->click();
    EXPECT_TRUE(bar.PollButtonShowsPause()) << "resumed";
    bar.Button(CToolsDialog::kPollStop)->click();
    EXPECT_FALSE(bar.PollButtonShowsPause());
}

TEST_F(LiveWidgetsTest, EscapeInAnyWindowLeavesFullScreen) {
    QWidget other;
    other.show();
    QWidget parent;
    grid->setParent(&parent);
    grid->setGeometry(10, 20, 817, 601);
    parent.show();
    commands->EnterFullScreen();
    EXPECT_TRUE(grid->IsFullScreen());
    EXPECT_TRUE(grid->isWindow());
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_FALSE(grid->IsFullScreen());
    EXPECT_EQ(grid->parentWidget(), &parent);
    EXPECT_EQ(grid->geometry(), QRect(10, 20, 817, 601));
    grid->setParent(nullptr);
}

TEST_F(LiveWidgetsTest, BottomToolBarButtonsChooserAndSlideLock) {
    CToolsDialog bar(*commands);
    bar.setGeometry(100, 500, 1500, CToolsDialog::kHeight);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_EQ(bar.Button(CToolsDialog::kZoom)->pos(), QPoint(151, 10));
    EXPECT_EQ(bar.Button(CToolsDialog::kFullScreen)->pos(), QPoint(751, 10));
    EXPECT_EQ(bar.SlideLock()->pos(), QPoint(801, 10));
    bar.Button(CToolsDialog::kRecord)->click();
    EXPECT_EQ(journal, (Journal{"box tips: please select device you want to view,warning"}));
    // The poll button: start (pause picture), then pause.
    journal.clear();
    bar.Button(CToolsDialog::kPoll)->click();
    bar.Button(CToolsDialog::kPoll)->click();
    EXPECT_EQ(journal, (Journal{"start polling", "pause polling"}));
    // The chooser opens above the layout button and sets layouts while it stays open.
    bar.Button(CToolsDialog::kLayouts)->click();
    ASSERT_TRUE(bar.Chooser()->isVisible());
    const QPoint b = bar.Button(CToolsDialog::kLayouts)->mapToGlobal(QPoint(0, 0));
    // Just above the button (the platform may shift a pop-up by its frame).
    EXPECT_NEAR(bar.Chooser()->frameGeometry().bottom() + 1, b.y() - 6, 2);
    EXPECT_NEAR(bar.Chooser()->frameGeometry().x(), b.x() + 20, 2);
    bar.Chooser()->Button(16)->click();
    EXPECT_EQ(grid->Grid().WindowMode(), 16);
    EXPECT_TRUE(bar.Chooser()->isVisible());
    bar.Chooser()->hide();
    // Recording the selected window: the chain gets the channel and its strip the mark; a
    // second press stops it.
    auto& a = Device("A", 1, 1235);
    Place(2, a, 1);
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, Centre(2));
    bar.Button(CToolsDialog::kRecord)->click();
    EXPECT_EQ(host.manual.Count(), 1u);
    EXPECT_EQ(a.Stored().IsManualRecording(1), 1);
    EXPECT_EQ(grid->Strip(2)->GetRecordMark(0), 1);
    bar.Button(CToolsDialog::kRecord)->click();
    EXPECT_EQ(host.manual.Count(), 0u);
    EXPECT_EQ(grid->Strip(2)->GetRecordMark(0), 0);
    // Paging.
    bar.Button(CToolsDialog::kNext)->click();
    EXPECT_EQ(grid->Grid().Page(), 1);

    // Slide lock: dragged to the right end and released there locks.
    journal.clear();
    CSlidButionDlg* slide = bar.SlideLock();
    PngButton* knob = slide->Button();
    QTest::mousePress(knob, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(knob, QPoint(200, 10));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, knob->mapFromGlobal(slide->mapToGlobal(QPoint(200, 10))));
    EXPECT_EQ(knob->x(), CSlidButionDlg::kWidth - 35 - 3);
    EXPECT_EQ(journal, (Journal{"lock"}));
    slide->ResetSlider();
    EXPECT_EQ(knob->x(), 3);
}

// A channel whose family's library keeps the stream gives the program no packets to record: the
// record buttons of the bottom bar and of a pop-out refuse it with a box and start nothing.
// The grid menu's snapshot and record commands on a window that shows no device: the rights
// are asked first; a snapshot and a start say what is missing, a stop ends without a word.
TEST_F(LiveWidgetsTest, SnapshotAndRecordCommandsOnAWindowWithoutADevice) {
    const std::string warning = "box tips: please select device you want to view,warning";
    const struct {
        int command;
        Journal want;
    } cases[] = {
        {kv::kCmdImageCapture, {"right 7", warning}},
        {kv::kCmdBeginRecord, {"right 4", warning}},
        {kv::kCmdStopRecord, {}},
    };
    auto& a = Device("A", 1, 5);
    Place(0, a, 0);
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, Centre(2));
    ASSERT_EQ(commands->Grid().SelectedWindow(), 2);
    for (const auto& c : cases) {
        journal.clear();
        EXPECT_TRUE(commands->OnCommand(c.command));
        EXPECT_EQ(journal, c.want) << c.command;
    }
    EXPECT_EQ(host.manual.Count(), 0u);
    EXPECT_EQ(a.Stored().IsManualRecording(0), 0);
}

TEST_F(LiveWidgetsTest, RecordingIsRefusedOnAChannelWhoseFamilyHandsNoPackets) {
    ASSERT_TRUE(kvtest::RegisterKeptStreamFamily());
    const std::string refusal = "box tips: Local recording is not supported for this device";

    CToolsDialog bar(*commands);
    bar.show();
    auto& h = Device("H", DEVICE_TYPE_HIK, 77);
    Place(1, h, 0);
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, Centre(1));
    journal.clear();
    bar.Button(CToolsDialog::kRecord)->click();
    EXPECT_EQ(journal, (Journal{"right 4", refusal}));
    EXPECT_EQ(host.manual.Count(), 0u);
    EXPECT_EQ(h.Stored().IsManualRecording(0), 0);
    EXPECT_EQ(grid->Strip(1)->GetRecordMark(0), 0);

    ASSERT_EQ(commands->OpenPopupVideo(&h, 77, "", 0, "Hall"), 1);
    CChildWindow* p = commands->Popout(0);
    p->ShowToolBar(true);
    journal.clear();
    p->ToolBar()->Button(CToolsDialogEx::kRecord)->click();
    EXPECT_EQ(journal.back(), refusal);
    EXPECT_EQ(host.manual.Count(), 0u);
    EXPECT_EQ(h.Stored().IsManualRecording(0), 0);
    commands->CloseAllPopupVideos();
}

TEST_F(LiveWidgetsTest, PopoutsBorrowAPlayingStreamAndGiveItBack) {
    auto& a = Device("A", 1, 1235);
    Place(4 % 4, a, 1);
    ASSERT_EQ(commands->OpenPopupVideo(&a, 1235, "", 1, "Gate"), 1);
    CChildWindow* p = commands->Popout(0);
    ASSERT_TRUE(p);
    const std::string popoutCell = std::to_string(p->Video()->Id());
    EXPECT_EQ(journal, (Journal{"A.Change(1," + popoutCell + ",0)"}));
    EXPECT_EQ(p->windowTitle(), "Gate");
    EXPECT_EQ(commands->OpenPopupVideo(&a, 1235, "", 1, "Gate"), 0) << "one pop-out per channel";
    // The pop-out holds the stream: the grid window's own commands leave it there.
    ASSERT_TRUE(windowSlots.Holder(1235, 1));
    EXPECT_EQ(windowSlots.Holder(1235, 1)->name, kv::LiveViewCommands::kPopout);
    EXPECT_EQ(windowSlots.Holder(1235, 1)->surface, p->Video()->Id());
    journal.clear();
    p->close();  // the close box
    QTRY_VERIFY(!commands->Popout(0));
    EXPECT_EQ(journal, (Journal{"A.Change(1," + Cell(0) + ",0)"}));
    EXPECT_EQ(windowSlots.Get(0).device, &a) << "the grid window kept its slot";
    EXPECT_FALSE(windowSlots.Holder(1235, 1)) << "given back";

    // Closing the grid window of a channel a pop-out holds stops nothing: the pop-out plays on,
    // and its close stops the stream, as no grid window holds it any more.
    ASSERT_EQ(commands->OpenPopupVideo(&a, 1235, "", 1, "Gate"), 1);
    p = commands->Popout(0);
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, Centre(0));
    journal.clear();
    commands->Grid().OnDeletePreviewWindow();
    EXPECT_EQ(windowSlots.Get(0).device, nullptr);
    EXPECT_EQ(journal, (Journal{"save"})) << "only the emptied slot is saved";
    journal.clear();
    p->close();
    QTRY_VERIFY(!commands->Popout(0));
    EXPECT_EQ(journal, (Journal{"A.Stop(1)", "mark A 1 closed"}));

    // A closed channel starts in the pop-out and stops when Escape closes it.
    journal.clear();
    ASSERT_EQ(commands->OpenPopupVideo(&a, 1235, "", 3, "Yard"), 1);
    p = commands->Popout(0);
    const std::string cell3 = std::to_string(p->Video()->Id());
    EXPECT_EQ(journal, (Journal{"A.Start(3," + cell3 + ",0,0)", "mark A 3 open"}));
    journal.clear();
    QTest::keyClick(p, Qt::Key_Escape);
    QTRY_VERIFY(!commands->Popout(0));
    EXPECT_EQ(journal, (Journal{"A.Stop(3)", "mark A 3 closed"}));
    EXPECT_EQ(a.Stored().IsChannelPlaying(3), 0);
}

TEST_F(LiveWidgetsTest, PopoutZonesSteerWhileHeldAndNeedThePtzRight) {
    auto& a = Device("A", 1, 1235);
    ASSERT_EQ(commands->OpenPopupVideo(&a, 1235, "", 2, "Gate"), 1);
    CChildWindow* p = commands->Popout(0);
    QWidget* client = p->Client();
    const int w = client->width(), h = client->height();
    journal.clear();
    QTest::mousePress(client, Qt::LeftButton, {}, QPoint(w / 2, 5));
    QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(w - 2, h - 2));
    QTest::mousePress(client, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
    QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
    EXPECT_EQ(journal, (Journal{"right 3", "A.PTZ(2,1,30,30,2)", "right 3", "A.PTZ(2,0,30,30,2)", "right 3",
                                "A.PTZ(2,0,30,30,2)"}));
    host.allowPtz = false;
    journal.clear();
    QTest::mousePress(client, Qt::LeftButton, {}, QPoint(5, h / 2));
    EXPECT_EQ(journal, (Journal{"right 3"}));
    // The tool bar along the bottom: zoom in while held, snapshot into the record drive.
    p->ShowToolBar(true);
    CToolsDialogEx* bar = p->ToolBar();
    EXPECT_EQ(bar->geometry(), QRect(0, h - 30, w, 30));
    journal.clear();
    QTest::mousePress(bar->Button(CToolsDialogEx::kZoomIn), Qt::LeftButton);
    QTest::mouseRelease(bar->Button(CToolsDialogEx::kZoomIn), Qt::LeftButton);
    EXPECT_EQ(journal, (Journal{"A.PTZ(2,24,30,30,2)", "A.PTZ(2,0,30,30,2)"}));
    // The zoom waits for the device's worker; one the camera refuses drops the button's look.
    journal.clear();
    deviceCommands.deferred = true;
    a.results["PTZ"] = 0;
    PngButton* zoomIn = bar->Button(CToolsDialogEx::kZoomIn);
    QTest::mousePress(zoomIn, Qt::LeftButton);
    EXPECT_EQ(journal, Journal{}) << "nothing reaches the device before its worker runs";
    EXPECT_TRUE(zoomIn->isDown());
    deviceCommands.RunWaiting();
    EXPECT_EQ(journal, (Journal{"A.PTZ(2,24,30,30,2)", std::string("tip tips: ") + kv::kPtzRefusedText}));
    EXPECT_FALSE(zoomIn->isDown());
    QTest::mouseRelease(zoomIn, Qt::LeftButton);
    deviceCommands.RunWaiting();
    deviceCommands.deferred = false;
    a.results.erase("PTZ");
    journal.clear();
    bar->Button(CToolsDialogEx::kSnap)->click();
    EXPECT_EQ(journal, (Journal{"right 7", "A.Capture(2," + home.str() + "D/Snap/A/3/x.BMP)",
                                "saved " + home.str() + "D/Snap/A/3/x.BMP"}));
    a.results["Capture"] = 0;
    journal.clear();
    bar->Button(CToolsDialogEx::kSnap)->click();
    EXPECT_EQ(journal.back(), "box tips: snap failed!");
    host.snapFolder.reset();
    journal.clear();
    bar->Button(CToolsDialogEx::kSnap)->click();
    EXPECT_EQ(journal, (Journal{"right 7", "box tips: no record drive can take the recording"}))
        << "no picture is taken";
    // The refusal says why, drive by drive, where the host can tell.
    host.driveProblem = {"the record drive's folder is not there", "D: /mnt/d"};
    journal.clear();
    bar->Button(CToolsDialogEx::kSnap)->click();
    EXPECT_EQ(journal, (Journal{"right 7", "box tips: no record drive can take the recording\n"
                                           "the record drive's folder is not there\nD: /mnt/d"}));
    host.driveProblem.clear();
    host.snapFolder = home.str() + "D/Snap/";
    // Two channels recorded from two pop-outs stay in the device's chain; stopping one keeps the other.
    bar->Button(CToolsDialogEx::kRecord)->click();
    ASSERT_EQ(commands->OpenPopupVideo(&a, 1235, "", 0, "Hall"), 1);
    commands->Popout(1)->ToolBar()->Button(CToolsDialogEx::kRecord)->click();
    EXPECT_EQ(host.manual.Count(), 2u);
    bar->Button(CToolsDialogEx::kRecord)->click();
    EXPECT_EQ(host.manual.Count(), 1u);
    EXPECT_EQ(a.Stored().IsManualRecording(0), 1);
    EXPECT_EQ(a.Stored().IsManualRecording(2), 0);
    commands->CloseAllPopupVideos();
    EXPECT_FALSE(commands->Popout(0));
    EXPECT_FALSE(commands->Popout(1));
}

// Without a record drive a manual recording is refused, from the bottom tool bar, the window
// menu's command and a pop-out's tool bar alike: a message, no entry, no flag, no mark. A
// recording that loses its drive ends with a notice and takes its mark along; a report of a
// writer that has already gone changes nothing; one whose drive is only full goes on.
TEST_F(LiveWidgetsTest, ManualRecordingWithoutADriveIsRefusedAndOneThatLosesItsDriveEnds) {
    host.withWriters = true;
    host.driveAvailable = false;
    host.driveProblem = {"the record drive's folder cannot be written", "E: /mnt/e"};
    CToolsDialog bar(*commands);
    auto& a = Device("A", 1, 1235);
    Place(2, a, 1);
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, Centre(2));
    ASSERT_EQ(commands->OpenPopupVideo(&a, 1235, "", 3, "Hall"), 1);
    CToolsDialogEx* popoutBar = commands->Popout(0)->ToolBar();
    const std::function<void()> starts[] = {
        [&] { bar.Button(CToolsDialog::kRecord)->click(); },
        [&] { commands->OnCommand(kv::kCmdBeginRecord); },
        [&] { popoutBar->Button(CToolsDialogEx::kRecord)->click(); },
    };
    for (const auto& start : starts) {
        journal.clear();
        start();
        EXPECT_EQ(journal, (Journal{"right 4", "box tips: no record drive can take the recording\n"
                                               "the record drive's folder cannot be written\nE: /mnt/e"}));
        EXPECT_EQ(host.manual.Count(), 0u);
        EXPECT_EQ(a.Stored().IsManualRecording(1), 0);
        EXPECT_EQ(a.Stored().IsManualRecording(3), 0);
        EXPECT_EQ(grid->Strip(2)->GetRecordMark(0), 0);
    }

    host.driveAvailable = true;
    bar.Button(CToolsDialog::kRecord)->click();
    popoutBar->Button(CToolsDialogEx::kRecord)->click();
    ASSERT_EQ(host.manual.Count(), 2u);
    EXPECT_EQ(grid->Strip(2)->GetRecordMark(0), 1);
    const RecorderJob* writer = nullptr;
    {
        std::lock_guard<std::mutex> l(host.manual.Mutex());
        for (const auto& e : host.manual.ChainsLocked()[1235])
            if (e.record.channel == 1) writer = e.recorder.get();
    }
    ASSERT_TRUE(writer);
    journal.clear();
    // Its drive is gone (no drive could ever take its files again).
    host.driveAvailable = false;
    commands->OnRecordingLost(1235, 1, kv::kManualRecordType, writer);
    EXPECT_EQ(journal, (Journal{"tip A CH02: recording stopped: its record drive is lost"}));
    EXPECT_EQ(grid->Strip(2)->GetRecordMark(0), 0);
    EXPECT_EQ(a.Stored().IsManualRecording(1), 0);
    EXPECT_EQ(a.Stored().IsManualRecording(3), 1) << "the other channel records on";
    EXPECT_EQ(host.manual.Count(), 1u);
    // The same report again, or one for a writer that is gone: nothing more.
    journal.clear();
    commands->OnRecordingLost(1235, 1, kv::kManualRecordType, writer);
    commands->OnRecordingLost(1235, 3, kv::kManualRecordType, writer);
    EXPECT_TRUE(journal.empty()) << journal.front();
    EXPECT_EQ(host.manual.Count(), 1u);
    EXPECT_EQ(a.Stored().IsManualRecording(3), 1);
    // A plan's recording keeps trying; the operator still hears of the gap, and why.
    host.driveProblem = {"the record drive's folder is not there", "D: /mnt/d"};
    commands->OnRecordingLost(1235, 0, 2, nullptr);
    EXPECT_EQ(journal, (Journal{"tip A CH01: recording data is lost: no record drive takes it\n"
                                "the record drive's folder is not there\nD: /mnt/d"}));
    // A drive that is there but full: the manual recording waits for room, as a plan's does, and
    // goes on by itself (the recording core puts its mark back once a file takes its data).
    host.driveAvailable = true;
    const RecorderJob* popoutWriter = nullptr;
    {
        std::lock_guard<std::mutex> l(host.manual.Mutex());
        for (const auto& e : host.manual.ChainsLocked()[1235])
            if (e.record.channel == 3) popoutWriter = e.recorder.get();
    }
    ASSERT_TRUE(popoutWriter);
    journal.clear();
    commands->OnRecordingLost(1235, 3, kv::kManualRecordType, popoutWriter);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_NE(journal[0].find("recording data is lost: no record drive takes it"), std::string::npos) << journal[0];
    EXPECT_NE(journal[0].find("A CH04"), std::string::npos) << journal[0];
    EXPECT_EQ(a.Stored().IsManualRecording(3), 1) << "the recording goes on";
    EXPECT_EQ(host.manual.Count(), 1u);
    EXPECT_TRUE(popoutWriter->IsStarted());
    commands->CloseAllPopupVideos();
}

TEST_F(LiveWidgetsTest, StandalonePreviewPlaysChannelZeroOfTheDeviceUnderTestAndHidesRecording) {
    auto owned = std::make_shared<RecordingDevice>("T", 5, journal);
    const std::weak_ptr<RecordingDevice> device = owned;
    auto p = std::make_unique<CChildWindow>(nullptr, deviceCommands, 8888, 0);
    p->SetStandalone(std::move(owned));
    deviceCommands.deferred = true;
    p->OnInitDialog();
    EXPECT_TRUE(journal.empty()) << "the login and the start wait for the device's worker";
    EXPECT_EQ(p->Video()->StatusText(), Tr("connecting"));
    deviceCommands.RunWaiting();
    deviceCommands.deferred = false;
    EXPECT_EQ(p->windowTitle(), "T");
    EXPECT_EQ(journal, (Journal{"T.Login()", "T.Start(0," + std::to_string(p->Video()->Id()) + ",1,0)"}));
    EXPECT_TRUE(p->Video()->StatusText().isEmpty());
    EXPECT_FALSE(p->ToolBar()->Button(CToolsDialogEx::kRecord)->isVisibleTo(p->ToolBar()));
    journal.clear();
    QTest::mousePress(p->Client(), Qt::LeftButton, {},
                      QPoint(p->Client()->width() - 3, p->Client()->height() / 2));
    EXPECT_EQ(journal, (Journal{"T.PTZ(0,6,30,30,0)"})) << "the device under test is steered directly";
    // Closed: the logout goes to the device's worker too, which then lets the device go.
    deviceCommands.deferred = true;
    p.reset();
    EXPECT_FALSE(device.expired());
    deviceCommands.RunWaiting();
    EXPECT_TRUE(device.expired());
}

// A PTZ command of the pop-out that the camera does not take is told with the side panel's
// notice, whether it came from a press in a zone or a zoom button of its tool bar, for a listed
// device and for the add dialog's device under test; the stop after it is not told again.
TEST_F(LiveWidgetsTest, PopoutTellsAPtzCommandTheCameraRefused) {
    const std::string refusedTip = std::string("tip tips: ") + kv::kPtzRefusedText;
    auto& a = Device("A", 1, 1235);
    ASSERT_EQ(commands->OpenPopupVideo(&a, 1235, "", 2, "Gate"), 1);
    CChildWindow* listed = commands->Popout(0);
    auto owned = std::make_shared<RecordingDevice>("T", 1, journal);
    RecordingDevice& t = *owned;
    auto standalone = std::make_unique<CChildWindow>(&host, deviceCommands, 8888, 0);
    standalone->SetStandalone(std::move(owned));
    standalone->OnInitDialog();
    const struct {
        const char* what;
        CChildWindow* popout;
        RecordingDevice* device;
        std::string press;  // the device call of the press
    } cases[] = {
        {"listed", listed, &a, "A.PTZ(2,24,30,30,2)"},
        {"device under test", standalone.get(), &t, "T.PTZ(0,24,30,30,0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CChildWindow* p = c.popout;
        p->ShowToolBar(true);
        QWidget* client = p->Client();
        const QPoint left(3, client->height() / 2);
        PngButton* zoomIn = p->ToolBar()->Button(CToolsDialogEx::kZoomIn);

        // Taken: no notice.
        journal.clear();
        QTest::mousePress(zoomIn, Qt::LeftButton);
        QTest::mouseRelease(zoomIn, Qt::LeftButton);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), refusedTip), 0) << ::testing::PrintToString(journal);

        // Refused: the zoom and the zone press each tell it once, their stops do not, and the
        // notice comes with the device's answer, not before.
        c.device->results["PTZ"] = 0;
        deviceCommands.deferred = true;
        journal.clear();
        QTest::mousePress(zoomIn, Qt::LeftButton);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), refusedTip), 0);
        deviceCommands.RunWaiting();
        EXPECT_EQ(journal.front(), c.press);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), refusedTip), 1) << ::testing::PrintToString(journal);
        EXPECT_FALSE(zoomIn->isDown());
        QTest::mouseRelease(zoomIn, Qt::LeftButton);
        QTest::mousePress(client, Qt::LeftButton, {}, left);
        QTest::mouseRelease(client, Qt::LeftButton, {}, left);
        deviceCommands.RunWaiting();
        deviceCommands.deferred = false;
        EXPECT_EQ(std::count(journal.begin(), journal.end(), refusedTip), 2) << ::testing::PrintToString(journal);
        c.device->results.erase("PTZ");
    }
    commands->CloseAllPopupVideos();
}

TEST_F(LiveWidgetsTest, SidePanelTabsAndGauges) {
    kvtest::TempDir root;
    std::filesystem::create_directories(root / "proc/net");
    kvtest::WriteFile(root / "proc/stat", "cpu 0 0 0 100 0 0 0 0\n");
    kvtest::WriteFile(root / "proc/meminfo", "MemTotal: 400 kB\nMemAvailable: 300 kB\n");
    CLTBDialog panel(nullptr, root.str());
    QSignalSpy colour(&panel, &CLTBDialog::loadColourValues);
    EXPECT_TRUE(panel.Page(0)->isVisibleTo(&panel));
    panel.OnGridSelectionChanged(3);
    EXPECT_EQ(colour.count(), 0) << "the colour page only reloads while it shows";
    panel.OnTabChanged(CLTBDialog::kColourTab);
    EXPECT_EQ(colour.count(), 1);
    EXPECT_FALSE(panel.Page(0)->isVisibleTo(&panel));
    EXPECT_TRUE(panel.Page(2)->isVisibleTo(&panel));
    panel.OnGridSelectionChanged(3);
    EXPECT_EQ(colour.count(), 2);
    kvtest::WriteFile(root / "proc/stat", "cpu 30 0 0 170 0 0 0 0\n");
    panel.OnTimer();
    EXPECT_EQ(panel.Gauge(0)->Rate(), 30);
    EXPECT_EQ(panel.Gauge(1)->Rate(), 25);
    panel.OnTimer();  // no time passed on the counters: the CPU gauge keeps 30
    EXPECT_EQ(panel.Gauge(0)->Rate(), 30);
}

}  // namespace
