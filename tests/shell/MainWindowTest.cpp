// The main window offscreen: the hub view with its panels where the page layout puts them, the
// top tool bar's buttons and menus, the view commands with their rights, and the timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "alarmui/CEventDialog.h"
#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/CParamPage.h"
#include "deviceconfig/CRemoteConfigDlg.h"
#include "deviceconfig/DeviceWebPage.h"
#include "deviceconfig/ListedParamDevice.h"
#include "devicetree/CDeviceDialog.h"
#include "devicetree/CManageDialog.h"
#include "devicetree/DeviceTreeCommands.h"
#include "hub/CDeviceTree.h"
#include "hub/stores/CUserList.h"
#include "hub/stores/PasswordHash.h"
#include "liveview/CToolsDialog.h"
#include "platform/AppPaths.h"
#include "platform/Ini.h"
#include "shell/CAboutDlg.h"
#include "shell/COrvikApp.h"
#include "program/DebugLog.h"
#include "program/ShutdownWatchdog.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/config/ConfigArchive.h"
#include "shell/view/AlarmHost.h"
#include "shell/view/COrvikView.h"
#include "shell/view/CTopToolDialog.h"
#include "shell/view/CWebctrl_xm.h"
#include "shell/view/CommandWindowsHost.h"
#include "shell/view/ConfigWindowsHost.h"
#include "shell/view/DevicePanelHost.h"
#include "shell/view/DeviceTreeHost.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/PanelRegistry.h"
#include "shell/view/ViewCommandIds.h"
#include "shell/view/ViewTimers.h"
#include "skinlib/PngButton.h"
#include "support/EventLoopWatch.h"
#include "support/MainWindowKit.h"
#include "support/TestUtil.h"
#include "uikit/CMessageBoxDlg.h"
#include "wire/DeviceParams.h"

using kv::PagePanel;
using kvtest::MainWindowKit;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowKit kit;
};

}  // namespace

TEST_F(MainWindowTest, PanelsStandWhereThePageLayoutPutsThem) {
    COrvikView& view = kit.Open(kit.Root());
    ASSERT_NE(view.Panels().TopToolBar(), nullptr);
    EXPECT_EQ(view.Panels().Panel(PagePanel::TopToolBar), view.Panels().TopToolBar());
    EXPECT_TRUE(view.Panels().TopToolBar()->isVisible());
    EXPECT_EQ(view.Panels().TopToolBar()->geometry(), QRect(0, 0, 62, 1080));
    EXPECT_EQ(view.Panels().Panel(PagePanel::LiveGrid)->geometry(), QRect(62, 0, 1648, 1016));
    EXPECT_EQ(view.Panels().Panel(PagePanel::DevicePanel)->geometry(), QRect(1710, 0, 210, 717));
    EXPECT_EQ(view.Panels().Panel(PagePanel::SidePanel)->geometry(), QRect(1710, 717, 210, 363));
    EXPECT_EQ(view.Panels().Panel(PagePanel::BottomToolBar)->geometry(), QRect(62, 1016, 1648, 64));
    EXPECT_FALSE(view.Panels().Panel(PagePanel::EventList)->isVisible());
    // The column is centred on the bar: the fifth button 70 pixels above the middle.
    EXPECT_EQ(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_FRONT)->pos(), QPoint(5, 540 - 70));
    for (int id : {1121, 1125, 1122, 1124, 1353, 1354, 1126, 1123, 1038, 463})
        EXPECT_TRUE(view.Panels().TopToolBar()->Button(id)->isVisible()) << id;

    // A window handed over takes a placeholder's place.
    auto* grid = new QWidget;
    view.Panels().SetPanel(PagePanel::LiveGrid, grid);
    EXPECT_EQ(grid->parentWidget(), &view);
    EXPECT_EQ(grid->geometry(), QRect(62, 0, 1648, 1016));
    EXPECT_TRUE(grid->isVisible());
    view.Panels().Switches().eventListShown = true;
    view.ArrangePage();
    EXPECT_EQ(grid->geometry(), QRect(62, 0, 1648, 916));
}

