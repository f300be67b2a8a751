// The view's commands ask the operator's right wherever they are given. Snapshots and manual
// recordings from every place that offers them (the window menu and the control socket's
// commands, the bottom tool bar, a pop-out's tool bar): capture for a picture, local record for
// starting a recording, nothing for stopping one; steering from a pop-out's picture: PTZ. A
// refusal shows the right's text and changes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "hub/COrvikHub.h"
#include "hub/stores/CUserData.h"
#include "liveview/CChildWindow.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/CToolsDialog.h"
#include "liveview/CToolsDialogEx.h"
#include "liveview/LiveViewCommands.h"
#include "liveview/WindowMenu.h"
#include "shell/view/COrvikView.h"
#include "shell/view/CommandWindowsHost.h"
#include "shell/view/ConfigWindowsHost.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/ViewCommandIds.h"
#include "skinlib/PngButton.h"
#include "support/MainWindowKit.h"
#include "uikit/CBrowseSnapFileDlg.h"

using kvtest::MainWindowKit;

namespace {

constexpr int kDeviceId = 4711;
constexpr int kChannel = 1;
constexpr int kNoRight = -1;

// A playing device whose every picture succeeds; the paths it was asked to write are kept.
class SnapDevice : public CDevice, public kv::IPtzControl {
public:
    SnapDevice() {
        SetDeviceType(1);
        SetDeviceId(kDeviceId);
        Stored().SetName("Gate");
        Stored().SetChannelCount(4);
    }
    ~SnapDevice() override { QuiesceCallbacks(); }
    int StartRealPlay(int, kv::SurfaceId, int, int) override { return 1; }
    int StopRealPlay(int) override { return 1; }
    int ChangeWindow(int, kv::SurfaceId, int) override { return 1; }
    // Both run on the device's command worker.
    int CapturePicture(int, const char*) override { return ++pictures, 1; }
    int PTZControl(int, const _stPTZCommand*) override { return ++steered, 1; }
    std::atomic<int> pictures{0};
    std::atomic<int> steered{0};
};

class LiveRightsTest : public ::testing::Test {
protected:
    // The hub's device list owns the device; window 0 shows its channel and is selected.
    COrvikView& Open(const CUserData& user) {
        kit.AddRecordDrive();
        COrvikView& view = kit.Open(user);
        auto owned = std::make_unique<SnapDevice>();
        device = owned.get();
        std::unique_ptr<CDevice> listed = std::move(owned);
        view.Hub().Wiring().devices.AddDevice(listed);
        view.Hub().Wiring().windows.Assign(0, device, kChannel);
        device->Stored().SetChannelPlaying(kChannel, 1);
        view.Live().LiveGridWindow()->Grid().SelectWindow(0);
        return view;
    }
    CToolsDialogEx& PopoutBar(COrvikView& view) {
        kv::LiveViewCommands& live = *view.Live().LiveView();
        if (!live.Popout(0)) {
            EXPECT_EQ(live.OpenPopupVideo(device, kDeviceId, "", kChannel, "Gate"), 1);
        }
        CChildWindow* popout = live.Popout(0);
        popout->ShowToolBar(true);
        return *popout->ToolBar();
    }
    // Every command posted to the device has ended and its answer has reached the view.
    static void Settle(COrvikView& view) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.Hub().Wiring().commands.Unfinished() == 0; }, 10000));
        QApplication::processEvents();
    }
    bool Refused(const char* refusal) const {
        const auto texts = kit.Texts();
        return std::count(texts.begin(), texts.end(), std::string(refusal)) > 0;
    }

    MainWindowKit kit;
    SnapDevice* device = nullptr;
};

// One command of the view as the operator gives it, the right it needs and whether it ran.
struct Path {
    const char* what;
    int right;
    bool recordingBefore;  // the channel records when the operator acts
    std::function<void(COrvikView&)> act;
    std::function<bool()> ran;
};

}  // namespace

