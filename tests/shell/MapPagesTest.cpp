// The e-map pages inside the main window: a channel dragged from the device tree onto the map is
// placed there, a click on its spot while displaying opens its live video in a pane of the page,
// the panes hand their streams back as they close, and an alarm of the device shows on the spot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "TestClips.h"

#include "device/CDevice.h"
#include "devicetree/CDeviceDialog.h"
#include "devicetree/CManageDialog.h"
#include "devicetree/DeviceTreeCommands.h"
#include "devicetree/TreeRules.h"
#include "emap/CMapTreeDlg.h"
#include "emap/EmapPages.h"
#include "hub/CDeviceTree.h"
#include "hub/CVideoWindowSlots.h"
#include "liveview/CChildWindow.h"
#include "liveview/LiveViewCommands.h"
#include "liveview/WindowMenu.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoStream.h"
#include "shell/view/COrvikView.h"
#include "shell/view/CTopToolDialog.h"
#include "shell/view/DevicePanelHost.h"
#include "shell/view/DeviceTreeHost.h"
#include "shell/view/HubReports.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/MapHost.h"
#include "shell/view/PanelRegistry.h"
#include "support/MainWindowKit.h"
#include "uikit/CMessageBoxDlg.h"
#include "uikit/CVideoStatic.h"

namespace {

// Live starts, noted on the device's worker and read by the test, and the streams the device
// sends now.
struct Starts {
    std::mutex m;
    std::condition_variable held;
    std::vector<std::string> lines;
    int streams = 0;
    bool holdStops = false;  // stops wait on the device's worker until the test lets them go
    void HoldStops(bool hold) {
        {
            std::lock_guard<std::mutex> l(m);
            holdStops = hold;
        }
        held.notify_all();
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> l(m);
        return lines;
    }
    int Streams() {
        std::lock_guard<std::mutex> l(m);
        return streams;
    }
};

// A logged-in device whose live starts are noted.
class LiveDevice : public CDevice {
public:
    explicit LiveDevice(Starts& starts) : starts_(starts) {
        SetDeviceType(1);
        Stored().SetName("Gate");
        SetDevNumId("GATE-01");
        Stored().SetAddress("192.168.1.20");
        Stored().SetChannelCount(4);
        SetLoggedIn(1);
        SetStatus(DEVICE_STATUS_ONLINE);
    }
    ~LiveDevice() override { QuiesceCallbacks(); }
    int StartRealPlay(int ch, kv::SurfaceId, int, int) override {
        std::lock_guard<std::mutex> l(starts_.m);
        starts_.lines.push_back("start " + std::to_string(ch));
        ++starts_.streams;
        return 1;
    }
    int StopRealPlay(int ch) override {
        std::unique_lock<std::mutex> l(starts_.m);
        starts_.held.wait_for(l, std::chrono::seconds(20), [&] { return !starts_.holdStops; });
        starts_.lines.push_back("stop " + std::to_string(ch));
        --starts_.streams;
        return 1;
    }
    int ChangeWindow(int ch, kv::SurfaceId window, int) override {
        std::lock_guard<std::mutex> l(starts_.m);
        starts_.lines.push_back("move " + std::to_string(ch) + " to " + std::to_string(window));
        return 1;
    }

private:
    Starts& starts_;
};

// The main window with the device "Gate" in its tree.
class MapPages : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = &kit.Open(kit.Root());
        auto owned = std::make_unique<LiveDevice>(starts);
        device = owned.get();
        ASSERT_TRUE(kv::RegisterDevice(*view_->DevicePanel().TreeHost(), std::move(owned),
                                       view_->Hub().Wiring().tree->root.get(), false));
    }

    Starts starts;  // outlives the kit: the devices stop their streams as the kit ends
    MainWindowKit kit;
    COrvikView* view_ = nullptr;
    CDevice* device = nullptr;
};