namespace {

// A device whose parameter block and window changes a test sees.
class ConfigDevice : public CDevice, public kv::IRemoteParams, public kv::IDeviceControl {
public:
    explicit ConfigDevice(int type, const char* version = "40") {
        SetDeviceType(type);
        SetSoftVersion(version);
        Stored().SetAddress("192.168.1.20");
        Stored().SetControlPort(8080);
        Stored().SetUserName("admin");
        Stored().SetPassword("1234");
        Stored().SetChannelCount(4);
    }
    ~ConfigDevice() override { QuiesceCallbacks(); }
    int GetParam(int ch, int type, void* block) override {
        params.push_back(std::to_string(ch) + "/" + std::to_string(type));
        if (type == NetworkParam::kType && webPort != 0) {
            auto* b = static_cast<unsigned char*>(block);
            std::memset(b, 0, NetworkParam::kSize);
            b[26] = static_cast<unsigned char>(webPort & 0xFF);
            b[27] = static_cast<unsigned char>(webPort >> 8);
            return 1;
        }
        if (type != 0 || !paramOk) return 0;
        std::memset(block, 0, BaseParam::kSize);
        std::memcpy(static_cast<char*>(block) + 64, "V3.2", 4);
        return 1;
    }
    // Runs on a command worker. While `hold` is set the call waits for it (bounded): a caller that
    // waited for the call's end on the GUI thread would outlast the bound.
    int ChangeWindow(int ch, kv::SurfaceId window, int flag) override {
        entered = true;
        if (hold.valid() && hold.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            heldOut = true;
        std::lock_guard lock(changesMutex);
        changes.push_back(std::to_string(ch) + "/" + std::to_string(window) + "/" + std::to_string(flag));
        changeCount = static_cast<int>(changes.size());
        return 1;
    }
    std::vector<std::string> Changes() {
        std::lock_guard lock(changesMutex);
        return changes;
    }
    // Also waits for `hold` while it is set: the GUI thread must not be the one that waits.
    int ClearAlarm(int id, int ch, const std::uint8_t* mask) override {
        if (hold.valid() && hold.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            heldOut = true;
        std::lock_guard lock(changesMutex);
        alarmClears.push_back(std::to_string(id) + "/" + std::to_string(ch) + "/" + std::to_string(*mask));
        clearCount = static_cast<int>(alarmClears.size());
        return 1;
    }
    int Reboot() override {
        ++reboots;
        return 1;
    }
    // Answers every write with success, as a family that sends nothing may; with `setAnswer`
    // once `setHold` (bounded) is ready, while it is set.
    int SetParam(int ch, int type, const void*) override {
        if (setHold.valid() && setHold.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            heldOut = true;
        sets.push_back(std::to_string(ch) + "/" + std::to_string(type));
        return setHold.valid() ? setAnswer.load() : 1;
    }
    bool paramOk = true;
    int webPort = 0;  // 0: the network block cannot be read
    std::atomic<int> reboots{0};
    std::vector<std::string> params, alarmClears, sets;
    std::shared_future<void> hold, setHold;
    std::atomic<int> setAnswer{1};
    std::atomic<bool> entered{false}, heldOut{false};
    std::atomic<int> changeCount{0}, clearCount{0};
    std::mutex changesMutex;

private:
    std::vector<std::string> changes;
};

// Lists a device in the view's device list under the id (the view finds its devices there).
template <class Device>
Device& Listed(COrvikView& view, std::unique_ptr<Device> device, int id) {
    Device& listed = *device;
    device->SetDeviceId(id);
    std::unique_ptr<CDevice> owned = std::move(device);
    view.Hub().Wiring().devices.AddDevice(owned);
    return listed;
}

// The web-configuration control, recording its calls.
class RecordingWebControl : public CWebctrl_xm {
public:
    RecordingWebControl(int id, int answer, std::vector<std::string>& calls)
        : CWebctrl_xm(id), answer_(answer), calls_(calls) {}
    int Login(const std::string& address, int port, const std::string& user,
              const std::string& password) override {
        calls_.push_back(std::to_string(Id()) + " login " + address + ":" + std::to_string(port) + " " +
                         user + " " + password);
        return answer_;
    }
    void ShowControl(QWidget*) override { calls_.push_back(std::to_string(Id()) + " show"); }

private:
    int answer_;
    std::vector<std::string>& calls_;
};

}  // namespace

// Each guarded command and button, pressed by an operator without its right, shows that right's
// refusal text and does nothing else.
TEST_F(MainWindowTest, RightsAreEnforcedPerCommandWithTheRefusalText) {
    COrvikView& view = kit.Open(kit.User("guest"));
    ConfigDevice& device = Listed(view, std::make_unique<ConfigDevice>(1), 1350);
    view.Hub().Wiring().windows.Assign(0, &device, 1);
    view.SetSelectedWindow(0);
    view.ConfigWindows().SetConfigChannel(&device, 1);
    std::vector<int> opened;
    for (int command : {kv::ID_LOCAL_SETTINGS, kv::ID_REMOTE_CONFIG, kv::ID_LOG})
        view.CommandWindows().SetCommandWindow(command, [&opened, command] { opened.push_back(command); });
    CTopToolDialog* bar = view.Panels().TopToolBar();
    std::vector<std::vector<kv::MenuItem>> menus;
    bar->SetMenuTracker([&menus](const std::vector<kv::MenuItem>& items, QPoint) {
        menus.push_back(items);
        return 0;
    });
    struct Case {
        const char* what;
        std::function<void()> press;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"local settings", [&] { view.OnCommand(kv::ID_LOCAL_SETTINGS); }, "no permission to local settings"},
        {"remote configuration", [&] { view.OnCommand(kv::ID_REMOTE_CONFIG); },
         "no permission to front settings"},
        {"front set of the window", [&] { view.OnCommand(kv::ID_FRONT_SET); },
         "no permission to front settings"},
        {"user groups", [&] { view.OnCommand(kv::ID_USERGROUP_MANAGER); }, "no permission to usermanager"},
        {"log", [&] { view.OnCommand(kv::ID_LOG); }, "no permission to query the log,tips"},
        {"map button", [&] { QTest::mouseClick(bar->Button(CTopToolDialog::IDC_MAP), Qt::LeftButton); },
         "no permission to query and update electronic map"},
        {"configuration button",
         [&] { QTest::mouseClick(bar->Button(CTopToolDialog::IDC_CONFIG), Qt::LeftButton); },
         "no permission to local settings"},
        {"front button", [&] { QTest::mouseClick(bar->Button(CTopToolDialog::IDC_FRONT), Qt::LeftButton); },
         "no permission to front settings"},
        {"user button", [&] { QTest::mouseClick(bar->Button(CTopToolDialog::IDC_USER), Qt::LeftButton); },
         "no permission to usermanager"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit.ClearNotices();
        c.press();
        ASSERT_EQ(kit.Notices().size(), 1u);
        EXPECT_EQ(kit.Notices()[0], (kv::Notice{c.refusal, "tips", 0x30}));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(menus.empty());
    EXPECT_EQ(view.Panels().PageId(), kv::kPageLivePreview);
    EXPECT_TRUE(device.params.empty());
}

TEST_F(MainWindowTest, CommandsOpenTheirWindowsWhenTheRightIsThere) {
    COrvikView& view = kit.Open(kit.User("oper"));  // rights 0 to 2
    std::vector<int> opened;
    view.CommandWindows().SetCommandWindow(kv::ID_LOG, [&opened] { opened.push_back(kv::ID_LOG); });
    // The map button shows the e-map editor; the preview button goes back.
    QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_MAP), Qt::LeftButton);
    EXPECT_EQ(view.Panels().PageId(), kv::kPageEmapEditor);
    EXPECT_TRUE(view.Panels().EmapEditActive());
    EXPECT_FALSE(view.Panels().Panel(PagePanel::LiveGrid)->isVisible());
    EXPECT_TRUE(view.Panels().Panel(PagePanel::EmapPage)->isVisible());
    int popupsClosed = 0;
    QObject::connect(&view, &COrvikView::closeAllPopupVideos, [&] { ++popupsClosed; });
    // The log leaves the e-map page first (its pop-out videos close) and repaints it.
    view.OnCommand(kv::ID_LOG);
    EXPECT_EQ(opened, std::vector<int>{kv::ID_LOG});
    EXPECT_EQ(popupsClosed, 1);
    QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_PREVIEW), Qt::LeftButton);
    EXPECT_EQ(view.Panels().PageId(), kv::kPageLivePreview);
    EXPECT_TRUE(view.Panels().Panel(PagePanel::LiveGrid)->isVisible());
    EXPECT_FALSE(view.Panels().Panel(PagePanel::EmapPage)->isVisible());
    EXPECT_TRUE(kit.Notices().empty());

    // Polling refuses the local settings with "please stop poll" only.
    kit.ClearNotices();
    view.Hub().SetPollingRunning(true);
    view.SetCurrentUser(kit.Root());
    view.OnCommand(kv::ID_LOCAL_SETTINGS);
    ASSERT_EQ(kit.Texts(), std::vector<std::string>{"please stop poll"});
}

