// Coloured lists and trees, and the two tab controls.
#include <QSignalSpy>

#include "skinlib/SkinSupport.h"
#include "skinlib/WidgetTestKit.h"
#include "uikit/CBitmapTab.h"
#include "uikit/CListCtrlEx.h"
#include "uikit/CMyTreeCtrl.h"
#include "uikit/CTabSheet.h"
#include "uikit/CTreeCtrlEx.h"

using namespace skintest;

namespace {

// Colours are kept per row index, not per item: the test colours index 1 and deletes row 0, then
// expects index 1, now holding the former row 2, to still paint red.
TEST(ColouredListTest, RowColoursStayWithTheIndexAndTakeTheFocus) {
    QWidget host;
    auto* other = new QWidget(&host);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* list = new CListCtrlEx(&host);
    list->setColumnCount(1);
    for (int i = 0; i < 4; ++i)
        list->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("row %1").arg(i)}));
    list->setGeometry(0, 0, 200, 150);
    other->setGeometry(0, 160, 10, 10);
    host.resize(200, 200);
    host.show();
    host.activateWindow();
    // Focus starts on the other widget, so the check below shows SetItemColor moving focus to the
    // list.
    other->setFocus();
    // The value 0x0000FF is read back unchanged but is expected on screen as QColor(255, 0, 0), so
    // the low byte is drawn as red.
    list->SetItemColor(1, 0x0000FF);
    EXPECT_EQ(host.focusWidget(), list);
    unsigned colour = 0;
    EXPECT_TRUE(list->GetItemColor(1, &colour));
    EXPECT_EQ(colour, 0x0000FFu);
    // Row 2 has no colour set, so the lookup answers false.
    EXPECT_FALSE(list->GetItemColor(2, &colour));
    const QRect row1 = list->visualItemRect(list->topLevelItem(1));
    const QRect row2 = list->visualItemRect(list->topLevelItem(2));
    QImage img = list->viewport()->grab().toImage();
    // x = 190 sits near the right edge of the 200-pixel list, away from the short row text, so it
    // samples the row's background.
    EXPECT_COLOR(img, 190, row1.center().y(), QColor(255, 0, 0));
    EXPECT_COLOR(img, 190, row2.center().y(), QColor(Qt::white));
    // Deleting row 0 leaves the colour at index 1 (now the old row 2).
    delete list->topLevelItem(0);
    img = list->viewport()->grab().toImage();
    EXPECT_COLOR(img, 190, list->visualItemRect(list->topLevelItem(1)).center().y(), QColor(255, 0, 0));
}

TEST(ColouredTreeTest, ItemColourFontAndBold) {
    CMyTreeCtrl tree;
    auto* a = new QTreeWidgetItem({QStringLiteral("area")});
    auto* b = new QTreeWidgetItem({QStringLiteral("device")});
    tree.addTopLevelItems({a, b});
    // The all-ones value 0xFFFFFFFF is not drawn as white: ItemLook reports black and the tree's
    // own font family for it.
    tree.SetItemColor(a, 0xFFFFFFFF);
    QColor colour;
    QFont font;
    ASSERT_TRUE(tree.ItemLook(a, &colour, &font));
    EXPECT_EQ(colour, QColor(Qt::black));  // the window-text colour
    EXPECT_EQ(font.family(), tree.font().family());
    tree.SetItemColor(b, 0x0000FF);
    tree.SetItemBold(b, true);
    EXPECT_TRUE(tree.IsItemBold(b));
    EXPECT_FALSE(tree.IsItemBold(a));
    ASSERT_TRUE(tree.ItemLook(b, &colour, &font));
    EXPECT_EQ(colour, QColor(255, 0, 0));
    EXPECT_TRUE(font.bold());
    // A removed item's look goes with it.
    delete b;
    auto* c = new QTreeWidgetItem({QStringLiteral("new")});
    tree.addTopLevelItem(c);
    // The new item may be allocated where b was. The check fails only if c comes back with b's
    // red, so b's look must be dropped when b is deleted.
    EXPECT_FALSE(tree.ItemLook(c, &colour, &font) && colour == QColor(255, 0, 0));
    // Painted in its colour.
    tree.resize(200, 100);
    tree.SetItemColor(a, 0x00C000);
    const QImage img = tree.viewport()->grab().toImage();
    bool green = false;
    const QRect r = tree.visualItemRect(a);
    // Text is anti-aliased, so the loop scans the first 80 pixels of the item's row for any pixel
    // within 60 of (0, 192, 0) whose green is above 120.
    for (int x = r.left(); x < r.left() + 80 && !green; ++x)
        for (int y = r.top(); y <= r.bottom() && !green; ++y)
            green = Near(Pixel(img, x, y), QColor(0, 192, 0), 60) && Pixel(img, x, y).green() > 120;
    EXPECT_TRUE(green);
}