// The map page, shown, with one map "Site" of a 500 x 400 picture.
void OpenMapPageWithSite(MainWindowKit& kit, COrvikView& view) {
    QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_MAP), Qt::LeftButton);
    CEditEmapDialog* host = view.Maps().EmapHost();
    CMapTreeDlg* tree = view.Maps().EmapTree();
    ASSERT_TRUE(host && tree);
    ASSERT_TRUE(host->isVisible());
    QImage picture(500, 400, QImage::Format_RGB32);
    picture.fill(QColor(210, 230, 210));
    const std::string path = kit.Home() + "site.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    tree->SetAsk([path](std::string& name, std::string& p) {
        name = "Site";
        p = path;
        return true;
    });
    tree->Select(0);
    ASSERT_TRUE(tree->RunCommand(CMapTreeDlg::kAddMap));
    // The picture is read off the GUI thread: the map takes its size once it has come.
    ASSERT_TRUE(QTest::qWaitFor([host] { return !host->Component().PictureLoading(); }, 20000));
}

TEST_F(MapPages, DroppedChannelIsPlacedAndItsSpotOpensLiveVideo) {
    COrvikView& view = *view_;
    ASSERT_NO_FATAL_FAILURE(OpenMapPageWithSite(kit, view));
    CEditEmapDialog* host = view.Maps().EmapHost();
    CMapTreeDlg* tree = view.Maps().EmapTree();

    kv::emap::EmapComponent& map = host->Component();
    const QPoint at = map.viewport()->mapToGlobal(QPoint(120, 90));
    view.DevicePanel().TreeHost()->DropChannelOnMap(at.x(), at.y(), *device, 2);
    ASSERT_EQ(map.Model().Spots().size(), 1u);
    const kv::emap::Spot spot = map.Model().Spots().front();
    EXPECT_EQ(spot.devNumId, "GATE-01");
    EXPECT_EQ(spot.channel, 2);
    EXPECT_EQ(tree->SearchTexts().size(), 1);

    // The alarm reaction's call shows on the spot.
    static_cast<IEmapEvents&>(map).AddEvent("Gate", "GATE-01", device->GetDeviceId(), 2, 1);
    EXPECT_EQ(map.Model().FindSpotById(spot.spotId)->alarmKind, 1);

    map.SetEMapType(kv::emap::EmapComponent::kDisplay);
    const int before = starts.Streams();
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot.spotId));
    // The video plays in the page's first pane, right of the map, not in a pop-out.
    ASSERT_EQ(host->OpenPaneCount(), 1);
    EXPECT_EQ(host->PaneChannel(0), (kv::emap::PaneSlots::Channel{device->GetDeviceId(), 2}));
    EXPECT_TRUE(host->Pane(0)->isVisible());
    EXPECT_GE(host->Pane(0)->x(), map.geometry().right());
    EXPECT_EQ(host->Pane(0)->Title().toStdString(), spot.name);
    EXPECT_FALSE(view.Live().LiveView()->Popout(0));
    // The stream starts on the device's worker.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !starts.Get().empty(); }, 10000));
    EXPECT_EQ(starts.Get(), std::vector<std::string>{"start 2"});
    EXPECT_EQ(starts.Streams(), before + 1);

    // With one video pane, the next spot's video takes the place of the first, whose stream stops.
    const QPoint at2 = map.viewport()->mapToGlobal(QPoint(300, 200));
    map.SetEMapType(kv::emap::EmapComponent::kEdit);
    view.DevicePanel().TreeHost()->DropChannelOnMap(at2.x(), at2.y(), *device, 3);
    ASSERT_EQ(map.Model().Spots().size(), 2u);
    map.SetEMapType(kv::emap::EmapComponent::kDisplay);
    map.SetPic(1);
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(map.Model().Spots().back().spotId));
    const auto shown = [&] {
        std::vector<int> channels;
        for (int pane = 0; pane < host->PaneCount(); ++pane)
            if (auto c = host->PaneChannel(pane)) channels.push_back(c->channel);
        std::sort(channels.begin(), channels.end());
        return channels;
    };
    EXPECT_EQ(shown(), std::vector<int>{3});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return starts.Get().size() == 3 && starts.Streams() == before + 1; }, 10000))
        << starts.Streams();
    // With four (the tool bar's button), both show, each with its own surface.
    QTest::mouseClick(view.Maps().EmapToolBar()->Button(1099), Qt::LeftButton);
    ASSERT_EQ(host->PaneCount(), 4);
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot.spotId));
    EXPECT_EQ(shown(), (std::vector<int>{2, 3}));
    EXPECT_NE(host->Pane(0)->Video()->Id(), host->Pane(1)->Video()->Id());
    EXPECT_TRUE(QTest::qWaitFor([&] { return starts.Streams() == before + 2; }, 10000)) << starts.Streams();
    // A pane's close box hands its stream back: no grid window shows it, so it stops.
    QTest::mouseClick(host->Pane(0)->CloseButton(), Qt::LeftButton);
    EXPECT_EQ(host->OpenPaneCount(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return starts.Streams() == before + 1; }, 10000)) << starts.Streams();

    // The device's spot beside a channel's takes the name the device list has for it now.
    device->Stored().SetName("Main Gate");
    const int whole = map.PlaceBeside(spot.spotId, kv::emap::SpotKind::Device);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(map.Model().FindSpotById(whole)->name, "Main Gate");

    // Leaving the map page closes its panes: the device sends as many streams as before.
    QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_PREVIEW), Qt::LeftButton);
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return starts.Streams() == before; }, 10000)) << starts.Streams();
}

