// The device tree page offscreen: items and images from the model, the selected item's menu,
// a double click opening a channel, a delete removing the branch with its devices, and a rename.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "TreeTestHost.h"
#include "device/families/AllFamilies.h"
#include "devicetree/CDeviceDialog.h"
#include "devicetree/TreeRules.h"
#include "hub/stores/CUserData.h"
#include "support/FamilyAnswers.h"

namespace {

using kvtest::TreeTestHost;

// Fills the model before the page is built, so the page's tree already holds area "hall", device
// "cam" with status 4, and its second channel (index 1) marked as playing; the tests below read
// that setup back from the items.
struct Page {
    Page() {
        area = host.tree.root->AppendChild(std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "hall"));
        cam = host.AddDevice(area, 2, 2, 7, "cam");
        cam->SetSoftVersion("048");
        cam->SetStatus(4);
        cam->Stored().SetChannelPlaying(1, 1);
        page = std::make_unique<CDeviceDialog>(host);
        page->resize(210, 400);
    }
    // Searches every level for an exact column-0 match and returns the first hit, or null when
    // nothing matches; the delete test relies on the null to see that the area's item is gone.
    QTreeWidgetItem* Item(const char* text) {
        const auto found = page->Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The host is declared before the page, so members are destroyed in reverse order and the page
    // goes first, never outliving the host it was built on.
    TreeTestHost host;
    _stTreeNodeInfo* area;
    kvtest::ScriptedDevice* cam;
    std::unique_ptr<CDeviceDialog> page;
};

TEST(DevicePageTest, ItemsImagesAndMenus) {
    Page t;
    QTreeWidgetItem* root = t.page->RootItem();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text(0), "Monitor area");
    QTreeWidgetItem* dev = t.Item("cam");
    ASSERT_TRUE(dev);
    // The item's mark is stored under Qt::UserRole + 1; the tests compare it with the page's mark
    // constants rather than with pixmaps.
    EXPECT_EQ(dev->data(0, Qt::UserRole + 1).toInt(), CDeviceDialog::kDeviceOnline);
    ASSERT_EQ(dev->childCount(), 2);
    EXPECT_EQ(dev->child(0)->data(0, Qt::UserRole + 1).toInt(), CDeviceDialog::kChannelClosed);
    EXPECT_EQ(dev->child(1)->data(0, Qt::UserRole + 1).toInt(), CDeviceDialog::kChannelOpen);
    EXPECT_TRUE(dev->isExpanded());
    // The root gets a rename entry last and no delete entry at all.
    t.page->Tree()->setCurrentItem(root);
    auto menu = t.page->MenuForSelection();
    EXPECT_EQ(menu.back().command, kv::kCmdRename);
    EXPECT_EQ(std::count_if(menu.begin(), menu.end(), [](auto& m) { return m.command == kv::kCmdDelete; }),
              0);
    t.page->Tree()->setCurrentItem(dev->child(1));
    menu = t.page->MenuForSelection();
    // Channel index 1 was set playing in the fixture, so its opening entry is greyed.
    EXPECT_TRUE(menu[0].greyed);  // a playing channel: only closing
    t.page->SetChannelOpenMark(t.cam, 1, false);
    EXPECT_EQ(dev->child(1)->data(0, Qt::UserRole + 1).toInt(), CDeviceDialog::kChannelClosed);
}

TEST(DevicePageTest, MarksThatComeAndGoShowTheSameIcons) {
    // A device that drops and comes back changes its marks each time: the tree shows the same
    // picture again instead of a new one for Qt's pixmap cache to keep.
    Page t;
    QTreeWidgetItem* dev = t.Item("cam");
    ASSERT_TRUE(dev);
    // Cache keys identify the icon picture; equal keys across rounds mean the same icon object is
    // reused.
    const qint64 online = dev->icon(0).cacheKey();
    const qint64 open = dev->child(1)->icon(0).cacheKey();
    qint64 offline = 0, closed = 0;
    for (int round = 0; round < 3; ++round) {
        t.cam->SetStatus(5);
        t.page->UpdateDeviceIcon(t.cam);
        t.page->SetChannelOpenMark(t.cam, 1, false);
        // Only the first round records the offline and closed keys; rounds 1 and 2 must then
        // reproduce them exactly.
        if (round == 0) {
            offline = dev->icon(0).cacheKey();
            closed = dev->child(1)->icon(0).cacheKey();
        }
        EXPECT_EQ(dev->icon(0).cacheKey(), offline);
        EXPECT_EQ(dev->child(1)->icon(0).cacheKey(), closed);
        t.cam->SetStatus(4);
        t.page->UpdateDeviceIcon(t.cam);
        t.page->SetChannelOpenMark(t.cam, 1, true);
        EXPECT_EQ(dev->icon(0).cacheKey(), online) << "round " << round;
        EXPECT_EQ(dev->child(1)->icon(0).cacheKey(), open) << "round " << round;
    }
    EXPECT_NE(online, offline);
    EXPECT_NE(open, closed);
}

