// The tab bar, the closable tab strip and the list-bar tree: where their cells lie, what they
// post (posted, in the order the owner must see it) and how they change on presses, drags and
// releases.
#include <QSignalSpy>
#include <utility>
#include <vector>

#include "WidgetTestKit.h"
#include "skinlib/BrisoltMessages.h"
#include "skinlib/ClrTabSheetBar.h"
#include "skinlib/ClrToolBar.h"
#include "skinlib/ClrTreeCtrlEx.h"

namespace {

using skintest::Click;
using skintest::Move;
using skintest::Press;
using skintest::Release;
using skintest::Shot;
using Words = std::vector<std::pair<quint32, quint32>>;

Words Posted(QSignalSpy& spy) {
    Words words;
    for (const auto& args : spy)
        words.emplace_back(args[0].toUInt(), args[1].toUInt());
    spy.clear();
    return words;
}

TEST(ClrTabSheetBarTest, CellsAreLaidOutFromTheFixedWidthAndTheCentringHeight) {
    QWidget owner;
    ClrTabSheetBar bar;
    bar.Create(24, 10, QRect(0, 0, 400, 30), &owner, 5);
    for (quint32 i = 0; i < 3; ++i)
        bar.InsertItem("", "tab", 100 + i);
    EXPECT_EQ(bar.GetItem(0).itemRect, QRect(0, 3, 60, 24));
    EXPECT_EQ(bar.GetItem(0).captionRect, QRect(0, 7, 60, 20));
    EXPECT_EQ(bar.GetItem(2).itemRect, QRect(140, 3, 60, 24));
    // Laid out once: resizing the bar moves nothing.
    bar.resize(400, 60);
    EXPECT_EQ(bar.GetItem(2).itemRect, QRect(140, 3, 60, 24));
}

TEST(ClrTabSheetBarTest, AClickPostsTheChosenTabAndEachTabThatLostItsSelection) {
    QWidget owner;
    ClrTabSheetBar bar;
    bar.Create(24, 10, QRect(0, 0, 400, 30), &owner, 5);
    for (quint32 i = 0; i < 4; ++i)
        bar.InsertItem("", "tab", 100 + i);
    QSignalSpy spy(&bar, &ClrBarBase::clrBarSelect);
    bar.SetCurSel(3);
    Click(&bar, {70 + 30, 10});  // tab 1
    EXPECT_EQ(spy.count(), 0) << "posted, not sent; SetCurSel posts nothing";
    QCoreApplication::processEvents();
    EXPECT_EQ(Posted(spy), (Words{{101, 0}, {0, 103}}));
    EXPECT_EQ(bar.GetItem(1).selected, 1);
    EXPECT_EQ(bar.GetItem(3).selected, 0);
    // A later tab: the earlier tab's loss comes first.
    Click(&bar, {3 * 70 + 5, 10});
    QCoreApplication::processEvents();
    EXPECT_EQ(Posted(spy), (Words{{0, 101}, {103, 0}}));
    // The selected tab again: its data again, nothing else.
    Click(&bar, {3 * 70 + 5, 10});
    QCoreApplication::processEvents();
    EXPECT_EQ(Posted(spy), (Words{{103, 0}}));
    // The gap between tabs: nothing, the selection stays.
    Click(&bar, {65, 10});
    QCoreApplication::processEvents();
    EXPECT_TRUE(Posted(spy).empty());
    EXPECT_EQ(bar.GetItem(3).selected, 1);
    // An index past the tabs is ignored.
    bar.SetCurSel(9);
    EXPECT_EQ(bar.GetItem(3).selected, 1);
}

TEST(ClrTabSheetBarTest, HoverAndSelectionFramesComeFromTheSkin) {
    QWidget owner;
    ClrTabSheetBar bar;
    bar.Create(69, 0, QRect(0, 0, 300, 69), &owner, 5);
    bar.InsertItem("", "", 1);
    bar.InsertItem("", "", 2);
    const QImage plain = Shot(&bar);
    bar.SetCurSel(0);
    Move(&bar, {90, 30});
    EXPECT_EQ(bar.GetItem(1).hoverState, 0);
    const QImage framed = Shot(&bar);
    // The selection frame is amber, the hover frame light blue, both along the cell's edge
    // (the cells are centred by 24 pixels: they start at y = 22).
    const int edge = bar.GetItem(0).itemRect.top() + 1;
    ASSERT_EQ(edge, 23);
    const QColor selection = skintest::Pixel(framed, 30, edge), hover = skintest::Pixel(framed, 90, edge);
    EXPECT_GT(selection.red(), 200);
    EXPECT_LT(selection.blue(), 120);
    EXPECT_GT(hover.blue(), 200);
    EXPECT_NE(skintest::Pixel(plain, 30, edge), selection);
    skintest::Leave(&bar);
    EXPECT_EQ(bar.GetItem(1).hoverState, -1);
}

class ClrToolBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar_.Create(69, 5, QRect(0, 0, 600, 69), &owner_, 7);
        for (quint32 i = 0; i < 6; ++i)
            bar_.InsertItem("", "tab", 10 + i);
    }
    QPoint Centre(int index) const { return bar_.GetItem(index).itemRect.center(); }
    QWidget owner_;
    ClrToolBar bar_;
};