// A channel closed in its pane and opened again at once, while the device's worker is still
// stopping it: the second open starts the stream anew, it does not move a stream that is going.
TEST_F(MapPages, AChannelOpenedAgainWhileItsStopIsUnderWayIsStartedAgain) {
    COrvikView& view = *view_;
    ASSERT_NO_FATAL_FAILURE(OpenMapPageWithSite(kit, view));
    CEditEmapDialog* host = view.Maps().EmapHost();
    kv::emap::EmapComponent& map = host->Component();
    for (const auto& [x, y, channel] : {std::tuple{120, 90, 2}, std::tuple{300, 200, 3}}) {
        const QPoint at = map.viewport()->mapToGlobal(QPoint(x, y));
        view.DevicePanel().TreeHost()->DropChannelOnMap(at.x(), at.y(), *device, channel);
    }
    ASSERT_EQ(map.Model().Spots().size(), 2u);
    const int spot2 = map.Model().Spots().front().spotId;
    const int spot3 = map.Model().Spots().back().spotId;
    map.SetEMapType(kv::emap::EmapComponent::kDisplay);
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot2));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.Hub().WithDeviceState([&] { return device->Stored().IsChannelPlaying(2) != 0; }); },
        10000));

    // The next spot takes the one pane (channel 2 is stopped) while the worker is held, and
    // channel 2 is opened again in a second pane before the stop has come back.
    starts.HoldStops(true);
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot3));
    QTest::mouseClick(view.Maps().EmapToolBar()->Button(1099), Qt::LeftButton);
    ASSERT_EQ(host->PaneCount(), 4);
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot2));
    starts.HoldStops(false);

    EXPECT_TRUE(QTest::qWaitFor([&] { return starts.Get().size() == 4; }, 10000));
    EXPECT_EQ(starts.Get(), (std::vector<std::string>{"start 2", "stop 2", "start 3", "start 2"}));
    EXPECT_EQ(starts.Streams(), 2);
}