// With focus on another widget, the current item is still drawn selected in
// CTreeCtrlEx::UnfocusedSelection() with white text. Once the tree is disabled, that colour is no
// longer used.
TEST(KeptSelectionTreeTest, UnfocusedSelectionIsWhiteOnDarkBlue) {
    QWidget host;
    auto* tree = new CTreeCtrlEx(&host);
    auto* focus = new QWidget(&host);
    focus->setFocusPolicy(Qt::StrongFocus);
    tree->setGeometry(0, 0, 200, 100);
    focus->setGeometry(0, 110, 10, 10);
    auto* item = new QTreeWidgetItem({QStringLiteral("Operators")});
    tree->addTopLevelItem(item);
    tree->setCurrentItem(item);
    host.resize(200, 130);
    host.show();
    host.activateWindow();
    focus->setFocus();
    const QRect r = tree->visualItemRect(item);
    QImage img = tree->viewport()->grab().toImage();
    // Six pixels in and one below the row top samples the selection fill rather than the text.
    EXPECT_COLOR(img, r.left() + 6, r.top() + 1, CTreeCtrlEx::UnfocusedSelection());
    bool white = false;
    // Any pixel with lightness above 230 in the item's first 60 columns counts as the white text.
    for (int x = r.left(); x < r.left() + 60 && !white; ++x)
        for (int y = r.top(); y <= r.bottom() && !white; ++y)
            white = Pixel(img, x, y).lightness() > 230;
    EXPECT_TRUE(white);
    tree->setEnabled(false);
    img = tree->viewport()->grab().toImage();
    EXPECT_FALSE(Near(Pixel(img, r.left() + 6, r.top() + 1), CTreeCtrlEx::UnfocusedSelection(), 10));
}

// AddPage accepts 19 pages and refuses the twentieth, leaving the count at 19. After Show, the
// control holds 19 tabs with page 0 current.
TEST(TabSheetTest, NineteenPagesAtMost) {
    CTabSheet tabs;
    std::vector<std::unique_ptr<QWidget>> pages;
    for (int i = 0; i < 19; ++i) {
        pages.push_back(std::make_unique<QWidget>());
        EXPECT_TRUE(tabs.AddPage("page", pages.back().get()));
    }
    QWidget extra;
    EXPECT_FALSE(tabs.AddPage("twentieth", &extra));
    EXPECT_EQ(tabs.PageCount(), 19);
    tabs.Show();
    EXPECT_EQ(tabs.count(), 19);
    EXPECT_EQ(tabs.CurrentPage(), 0);
    // Without release, both the vector and the tab control would delete each page when the test
    // ends.
    for (auto& p : pages)
        p.release();  // the tab control owns them now
}

TEST(TabSheetTest, ClickingATabShowsItsPage) {
    CTabSheet tabs;
    auto* first = new QWidget;
    auto* second = new QWidget;
    tabs.AddPage("Channel", first);
    tabs.AddPage("Network", second);
    tabs.Show();
    tabs.resize(300, 200);
    tabs.show();
    EXPECT_TRUE(first->isVisible());
    QTabBar* bar = tabs.tabBar();
    Click(bar, bar->tabRect(1).center());
    EXPECT_EQ(tabs.CurrentPage(), 1);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());
    // A second click on the tab that is already current leaves page 1 selected.
    Click(bar, bar->tabRect(1).center());
    EXPECT_EQ(tabs.CurrentPage(), 1);
}

// Each tab is 70 by 35 pixels. As the pixel checks below show, tab i draws picture 450 + 3i when
// selected, 450 + 3i + 1 under the mouse and 450 + 3i + 2 at rest.
class BitmapTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        strip.SetBitmapIds(450, 9);
        strip.SetTabSize(70, 35);
        for (int i = 0; i < 3; ++i)
            strip.AddTab(3 * i, 3 * i + 2);
        // The control ID 1200 comes back as the second argument of tabChanged.
        strip.SetDlgCtrlID(1200);
        strip.resize(280, 35);
    }
    CBitmapTab strip;
};

TEST_F(BitmapTabTest, ThreeTabsSideBySideWithTheirLooks) {
    EXPECT_EQ(strip.GetTabCount(), 3);
    EXPECT_EQ(CBitmapTab::ImageOf(0, 0, 1), 0);
    EXPECT_EQ(CBitmapTab::ImageOf(1, 0, 1), 4);
    EXPECT_EQ(CBitmapTab::ImageOf(2, 0, 1), 8);
    auto tabPixel = [](int id) { return QColor(brisolt::LoadResourcePicture(id).pixel(5, 30)); };
    QImage img = Shot(&strip);
    EXPECT_COLOR(img, 5, 30, tabPixel(450));        // tab 0 selected
    EXPECT_COLOR(img, 70 + 5, 30, tabPixel(455));   // tab 1 normal
    EXPECT_COLOR(img, 140 + 5, 30, tabPixel(458));  // tab 2 normal
    // x = 100 falls in tab 1, which spans x 70 to 139.
    Move(&strip, QPoint(100, 10));
    EXPECT_EQ(strip.HoverTab(), 1);
    EXPECT_COLOR(Shot(&strip), 70 + 5, 30, tabPixel(454));  // hover
    // After the mouse leaves, no tab is hovered (-1) and tab 1 returns to its resting picture.
    Leave(&strip);
    EXPECT_EQ(strip.HoverTab(), -1);
    EXPECT_COLOR(Shot(&strip), 70 + 5, 30, tabPixel(455));
}

TEST_F(BitmapTabTest, ChoosingAnotherTabIsPostedOnceAndTheSelectedOneNothing) {
    QSignalSpy changed(&strip, &CBitmapTab::tabChanged);
    // Clicking tab 0, which is already selected, posts nothing even after the event queue is run.
    Click(&strip, QPoint(10, 10));  // already selected
    QApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    // x = 150 lies in tab 2 (140 to 209). The signal is queued, so it arrives only after
    // processEvents, carrying index 2 and control ID 1200.
    Click(&strip, QPoint(150, 10));
    EXPECT_EQ(changed.count(), 0);  // posted
    QApplication::processEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 2);
    EXPECT_EQ(changed[0][1].toInt(), 1200);
    EXPECT_EQ(strip.GetCurSel(), 2);
}

}  // namespace