TEST_F(ClrToolBarTest, CellsCaptionBandAndCloseButton) {
    const auto tab = bar_.GetItem(2);
    EXPECT_EQ(tab.itemRect, QRect(148, 0, 69, 69));
    EXPECT_EQ(tab.captionRect, QRect(148, 49, 69, 20));
    EXPECT_EQ(ClrToolBar::CloseRect(tab.itemRect), QRect(197, 0, 20, 19));
    EXPECT_EQ(bar_.GetCurSel(), 6u);
    EXPECT_EQ(bar_.IsHaveData(13), 3);
    EXPECT_EQ(bar_.IsHaveData(99), -1);
}

TEST_F(ClrToolBarTest, TheCloseButtonRemovesTheTabAfterTheSelectionNotices) {
    QSignalSpy select(&bar_, &ClrBarBase::clrBarSelect);
    QSignalSpy closed(&bar_, &ClrToolBar::clrBarClose);
    bar_.SetCurSel(1);
    Press(&bar_, ClrToolBar::CloseRect(bar_.GetItem(3).itemRect).center());
    Release(&bar_, ClrToolBar::CloseRect(bar_.GetItem(3).itemRect).center());
    EXPECT_EQ(closed.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Posted(select), (Words{{0, 11}}));
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed[0][0].toUInt(), 13u);
    EXPECT_EQ(bar_.GetItemCount(), 5);
    // The tabs after it take the places one to the left.
    EXPECT_EQ(bar_.GetItem(3).data, 14u);
    EXPECT_EQ(bar_.GetItem(3).itemRect, QRect(3 * 74, 0, 69, 69));
}

TEST_F(ClrToolBarTest, TheFirstTabIsFixed) {
    QSignalSpy select(&bar_, &ClrBarBase::clrBarSelect);
    // Its close button area only selects it.
    Click(&bar_, ClrToolBar::CloseRect(bar_.GetItem(0).itemRect).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(Posted(select), (Words{{10, 0}}));
    EXPECT_EQ(bar_.GetItemCount(), 6);
    // Nothing is dragged onto it.
    Press(&bar_, Centre(2));
    Move(&bar_, Centre(0), Qt::LeftButton);
    EXPECT_EQ(bar_.GetItem(0).data, 10u);
    Release(&bar_, Centre(0));
    EXPECT_EQ(bar_.GetItem(0).data, 10u);
    EXPECT_EQ(bar_.GetItem(2).data, 12u);
}

TEST_F(ClrToolBarTest, DraggingOntoAnotherTabSwapsThemAndTheDragGoesOn) {
    Press(&bar_, Centre(2));
    Move(&bar_, Centre(3), Qt::LeftButton);
    EXPECT_EQ(bar_.GetItem(3).data, 12u);
    EXPECT_EQ(bar_.GetItem(2).data, 13u);
    EXPECT_EQ(bar_.DragIndex(), 3);
    Move(&bar_, Centre(4), Qt::LeftButton);
    EXPECT_EQ(bar_.GetItem(4).data, 12u);
    Release(&bar_, Centre(4));
    EXPECT_EQ(bar_.DragIndex(), -1);
    // Every tab is back in the cell of its place.
    for (int i = 0; i < bar_.GetItemCount(); ++i)
        EXPECT_EQ(bar_.GetItem(i).itemRect.left(), 74 * i) << i;
}

TEST_F(ClrToolBarTest, ReleasedOutsideTheStripATabIsDraggedOutWithoutACloseNotice) {
    QSignalSpy out(&bar_, &ClrToolBar::clrBarDragOut);
    QSignalSpy closed(&bar_, &ClrToolBar::clrBarClose);
    Press(&bar_, Centre(4));
    Move(&bar_, {300, 150}, Qt::LeftButton);
    Release(&bar_, {300, 150});
    QCoreApplication::processEvents();
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out[0][0].toUInt(), 14u);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(bar_.GetItemCount(), 5);
    EXPECT_EQ(bar_.IsHaveData(14), -1);
    // The first tab cannot leave.
    Press(&bar_, Centre(0));
    Release(&bar_, {300, 150});
    QCoreApplication::processEvents();
    EXPECT_EQ(out.count(), 1);
}

TEST_F(ClrToolBarTest, DirectCallsAndIndexesOutsideTheTabs) {
    QSignalSpy closed(&bar_, &ClrToolBar::clrBarClose);
    EXPECT_EQ(bar_.RemoveTab(1), 1);
    EXPECT_EQ(bar_.RemoveTab(40), 0);
    EXPECT_EQ(bar_.RemoveTab(-1), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed[0][0].toUInt(), 11u);
    bar_.SwapTabs(0, 30);
    bar_.SwapTabs(-1, 2);
    bar_.SetCurSel(44);
    EXPECT_EQ(bar_.GetItem(0).data, 10u);
    EXPECT_EQ(bar_.GetCurSel(), 5u);
    bar_.SetCurSel(2);
    EXPECT_EQ(bar_.GetCurSel(), 13u);
}