// A channel that plays in grid window 0: a click on its spot moves its stream into a pane, and
// the spot's menu opens it in a pop-out window beside the pane, on the same stream: the device is
// asked nothing more. The pop-out's close leaves the stream with the pane, whose close gives it
// back to the grid window.
TEST_F(MapPages, ASpotOpensItsGridChannelInAPaneAndAPopOutOnOneStreamAndGivesItBack) {
    COrvikView& view = *view_;
    const int id = device->GetDeviceId();
    CVideoWindowSlots& windowSlots = view.Hub().Wiring().windows;
    windowSlots.Assign(0, device, 1);
    view.Hub().WithDeviceState([&] { device->Stored().SetChannelPlaying(1, 1); });
    const std::string cell = std::to_string(windowSlots.Get(0).videoWindow);
    ASSERT_NO_FATAL_FAILURE(OpenMapPageWithSite(kit, view));
    CEditEmapDialog* host = view.Maps().EmapHost();
    kv::emap::EmapComponent& map = host->Component();
    const QPoint at = map.viewport()->mapToGlobal(QPoint(120, 90));
    view.DevicePanel().TreeHost()->DropChannelOnMap(at.x(), at.y(), *device, 1);
    ASSERT_EQ(map.Model().Spots().size(), 1u);
    const int spot = map.Model().Spots().front().spotId;
    map.SetEMapType(kv::emap::EmapComponent::kDisplay);
    const auto last = [&] {
        const auto lines = starts.Get();
        return lines.empty() ? std::string() : lines.back();
    };

    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot));
    ASSERT_EQ(host->OpenPaneCount(), 1);
    const std::string pane = std::to_string(host->Pane(0)->Video()->Id());
    ASSERT_TRUE(windowSlots.Holder(id, 1));
    EXPECT_EQ(windowSlots.Holder(id, 1)->name, kv::LiveViewCommands::kMapPane);
    EXPECT_TRUE(QTest::qWaitFor([&] { return last() == "move 1 to " + pane; }, 10000)) << last();
    EXPECT_EQ(windowSlots.Get(0).device, device) << "the grid window keeps its slot";

    ASSERT_TRUE(map.OpenSpotWindow(spot));
    EXPECT_EQ(host->OpenPaneCount(), 1) << "the pane gave the channel up";
    EXPECT_TRUE(host->Pane(0)->Video()->StatusText().isEmpty())
        << host->Pane(0)->Video()->StatusText().toStdString();
    CChildWindow* popout = view.Live().LiveView()->Popout(0);
    ASSERT_TRUE(popout);
    EXPECT_TRUE(popout->isVisible());
    EXPECT_EQ(popout->GetChannel(), 1);
    ASSERT_TRUE(windowSlots.Holder(id, 1));
    EXPECT_EQ(windowSlots.Holder(id, 1)->name, kv::LiveViewCommands::kMapPane) << "the stream left the pane";
    ASSERT_EQ(windowSlots.Sharers().size(), 1u);
    EXPECT_EQ(windowSlots.Sharers().front().name, kv::LiveViewCommands::kPopout);

    popout->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.Live().LiveView()->Popout(0); }, 10000));
    EXPECT_TRUE(windowSlots.Sharers().empty());
    ASSERT_TRUE(windowSlots.Holder(id, 1));
    EXPECT_EQ(windowSlots.Holder(id, 1)->name, kv::LiveViewCommands::kMapPane);

    QTest::mouseClick(host->Pane(0)->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(windowSlots.Holder(id, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return last() == "move 1 to " + cell; }, 10000)) << last();
    EXPECT_EQ(starts.Get(), (std::vector<std::string>{"move 1 to " + pane, "move 1 to " + cell}))
        << "the device was asked more than to move the one stream there and back";
    EXPECT_EQ(starts.Streams(), 0) << "nothing was started or stopped: the one stream moved";
}