TEST_F(MainWindowTest, ConfigurationButtonMenusFollowTheLoginTypeAndRightTen) {
    kit.WriteIni("[Login]\nLoginType=0\nUserID=oper\n");
    COrvikView& view = kit.Open(kit.User("oper"));  // no right 5: the check refuses
    CUserData u = kit.User("oper");
    u.rights |= 1u << RIGHT_LOCAL_SETTINGS;
    view.SetCurrentUser(u);
    std::vector<std::vector<kv::MenuItem>> menus;
    view.Panels().TopToolBar()->SetMenuTracker([&menus](const std::vector<kv::MenuItem>& items, QPoint) {
        menus.push_back(items);
        return 0;
    });
    QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_CONFIG), Qt::LeftButton);
    // The refusal for the user managers first, then the menu without them.
    EXPECT_EQ(kit.Texts(), std::vector<std::string>{"no permission to usermanager"});
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], kv::ConfigMenu(false));
    kit.ClearNotices();
    view.SetCurrentUser(kit.Root());
    QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_CONFIG), Qt::LeftButton);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1], kv::ConfigMenu(true));
    EXPECT_TRUE(kit.Notices().empty());
}

TEST_F(MainWindowTest, LocalLoginTypeOpensTheLocalSettingsWithoutAMenu) {
    COrvikView& view = kit.Open(kit.Root());
    std::vector<int> opened;
    view.CommandWindows().SetCommandWindow(kv::ID_LOCAL_SETTINGS,
                                           [&opened] { opened.push_back(kv::ID_LOCAL_SETTINGS); });
    int menus = 0;
    view.Panels().TopToolBar()->SetMenuTracker(
        [&menus](const std::vector<kv::MenuItem>&, QPoint) { return ++menus, 0; });
    QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_CONFIG), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<int>{kv::ID_LOCAL_SETTINGS});
    EXPECT_EQ(menus, 0);
    // The help menu: the language sub-menu of language 0 and the commands it sends.
    std::vector<kv::MenuItem> help;
    view.Panels().TopToolBar()->SetMenuTracker([&help](const std::vector<kv::MenuItem>& items, QPoint) {
        help = items;
        return static_cast<int>(kv::ID_LANGUAGE_FRENCH);
    });
    QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_HELP), Qt::LeftButton);
    EXPECT_EQ(help, kv::HelpMenu(0));
    EXPECT_EQ(kit.Texts(), std::vector<std::string>{"have an effect after reboot"});
    EXPECT_EQ(CIni(kit.Home() + "Orvik.ini").GetString("LanguageType", "Language", ""), "2");
}

TEST_F(MainWindowTest, FrontSettingsOpenTheWebPageOrTheParameterPages) {
    COrvikView& view = kit.Open(kit.Root());
    std::vector<std::string> urls;
    std::vector<kv::DeviceWebRequest> requests;
    view.ConfigWindows().SetDeviceWebPageOpener([&](const kv::DeviceWebRequest& r) {
        urls.push_back(r.url.toEncoded().toStdString());
        requests.push_back(r);
    });
    QByteArray tree;
    QObject::connect(&view, &COrvikView::buildPageTree, [&tree](const QByteArray& b) { tree = b; });
    ConfigDevice& web = Listed(view, std::make_unique<ConfigDevice>(1, "60"), 1350);
    ConfigDevice& pages = Listed(view, std::make_unique<ConfigDevice>(1, "59"), 1351);
    for (ConfigDevice* d : {&web, &pages}) {
        view.Hub().Wiring().windows.Assign(0, d, 2);
        view.SetSelectedWindow(0);
        view.OnCommand(kv::ID_FRONT_SET);
    }
    EXPECT_EQ(urls,
              std::vector<std::string>{"http://192.168.1.20:8080/client.html?log_auth=YWRtaW46MTIzNA=="});
    // The window answers the device's login challenge, and its reboot goes to that device.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, kv::DeviceWebRequest::Kind::kConfiguration);
    EXPECT_EQ(requests[0].user + ":" + requests[0].password, "admin:1234");
    bool rebooted = false;
    requests[0].poster([](CDevice& d) { return d.As<kv::IDeviceControl>()->Reboot(); },
                       [&rebooted](kv::CommandOutcome o, int r) { rebooted = o == kv::CommandOutcome::kDone && r == 1; });
    ASSERT_TRUE(QTest::qWaitFor([&rebooted] { return rebooted; }, 10000));
    EXPECT_EQ(web.reboots.load(), 1);
    // The block is read off the GUI thread; the tree is built when it arrives.
    ASSERT_TRUE(QTest::qWaitFor([&tree] { return !tree.isEmpty(); }, 10000));
    EXPECT_TRUE(web.params.empty());
    EXPECT_EQ(pages.params, std::vector<std::string>{"2/0"});
    ASSERT_EQ(tree.size(), 88);
    EXPECT_EQ(tree.mid(64, 4), QByteArray("V3.2"));
    EXPECT_EQ(view.Panels().PageId(), 4);
    EXPECT_TRUE(view.Panels().Panel(PagePanel::FrontSetHost)->isVisible());
    EXPECT_EQ(view.ConfigWindows().FrontSetWindow()->CurrentPage(),
              view.ConfigWindows().FrontSetWindow()->Page(kv::cfg::ShowOp::Base));
    // Back to the preview: the channel's video returns to its grid window.
    view.Hub().Wiring().windows.SetVideoWindow(0, 77);
    view.OnCommand(kv::ID_CLOSE_FRONT_SET);
    EXPECT_EQ(view.Panels().PageId(), kv::kPageLivePreview);
    EXPECT_FALSE(view.Panels().Panel(PagePanel::FrontSetHost)->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&pages] { return pages.changeCount.load() == 1; }, 10000));
    EXPECT_EQ(pages.Changes(), std::vector<std::string>{"2/77/0"});
    // No window selected: the warning and nothing else.
    view.SetSelectedWindow(-1);
    view.OnCommand(kv::ID_FRONT_SET);
    EXPECT_EQ(kit.Texts(), std::vector<std::string>{"please select device you want to view,warning"});
}

