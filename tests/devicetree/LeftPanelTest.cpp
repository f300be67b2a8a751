// The left panel offscreen: the polling page's entries and marks, the name search box (its word
// list, its taken entries, its clear button) and the hide button's pictures.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "ShippedWorld.h"
#include "TreeTestHost.h"
#include "device/DeviceFactory.h"
#include "device/families/AllFamilies.h"
#include "devicetree/CDeviceDialog.h"
#include "devicetree/CGroupDialog.h"
#include "devicetree/CManageDialog.h"
#include "devicetree/TreeRules.h"
#include "platform/AppPaths.h"
#include "skinlib/CACListWnd.h"
#include "skinlib/CEditWithButton.h"
#include "skinlib/PngButton.h"
#include "skinlib/SkinSupport.h"
#include "support/TestUtil.h"
#include "uikit/CMyTreeCtrl.h"

namespace {

TEST(GroupPageTest, EntriesListRegisteredDevicesAndMarksStopAtTheFirstEntryWithChildren) {
    kvtest::ScriptedDevice cam(2);
    cam.Stored().SetName("cam");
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

// The panel's pictures come from the program folder: the build's, while one lives.
class BuildPictures {
public:
    BuildPictures() { kv::ResetAppDirectoryCache(); }
    ~BuildPictures() { kv::ResetAppDirectoryCache(); }

private:
    kvtest::ScopedEnv home_{"KELVANE_HOME", kvtest::BinDir().string()};
};

// The name search on the tree the run command starts with, driven as the operator drives it:
// typing opens the box's word list, then an entry is taken, or "Find" is pressed, or Enter.
class ShippedTreeFindTest : public ::testing::Test {
protected:
    // Remembers the grid window the page selects.
    class Host : public kvtest::TreeTestHost {
    public:
        void SelectGridWindow(int window, bool) override { gridWindow = window; }
        int gridWindow = -1;
    };

    void SetUp() override {
        kv::RegisterAllFamilies(factory_);
        std::string why;
        ASSERT_TRUE(kvtest::LoadShippedGroupFile(host_, factory_, &why)) << why;
        panel_ = std::make_unique<CManageDialog>(new CDeviceDialog(host_), new CGroupDialog({}, {}));
        panel_->SetNameSource([this] {
            QStringList names;
            for (int i = 0; i < host_.devices.GetCount(); ++i)
                names << host_.devices.GetAt(i)->Stored().GetName();
            return names;
        });
        panel_->RefreshNameSearch();
        // Short enough that the tree's last devices lie below its fold.
        panel_->resize(210, 400);
        panel_->show();
        panel_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
    }

    QAbstractItemView* WordList() { return panel_->SearchBox()->ListWnd()->popup(); }

    // Types the text into the empty box, as keys; the word list opens on them.
    void Type(const QString& text) {
        CEditWithButton* box = panel_->SearchBox();
        box->clear();
        box->setFocus();
        QTest::keyClicks(box, text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return WordList()->isVisible(); }))
            << "no word list for " << text.toStdString();
    }

    // The names the open word list shows, in its order.
    QStringList Offered() {
        QStringList names;
        for (int row = 0; row < WordList()->model()->rowCount(); ++row)
            names << WordList()->model()->index(row, 0).data().toString();
        return names;
    }

    // The tree's selected item when it is also in sight; empty otherwise.
    std::string ShownSelection() {
        CXTreeCtrl* tree = panel_->DevicePage()->Tree();
        QTreeWidgetItem* item = tree->currentItem();
        if (!item || !item->isSelected()) return {};
        if (!tree->viewport()->rect().contains(tree->visualItemRect(item))) return "out of sight";
        return item->text(0).toStdString();
    }

    // The window the group file put the device's channel 0 into.
    int WindowOf(const char* name) {
        for (int i = 0; i < host_.devices.GetCount(); ++i)
            if (CDevice* d = host_.devices.GetAt(i); std::string(d->Stored().GetName()) == name)
                return host_.windowSlots.FindChannelWindow(d, 0);
        return -2;
    }

    BuildPictures pictures_;
    kv::DeviceFactory factory_;
    Host host_;
    std::unique_ptr<CManageDialog> panel_;
};

TEST_F(ShippedTreeFindTest, FindPressedWhileTheWordListIsOpenSelectsAndShowsTheDevice) {
    ASSERT_GE(WindowOf("js-ipc"), 0);
    Type("js-ipc");
    QPushButton* find = panel_->FindButton();
    // Through the window, as a real press arrives: an open list sees it first.
    QTest::mouseClick(panel_->windowHandle(), Qt::LeftButton, {},
                      find->mapTo(panel_.get(), find->rect().center()));
    EXPECT_EQ(ShownSelection(), "js-ipc");
    EXPECT_EQ(host_.gridWindow, WindowOf("js-ipc"));
    EXPECT_FALSE(WordList()->isVisible());
}