// A logged-in device whose playing channels send the test pattern, 25 pictures a second, each
// through the one stream the device opened for it, as a camera's library does: a window shows
// only what that stream draws in it.
class PatternDevice : public CDevice {
public:
    PatternDevice(int type, std::vector<kvtest::AccessUnit> clip) : clip_(std::move(clip)) {
        SetDeviceType(type);
        Stored().SetName("Yard");
        SetDevNumId("YARD-01");
        Stored().SetAddress("192.168.1.21");
        Stored().SetChannelCount(4);
        SetLoggedIn(1);
        SetStatus(DEVICE_STATUS_ONLINE);
        feeder_ = std::thread([this] { Send(); });
    }
    ~PatternDevice() override {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        wake_.notify_all();
        feeder_.join();
        QuiesceCallbacks();
    }
    int StartRealPlay(int ch, kv::SurfaceId window, int, int) override {
        std::lock_guard<std::mutex> l(m_);
        streams_[ch] = std::make_unique<kv::VideoStream>(window);
        return 1;
    }
    int StopRealPlay(int ch) override {
        std::lock_guard<std::mutex> l(m_);
        streams_.erase(ch);
        return 1;
    }
    int ChangeWindow(int ch, kv::SurfaceId window, int) override {
        std::lock_guard<std::mutex> l(m_);
        const auto it = streams_.find(ch);
        if (it == streams_.end()) return 0;
        it->second->ChangeWindow(window);
        return 1;
    }
    int Streams() const {
        std::lock_guard<std::mutex> l(m_);
        return static_cast<int>(streams_.size());
    }

private:
    void Send() {
        std::unique_lock<std::mutex> l(m_);
        std::int64_t n = 0;
        while (!wake_.wait_for(l, std::chrono::milliseconds(40), [this] { return stop_; })) {
            const kvtest::AccessUnit& unit = clip_[static_cast<std::size_t>(n) % clip_.size()];
            for (auto& [ch, stream] : streams_)
                stream->Feed(unit.bytes, unit.key, n);
            ++n;
        }
    }

    const std::vector<kvtest::AccessUnit> clip_;
    mutable std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::map<int, std::unique_ptr<kv::VideoStream>> streams_;
    std::thread feeder_;
};

// Where a channel shows: its grid window, a pane of the map page, a pop-out window.
enum class Shown { kGrid, kPane, kPopout };

const char* NameOf(Shown w) {
    return w == Shown::kGrid ? "grid" : w == Shown::kPane ? "pane" : "pop-out";
}

struct SharingCase {
    const char* name;
    std::vector<Shown> opens;  // in this order
    Shown closedFirst;
    bool moves;  // the family moves a stream between windows; else it stops it and starts it anew
};

void PrintTo(const SharingCase& c, std::ostream* os) {
    *os << c.name;
}

class ChannelInSeveralWindows : public ::testing::TestWithParam<SharingCase> {
protected:
    void SetUp() override {
        kvtest::ClipSpec spec;
        spec.frames = 25;
        spec.gop = 10;
        view_ = &kit.Open(kit.Root());
        auto owned = std::make_unique<PatternDevice>(GetParam().moves ? DEVICE_TYPE_KLY : DEVICE_TYPE_HIK,
                                                     kvtest::MakeClip(spec));
        device = owned.get();
        ASSERT_TRUE(kv::RegisterDevice(*view_->DevicePanel().TreeHost(), std::move(owned),
                                       view_->Hub().Wiring().tree->root.get(), false));
        ASSERT_NO_FATAL_FAILURE(OpenMapPageWithSite(kit, *view_));
        kv::emap::EmapComponent& map = Map();
        const QPoint at = map.viewport()->mapToGlobal(QPoint(120, 90));
        view_->DevicePanel().TreeHost()->DropChannelOnMap(at.x(), at.y(), *device, kChannel);
        ASSERT_EQ(map.Model().Spots().size(), 1u);
        spot_ = map.Model().Spots().front().spotId;
        map.SetEMapType(kv::emap::EmapComponent::kDisplay);
    }

    static constexpr int kChannel = 1;

