// Snapshots and manual recordings from the window menu, the bottom tool bar and a pop-out's tool
// bar, a recording's end when its drive is lost and a plan recording's notice of lost data (with
// the drives' reasons), against a device that stalls in its picture call and a record drive that
// blocks while a writer opens or closes its files or is looked at: both waits happen
// on the device's command worker, the GUI's event loop turns on meanwhile, and the saved prompt,
// the record mark and the record button change only once the answer has come. A command for a
// device deleted while it waited answers nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/CDevice.h"
#include "hub/DeviceCommandQueue.h"
#include "liveview/CChildWindow.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/CToolsDialog.h"
#include "liveview/CToolsDialogEx.h"
#include "liveview/LiveViewCommands.h"
#include "liveview/ManualRecordChain.h"
#include "liveview/WindowMenu.h"
#include "skinlib/PngButton.h"
#include "support/AllRightsLiveViewHost.h"
#include "support/EventLoopWatch.h"
#include "support/TestUtil.h"
#include "uikit/CTipStatic.h"

using namespace std::chrono_literals;

namespace offgui {
namespace {

// How long a blocked call waits to be let through. A GUI thread inside such a call holds its
// event loop that long; the loop's longest gap must stay well below it, a bound that a loaded
// machine's scheduling delays do not reach.
constexpr auto kHold = 2000ms;
constexpr auto kGapBound = kHold / 2;

// A call that waits until the test lets it through, at most kHold: how often it was entered and
// how often on the GUI thread.
class Gate {
public:
    void Pass() {
        std::unique_lock<std::mutex> l(m_);
        ++entered_;
        if (std::this_thread::get_id() == gui_) ++onGui_;
        open_.wait_for(l, kHold, [this] { return isOpen_; });
    }
    void Set(bool open) {
        std::lock_guard<std::mutex> l(m_);
        isOpen_ = open;
        open_.notify_all();
    }
    int Entered() const {
        std::lock_guard<std::mutex> l(m_);
        return entered_;
    }
    int OnGui() const {
        std::lock_guard<std::mutex> l(m_);
        return onGui_;
    }

private:
    const std::thread::id gui_ = std::this_thread::get_id();
    mutable std::mutex m_;
    std::condition_variable open_;
    bool isOpen_ = true;
    int entered_ = 0;
    int onGui_ = 0;
};

// A device that notes the streams and sound a manual recording opens.
class StreamNotingDevice : public CDevice {
public:
    StreamNotingDevice(int type, int netMode, std::uint8_t stream) {
        SetDeviceType(type);
        Stored().SetLoginNetMode(netMode);
        Stored().SetChannelCount(4);
        for (int ch = 0; ch < 4; ++ch)
            Stored().SetChannelStream(ch, stream);
    }
    int StartRealPlay(int ch, kv::SurfaceId window, int shown, int stream) override {
        calls.push_back("play " + std::to_string(ch) + " " + std::to_string(window) + " " +
                        std::to_string(shown) + " " + std::to_string(stream));
        return 1;
    }
    int OpenSoundVoice(int ch, int on) override {
        calls.push_back("sound " + std::to_string(ch) + " " + std::to_string(on));
        return 1;
    }
    std::vector<std::string> calls;
};

TEST(ManualRecordStreamsTest, TheMainStreamBesideASubStreamOfTheMakersDevicesOnTheLanAndTheSound) {
    struct Case {
        int type, netMode;
        std::uint8_t stream;
        bool withSound;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {1, 0, 1, false, {"play 2 0 1 0"}},  // the recording gets the main stream, no window
        {1, 0, 1, true, {"sound 2 0", "play 2 0 1 0"}},
        {1, 0, 0, true, {"sound 2 0"}},  // the main stream is shown already
        {1, 1, 1, false, {}},            // not on the LAN
        {2, 0, 1, false, {}},            // another family
    };
    for (const Case& c : cases) {
        StreamNotingDevice d(c.type, c.netMode, c.stream);
        kv::OpenManualRecordStreams(d, 2, c.withSound);
        EXPECT_EQ(d.calls, c.calls) << c.type << " " << c.netMode << " " << int(c.stream) << " "
                                    << c.withSound;
    }
}

// A playing device whose picture call stalls at its gate.
class StallingDevice : public CDevice {
public:
    explicit StallingDevice(Gate& stall) : stall_(stall) {
        SetDeviceType(1);
        SetDeviceId(1235);
        Stored().SetName("Gate");
        Stored().SetChannelCount(4);
    }
    ~StallingDevice() override { QuiesceCallbacks(); }
    int StartRealPlay(int, kv::SurfaceId, int, int) override { return 1; }
    int StopRealPlay(int) override { return 1; }
    int ChangeWindow(int, kv::SurfaceId, int) override { return 1; }
    int CapturePicture(int, const char*) override {
        stall_.Pass();
        return 1;
    }

private:
    Gate& stall_;
};

// A manual recording's writer on a drive that blocks as its file is opened (when it is made)
// and closed (when it goes), and that may go away.
class BlockingWriter : public RecorderJob {
public:
    BlockingWriter(Gate& disk, const std::atomic<bool>& gone) : disk_(disk), gone_(gone) {}
    ~BlockingWriter() override { disk_.Pass(); }
    void SetRecordType(int) override {}
    bool IsStarted() const override { return started_; }
    int Write(const std::uint8_t*, std::uint32_t, int) override { return 1; }
    void Start(int) override { started_ = true; }
    void Run(std::uintptr_t) override {}
    bool DriveAvailable() const override { return !gone_.load(); }

private:
    Gate& disk_;
    const std::atomic<bool>& gone_;
    bool started_ = false;
};

// The view: every right, the device by id, a snapshot folder, the manual recordings over the
// blocking drive, and the prompts and messages it showed.
class Host : public kvtest::AllRightsLiveViewHost {
public:
    Host(Gate& disk, std::string folder) : disk_(disk), folder_(std::move(folder)) {}
    CDevice::CallbackGuard FindDevice(int id) override {
        return device && listed && id == device->GetDeviceId() ? device->GuardCallback()
                                                               : CDevice::CallbackGuard{};
    }
    std::optional<std::string> SnapshotFile(CDevice&, int channel) override {
        return folder_ + std::to_string(channel) + ".BMP";
    }
    void ShowSnapshotSaved(const std::string& path) override { saved.push_back(path); }
    void ShowMessage(const std::string& text, const std::string&) override { messages.push_back(text); }
    DevicePlanStore<_stDeviceRecordInfo>* ManualRecords() override { return &manual; }
    RecorderFactory Recorders() override {
        return [this](int, int, const std::string&) {
            disk_.Pass();
            return std::make_unique<BlockingWriter>(disk_, driveGone);
        };
    }

