// The e-map pages inside the main window: a channel dragged from the device tree onto the map is
// placed there, a click on its spot while displaying opens its live video in a pop-out of the
// live view, and an alarm of the device shows on the spot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CDevice.h"
#include "devicetree/DeviceTreeCommands.h"
#include "emap/CMapTreeDlg.h"
#include "emap/EmapPages.h"
#include "hub/CDeviceTree.h"
#include "liveview/CChildWindow.h"
#include "liveview/LiveViewCommands.h"
#include "shell/view/COrvikView.h"
#include "shell/view/CTopToolDialog.h"
#include "shell/view/DeviceTreeHost.h"
#include "support/MainWindowKit.h"

namespace {

// Live starts, noted on the device's worker and read by the test.
struct Starts {
    std::mutex m;
    std::vector<std::string> lines;
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> l(m);
        return lines;
    }
};

// A logged-in device whose live starts are noted.
class LiveDevice : public CDevice {
public:
    explicit LiveDevice(Starts& starts) : starts_(starts) {
        SetDeviceType(1);
        SetName("Gate");
        SetDevNumId("GATE-01");
        SetAddress("192.168.1.20");
        SetChannelCount(4);
        SetLoggedIn(1);
        SetStatus(DEVICE_STATUS_ONLINE);
    }
    ~LiveDevice() override { QuiesceCallbacks(); }
    int StartRealPlay(int ch, kv::SurfaceId, int, int) override {
        std::lock_guard<std::mutex> l(starts_.m);
        starts_.lines.push_back("start " + std::to_string(ch));
        return 1;
    }
    int StopRealPlay(int) override { return 1; }

private:
    Starts& starts_;
};

TEST(MapPages, DroppedChannelIsPlacedAndItsSpotOpensLiveVideo) {
    MainWindowKit kit;
    COrvikView& view = kit.Open(kit.Root());
    Starts starts;
    auto owned = std::make_unique<LiveDevice>(starts);
    CDevice* device = owned.get();
    ASSERT_TRUE(kv::RegisterDevice(*view.TreeHost(), std::move(owned), view.Hub().Tree()->root.get(), false));

    QTest::mouseClick(view.TopToolBar()->Button(CTopToolDialog::IDC_MAP), Qt::LeftButton);
    CEditEmapDialog* host = view.EmapHost();
    CMapTreeDlg* tree = view.EmapTree();
    ASSERT_TRUE(host && tree);
    ASSERT_TRUE(host->isVisible());
    QImage picture(500, 400, QImage::Format_RGB32);
    picture.fill(QColor(210, 230, 210));
    const std::string path = kit.Home() + "site.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    tree->SetAsk([&](std::string& name, std::string& p) {
        name = "Site";
        p = path;
        return true;
    });
    tree->Select(0);
    ASSERT_TRUE(tree->RunCommand(CMapTreeDlg::kAddMap));

    kv::emap::EmapComponent& map = host->Component();
    const QPoint at = map.viewport()->mapToGlobal(QPoint(120, 90));
    view.TreeHost()->DropChannelOnMap(at.x(), at.y(), *device, 2);
    ASSERT_EQ(map.Model().Spots().size(), 1u);
    const kv::emap::Spot spot = map.Model().Spots().front();
    EXPECT_EQ(spot.devNumId, "GATE-01");
    EXPECT_EQ(spot.channel, 2);
    EXPECT_EQ(tree->SearchTexts().size(), 1);

    // The alarm reaction's call shows on the spot.
    static_cast<IEmapEvents&>(map).AddEvent("Gate", "GATE-01", device->GetDeviceId(), 2, 1);
    EXPECT_EQ(map.Model().FindSpotById(spot.spotId)->alarmKind, 1);

    map.SetEMapType(kv::emap::EmapComponent::kDisplay);
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot.spotId));
    QPointer<CChildWindow> popout = view.LiveView()->Popout(0);
    ASSERT_TRUE(popout);
    EXPECT_EQ(popout->GetDeviceId(), device->GetDeviceId());
    EXPECT_EQ(popout->GetChannel(), 2);
    // The stream starts on the device's worker.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !starts.Get().empty(); }, 10000));
    EXPECT_EQ(starts.Get(), std::vector<std::string>{"start 2"});

    // With one video pane, the next spot's video takes the place of the first.
    const QPoint at2 = map.viewport()->mapToGlobal(QPoint(300, 200));
    map.SetEMapType(kv::emap::EmapComponent::kEdit);
    view.TreeHost()->DropChannelOnMap(at2.x(), at2.y(), *device, 3);
    ASSERT_EQ(map.Model().Spots().size(), 2u);
    map.SetEMapType(kv::emap::EmapComponent::kDisplay);
    map.SetPic(1);
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(map.Model().Spots().back().spotId));
    const auto shown = [&] {
        std::vector<int> channels;
        for (int slot = 0; slot < kv::LiveViewCommands::kPopoutSlots; ++slot)
            if (CChildWindow* w = view.LiveView()->Popout(slot); w && !w->isHidden())
                channels.push_back(w->GetChannel());
        return channels;
    };
    EXPECT_EQ(shown(), std::vector<int>{3});
    // With four, both show.
    map.SetPic(4);
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot.spotId));
    std::vector<int> both = shown();
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<int>{2, 3}));

    // The device's spot beside a channel's takes the name the device list has for it now.
    device->SetName("Main Gate");
    const int whole = map.PlaceBeside(spot.spotId, kv::emap::SpotKind::Device);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(map.Model().FindSpotById(whole)->name, "Main Gate");

    // Leaving the map page closes the map's pop-outs.
    QTest::mouseClick(view.TopToolBar()->Button(CTopToolDialog::IDC_PREVIEW), Qt::LeftButton);
    EXPECT_TRUE(shown().empty());
}

}  // namespace