    kv::emap::EmapComponent& Map() { return view_->Maps().EmapHost()->Component(); }
    kv::LiveViewCommands& Live() { return *view_->Live().LiveView(); }
    EmapPane& Pane() { return *view_->Maps().EmapHost()->Pane(0); }
    bool Playing() {
        return view_->Hub().WithDeviceState([&] { return device->Stored().IsChannelPlaying(kChannel) != 0; });
    }

    void Open(Shown w) {
        switch (w) {
            case Shown::kGrid:
                ASSERT_TRUE(Live().Grid().OpenChannelInWindow(0, *device, kChannel));
                ASSERT_TRUE(QTest::qWaitFor([&] { return Playing(); }, 30000));
                break;
            case Shown::kPane:
                QTest::mouseClick(Map().viewport(), Qt::LeftButton, {}, Map().SpotPoint(spot_));
                ASSERT_EQ(view_->Maps().EmapHost()->OpenPaneCount(), 1);
                break;
            case Shown::kPopout:
                ASSERT_TRUE(Map().OpenSpotWindow(spot_));
                ASSERT_TRUE(Live().Popout(0) && Live().Popout(0)->isVisible());
                break;
        }
    }
    void Close(Shown w) {
        switch (w) {
            case Shown::kGrid:
                Live().Grid().SelectWindow(0);
                ASSERT_TRUE(Live().OnCommand(kv::kCmdCloseCamera));
                ASSERT_TRUE(QTest::qWaitFor([&] { return !Live().Grid().Slot(0).device; }, 30000));
                break;
            case Shown::kPane:
                QTest::mouseClick(Pane().CloseButton(), Qt::LeftButton);
                ASSERT_EQ(view_->Maps().EmapHost()->OpenPaneCount(), 0);
                EXPECT_EQ(Pane().Video()->StatusText(), QString("Click a camera on the map"));
                break;
            case Shown::kPopout:
                Live().Popout(0)->close();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !Live().Popout(0); }, 30000));
                break;
        }
    }

    // Pictures that reached the window: units that came to its surface (the grid's page is not
    // shown), painted frames of the pane and the pop-out, which are.
    std::uint64_t Pictures(Shown w) {
        switch (w) {
            case Shown::kGrid: {
                const auto surface =
                    kv::SurfaceRegistry::Instance().Find(Live().Grid().Slots().Get(0).videoWindow);
                return surface ? surface->Arrivals() : 0;
            }
            case Shown::kPane:
                return Pane().Video()->PaintedFrames();
            case Shown::kPopout:
                return Live().Popout(0) ? Live().Popout(0)->Video()->PaintedFrames() : 0;
        }
        return 0;
    }

    // Every one of `open` receives new pictures; the device sends the channel once.
    void ExpectLive(const std::vector<Shown>& open, const std::string& when) {
        std::map<Shown, std::uint64_t> before;
        for (Shown w : open)
            before[w] = Pictures(w);
        const bool all = QTest::qWaitFor(
            [&] {
                for (Shown w : open)
                    if (Pictures(w) < before[w] + (w == Shown::kGrid ? 10 : 5)) return false;
                return true;
            },
            30000);
        std::string counts;
        for (Shown w : open)
            counts += std::string(" ") + NameOf(w) + " " + std::to_string(Pictures(w) - before[w]);
        EXPECT_TRUE(all) << when << ": new pictures" << counts;
        if (std::find(open.begin(), open.end(), Shown::kPane) != open.end()) {
            EXPECT_TRUE(Pane().Video()->StatusText().isEmpty())
                << when << ": the pane says " << Pane().Video()->StatusText().toStdString();
        }
        EXPECT_EQ(device->Streams(), 1) << when;
    }

    MainWindowKit kit;
    COrvikView* view_ = nullptr;
    PatternDevice* device = nullptr;
    int spot_ = 0;
};