// "sd card settings" and "WIFI settings" open the selected window's device's CGI page on the web
// port of its network block (read off the GUI thread), or on port 80 when the block cannot be read.
TEST_F(MainWindowTest, CgiPagesOpenOnTheDevicesWebPort) {
    COrvikView& view = kit.Open(kit.Root());
    std::vector<std::string> urls, titles;
    view.ConfigWindows().SetDeviceWebPageOpener([&](const kv::DeviceWebRequest& r) {
        EXPECT_EQ(r.kind, kv::DeviceWebRequest::Kind::kCgiPage);
        urls.push_back(r.url.toEncoded().toStdString());
        titles.push_back(r.title.toStdString());
    });
    ConfigDevice& withPort = Listed(view, std::make_unique<ConfigDevice>(1, "60"), 1360);
    withPort.webPort = 8081;
    ConfigDevice& unread = Listed(view, std::make_unique<ConfigDevice>(1, "60"), 1361);
    view.Hub().Wiring().windows.Assign(0, &withPort, 1);
    view.Hub().Wiring().windows.Assign(1, &unread, 0);
    view.SetSelectedWindow(0);
    view.OnCommand(kv::ID_SD_CARD_SETTINGS);
    view.SetSelectedWindow(1);
    view.OnCommand(kv::ID_WIFI_SETTINGS);
    ASSERT_TRUE(QTest::qWaitFor([&urls] { return urls.size() == 2; }, 10000));
    // The two devices' blocks are read on their own command queues: either page may open first.
    std::vector<std::pair<std::string, std::string>> opened;
    for (std::size_t i = 0; i < urls.size(); ++i)
        opened.emplace_back(urls[i], titles[i]);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::string>>{
                          {"http://192.168.1.20:80/cgi-bin/wifi.cgi?display=0&language=0", "WIFI settings"},
                          {"http://192.168.1.20:8081/cgi-bin/sdcard.cgi?language=0", "sd card settings"}}));
    EXPECT_EQ(withPort.params, std::vector<std::string>{"0/1"});
    EXPECT_EQ(view.ConfigWindows().ConfigChannel(), 0);
    // No device in the selected window: the warning and no page.
    view.SetSelectedWindow(2);
    view.OnCommand(kv::ID_SD_CARD_SETTINGS);
    EXPECT_EQ(kit.Texts(), std::vector<std::string>{"please select device you want to view,warning"});
    EXPECT_EQ(urls.size(), 2u);
}

// Leaving the pages while the device holds the window change: the view is back on the live
// preview at once and the event loop runs on; the change lands when the device lets it go.
TEST_F(MainWindowTest, ClosingTheFrontSetLeavesTheWindowChangeToTheDevicesWorker) {
    COrvikView& view = kit.Open(kit.Root());
    QByteArray tree;
    QObject::connect(&view, &COrvikView::buildPageTree, [&tree](const QByteArray& b) { tree = b; });
    ConfigDevice& device = Listed(view, std::make_unique<ConfigDevice>(1, "59"), 1352);
    view.Hub().Wiring().windows.Assign(1, &device, 3);
    view.Hub().Wiring().windows.SetVideoWindow(1, 91);
    view.SetSelectedWindow(1);
    view.OnCommand(kv::ID_FRONT_SET);
    ASSERT_TRUE(QTest::qWaitFor([&tree] { return !tree.isEmpty(); }, 10000));
    std::promise<void> release;
    device.hold = release.get_future().share();

    kvtest::EventLoopWatch watch;
    view.OnCommand(kv::ID_CLOSE_FRONT_SET);
    EXPECT_EQ(view.Panels().PageId(), kv::kPageLivePreview);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.entered.load() && watch.Ticks() >= 3; }, 10000));
    EXPECT_EQ(device.changeCount.load(), 0);
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&device] { return device.changeCount.load() == 1; }, 15000));
    EXPECT_FALSE(device.heldOut.load());
    EXPECT_EQ(device.Changes(), std::vector<std::string>{"3/91/0"});
}

// The menus and the left column's button configure the grid's selected device when no
// configuration device was chosen before: the pages open, no warning.
TEST_F(MainWindowTest, RemoteConfigurationOpensThePagesOfTheSelectedWindowsDevice) {
    COrvikView& view = kit.Open(kit.Root());
    ConfigDevice& device = Listed(view, std::make_unique<ConfigDevice>(1), 1350);
    view.Hub().Wiring().windows.Assign(3, &device, 1);
    view.SetSelectedWindow(3);
    QByteArray tree;
    QObject::connect(&view, &COrvikView::buildPageTree, [&tree](const QByteArray& b) { tree = b; });
    view.OnCommand(kv::ID_REMOTE_CONFIG);
    ASSERT_TRUE(QTest::qWaitFor([&tree] { return !tree.isEmpty(); }, 10000));
    EXPECT_TRUE(kit.Texts().empty());
    EXPECT_EQ(device.params, std::vector<std::string>{"1/0"});
    EXPECT_EQ(view.ConfigWindows().ConfigDeviceId(), 1350);
    EXPECT_EQ(view.Panels().PageId(), 4);
    EXPECT_TRUE(view.ConfigWindows().FrontSetWindow()->isVisible());
    // Closing the window is leaving the pages.
    view.ConfigWindows().FrontSetWindow()->close();
    EXPECT_EQ(view.Panels().PageId(), kv::kPageLivePreview);
}

// The families whose parameters the program carries get its pages; the others the remote
// configuration window, whose outside component gets the device's login. A missing web control
// of a JS device is told, not passed over.
TEST_F(MainWindowTest, RemoteConfigurationWindowOrPagesByFamily) {
    COrvikView& view = kit.Open(kit.Root());
    std::vector<std::string> logins;
    struct Component : kv::IDeviceConfigComponent {
        explicit Component(std::vector<std::string>& l) : logins(l) {}
        bool Installed() const override { return true; }
        bool LoginAndLoad(const std::string&, const std::string& a, std::int32_t port, const std::string& u,
                          const std::string& p, std::int32_t type) override {
            logins.push_back(a + ":" + std::to_string(port) + " " + u + " " + p + " " + std::to_string(type));
            return true;
        }
        void Place(std::int16_t, std::int16_t, std::int16_t, std::int16_t) override {}
        std::vector<std::string>& logins;
    };
    view.ConfigWindows().SetConfigComponentFactory([&logins] { return std::make_unique<Component>(logins); });
    ConfigDevice& hik = Listed(view, std::make_unique<ConfigDevice>(6), 1352);
    ConfigDevice& own = Listed(view, std::make_unique<ConfigDevice>(1), 1353);
    view.ConfigWindows().SetConfigChannel(&hik, 0);
    view.OnCommand(kv::ID_REMOTE_CONFIG);
    EXPECT_EQ(logins, std::vector<std::string>{"192.168.1.20:8080 admin 1234 6"});
    auto* window = view.findChild<CRemoteConfigDlg*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->close();
    view.ConfigWindows().SetConfigChannel(&own, 0);
    view.OnCommand(kv::ID_REMOTE_CONFIG);
    EXPECT_EQ(logins.size(), 1u);
    EXPECT_EQ(view.Panels().PageId(), 4);
    QByteArray tree;
    QObject::connect(&view, &COrvikView::buildPageTree, [&tree](const QByteArray& b) { tree = b; });
    ASSERT_TRUE(QTest::qWaitFor([&tree] { return !tree.isEmpty(); }, 10000));
    EXPECT_EQ(own.params, std::vector<std::string>{"0/0"});
    // A JS device in language 0 with the control of this system, which is not installed.
    ConfigDevice& js = Listed(view, std::make_unique<ConfigDevice>(11), 1354);
    view.ConfigWindows().SetConfigChannel(&js, 0);
    view.OnCommand(kv::ID_REMOTE_CONFIG);
    ASSERT_NE(view.Notification(), nullptr);
    EXPECT_EQ(view.Notification()->Text(), QStringLiteral("configuration component not installed"));
}