    // Why no drive takes recordings: the drive is looked at, which blocks as its files do.
    std::vector<std::string> RecordDriveProblem() override {
        disk_.Pass();
        return {"the record drive's folder is not there", "D: /mnt/d"};
    }
    void ShowTip(const std::string& caption, const std::string& text) override {
        tips.push_back(caption + ": " + text);
    }

    CDevice* device = nullptr;
    std::atomic<bool> listed{true};
    std::atomic<bool> driveGone{false};  // the record drive's folder has gone
    std::vector<std::string> saved, messages, tips;
    DevicePlanStore<_stDeviceRecordInfo> manual;

private:
    Gate& disk_;
    std::string folder_;
};

class LiveCommandsOffGuiTest : public ::testing::Test {
protected:
    static constexpr int kGridChannel = 1;
    static constexpr int kPopoutChannel = 2;

    LiveCommandsOffGuiTest() {
        host.device = &device;
        windowSlots.Assign(0, &device, kGridChannel);
        device.Stored().SetChannelPlaying(kGridChannel, 1);
        grid = std::make_unique<CPreviewDialog>(windowSlots, queue, host);
        grid->resize(817, 601);
        grid->Grid().SetLayoutMode(4);
        grid->Grid().SelectWindow(0);
        commands = std::make_unique<kv::LiveViewCommands>(*grid, host);
        bar = std::make_unique<CToolsDialog>(*commands);
    }
    ~LiveCommandsOffGuiTest() override {
        stall.Set(true);
        disk.Set(true);
        bar.reset();
        commands.reset();
        queue.Shutdown(5s);
    }