// The channel opened in its windows in the case's order, each one live with those opened
// before; one of them closes and the others go on (the closed one gets nothing more), then the
// rest close one by one, the others live each time, and the last close stops the stream.
TEST_P(ChannelInSeveralWindows, EachWindowIsLiveAndClosingOneLeavesTheOthersLive) {
    const SharingCase& c = GetParam();
    std::vector<Shown> open;
    for (Shown w : c.opens) {
        ASSERT_NO_FATAL_FAILURE(Open(w));
        open.push_back(w);
        ExpectLive(open, std::string("after opening the ") + NameOf(w));
    }

    const std::uint64_t closedAt = Pictures(c.closedFirst);
    ASSERT_NO_FATAL_FAILURE(Close(c.closedFirst));
    std::erase(open, c.closedFirst);
    ExpectLive(open, std::string("after closing the ") + NameOf(c.closedFirst));
    if (c.closedFirst == Shown::kGrid) {
        const auto cell = kv::SurfaceRegistry::Instance().Find(Live().Grid().Slots().Get(0).videoWindow);
        ASSERT_TRUE(cell);
        EXPECT_LE(cell->Arrivals(), closedAt + 1) << "the closed grid window still gets pictures";
    }
    if (c.closedFirst == Shown::kPane) {
        const auto pane = kv::SurfaceRegistry::Instance().Find(Pane().Video()->Id());
        ASSERT_TRUE(pane);
        const std::uint64_t at = pane->Arrivals();
        ExpectLive(open, "later");
        EXPECT_LE(pane->Arrivals(), at + 1) << "the closed pane still gets pictures";
    }

    while (!open.empty()) {
        const Shown w = open.front();
        ASSERT_NO_FATAL_FAILURE(Close(w));
        open.erase(open.begin());
        if (!open.empty()) ExpectLive(open, std::string("after closing the ") + NameOf(w));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->Streams() == 0 && !Playing(); }, 30000))
        << "the channel plays on with no window showing it";
}

constexpr Shown kGrid = Shown::kGrid, kPane = Shown::kPane, kPopout = Shown::kPopout;
const SharingCase kSharingCases[] = {
    // name, opened in this order, closed first, the family moves streams
    {"GridPanePopoutThePaneCloses", {kGrid, kPane, kPopout}, kPane, true},
    {"GridPanePopoutThePopoutCloses", {kGrid, kPane, kPopout}, kPopout, true},
    {"GridPanePopoutTheGridCloses", {kGrid, kPane, kPopout}, kGrid, true},
    {"GridPopoutPaneThePopoutCloses", {kGrid, kPopout, kPane}, kPopout, true},
    {"PanePopoutThePaneCloses", {kPane, kPopout}, kPane, true},
    {"PopoutPaneThePaneCloses", {kPopout, kPane}, kPane, true},
    {"PopoutPaneThePopoutClosesRestarting", {kPopout, kPane}, kPopout, false},
    {"GridPanePopoutThePaneClosesRestarting", {kGrid, kPane, kPopout}, kPane, false},
};