TEST_F(ShippedTreeFindTest, EnterSearchesAndMovesTheFocusOn) {
    for (const char* name : {"i8-nvr", "qv-cam", "kly-dvr"}) {
        SCOPED_TRACE(name);
        Type(name);
        // The open list holds the keyboard.
        QTest::keyClick(WordList(), Qt::Key_Return);
        EXPECT_EQ(ShownSelection(), name);
        EXPECT_EQ(host_.gridWindow, WindowOf(name));
        EXPECT_FALSE(panel_->SearchBox()->hasFocus());
    }
    // Enter with the list closed, and a text no device has: the selection stays.
    CEditWithButton* box = panel_->SearchBox();
    box->setText("KLY-DVR");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(ShownSelection(), "kly-dvr");
}

// A part of a name, anywhere in it and in any case, offers the names holding it; a click on one
// takes it, and the search runs on the taken name alone (not on what was typed).
TEST_F(ShippedTreeFindTest, TypingAPartOfANameOffersTheNamesHoldingItAndTakingOneShowsThatDevice) {
    const struct {
        const char* typed;
        QStringList offered;
        const char* taken;
    } cases[] = {
        {"ipc", {"js-ipc", "kly-ipc", "xm-ipc"}, "xm-ipc"},
        {"KLY", {"kly-dvr", "kly-ipc", "klyplt-relay"}, "kly-ipc"},
        {"-nv", {"hik-nvr", "i8-nvr"}, "i8-nvr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_GE(WindowOf(c.taken), 0);
        host_.gridWindow = -1;
        Type(c.typed);
        ASSERT_EQ(Offered(), c.offered);
        const QModelIndex row = WordList()->model()->index(int(c.offered.indexOf(c.taken)), 0);
        QTest::mouseClick(WordList()->viewport(), Qt::LeftButton, {}, WordList()->visualRect(row).center());
        EXPECT_EQ(panel_->SearchBox()->text(), c.taken);
        EXPECT_EQ(ShownSelection(), c.taken);
        EXPECT_EQ(host_.gridWindow, WindowOf(c.taken));
    }
}

// The clear button is drawn, and acts, only while the box holds text; it empties the box.
TEST_F(ShippedTreeFindTest, TheClearButtonShowsOnlyWithTextAndEmptiesTheBox) {
    CEditWithButton* box = panel_->SearchBox();
    const QRect button = box->ButtonArea();
    ASSERT_FALSE(button.isEmpty());
    const auto shows = [&](unsigned picture) {
        const QImage wanted = brisolt::LoadResourcePicture(picture);
        return !wanted.isNull() && box->grab(button).toImage().convertToFormat(QImage::Format_RGB32) ==
                                       wanted.copy(button).convertToFormat(QImage::Format_RGB32);
    };
    ASSERT_NE(brisolt::LoadResourcePicture(434).copy(button), brisolt::LoadResourcePicture(433).copy(button));
    EXPECT_TRUE(shows(434));
    QTest::mouseClick(box, Qt::LeftButton, {}, button.center());
    EXPECT_EQ(box->text(), "");
    EXPECT_TRUE(shows(434));

    box->setText("qv-cam");
    EXPECT_TRUE(shows(433));
    // A click beside the button keeps the text.
    QTest::mouseClick(box, Qt::LeftButton, {}, button.topLeft() - QPoint(3, 0));
    EXPECT_EQ(box->text(), "qv-cam");
    QTest::mouseClick(box, Qt::LeftButton, {}, button.center());
    EXPECT_EQ(box->text(), "");
    EXPECT_TRUE(shows(434));
}

// A deleted device's name leaves the word list with the refresh that follows the deletion.
TEST_F(ShippedTreeFindTest, ADeletedDevicesNameIsNoLongerOffered) {
    CXTreeCtrl* tree = panel_->DevicePage()->Tree();
    const QList<QTreeWidgetItem*> items = tree->findItems("kly-ipc", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(items.size(), 1);
    tree->setCurrentItem(items.front());
    panel_->DevicePage()->OnCommand(kv::kCmdDelete);
    ASSERT_TRUE(panel_->WaitTreeWorkers());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !panel_->SearchBox()->ListWnd()->SearchStrings().contains("kly-ipc");
    })) << "the word list was not refreshed";
    Type("ipc");
    EXPECT_EQ(Offered(), (QStringList{"js-ipc", "xm-ipc"}));
}

class HideButtonTest : public ::testing::Test {
protected:
    BuildPictures pictures_;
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

// The hide button lies whole in the panel, under the tabs and never over the tree's rows, at
// the heights the page gives the panel (side panel shown or hidden, small and large screens).
TEST_F(HideButtonTest, SitsUnderTheTabsInsideThePanel) {
    kvtest::TreeTestHost host;
    CManageDialog panel(new CDeviceDialog(host), new CGroupDialog({}, {}));
    panel.show();  // a hidden panel is laid out only when shown
    for (const int height : {300, 437, 600, 717, 1080}) {
        panel.resize(210, height);
        const QRect button = panel.HideButton()->geometry();
        const QRect tabs = panel.Tabs()->geometry();
        EXPECT_TRUE(panel.rect().contains(button)) << height;
        EXPECT_FALSE(button.intersects(tabs)) << height;
        EXPECT_EQ(button.top(), tabs.bottom() + 1) << height << ": right under the tabs";
        EXPECT_EQ(button.left(), 78) << height;
    }
}

}  // namespace