TEST(DevicePageTest, DoubleClickOpensTheChannelInAFreeWindow) {
    Page t;
    // Child 0 is the closed first channel, so opening it has a channel to start.
    QTreeWidgetItem* channel = t.Item("cam")->child(0);
    t.page->Tree()->setCurrentItem(channel);
    emit t.page->Tree()->itemDoubleClicked(channel, 0);
    // The start runs on the device's command worker; its result comes back as an event.
    ASSERT_TRUE(kvtest::Eventually([&] {
        QApplication::processEvents();
        // One save is the sign that the start's result event has been handled on the GUI thread.
        return t.host.saves == 1;
    }));
    // Window slot 0 was free, so it receives the device.
    EXPECT_EQ(t.host.windowSlots.Get(0).device, t.cam);
    EXPECT_EQ(t.cam->Stored().IsChannelPlaying(0), 1);
    EXPECT_EQ(channel->data(0, Qt::UserRole + 1).toInt(), CDeviceDialog::kChannelOpen);
    EXPECT_EQ(t.host.saves, 1);
}

TEST(DevicePageTest, FrontSettingsOpenForTheFamiliesThatHaveThem) {
    kv::RegisterAllFamilies();
    for (const kvtest::FamilyAnswers& f : kvtest::kFamilyAnswers) {
        TreeTestHost host;
        host.AddDevice(host.tree.root.get(), f.type, 2, 7, "cam");
        CDeviceDialog page(host);
        const auto found = page.Tree()->findItems("cam", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << f;
        // Child 1 is the second channel, hence the expected note "front set 7/1" with device 7
        // from AddDevice.
        page.Tree()->setCurrentItem(found.first()->child(1));
        page.OnCommand(kv::kCmdPageFrontSet);
        const auto notes = host.Notes();
        // Families without front settings must leave no such note, so the count is 1 or 0 by the
        // table's flag.
        EXPECT_EQ(std::count(notes.begin(), notes.end(), "front set 7/1"), f.frontSettings ? 1 : 0) << f;
    }
}

// "Front Set" of the tree's menu configures the selected device, or the selected channel's.
TEST(DevicePageTest, RemoteConfigurationTakesTheSelectedDeviceOrChannel) {
    struct Case {
        int child;  // -1 the device itself
        const char* current;
    };
    // Selecting the device itself is expected to report channel 0, and selecting child 1 reports
    // channel 1.
    for (const Case c : {Case{-1, "current 7/0"}, Case{1, "current 7/1"}}) {
        TreeTestHost host;
        host.AddDevice(host.tree.root.get(), 1, 2, 7, "cam");
        CDeviceDialog page(host);
        QTreeWidgetItem* item = page.Tree()->findItems("cam", Qt::MatchExactly | Qt::MatchRecursive).first();
        page.Tree()->setCurrentItem(c.child < 0 ? item : item->child(c.child));
        page.OnCommand(kv::kCmdRemoteConfig);
        const auto notes = host.Notes();
        const auto current = std::find(notes.begin(), notes.end(), c.current);
        ASSERT_NE(current, notes.end()) << c.current;
        // The search for "remote config" starts at the "current" note, so the selection must be
        // reported before the configuration is asked for.
        EXPECT_NE(std::find(current, notes.end(), "remote config"), notes.end());
    }
}

TEST(DevicePageTest, DeleteRemovesTheBranchAndItsDevices) {
    Page t;
    t.host.windowSlots.Assign(3, t.cam, 1);
    t.page->Tree()->setCurrentItem(t.Item("hall"));
    t.page->OnCommand(kv::kCmdDelete);
    // The area's item leaves the tree at once, while the devices go on workers, so the device
    // counts are checked only after WaitWorkers.
    EXPECT_FALSE(t.Item("hall"));
    ASSERT_TRUE(t.page->WaitWorkers());
    EXPECT_EQ(t.host.devices.GetCount(), 0);
    // The deleted device's window slot 3 is emptied along with the device.
    EXPECT_EQ(t.host.windowSlots.Get(3).device, nullptr);
    EXPECT_EQ(t.host.tree.root->ChildCount(), 0);
    EXPECT_GE(t.host.trySaves.load(), 1);
}

// Without the device right, every command that changes the tree or a device's registration is
// refused (the host tells the operator) and changes nothing; the edit dialog is never opened.
TEST(DevicePageTest, DeviceRightRefusedChangesNothing) {
    struct Case {
        int command;
        const char* item;
    };
    const Case cases[] = {
        {kv::kCmdDelete, "cam"},     {kv::kCmdDelete, "hall"},   {kv::kCmdEditDevice, "cam"},
        {kv::kCmdAddDevice, "hall"}, {kv::kCmdAddArea, "hall"},  {kv::kCmdRename, "cam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " on " + c.item);
        Page t;
        // Every right bit is set except RIGHT_DEVICE, so only that right can cause the refusal.
        t.host.rights = ~(1u << RIGHT_DEVICE);
        int dialogs = 0;
        // Both dialogs are replaced by counting stubs, so opening either one would show up as a
        // nonzero count.
        t.page->SetEditDialog([&dialogs](CDevice&) { return ++dialogs, true; });
        t.page->SetAddDialog([&dialogs](bool*) {
            ++dialogs;
            return std::vector<std::unique_ptr<CDevice>>();
        });
        t.page->Tree()->setCurrentItem(t.Item(c.item));
        t.page->OnCommand(c.command);
        EXPECT_EQ(dialogs, 0);
        // Exactly one refusal, naming the device right, is expected for each command.
        EXPECT_EQ(t.host.refusals, std::vector<int>{RIGHT_DEVICE});
        EXPECT_TRUE(t.Item("cam"));
        EXPECT_TRUE(t.Item("hall"));
        EXPECT_EQ(t.host.devices.GetCount(), 1);
        EXPECT_EQ(t.host.saves, 0);
        EXPECT_FALSE(t.page->Tree()->findChild<QLineEdit*>()) << "no rename box";
    }
}

TEST(DevicePageTest, RenameEndsWithTheTrimmedText) {
    Page t;
    t.page->show();
    QTreeWidgetItem* dev = t.Item("cam");
    t.page->Tree()->setCurrentItem(dev);
    t.page->OnCommand(kv::kCmdRename);
    auto* edit = t.page->Tree()->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    // The rename box limits names to 16 characters.
    EXPECT_EQ(edit->maxLength(), 16);
    // Spaces on both sides must be trimmed before the text reaches the item and the stored name.
    edit->setText("  porch  ");
    emit t.page->Tree()->itemDelegate()->commitData(edit);  // what Enter or leaving the box does
    EXPECT_EQ(dev->text(0).toStdString(), "porch");
    EXPECT_STREQ(t.cam->Stored().GetName(), "porch");
    // A single save follows a committed rename.
    EXPECT_EQ(t.host.saves, 1);
}

// Closing a channel and disconnecting a device wait on the device: the command returns at once,
// the GUI's events run meanwhile, and the marks follow when the device answers.
TEST(DevicePageTest, CloseChannelAndDisconnectLeaveTheGuiFreeWhileTheDeviceAnswers) {
    const struct {
        int command;
        bool onDevice;  // the device's item is selected, else its second channel's
    } cases[] = {{kv::kCmdCloseChannel, false}, {kv::kCmdDisconnect, true}};
    for (const auto& c : cases) {
        TreeTestHost host;
        kvtest::HeldDevice* cam =
            host.Place(std::make_unique<kvtest::HeldDevice>(), host.tree.root.get(), 2, 7, "cam");
        cam->SetStatus(DEVICE_STATUS_ONLINE);
        cam->Stored().SetChannelPlaying(1, 1);
        host.windowSlots.Assign(3, cam, 1);
        CDeviceDialog page(host);
        QTreeWidgetItem* dev = page.Tree()->findItems("cam", Qt::MatchExactly | Qt::MatchRecursive).first();
        QTreeWidgetItem* channel = dev->child(1);
        // Closing a channel acts on the selected channel item, while disconnecting acts on the
        // device item.
        page.Tree()->setCurrentItem(c.onDevice ? dev : channel);

        QElapsedTimer took;
        took.start();
        page.OnCommand(c.command);
        // The held device answers only after Answer(), so a slow return here means the command
        // blocked on the device.
        EXPECT_LT(took.elapsed(), 1000) << c.command << ": the command waited on the device";
        bool ran = false;
        // A zero-delay timer that has run proves the event loop turned at least once after the
        // command, so the unchanged marks checked next are not just waiting on unprocessed events.
        QTimer::singleShot(0, [&] { ran = true; });
        ASSERT_TRUE(kvtest::Eventually([&] {
            QApplication::processEvents();
            return ran;
        }));
        // Before the device answers, the channel still shows open and nothing has been saved.
        EXPECT_EQ(channel->data(0, Qt::UserRole + 1).toInt(), CDeviceDialog::kChannelOpen) << c.command;
        EXPECT_EQ(host.saves, 0) << c.command;

        cam->Answer();
        ASSERT_TRUE(kvtest::Eventually([&] {
            QApplication::processEvents();
            // The save is the sign that the device's answer has been handled on the GUI thread.
            return host.saves == 1;
        })) << c.command;
        EXPECT_EQ(channel->data(0, Qt::UserRole + 1).toInt(), CDeviceDialog::kChannelClosed) << c.command;
        // The answer empties window slot 3 and clears the channel's playing flag.
        EXPECT_EQ(host.windowSlots.Get(3).device, nullptr) << c.command;
        EXPECT_EQ(cam->Stored().IsChannelPlaying(1), 0) << c.command;
        // Only a disconnect changes the device's own status and mark to user-disconnected and
        // offline.
        if (c.onDevice) {
            EXPECT_EQ(cam->GetStatus(), DEVICE_STATUS_USER_DISCONNECTED);
            EXPECT_EQ(dev->data(0, Qt::UserRole + 1).toInt(), CDeviceDialog::kDeviceOffline);
        }
    }
}

}  // namespace