// A device or channel made current in the device tree (a click, the keyboard) is the device the
// left column's front button configures, with no grid window selected; selecting opens nothing.
TEST_F(MainWindowTest, TreeSelectionNamesTheDeviceTheFrontButtonConfigures) {
    COrvikView& view = kit.Open(kit.Root());
    auto owned = std::make_unique<ConfigDevice>(1, "59");
    owned->Stored().SetName("Yard");
    ConfigDevice& device = *owned;
    ASSERT_TRUE(kv::RegisterDevice(*view.DevicePanel().TreeHost(), std::move(owned),
                                   view.Hub().Wiring().tree->root.get(), false));
    CDeviceDialog& page = *view.DevicePanel().ManagePanel()->DevicePage();
    page.RebuildTree();
    const auto found = page.Tree()->findItems("Yard", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    QTreeWidgetItem* yard = found.first();
    yard->setExpanded(true);
    view.SetSelectedWindow(-1);
    QByteArray tree;
    QObject::connect(&view, &COrvikView::buildPageTree, [&tree](const QByteArray& b) { tree = b; });
    auto front = [&] {
        tree.clear();
        QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_FRONT), Qt::LeftButton);
        return QTest::qWaitFor([&tree] { return !tree.isEmpty(); }, 10000);
    };

    // The device by a click: its pages open on channel 0.
    page.Tree()->scrollToItem(yard);
    QTest::mouseClick(page.Tree()->viewport(), Qt::LeftButton, {},
                      page.Tree()->visualItemRect(yard).center());
    ASSERT_EQ(page.Tree()->currentItem(), yard);
    EXPECT_EQ(view.ConfigWindows().ConfigDeviceId(), device.GetDeviceId());
    EXPECT_EQ(view.Panels().PageId(), kv::kPageLivePreview) << "a selection opens nothing";
    EXPECT_TRUE(device.params.empty());
    ASSERT_TRUE(front());
    EXPECT_TRUE(kit.Texts().empty());
    EXPECT_EQ(device.params, std::vector<std::string>{"0/0"});
    EXPECT_EQ(view.Panels().PageId(), 4);
    view.ConfigWindows().FrontSetWindow()->close();

    // Its third channel by the keyboard: the pages open on channel 2.
    page.Tree()->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(page.Tree(), Qt::Key_Down);
    ASSERT_EQ(page.Tree()->currentItem(), yard->child(2));
    ASSERT_TRUE(front());
    EXPECT_TRUE(kit.Texts().empty());
    EXPECT_EQ(device.params, (std::vector<std::string>{"0/0", "2/0"}));
}

TEST_F(MainWindowTest, RemoteConfigurationOfJsAndXiongMaiDevicesGoesToTheLanguagesWebControl) {
    COrvikView& view = kit.Open(kit.Root());
    std::vector<std::string> calls;
    view.Panels().TopToolBar()->SetWebControl(std::make_unique<RecordingWebControl>(1375, 0, calls));
    view.Panels().TopToolBar()->SetWebControl(std::make_unique<RecordingWebControl>(1376, 1, calls));
    std::vector<int> dialogs;
    view.CommandWindows().SetCommandWindow(kv::ID_REMOTE_CONFIG, [&dialogs] { dialogs.push_back(1); });
    // No configuration device: the warning only.
    view.OnCommand(kv::ID_REMOTE_CONFIG);
    EXPECT_EQ(kit.Texts(), std::vector<std::string>{"please select device you want to control, warning"});
    ConfigDevice& js = Listed(view, std::make_unique<ConfigDevice>(11), 1350);
    ConfigDevice& hik = Listed(view, std::make_unique<ConfigDevice>(6), 1351);
    view.ConfigWindows().SetConfigChannel(&js, 0);
    view.OnCommand(kv::ID_REMOTE_CONFIG);  // language 0: control 1376, which answers 1
    view.ConfigWindows().SetConfigChannel(&hik, 0);
    view.OnCommand(kv::ID_REMOTE_CONFIG);
    EXPECT_EQ(calls, (std::vector<std::string>{"1376 login 192.168.1.20:8080 admin 1234", "1376 show"}));
    EXPECT_EQ(dialogs, std::vector<int>{1});
}

// Families without parameter blocks open no pages from any entry; the operator is told why (the
// remote configuration's window or notice), and the device is never read.
TEST_F(MainWindowTest, FamiliesWithoutParameterBlocksOpenNoPagesAndSayWhy) {
    COrvikView& view = kit.Open(kit.Root());
    const struct {
        const char* family;
        int type;
        bool window;  // the remote configuration window (else the notice of the web control)
    } cases[] = {
        {"LangChi", DEVICE_TYPE_LANGCHI, true}, {"QV", DEVICE_TYPE_QV, true}, {"JS", DEVICE_TYPE_JS, false}};
    int id = 1370;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const int deviceId = id++;
        ConfigDevice& device = Listed(view, std::make_unique<ConfigDevice>(c.type), deviceId);
        const std::function<void()> entries[] = {
            [&] {  // the grid window's menu
                view.Hub().Wiring().windows.Assign(0, &device, 1);
                view.SetSelectedWindow(0);
                view.OnCommand(kv::ID_FRONT_SET);
            },
            [&] {  // the device tree's front settings
                view.ConfigWindows().SetConfigChannel(&device, 1);
                view.DevicePanel().TreeHost()->OpenFrontSet(device, 1);
            },
            [&] {  // the left column's button and the menus' "Front Set"
                view.ConfigWindows().SetConfigChannel(&device, 1);
                view.OnCommand(kv::ID_REMOTE_CONFIG);
            },
        };
        for (const auto& open : entries) {
            if (view.Notification()) view.Notification()->hide();
            open();
            EXPECT_EQ(view.Panels().PageId(), kv::kPageLivePreview);
            EXPECT_FALSE(view.ConfigWindows().FrontSetWindow()->isVisible());
            if (c.window) {
                auto* window = view.findChild<CRemoteConfigDlg*>();
                ASSERT_NE(window, nullptr);
                const auto* missing = window->findChild<QLabel*>(QStringLiteral("componentMissing"));
                ASSERT_NE(missing, nullptr);
                EXPECT_EQ(missing->text(), QStringLiteral("configuration component not installed"));
                delete window;
            } else {
                ASSERT_NE(view.Notification(), nullptr);
                EXPECT_TRUE(view.Notification()->isVisible());
                EXPECT_EQ(view.Notification()->Text(),
                          QStringLiteral("configuration component not installed"));
            }
        }
        // A read sent by any entry would be queued for the device before this mark.
        bool marked = false;
        view.Hub().Commands().Post(
            deviceId, [](CDevice&) { return 1; }, [&](kv::CommandOutcome, int) { marked = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return marked; }));
        EXPECT_TRUE(device.params.empty()) << device.params.front();
    }
}