    // Runs the GUI's events until `done` holds; false after 30 seconds.
    static bool Pump(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    bool Settled() {
        if (queue.Unfinished() != 0) return false;
        QApplication::processEvents();  // the last answer, posted before the queue counted it done
        return true;
    }
    bool Marked() const { return grid->Strip(0)->GetRecordMark(0) != 0; }
    CToolsDialogEx& PopoutBar() {
        if (!commands->Popout(0)) {
            EXPECT_EQ(commands->OpenPopupVideo(&device, 1235, "", kPopoutChannel, "Gate"), 1);
        }
        commands->Popout(0)->ShowToolBar(true);
        return *commands->Popout(0)->ToolBar();
    }

    kvtest::TempDir home;
    Gate stall, disk;
    StallingDevice device{stall};
    Host host{disk, home.str()};
    CVideoWindowSlots windowSlots;
    kv::DeviceCommandQueue queue{[this](int id) { return host.FindDevice(id); }};
    std::unique_ptr<CPreviewDialog> grid;
    std::unique_ptr<kv::LiveViewCommands> commands;
    std::unique_ptr<CToolsDialog> bar;
};

}  // namespace

// Each command, given from inside the event loop while what it waits on is blocked: the wait
// is not on the GUI thread, the loop keeps turning, nothing shows the result yet; once the
// device or the drive answers, the result shows.
TEST_F(LiveCommandsOffGuiTest, SnapshotsAndManualRecordingsLeaveTheGuiThreadFreeAndShowTheAnswerWhenItComes) {
    CToolsDialogEx& popout = PopoutBar();
    ASSERT_TRUE(Pump([&] { return Settled(); }));
    auto click = [](PngButton* b) { return [b] { b->click(); }; };
    auto menu = [this](int id) { return [this, id] { commands->OnCommand(id); }; };
    auto savedCount = [this](std::size_t n) { return [this, n] { return host.saved.size() == n; }; };
    // The hub's report that the grid channel's writer lost its drive.
    auto lost = [this] {
        const void* writer = nullptr;
        {
            std::lock_guard<std::mutex> l(host.manual.Mutex());
            for (const auto& e : host.manual.ChainsLocked()[1235])
                if (e.record.channel == kGridChannel) writer = e.recorder.get();
        }
        host.driveGone = true;
        commands->OnRecordingLost(1235, kGridChannel, kv::kManualRecordType, writer);
    };
    struct Case {
        const char* what;
        Gate& blocked;
        std::function<void()> act;
        std::function<bool()> answered;
    };
    const Case cases[] = {
        {"window menu: image capture", stall, menu(kv::kCmdImageCapture), savedCount(1)},
        {"bottom tool bar: capture", stall, click(bar->Button(CToolsDialog::kCapture)), savedCount(2)},
        {"pop-out tool bar: snapshot", stall, click(popout.Button(CToolsDialogEx::kSnap)), savedCount(3)},
        {"window menu: begin record", disk, menu(kv::kCmdBeginRecord), [&] { return Marked(); }},
        {"window menu: stop record", disk, menu(kv::kCmdStopRecord), [&] { return !Marked(); }},
        {"bottom tool bar: record", disk, click(bar->Button(CToolsDialog::kRecord)),
         [&] { return Marked(); }},
        {"bottom tool bar: record again stops", disk, click(bar->Button(CToolsDialog::kRecord)),
         [&] { return !Marked(); }},
        {"window menu: begin record again", disk, menu(kv::kCmdBeginRecord), [&] { return Marked(); }},
        {"its record drive is lost", disk, lost, [&] { return !Marked(); }},
        {"pop-out tool bar: record", disk,
         [&] {
             host.driveGone = false;
             popout.Button(CToolsDialogEx::kRecord)->click();
         },
         [&] { return popout.RecordShown(); }},
        {"pop-out tool bar: record again stops", disk, click(popout.Button(CToolsDialogEx::kRecord)),
         [&] { return !popout.RecordShown(); }},
        {"a plan's recording loses its data", disk, [this] { commands->OnRecordingLost(1235, 0, 2, nullptr); },
         [&] { return host.tips.size() == 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = c.blocked.Entered();
        c.blocked.Set(false);
        kvtest::EventLoopWatch watch;
        QTimer::singleShot(0, c.act);
        // The command has reached the blocked call, and the loop has turned since.
        ASSERT_TRUE(Pump([&] { return c.blocked.Entered() > before && watch.Ticks() > 20; }));
        EXPECT_EQ(c.blocked.OnGui(), 0) << "the GUI thread waited on the device or the drive";
        EXPECT_LT(watch.LongestGap(), kGapBound) << "the event loop was held";
        EXPECT_FALSE(c.answered()) << "the result shows before the answer came";

        c.blocked.Set(true);
        EXPECT_TRUE(Pump(c.answered)) << "the answer never showed";
        ASSERT_TRUE(Pump([&] { return Settled(); }));
    }
    EXPECT_EQ(host.messages, std::vector<std::string>{});
    EXPECT_EQ(host.tips, (std::vector<std::string>{"Gate CH02: recording stopped: its record drive is lost",
                                                   "Gate CH01: recording data is lost: no record drive takes it\n"
                                                   "the record drive's folder is not there\nD: /mnt/d"}));
    EXPECT_EQ(host.manual.Count(), 0u);
    EXPECT_EQ(device.Stored().IsManualRecording(kGridChannel), 0);
}

TEST_F(LiveCommandsOffGuiTest, ASnapshotOfAWindowThatSaysItsVideoIsGoneIsRefusedWithoutAskingTheDevice) {
    stall.Set(true);
    struct Case {
        kv::CellStatus status;
        bool taken;
    };
    const Case cases[] = {
        {kv::CellStatus::kNoVideo, false},   {kv::CellStatus::kReconnecting, false},
        {kv::CellStatus::kOffline, false},   {kv::CellStatus::kLive, true},
        {kv::CellStatus::kConnecting, true},  // the device itself says whether it has a picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kv::CellStatusWord(c.status)));
        host.saved.clear();
        host.messages.clear();
        grid->SetCellStatus(0, c.status);
        commands->OnCommand(kv::kCmdImageCapture);
        ASSERT_TRUE(Pump([&] { return Settled() && (!host.saved.empty() || !host.messages.empty()); }));
        if (c.taken) {
            EXPECT_EQ(host.saved.size(), 1u);
            EXPECT_TRUE(host.messages.empty());
        } else {
            EXPECT_TRUE(host.saved.empty()) << "no picture from before the loss is saved";
            EXPECT_EQ(host.messages, std::vector<std::string>{"snap failed!"});
        }
    }
}

// A snapshot and a recording start wait behind a stalled picture; the device is deleted before
// the stall ends. The running picture ends and shows; the waiting commands find no device and
// show nothing, start nothing and mark nothing.
TEST_F(LiveCommandsOffGuiTest, CommandsForADeviceDeletedWhileTheyWaitedAnswerNothing) {
    stall.Set(false);
    commands->OnCommand(kv::kCmdImageCapture);
    ASSERT_TRUE(Pump([&] { return stall.Entered() == 1; }));
    commands->OnCommand(kv::kCmdImageCapture);
    commands->OnCommand(kv::kCmdBeginRecord);
    host.listed = false;
    stall.Set(true);
    ASSERT_TRUE(Pump([&] { return Settled(); }));
    EXPECT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(stall.Entered(), 1) << "a picture of the deleted device";
    EXPECT_EQ(host.messages, std::vector<std::string>{});
    EXPECT_EQ(disk.Entered(), 0) << "a writer for the deleted device";
    EXPECT_EQ(host.manual.Count(), 0u);
    EXPECT_FALSE(Marked());
}

}  // namespace offgui