INSTANTIATE_TEST_SUITE_P(Orders, ChannelInSeveralWindows, ::testing::ValuesIn(kSharingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The operator's map while a device drops off line and another is deleted from the tree: each
// spot shows how its device stands, and a click on it says why no video opens.
TEST_F(MapPages, SpotsOfOfflineAndDeletedDevicesShowItAndAClickTellsWhy) {
    COrvikView& view = *view_;
    const int deviceId = device->GetDeviceId();

    ASSERT_NO_FATAL_FAILURE(OpenMapPageWithSite(kit, view));
    CEditEmapDialog* host = view.Maps().EmapHost();
    kv::emap::EmapComponent& map = host->Component();

    // Editing, the icon menu lists the device with its channels; a double click on a channel
    // places it in the middle of the view.
    QTest::mouseClick(view.Maps().EmapToolBar()->Button(1343), Qt::LeftButton);
    ASSERT_TRUE(map.IconMenuShown());
    QTreeWidget* icons = map.IconMenuTree();
    ASSERT_EQ(icons->topLevelItemCount(), 1);
    QTreeWidgetItem* gate = icons->topLevelItem(0);
    EXPECT_EQ(gate->text(0).toStdString(), "Gate");
    ASSERT_EQ(gate->childCount(), 4);
    emit icons->itemDoubleClicked(gate->child(1), 0);
    ASSERT_EQ(map.Model().Spots().size(), 1u);
    const kv::emap::Spot spot = map.Model().Spots().front();
    EXPECT_EQ(spot.channel, 1);
    EXPECT_EQ(spot.devNumId, "GATE-01");
    EXPECT_EQ(map.StateOf(spot), kv::emap::SpotState::Ok);
    // Displaying, the icon menu goes.
    QTest::mouseClick(view.Maps().EmapToolBar()->Button(1342), Qt::LeftButton);
    EXPECT_FALSE(map.IconMenuShown());

    // The device drops: its spot turns grey and a click opens no pane but says why.
    device->SetLoggedIn(0);
    device->SetStatus(DEVICE_STATUS_OFFLINE);
    view.Reports().UpdateDeviceIcon(deviceId, DEVICE_STATUS_OFFLINE);
    EXPECT_EQ(map.StateOf(spot), kv::emap::SpotState::Offline);
    EXPECT_NE(map.Describe().find("state 1 name"), std::string::npos) << map.Describe();
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot.spotId));
    EXPECT_EQ(host->OpenPaneCount(), 0);
    EXPECT_NE(view.Notification()->Text().indexOf("offline"), -1)
        << view.Notification()->Text().toStdString();
    // Back on line, the click plays it.
    device->SetLoggedIn(1);
    device->SetStatus(DEVICE_STATUS_ONLINE);
    view.Reports().UpdateDeviceIcon(deviceId, DEVICE_STATUS_ONLINE);
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot.spotId));
    EXPECT_EQ(host->OpenPaneCount(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return starts.Streams() == 1; }, 10000));
    // It drops while playing: its pane says so over the last picture.
    device->SetLoggedIn(0);
    device->SetStatus(DEVICE_STATUS_OFFLINE);
    view.Reports().UpdateDeviceIcon(deviceId, DEVICE_STATUS_OFFLINE);
    EXPECT_NE(host->Pane(0)->Video()->StatusText().indexOf("offline"), -1);
    EXPECT_NE(host->DescribePanes().find("status The device is offline"), std::string::npos)
        << host->DescribePanes();
    device->SetLoggedIn(1);
    device->SetStatus(DEVICE_STATUS_ONLINE);
    view.Reports().UpdateDeviceIcon(deviceId, DEVICE_STATUS_ONLINE);
    EXPECT_TRUE(host->Pane(0)->Video()->StatusText().isEmpty());

    // The device is deleted from the tree: its pane closes, the spot stays, marked as lost, and
    // a click says the device is gone.
    CDeviceDialog& page = *view.DevicePanel().ManagePanel()->DevicePage();
    page.RebuildTree();
    const auto found = page.Tree()->findItems("Gate", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(found.isEmpty());
    page.Tree()->setCurrentItem(found.first());
    page.OnCommand(kv::kCmdDelete);
    ASSERT_TRUE(page.WaitWorkers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return map.StateOf(spot) == kv::emap::SpotState::Missing; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->OpenPaneCount() == 0; }, 10000));
    ASSERT_EQ(map.Model().Spots().size(), 1u);
    QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.SpotPoint(spot.spotId));
    EXPECT_EQ(host->OpenPaneCount(), 0);
    EXPECT_NE(view.Notification()->Text().indexOf("deleted"), -1)
        << view.Notification()->Text().toStdString();
}

}  // namespace