// Whatever a family answers, a page says "updated success" only for a device that carries
// parameter blocks and took the write; the others are never written and the save fails.
TEST_F(MainWindowTest, APageSaysSuccessOnlyWhenTheDeviceTookTheWrite) {
    COrvikView& view = kit.Open(kit.Root());
    const struct {
        const char* family;
        int type;
        bool carries;
    } cases[] = {{"own", DEVICE_TYPE_KLY, true},  {"LangChi", DEVICE_TYPE_LANGCHI, false},
                 {"I8", DEVICE_TYPE_I8, false},   {"XiongMai", DEVICE_TYPE_XIONGMAI, false},
                 {"Hik", DEVICE_TYPE_HIK, false}, {"QV", DEVICE_TYPE_QV, false},
                 {"JS", DEVICE_TYPE_JS, false}};
    int id = 1380;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        ConfigDevice& device = Listed(view, std::make_unique<ConfigDevice>(c.type), id);
        device.webPort = 80;  // its network block can be read
        kv::cfg::CFrontSetDialog dialog;
        dialog.Open(kv::cfg::ListedParamDevice(view.Hub().Wiring().devices, id++), 0, 1);
        kv::cfg::CParamPage& net = *dialog.Page(kv::cfg::ShowOp::Network);
        if (c.carries) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return dialog.CurrentPage() == dialog.Page(kv::cfg::ShowOp::Base); }, 10000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return dialog.StatusText() == QStringLiteral("read parameters failed"); }, 10000))
                << dialog.StatusText().toStdString();
            EXPECT_NE(dialog.CurrentPage(), dialog.Page(kv::cfg::ShowOp::Base));
        }
        // The page as if it had been read, an address changed and saved.
        net.setProperty("op", static_cast<int>(kv::cfg::ShowOp::Network));
        net.Fill(QByteArray(static_cast<int>(NetworkParam::kSize), '\0'), -1);
        static_cast<QLineEdit*>(net.FieldWidget(net.FieldIndex("gateway")))
            ->setText(QStringLiteral("10.0.0.1"));
        ASSERT_TRUE(net.SaveButton()->isEnabled());
        net.SaveButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !net.StatusText().isEmpty(); }, 10000));
        if (c.carries) {
            EXPECT_EQ(net.StatusText(), QStringLiteral("updated success"));
            EXPECT_EQ(device.sets, std::vector<std::string>{"0/1"});
        } else {
            EXPECT_EQ(net.StatusText(), QStringLiteral("updated fialure"));
            EXPECT_TRUE(device.sets.empty());
            EXPECT_TRUE(device.params.empty());
        }
    }
}

// The front set window opened from the grid's first window, which shows the device's channel 2,
// once it shows the device's basic page and tree; nullptr when it does not.
kv::cfg::CFrontSetDialog* FrontSetOnBasicPage(COrvikView& view, ConfigDevice& device) {
    view.Hub().Wiring().windows.Assign(0, &device, 2);
    view.SetSelectedWindow(0);
    view.OnCommand(kv::ID_FRONT_SET);
    kv::cfg::CFrontSetDialog* frontSet = view.ConfigWindows().FrontSetWindow();
    if (!frontSet) return nullptr;
    kv::cfg::CParamPage* base = frontSet->Page(kv::cfg::ShowOp::Base);
    const bool shown = QTest::qWaitFor(
        [&] {
            return frontSet->CurrentPage() == base && frontSet->Tree()->topLevelItemCount() > 0 &&
                   !frontSet->Bridge().Busy();
        },
        10000);
    return shown ? frontSet : nullptr;
}

// A save the device answers after the operator left the pages is told in the event list with
// the device's name; no box comes up over the live grid.
TEST_F(MainWindowTest, ASaveAnsweredAfterThePagesWereLeftIsToldInTheEventList) {
    COrvikView& view = kit.Open(kit.Root());
    ConfigDevice& device = Listed(view, std::make_unique<ConfigDevice>(1, "59"), 1381);
    device.Stored().SetName("lobby dvr");
    kv::cfg::CFrontSetDialog* frontSet = FrontSetOnBasicPage(view, device);
    ASSERT_NE(frontSet, nullptr);
    kv::cfg::CParamPage* base = frontSet->Page(kv::cfg::ShowOp::Base);
    // The refusal comes once the operator left the pages, however long that took.
    frontSet->Bridge().SetAnswerWaits(std::chrono::hours(1), kv::cfg::kLateAnswerWait);
    std::promise<void> answer;
    device.setHold = answer.get_future().share();
    device.setAnswer = 0;
    qobject_cast<QLineEdit*>(base->FieldWidget(base->FieldIndex("device name")))->setText("lobby");
    base->SaveButton()->click();
    view.OnCommand(kv::ID_CLOSE_FRONT_SET);  // asks first: the typed name is not saved yet
    ASSERT_NE(frontSet->Question(), nullptr);
    frontSet->Question()->findChild<QPushButton*>(QStringLiteral("drop"))->click();
    ASSERT_EQ(view.Panels().PageId(), kv::kPageLivePreview);

    CEventDialog* events = view.Alarms().EventList();
    ASSERT_NE(events, nullptr);
    const int rows = events->RowCount();
    answer.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->RowCount() > rows; }, 10000));
    EXPECT_EQ(events->RowText(0, 1), "lobby dvr-basic parameters: updated fialure");
    EXPECT_FALSE(events->RowText(0, 0).empty());
    EXPECT_FALSE(device.heldOut);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible())
            << "a box over the grid: " << static_cast<QMessageBox*>(w)->text().toStdString();
}

