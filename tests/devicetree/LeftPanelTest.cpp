// The left panel offscreen: the polling page's entries and marks, the name search and the hide
// button's pictures.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabWidget>

#include "TreeTestHost.h"
#include "devicetree/CDeviceDialog.h"
#include "devicetree/CGroupDialog.h"
#include "devicetree/CManageDialog.h"
#include "platform/AppPaths.h"
#include "skinlib/PngButton.h"
#include "support/TestUtil.h"
#include "uikit/CMyTreeCtrl.h"

namespace {

TEST(GroupPageTest, EntriesListRegisteredDevicesAndMarksStopAtTheFirstEntryWithChildren) {
    kvtest::ScriptedDevice cam(2);
    cam.SetName("cam");
    const std::vector<PollEntryView> entries = {
        {"round", {"00000007", "99999999"}},  // the second window's device is not registered
        {"round", {"00000007"}},
        {"empty", {"99999999"}},
    };
    CGroupDialog page(
        [&] { return entries; },
        [](const std::string& n) { return n == "00000007" ? std::string("cam") : std::string(); });
    CMyTreeCtrl* tree = page.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(2)->childCount(), 0);
    page.MarkPollChannel(cam, 0, "round", true);
    QColor colour;
    QFont font;
    ASSERT_TRUE(tree->ItemLook(tree->topLevelItem(0)->child(0), &colour, &font));
    EXPECT_EQ(colour, QColor(199, 9, 9));
    ASSERT_TRUE(tree->ItemLook(tree->topLevelItem(1)->child(0), &colour, &font));
    EXPECT_EQ(colour, QColor(0, 0, 0));
    page.FillPollTree();  // a refill paints everything black
    ASSERT_TRUE(tree->ItemLook(tree->topLevelItem(0), &colour, &font));
    EXPECT_EQ(colour, QColor(0, 0, 0));
}

TEST(LeftPanelTest, FindSelectsTheLastMatchingDeviceAndHideToggles) {
    kvtest::TreeTestHost host;
    host.AddDevice(host.tree.root.get(), 2, 1, 7, "gate");
    host.AddDevice(host.tree.root.get(), 2, 1, 8, "gate");
    host.AddDevice(host.tree.root.get(), 2, 1, 9, "yard");
    auto* devicePage = new CDeviceDialog(host);
    auto* groupPage = new CGroupDialog({}, {});
    CManageDialog panel(devicePage, groupPage);
    panel.resize(210, 600);
    EXPECT_EQ(panel.Tabs()->count(), 2);
    panel.SearchBox()->setText("gate");
    panel.OnFind();
    EXPECT_EQ(CDeviceDialog::NodeOf(devicePage->Tree()->currentItem())->device->GetDeviceId(), 8);
    panel.SearchBox()->setText("nothing");
    panel.OnFind();
    EXPECT_EQ(CDeviceDialog::NodeOf(devicePage->Tree()->currentItem())->device->GetDeviceId(), 8);
    bool hidden = false;
    panel.SetHideHandler([&] { return hidden = !hidden; });
    panel.OnHide();
    EXPECT_TRUE(hidden);
    panel.OnHide();
    EXPECT_FALSE(hidden);
}

// The hide button loads its pictures from the program folder: the build's, for these tests only.
class HideButtonTest : public ::testing::Test {
protected:
    void SetUp() override { kv::ResetAppDirectoryCache(); }
    void TearDown() override { kv::ResetAppDirectoryCache(); }

    kvtest::ScopedEnv home_{"KELVANE_HOME", kvtest::BinDir().string()};
};

enum class Arrow { Up, Down, Unknown };

// Which way the white chevron on the button's face points: its tip is near the top of the
// 40 x 10 picture's middle column for up, near the bottom for down.
Arrow Pointing(const QImage& face) {
    const auto white = [&](int y) { return qGray(face.pixel(20, y)) > 200; };
    if (white(2) && !white(7)) return Arrow::Up;
    if (white(7) && !white(2)) return Arrow::Down;
    return Arrow::Unknown;
}

TEST_F(HideButtonTest, ShowsDownWhileTheSidePanelShowsAndUpWhileItIsHiddenOnEachPress) {
    kvtest::TreeTestHost host;
    CManageDialog panel(new CDeviceDialog(host), new CGroupDialog({}, {}));
    panel.resize(210, 600);
    PngButton* button = panel.HideButton();
    ASSERT_EQ(button->size(), QSize(40, 10));
    EXPECT_EQ(Pointing(button->grab().toImage()), Arrow::Down);

    bool hidden = false;
    panel.SetHideHandler([&] { return hidden = !hidden; });
    for (const bool expectHidden : {true, false, true}) {
        panel.OnHide();
        ASSERT_EQ(hidden, expectHidden);
        EXPECT_EQ(Pointing(button->grab().toImage()), expectHidden ? Arrow::Up : Arrow::Down)
            << "side panel hidden: " << hidden;
    }
}

}  // namespace