// Every command × every defined right, each operator holding that one right only: a command runs
// exactly when it needs no right or the operator holds its right; otherwise the operator sees
// that right's refusal and nothing else.
TEST_F(LiveRightsTest, EachCommandAsksItsRightAndShowsTheRefusal) {
    COrvikView& view = Open(kit.Root());
    std::vector<int> opened;
    for (int command : {kv::ID_LOCAL_SETTINGS, kv::ID_REMOTE_CONFIG, kv::ID_LOG})
        view.CommandWindows().SetCommandWindow(command, [&opened, command] { opened.push_back(command); });
    view.ConfigWindows().SetConfigChannel(device, kChannel);
    auto bottom = [](int id) {
        return [id](COrvikView& v) { v.Live().BottomToolBarWindow()->Button(id)->click(); };
    };
    auto popout = [this](int id) { return [this, id](COrvikView& v) { PopoutBar(v).Button(id)->click(); }; };
    // A press in the top third of a pop-out's picture steers the camera up.
    auto steer = [this](COrvikView& v) {
        PopoutBar(v);
        QWidget* picture = v.Live().LiveView()->Popout(0)->Client();
        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(picture->width() / 2, 5));
    };
    auto command = [](int id) { return [id](COrvikView& v) { v.OnCommand(id); }; };
    auto pictureTaken = [this] { return device->pictures == 1; };
    auto recording = [this] { return device->Stored().IsManualRecording(kChannel) == 1; };
    auto stopped = [this, &view] {
        return device->Stored().IsManualRecording(kChannel) == 0 && view.Hub().Plans().ManualRecords().Count() == 0;
    };
    auto opens = [&opened](int id) { return [&opened, id] { return opened == std::vector<int>{id}; }; };
    // The window menu's commands are also what the control socket's "cmd" sends.
    const std::vector<Path> paths = {
        {"window menu: image capture", RIGHT_CAPTURE, false, command(kv::kCmdImageCapture), pictureTaken},
        {"window menu: begin record", RIGHT_LOCAL_RECORD, false, command(kv::kCmdBeginRecord), recording},
        {"window menu: stop record", kNoRight, true, command(kv::kCmdStopRecord), stopped},
        {"bottom tool bar: capture", RIGHT_CAPTURE, false, bottom(CToolsDialog::kCapture), pictureTaken},
        {"bottom tool bar: record", RIGHT_LOCAL_RECORD, false, bottom(CToolsDialog::kRecord), recording},
        {"bottom tool bar: record again stops", kNoRight, true, bottom(CToolsDialog::kRecord), stopped},
        {"pop-out tool bar: snapshot", RIGHT_CAPTURE, false, popout(CToolsDialogEx::kSnap), pictureTaken},
        {"pop-out tool bar: record", RIGHT_LOCAL_RECORD, false, popout(CToolsDialogEx::kRecord), recording},
        {"pop-out tool bar: record again stops", kNoRight, true, popout(CToolsDialogEx::kRecord), stopped},
        {"pop-out picture: steer", RIGHT_PTZ, false, steer, [this] { return device->steered == 1; }},
        {"local settings", RIGHT_LOCAL_SETTINGS, false, command(kv::ID_LOCAL_SETTINGS),
         opens(kv::ID_LOCAL_SETTINGS)},
        {"remote configuration", RIGHT_FRONT_SETTINGS, false, command(kv::ID_REMOTE_CONFIG),
         opens(kv::ID_REMOTE_CONFIG)},
        {"log", RIGHT_LOG, false, command(kv::ID_LOG), opens(kv::ID_LOG)},
    };
    for (const Path& p : paths) {
        for (int bit = 0; bit <= 10; ++bit) {
            SCOPED_TRACE(std::string(p.what) + ", right " + std::to_string(bit));
            // The channel's state before the operator acts, set up by ROOT.
            view.SetCurrentUser(kit.Root());
            view.OnCommand(kv::kCmdStopRecord);
            Settle(view);
            if (p.recordingBefore) {
                view.OnCommand(kv::kCmdBeginRecord);
                Settle(view);
                ASSERT_EQ(device->Stored().IsManualRecording(kChannel), 1);
            }
            device->pictures = 0;
            device->steered = 0;
            opened.clear();
            kit.ClearNotices();
            view.SetCurrentUser(CUserData("oper", "", 1u << bit));

            p.act(view);

            const bool allowed = p.right == kNoRight || p.right == bit;
            // What the device does runs on its worker: an allowed command is waited for.
            const bool ran = allowed ? QTest::qWaitFor([&] { return p.ran(); }, 10000) : p.ran();
            Settle(view);
            EXPECT_EQ(ran, allowed) << ::testing::PrintToString(kit.Texts());
            if (p.right == kNoRight) {
                EXPECT_TRUE(kit.Notices().empty());
            } else if (allowed) {
                EXPECT_FALSE(Refused(kv::RightRefusalText(p.right)));
            } else {
                EXPECT_EQ(kit.Notices(),
                          (std::vector<kv::Notice>{{kv::RightRefusalText(p.right), "tips", 0x30}}));
                EXPECT_EQ(device->pictures, 0);
                EXPECT_EQ(device->Stored().IsManualRecording(kChannel), p.recordingBefore ? 1 : 0);
                EXPECT_TRUE(opened.empty());
            }
        }
    }
}

// With the platform login the program asks no right for snapshots and recordings.
TEST_F(LiveRightsTest, ThePlatformLoginTakesPicturesAndRecordsWithoutAskingARight) {
    kit.WriteIni("[Login]\nLoginType=0\nUserID=guest\n");
    COrvikView& view = Open(kit.User("guest"));
    view.OnCommand(kv::kCmdImageCapture);
    view.OnCommand(kv::kCmdBeginRecord);
    PopoutBar(view).Button(CToolsDialogEx::kSnap)->click();
    Settle(view);
    EXPECT_EQ(device->pictures, 2);
    EXPECT_EQ(device->Stored().IsManualRecording(kChannel), 1);
    EXPECT_TRUE(kit.Notices().empty());
}

// A snapshot taken by hand shows the capture-success prompt with the picture's path.
TEST_F(LiveRightsTest, AHandSnapshotShowsThePromptWithThePicturesPath) {
    COrvikView& view = Open(kit.Root());
    view.OnCommand(kv::kCmdImageCapture);
    Settle(view);
    ASSERT_EQ(device->pictures, 1);
    CBrowseSnapFileDlg* prompt = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            prompt = view.findChild<CBrowseSnapFileDlg*>();
            return prompt && prompt->isVisible();
        },
        10000));
    EXPECT_TRUE(prompt->FilePath().endsWith(".BMP")) << prompt->FilePath().toStdString();
    EXPECT_TRUE(prompt->FilePath().contains("MAN")) << prompt->FilePath().toStdString();
    prompt->OkButton()->click();
    EXPECT_FALSE(prompt->isVisible());
}