TEST_F(MainWindowTest, TimersOfTheView) {
    COrvikView& view = kit.Open(kit.Root());
    EXPECT_TRUE(view.Timers().Active(COrvikView::kTimerRecordMarks));
    int soundEnds = 0, windowEnds = 0;
    QObject::connect(&view, &COrvikView::alarmSoundEnd, [&] { ++soundEnds; });
    QObject::connect(&view, &COrvikView::alarmWindowTimeout, [&] { ++windowEnds; });
    view.Alarms().SetAlarmSoundPlaying(true);
    view.Timers().Set(COrvikView::kTimerAlarmSound, 5000);
    view.OnTimer(COrvikView::kTimerAlarmSound);
    EXPECT_FALSE(view.Timers().Active(COrvikView::kTimerAlarmSound));
    EXPECT_FALSE(view.Alarms().AlarmSoundPlaying());
    EXPECT_EQ(soundEnds, 1);
    // The enlarged alarm window ends, and the timer keeps clearing the single view every 30 s.
    view.Alarms().SetAlarmWindowEnlarged(true);
    view.OnTimer(COrvikView::kTimerAlarmWindow);
    EXPECT_FALSE(view.Alarms().AlarmWindowEnlarged());
    EXPECT_TRUE(view.Timers().Active(COrvikView::kTimerAlarmWindow));
    EXPECT_EQ(windowEnds, 1);
    view.OnTimer(COrvikView::kTimerAlarmWindow);
    EXPECT_EQ(windowEnds, 2);
    view.OnTimer(COrvikView::kTimerRecordMarks);
    EXPECT_TRUE(view.Timers().Active(COrvikView::kTimerRecordMarks));
}

// The grid tool bar's clear-alarm button ends the alarm timers and sound, and clears the alarm
// outputs of the selected window's device.
TEST_F(MainWindowTest, ClearAlarmEndsTheAlarmAndClearsTheSelectedDevicesOutputs) {
    COrvikView& view = kit.Open(kit.Root());
    ConfigDevice& device = Listed(view, std::make_unique<ConfigDevice>(1), 1350);
    view.Hub().Wiring().windows.Assign(0, &device, 2);
    view.SetSelectedWindow(0);
    int soundEnds = 0;
    QObject::connect(&view, &COrvikView::alarmSoundEnd, [&] { ++soundEnds; });
    view.Alarms().SetAlarmSoundPlaying(true);
    view.Timers().Set(COrvikView::kTimerAlarmSound, 5000);
    view.Timers().Set(COrvikView::kTimerAlarm, 1000);

    // The device is slow to answer: the click returns all the same, the sound already ended.
    std::promise<void> answer;
    device.hold = answer.get_future().share();
    view.Live().BottomToolBarWindow()->Button(CToolsDialog::kAlarm)->click();

    EXPECT_FALSE(view.Timers().Active(COrvikView::kTimerAlarmSound));
    EXPECT_FALSE(view.Timers().Active(COrvikView::kTimerAlarm));
    EXPECT_FALSE(view.Alarms().AlarmSoundPlaying());
    EXPECT_EQ(soundEnds, 1);
    answer.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&device] { return device.clearCount.load() == 1; }, 10000));
    EXPECT_FALSE(device.heldOut);
    {
        std::lock_guard lock(device.changesMutex);
        EXPECT_EQ(device.alarmClears, std::vector<std::string>{"1350/2/15"});
    }
    // Without a selected window only the alarm ends.
    view.SetSelectedWindow(-1);
    view.Live().BottomToolBarWindow()->Button(CToolsDialog::kAlarm)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(device.clearCount.load(), 1);
    EXPECT_TRUE(kit.Notices().empty());
}

TEST_F(MainWindowTest, ExportAndImportFromTheHelpMenuShowTheirNotices) {
    COrvikView& view = kit.Open(kit.Root());
    kvtest::WriteFile(std::filesystem::path(kit.Home()) / "poll.dat", "poll");
    kvtest::TempDir out;
    QString chosen;
    view.Panels().TopToolBar()->SetFileChooser([&chosen](bool) { return chosen; });
    chosen = QString::fromStdString((out / "conf.cfg").string());
    view.Panels().TopToolBar()->OnMenuCommand(kv::ID_EXPORT_CONFIG);
    ASSERT_TRUE(std::filesystem::exists(out / "conf.zip"));
    EXPECT_EQ(view.Notification()->Text(), "Export config file success");
    // With the group file in it, the archive holds the devices' passwords: it is its owner's
    // alone, as the file is, and the operator is told.
    const kv::HubProfile& settings = view.Hub().Profile();
    const std::string group = kv::ConfigMemberNames(settings.loginType, settings.userId).front();
    kvtest::WriteFile(std::filesystem::path(kit.Home()) / group, std::string(64, '\0'));
    chosen = QString::fromStdString((out / "secret.cfg").string());
    view.Panels().TopToolBar()->OnMenuCommand(kv::ID_EXPORT_CONFIG);
    EXPECT_EQ(std::filesystem::status(out / "secret.zip").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(view.Notification()->Text(), QString::fromStdString(std::string("Export config file success\n") +
                                                                  kv::kArchiveHoldsPasswords));
    // A second export to the same archive asks first; "no" keeps the old archive.
    kv::SetNoticeSink(nullptr);
    kvtest::ScopedEnv no("KELVANE_MSGBOX", "auto:IDNO");
    const auto before = std::filesystem::last_write_time(out / "conf.zip");
    std::filesystem::last_write_time(out / "conf.zip", before - std::chrono::hours(1));
    view.Panels().TopToolBar()->OnMenuCommand(kv::ID_EXPORT_CONFIG);
    EXPECT_EQ(std::filesystem::last_write_time(out / "conf.zip"), before - std::chrono::hours(1));
    // An archive that cannot be written is told with its path, not only logged.
    chosen = QString::fromStdString((out / "gone" / "conf.cfg").string());
    view.Panels().TopToolBar()->OnMenuCommand(kv::ID_EXPORT_CONFIG);
    EXPECT_FALSE(std::filesystem::exists(out / "gone"));
    EXPECT_EQ(view.Notification()->Title(), "warning");
    EXPECT_EQ(view.Notification()->Text(),
              QString::fromStdString("Export config file failed\n" + (out / "gone" / "conf.zip").string()));

    // The import runs off the GUI thread: the bar says so at once, the result comes later.
    const auto import = [&view](const std::string& expected) {
        view.Panels().TopToolBar()->OnMenuCommand(kv::ID_IMPORT_CONFIG);
        EXPECT_TRUE(view.Panels().TopToolBar()->ImportRunning());
        EXPECT_EQ(view.Notification()->Text(), "Importing the configuration, please wait");
        QTRY_VERIFY_WITH_TIMEOUT(!view.Panels().TopToolBar()->ImportRunning(), 20000);
        EXPECT_EQ(view.Notification()->Title(), "warning");
        EXPECT_EQ(view.Notification()->Text(), QString::fromStdString(expected));
    };
    chosen = QString::fromStdString((out / "conf.zip").string());
    import("Import success,Please restart the software");
    // Until its result is back on the GUI thread, a second import is refused with a notice.
    view.Panels().TopToolBar()->OnMenuCommand(kv::ID_IMPORT_CONFIG);
    view.Panels().TopToolBar()->OnMenuCommand(kv::ID_IMPORT_CONFIG);
    EXPECT_EQ(view.Notification()->Text(), "The configuration import is still running");
    QTRY_VERIFY_WITH_TIMEOUT(!view.Panels().TopToolBar()->ImportRunning(), 20000);
    EXPECT_EQ(view.Notification()->Text(), "Import success,Please restart the software");
    kvtest::WriteFile(out / "bad.zip", "not a zip");
    chosen = QString::fromStdString((out / "bad.zip").string());
    import("Not a valid zip file");
    // A refusal names its reason under the failure.
    ASSERT_TRUE(
        kv::ExportConfig((out / "none").string() + "/", {"poll.dat"}, (out / "empty.zip").string()).created);
    chosen = QString::fromStdString((out / "empty.zip").string());
    import("Unable to unzip file\nthe archive is empty");
    chosen.clear();  // cancelled: nothing
    view.Panels().TopToolBar()->OnMenuCommand(kv::ID_IMPORT_CONFIG);
    EXPECT_FALSE(view.Panels().TopToolBar()->ImportRunning());
    EXPECT_EQ(view.Notification()->Text(), "Unable to unzip file\nthe archive is empty");
}

// The archive carries the device list with its passwords and the local settings: an operator
// without either right is refused with its text before any file is chosen, and nothing is
// exported or imported.
TEST_F(MainWindowTest, ExportAndImportAskTheDeviceAndLocalSettingsRights) {
    COrvikView& view = kit.Open(kit.Root());
    int chosen = 0;
    view.Panels().TopToolBar()->SetFileChooser([&chosen](bool) {
        ++chosen;
        return QString();
    });
    struct Case {
        std::uint32_t rights;
        std::vector<std::string> texts;
        int choices;
    } cases[] = {
        {CUserData::kBasicRights & ~(1u << RIGHT_DEVICE), {"no premission to manage device and area"}, 0},
        {CUserData::kBasicRights & ~(1u << RIGHT_LOCAL_SETTINGS), {"no permission to local settings"}, 0},
        {0, {"no premission to manage device and area"}, 0},
        {CUserData::kBasicRights, {}, 1},
    };
    for (const int command : {kv::ID_EXPORT_CONFIG, kv::ID_IMPORT_CONFIG}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "command " << command << " rights " << c.rights);
            kit.ClearNotices();
            chosen = 0;
            view.SetCurrentUser(CUserData("oper", "", c.rights));
            view.Panels().TopToolBar()->OnMenuCommand(command);
            EXPECT_EQ(kit.Texts(), c.texts);
            EXPECT_EQ(chosen, c.choices);
            EXPECT_FALSE(view.Panels().TopToolBar()->ImportRunning());
        }
    }
}

