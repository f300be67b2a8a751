// A device deleted from the device tree while the view still refers to it: its configuration
// pages are open and a pop-out shows one of its channels. Every command that worked on it stays
// harmless, both before the view has heard of the delete and after: nothing reaches the freed
// device (the AddressSanitizer build sees any access), the pop-out closes, the pages close, and
// the commands the operator gives say that there is no device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "devicetree/CDeviceDialog.h"
#include "devicetree/CManageDialog.h"
#include "devicetree/DeviceTreeCommands.h"
#include "devicetree/TreeRules.h"
#include "hub/CDeviceTree.h"
#include "liveview/CChildWindow.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/CToolsDialogEx.h"
#include "liveview/LiveViewCommands.h"
#include "shell/view/COrvikView.h"
#include "shell/view/DevicePanelHost.h"
#include "shell/view/DeviceTreeHost.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/PageLayout.h"
#include "shell/view/PanelRegistry.h"
#include "shell/view/ViewCommandIds.h"
#include "skinlib/PngButton.h"
#include "support/MainWindowKit.h"
#include "wire/DeviceParams.h"

namespace {

constexpr const char* kNoControlDevice = "please select device you want to control, warning";
constexpr const char* kNoViewDevice = "please select device you want to view,warning";

// What a device was asked, in order; "deleted" once it is freed. Kept by the test, so it
// outlives the device.
struct Journal {
    std::mutex m;
    std::vector<std::string> lines;
    int Note(const std::string& line) {
        std::lock_guard<std::mutex> l(m);
        lines.push_back(line);
        return 1;
    }
    // The calls that came after the device was freed.
    std::vector<std::string> AfterDelete() {
        std::lock_guard<std::mutex> l(m);
        std::vector<std::string> after;
        bool deleted = false;
        for (const std::string& line : lines) {
            if (deleted) after.push_back(line);
            deleted = deleted || line == "deleted";
        }
        return after;
    }
    bool Deleted() {
        std::lock_guard<std::mutex> l(m);
        return std::find(lines.begin(), lines.end(), "deleted") != lines.end();
    }
};

// A logged-in device of the maker's family whose every operation succeeds.
class JournalDevice : public CDevice, public kv::IPtzControl, public kv::IRemoteParams {
public:
    explicit JournalDevice(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {
        SetDeviceType(1);
        SetSoftVersion("59");  // parameter pages, not the device's web page
        Stored().SetName("Gate");
        Stored().SetAddress("192.168.1.20");
        Stored().SetControlPort(8080);
        Stored().SetUserName("admin");
        Stored().SetPassword("1234");
        Stored().SetChannelCount(4);
        SetLoggedIn(1);
        SetStatus(DEVICE_STATUS_ONLINE);
    }
    ~JournalDevice() override {
        QuiesceCallbacks();
        journal_->Note("deleted");
    }
    int Login() override { return journal_->Note("login"); }
    int Logout(int) override { return journal_->Note("logout"); }
    int StartRealPlay(int ch, kv::SurfaceId, int, int) override {
        return journal_->Note("start " + std::to_string(ch));
    }
    int StopRealPlay(int ch) override { return journal_->Note("stop " + std::to_string(ch)); }
    int ChangeWindow(int ch, kv::SurfaceId, int) override {
        return journal_->Note("change " + std::to_string(ch));
    }
    int PTZControl(int ch, const _stPTZCommand* c) override {
        return journal_->Note("ptz " + std::to_string(ch) + " " + std::to_string(c->code));
    }
    int CapturePicture(int ch, const char*) override {
        return journal_->Note("capture " + std::to_string(ch));
    }
    int GetParam(int ch, int type, void* block) override {
        std::memset(block, 0, BaseParam::kSize);
        return journal_->Note("param " + std::to_string(ch) + "/" + std::to_string(type));
    }

private:
    std::shared_ptr<Journal> journal_;
};

// Runs the GUI's events until `done` holds; false after ten seconds.
bool Pump(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class DeletedDeviceTest : public ::testing::Test {
protected:
    static constexpr int kGridChannel = 1;
    static constexpr int kPopoutChannel = 2;

    // The main window with the device in the tree, channel 1 in grid window 0 (selected), the
    // configuration pages of channel 1 open (from the tree's menu) and channel 2 in a pop-out
    // whose tool bar records it.
    COrvikView& Open() {
        kit.AddRecordDrive();
        COrvikView& view = kit.Open(kit.Root());
        auto owned = std::make_unique<JournalDevice>(journal);
        device = owned.get();
        _stTreeNodeInfo* node = kv::RegisterDevice(*view.DevicePanel().TreeHost(), std::move(owned),
                                                   view.Hub().Wiring().tree->root.get(), false);
        EXPECT_TRUE(node);
        deviceId = device->GetDeviceId();
        Page().RebuildTree();

        view.Hub().Wiring().windows.Assign(0, device, kGridChannel);
        view.Hub().WithDeviceState([&] { device->Stored().SetChannelPlaying(kGridChannel, 1); });
        view.Live().LiveGridWindow()->Grid().SelectWindow(0);

        Page().Tree()->setCurrentItem(Item("Gate")->child(kGridChannel));
        Page().OnCommand(kv::kCmdPageFrontSet);
        EXPECT_TRUE(kv::ParamPageOfId(view.Panels().PageId()));

        kv::LiveViewCommands& live = *view.Live().LiveView();
        EXPECT_EQ(live.OpenPopupVideo(device, deviceId, "", kPopoutChannel, "Gate"), 1);
        popout = live.Popout(0);
        EXPECT_TRUE(popout);
        if (popout) {
            popout->ShowToolBar(true);
            popout->ToolBar()->Button(CToolsDialogEx::kRecord)->click();
            EXPECT_TRUE(Pump([&] { return popout->ToolBar()->RecordShown(); }))
                << "the recording did not start";
        }
        kit.ClearNotices();
        return view;
    }

    CDeviceDialog& Page() { return *kit.View().DevicePanel().ManagePanel()->DevicePage(); }
    QTreeWidgetItem* Item(const char* text) {
        const auto found = Page().Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    // The operator deletes the device from the tree; the delete worker has freed it when this
    // returns, and nothing it posted to the GUI thread has run yet.
    void DeleteDevice() {
        Page().Tree()->setCurrentItem(Item("Gate"));
        Page().OnCommand(kv::kCmdDelete);
        ASSERT_TRUE(Page().WaitWorkers());
        ASSERT_TRUE(journal->Deleted());
        ASSERT_EQ(kit.View().Hub().Wiring().devices.FindDevice(deviceId), nullptr);
    }

    // Every command that worked on the device, as the operator gives it.
    void UseEveryCommand(COrvikView& view) {
        if (popout) {
            CToolsDialogEx& bar = *popout->ToolBar();
            bar.Button(CToolsDialogEx::kSnap)->click();
            bar.Button(CToolsDialogEx::kRecord)->click();
            for (int id : {CToolsDialogEx::kZoomIn, CToolsDialogEx::kZoomOut}) {
                QTest::mousePress(bar.Button(id), Qt::LeftButton);
                QTest::mouseRelease(bar.Button(id), Qt::LeftButton);
            }
            // A press in the picture's top third steers the camera up.
            QWidget* picture = popout->Client();
            QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(picture->width() / 2, 5));
            QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(picture->width() / 2, 5));
        }
        view.ArrangePage();
        view.OnCommand(kv::ID_REMOTE_CONFIG);
        Page().OnCommand(kv::kCmdRemoteConfig);
        view.OnCommand(kv::ID_FRONT_SET);
        view.OnCommand(kv::ID_CLOSE_FRONT_SET);
        view.OnCommand(kv::kCmdImageCapture);
        view.OnCommand(kv::kCmdStopRecord);
    }

    kvtest::MainWindowKit kit;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    JournalDevice* device = nullptr;
    int deviceId = -1;
    QPointer<CChildWindow> popout;
};

}  // namespace

// Right after the delete worker freed the device, before the view has run what it posted: the
// pop-out's tool bar and picture, the page layout and the configuration commands find no device
// and touch none; the commands the operator gives on it say so.
TEST_F(DeletedDeviceTest, CommandsGivenBeforeTheViewHearsOfTheDeleteTouchNoFreedDevice) {
    COrvikView& view = Open();
    DeleteDevice();

    UseEveryCommand(view);

    EXPECT_EQ(journal->AfterDelete(), std::vector<std::string>{});
    // The two remote configurations, the front set and the capture of the emptied grid window;
    // the pop-out, about to close, does nothing.
    EXPECT_EQ(kit.Texts(),
              (std::vector<std::string>{kNoControlDevice, kNoControlDevice, kNoViewDevice, kNoViewDevice}));
}

// Once the view has heard of the delete, the device's pop-out and configuration pages are
// closed, and the commands that worked on it say that there is no device.
TEST_F(DeletedDeviceTest, TheViewClosesTheDevicesPopoutAndPagesAndItsCommandsSaySoAfterwards) {
    COrvikView& view = Open();
    DeleteDevice();

    ASSERT_TRUE(Pump([&] { return !popout && view.Panels().PageId() == kv::kPageLivePreview; }))
        << "pop-out " << (popout ? "open" : "closed") << ", page " << view.Panels().PageId();
    EXPECT_FALSE(view.Panels().Panel(kv::PagePanel::FrontSetHost)->isVisible());
    EXPECT_FALSE(view.Live().LiveView()->Popout(0));
    kit.ClearNotices();

    UseEveryCommand(view);

    EXPECT_EQ(journal->AfterDelete(), std::vector<std::string>{});
    EXPECT_EQ(kit.Texts(),
              (std::vector<std::string>{kNoControlDevice, kNoControlDevice, kNoViewDevice, kNoViewDevice}));
    EXPECT_EQ(view.Panels().PageId(), kv::kPageLivePreview);
}

// A manual recording of the deleted device ends with the delete: its writer leaves the manual
// recording store before the delete worker is done, and nothing records for a device that is gone.
TEST_F(DeletedDeviceTest, TheDeleteStopsTheDevicesManualRecording) {
    COrvikView& view = Open();
    ASSERT_EQ(view.Hub().Plans().ManualRecords().Count(), 1u);
    DeleteDevice();
    EXPECT_EQ(view.Hub().Plans().ManualRecords().Count(), 0u) << "the deleted device's recording still runs";
}