// --- list-bar tree ---------------------------------------------------------------------------

class ClrTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.Create(QRect(0, 0, 241, 400), &owner_, 3);
        group_ = tree_.InsertItem(nullptr, "", "Live", ClrTreeCtrlEx::kNoCount, 1, 1);
        child_ = tree_.InsertItem(group_, "", "Cameras", 5, 0, 11);
        second_ = tree_.InsertItem(group_, "", "Disks", ClrTreeCtrlEx::kNoCount, 0, 12);
        other_ = tree_.InsertItem(nullptr, "", "Record", ClrTreeCtrlEx::kNoCount, 1, 2);
        tree_.CalcItemRect();
    }
    QWidget owner_;
    ClrTreeCtrlEx tree_;
    ClrTreeCtrlEx::item *group_, *child_, *second_, *other_;
};

TEST_F(ClrTreeTest, RowsIconsAndTextOfTheLayout) {
    EXPECT_EQ(group_->rowRect, QRect(0, 0, 240, 36));
    EXPECT_EQ(group_->iconRect, QRect(30, 10, 16, 16));
    EXPECT_EQ(group_->textRect, QRect(46, 0, 194, 36));
    EXPECT_EQ(child_->rowRect, QRect(0, 38, 240, 25));
    EXPECT_EQ(child_->iconRect.left(), 46);
    EXPECT_EQ(second_->rowRect.top(), 65);
    EXPECT_EQ(other_->rowRect.top(), 92);
    tree_.SetVerDistance(5);
    EXPECT_EQ(group_->rowRect.top(), 0);
    EXPECT_EQ(child_->rowRect.top(), 41);
}

TEST_F(ClrTreeTest, APressSelectsTogglesAndPostsThePreviousAndTheNewData) {
    QSignalSpy spy(&tree_, &ClrTreeCtrlEx::clrTreeSelect);
    tree_.SetSelectItem(7);
    Press(&tree_, child_->rowRect.center());
    Release(&tree_, child_->rowRect.center());
    EXPECT_EQ(spy.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Posted(spy), (Words{{7, 11}}));
    EXPECT_TRUE(child_->selected);
    // The same row again: equal words.
    Click(&tree_, child_->rowRect.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(Posted(spy), (Words{{11, 11}}));
    // The open group closes; its rows leave and the rows below move up.
    Click(&tree_, group_->rowRect.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(Posted(spy), (Words{{11, 1}}));
    EXPECT_FALSE(group_->expanded);
    EXPECT_EQ(other_->rowRect.top(), 38);
    // The group was open before the press: its rows lost their selection.
    EXPECT_FALSE(child_->selected);
    EXPECT_TRUE(group_->selected);
    // Below the last row: nothing.
    Click(&tree_, {100, 300});
    QCoreApplication::processEvents();
    EXPECT_TRUE(Posted(spy).empty());
    EXPECT_EQ(tree_.NotifyMessage(), brisolt::WM_CLRTREE_SELECT);
}

TEST_F(ClrTreeTest, ColoursOfTheBackgroundTheGroupsAndTheSelectedRow) {
    Click(&tree_, second_->rowRect.center());
    Move(&tree_, child_->rowRect.center());
    const QImage img = Shot(&tree_);
    EXPECT_COLOR(img, 100, 380, QColor(51, 51, 53));
    EXPECT_COLOR(img, 238, second_->rowRect.top() + 3, QColor(54, 171, 233));
    // An open group row shows the open cells of the dark bar (much darker than a selected row).
    EXPECT_LT(skintest::Pixel(img, 10, 18).lightness(), 110);
    // The hovered child is lit, more faintly than the selected one.
    const QColor hover = skintest::Pixel(img, 10, child_->rowRect.top() + 3);
    EXPECT_GT(hover.blue(), 100);
    EXPECT_LT(hover.blue(), 233);
    tree_.Clear();
    EXPECT_COLOR(Shot(&tree_), 10, 10, QColor(51, 51, 53));
}

TEST(ClrTreeVariantTest, TheProgramsSettingsTreeIsLightAndUsesItsOwnNumber) {
    QWidget owner;
    ClrTreeCtrlEx tree(&owner, ClrTreeCtrlEx::Variant::kApplication);
    tree.setGeometry(0, 0, 200, 200);
    auto* g = tree.InsertItem(nullptr, "", "Record", ClrTreeCtrlEx::kNoCount, 1, 1);
    auto* c = tree.InsertItem(g, "", "Plan", ClrTreeCtrlEx::kNoCount, 0, 2);
    tree.CalcItemRect();
    EXPECT_EQ(c->rowRect.top(), 36 + 5);
    EXPECT_EQ(tree.NotifyMessage(), brisolt::WM_CLRTREE_SELECT_APP);
    EXPECT_COLOR(Shot(&tree), 100, 190, QColor(230, 237, 238));
}

}  // namespace