TEST_F(MainWindowTest, AboutBoxNamesTheProgramOfTheLoginType) {
    COrvikView& view = kit.Open(kit.Root());
    CAboutDlg local(1, &view), platform(0, &view);
    EXPECT_EQ(local.VersionText(), "Kelvane, V 2.0.2.1");
    EXPECT_EQ(platform.VersionText(), "PLTKelvane, Version 2.0.2.1");
    EXPECT_EQ(local.windowTitle(), "About Kelvane");
}

// A typed value on a page is not dropped silently when the operator leaves the pages by the
// view's own commands: the left column's preview and map buttons, the front settings asked again
// (the grid's menu, the device tree, the left column's button) and the view's close command each
// ask as the window's own close does. "cancel" keeps the page, its value and the view's page;
// "drop the changes" goes on.
TEST_F(MainWindowTest, LeavingEditedPagesByTheViewsCommandsAsksFirst) {
    COrvikView& view = kit.Open(kit.Root());
    ConfigDevice& device = Listed(view, std::make_unique<ConfigDevice>(1, "59"), 1353);
    kv::cfg::CFrontSetDialog* frontSet = FrontSetOnBasicPage(view, device);
    ASSERT_NE(frontSet, nullptr);
    kv::cfg::CParamPage* base = frontSet->Page(kv::cfg::ShowOp::Base);
    auto* name = qobject_cast<QLineEdit*>(base->FieldWidget(base->FieldIndex("device name")));
    ASSERT_NE(name, nullptr);
    name->setText("lobby");
    ASSERT_TRUE(base->HasUnsavedEdits());

    const auto answer = [&](const char* button) {
        QMessageBox* box = frontSet->Question();
        ASSERT_NE(box, nullptr);
        auto* b = box->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr);
        b->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frontSet->Question(); }, 10000));
    };
    const std::size_t reads = device.params.size();
    const std::vector<std::pair<const char*, std::function<void()>>> leaves = {
        {"preview button",
         [&] {
             QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_PREVIEW),
                               Qt::LeftButton);
         }},
        {"map button",
         [&] {
             QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_MAP), Qt::LeftButton);
         }},
        {"front button",
         [&] {
             QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_FRONT), Qt::LeftButton);
         }},
        {"grid's front set", [&] { view.OnCommand(kv::ID_FRONT_SET); }},
        {"device tree's front settings", [&] { view.DevicePanel().TreeHost()->OpenFrontSet(device, 2); }},
        {"close command", [&] { view.OnCommand(kv::ID_CLOSE_FRONT_SET); }},
    };
    for (const auto& [what, leave] : leaves) {
        SCOPED_TRACE(what);
        leave();
        ASSERT_NE(frontSet->Question(), nullptr) << "the pages were left without asking";
        EXPECT_EQ(frontSet->Question()->text().toStdString(), "the page has changes that are not saved: drop them?");
        answer("keep");
        EXPECT_EQ(view.Panels().PageId(), 4);
        EXPECT_TRUE(view.Panels().Panel(PagePanel::FrontSetHost)->isVisible());
        EXPECT_EQ(frontSet->CurrentPage(), base);
        EXPECT_EQ(name->text(), "lobby");
        EXPECT_EQ(device.params.size(), reads) << "the pages were read again";
    }

    // Dropped: the command goes on.
    view.OnCommand(kv::ID_CLOSE_FRONT_SET);
    answer("drop");
    EXPECT_EQ(view.Panels().PageId(), kv::kPageLivePreview);
    EXPECT_FALSE(view.Panels().Panel(PagePanel::FrontSetHost)->isVisible());
    // The map button asked and dropped goes to the map.
    view.OnCommand(kv::ID_FRONT_SET);
    // The page is filled anew from the device (whose name is empty).
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.Panels().PageId() == 4 && name->text().isEmpty(); }, 10000));
    name->setText("hall");
    QTest::mouseClick(view.Panels().TopToolBar()->Button(CTopToolDialog::IDC_MAP), Qt::LeftButton);
    answer("drop");
    EXPECT_EQ(view.Panels().PageId(), kv::kPageEmapEditor);
}
