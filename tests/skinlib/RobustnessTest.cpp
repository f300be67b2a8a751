// No control breaks on zero sizes, empty contents or indexes outside what it holds: each one
// is painted and pressed at sizes 0 x 0 and 1 x 1, empty, and its index calls are given
// numbers outside its items.
#include <functional>
#include <memory>

#include "WidgetTestKit.h"
#include "skinlib/CBaseTabCtrl.h"
#include "skinlib/CBitComboBox.h"
#include "skinlib/CBitmapSlider.h"
#include "skinlib/CCheckComboBoxCl.h"
#include "skinlib/CColorStatic.h"
#include "skinlib/CComboBoxCl.h"
#include "skinlib/CEditWithButton.h"
#include "skinlib/CImageWnd.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/CMsgTipClDlg.h"
#include "skinlib/CSkinEdit.h"
#include "skinlib/CSkinMsgBoxCl.h"
#include "skinlib/CSkinMsgTipCl.h"
#include "skinlib/CXDataPack.h"
#include "skinlib/CXPButton.h"
#include "skinlib/ClrButton.h"
#include "skinlib/ClrTabSheetBar.h"
#include "skinlib/ClrToolBar.h"
#include "skinlib/ClrTreeCtrlEx.h"
#include "skinlib/CxSkinButton.h"
#include "skinlib/PngButton.h"

namespace {

// Runs every control through both degenerate sizes. At each size it paints the control, then for
// each of three points it sends enter, move, press, a left-button drag 40 pixels right, release,
// double-click, a second release and leave. The point (-3, -3) lies outside even the 1 x 1
// control.
void Handle(QWidget* w) {
    for (QSize size : {QSize(0, 0), QSize(1, 1)}) {
        w->resize(size);
        // grab() renders the control into a pixmap, so its paint code runs at the current size.
        w->grab();
        for (QPoint p : {QPoint(0, 0), QPoint(5, 5), QPoint(-3, -3)}) {
            skintest::Enter(w, p);
            skintest::Move(w, p);
            skintest::Press(w, p);
            // With the drag 40 pixels to the right, both the drag and the release that follows
            // land outside the control at both sizes.
            skintest::Move(w, p + QPoint(40, 0), Qt::LeftButton);
            skintest::Release(w, p + QPoint(40, 0));
            // A double-click followed by a release matches the order of a real double-click.
            skintest::Mouse(w, QEvent::MouseButtonDblClick, p);
            skintest::Release(w, p);
            skintest::Leave(w);
        }
        // Lets posted events and deferred updates run while the control still has this size, not
        // after it grows.
        QCoreApplication::processEvents();
    }
}

TEST(RobustnessTest, EveryControlTakesInputAtZeroSizeAndEmpty) {
    QWidget owner;
    // Each factory builds its control as a child of owner. Some are first put into unusual states:
    // a rolling static with a tip row of empty strings, an edit with a zero edit area, and a list
    // with check boxes and tips on.
    const std::pair<const char*, std::function<QWidget*()>> controls[] = {
        {"PngButton", [&] { return new PngButton(&owner); }},
        {"PngButtonEx", [&] { return new PngButtonEx(&owner); }},
        {"ClrButton", [&] { return new ClrButton(&owner); }},
        {"CXPButton", [&] { return new CXPButton(&owner); }},
        {"CXPPNGButton", [&] { return new CXPPNGButton(&owner); }},
        {"CxSkinButton", [&] { return new CxSkinButton(&owner); }},
        {"CImageWnd", [&] { return new CImageWnd(&owner); }},
        {"CColorStatic",
         [&] {
             auto* s = new CColorStatic(&owner);
             s->SetText("roll");
             // The roll test further down shows the meaning of the arguments: 6 pixels per timer
             // tick, and 10 added to the width of the text block.
             s->BeginRoll(6, 10);
             s->HCenterText();
             s->SetTipRows({{QString(), QString(), 0}});
             return s;
         }},
        {"CSkinEdit", [&] { return new CSkinEdit(&owner); }},
        {"CEditWithButton",
         [&] {
             auto* e = new CEditWithButton(&owner);
             // The edit area has no width and no height.
             e->SetEditArea(QRect(0, 0, 0, 0));
             return e;
         }},
        {"ClrTabSheetBar", [&] { return new ClrTabSheetBar(&owner); }},
        {"ClrToolBar", [&] { return new ClrToolBar(&owner); }},
        {"CListCtrlCl",
         [&] {
             auto* l = new CListCtrlCl(&owner);
             l->SetExtendedStyle(CListCtrlCl::LVS_EX_CHECKBOXES);
             l->SetShowTip(true);
             return l;
         }},
        {"ClrTreeCtrlEx", [&] { return new ClrTreeCtrlEx(&owner); }},
        {"CBitComboBox", [&] { return new CBitComboBox(false, &owner); }},
        {"CCheckComboBoxCl", [&] { return new CCheckComboBoxCl(&owner); }},
        {"CComboBoxCl", [&] { return new CComboBoxCl(&owner); }},
        {"CBaseTabCtrl", [&] { return new CBaseTabCtrl(&owner); }},
        {"CXDataPack", [&] { return new CXDataPack(&owner); }},
        {"CBitmapSlider", [&] { return new CBitmapSlider(&owner); }},
        {"CMsgTipClDlg", [&] { return new CMsgTipClDlg(&owner); }},
        {"CSkinMsgTipCl", [&] { return new CSkinMsgTipCl(&owner); }},
    };
    // SCOPED_TRACE puts the control's name into any failure message from Handle.
    for (const auto& [name, make] : controls) {
        SCOPED_TRACE(name);
        // Deleting a QObject removes it from its parent's children, so the unique_ptr frees each
        // control once and owner's destructor does not free it again.
        std::unique_ptr<QWidget> w(make());
        Handle(w.get());
    }
}

TEST(RobustnessTest, IndexesOutsideTheContentsAreIgnored) {
    ClrToolBar strip;
    // Every object below is default-constructed and empty, so each index lies outside its
    // contents.
    EXPECT_EQ(strip.GetCurSel(), 0u);
    EXPECT_EQ(strip.RemoveTab(0), 0);
    strip.SwapTabs(0, 1);
    strip.SetCurSel(0);
    strip.MoveButton(QPoint(5, 5));
    // An item read past the end comes back with data 0.
    EXPECT_EQ(strip.GetItem(3).data, 0u);

    CListCtrlCl list;
    // A list with no columns and no rows: setters return false, getters return empty or zero
    // values.
    EXPECT_FALSE(list.DeleteItem(0));
    EXPECT_FALSE(list.SetItemText(2, 2, "x"));
    EXPECT_EQ(list.GetItemText(5, 5), QString());
    EXPECT_FALSE(list.SetCheck(1, true));
    EXPECT_FALSE(list.GetCheck(1));
    EXPECT_EQ(list.GetItemData(3), 0u);
    EXPECT_EQ(list.LabelRect(0, 0), QRect());
    // Once the list has one column, an insert at row 99 of an empty list is appended and gets
    // index 0.
    list.InsertColumn(0, "only");
    EXPECT_EQ(list.InsertItem(99, "appended"), 0);
    // Sub-item 4 lies beyond the single column, so the write is refused.
    EXPECT_FALSE(list.SetItemText(0, 4, "x"));

    CBaseTabCtrl tabs;
    // With no pages there is nothing to return or select, and UpdateData still reports success.
    EXPECT_EQ(tabs.GetPage(0), nullptr);
    EXPECT_EQ(tabs.SetCurPage(0), 0);
    tabs.SetRect(3);
    EXPECT_TRUE(tabs.UpdateData(true));

    CCheckComboBoxCl check;
    // Checking all entries of an empty combo leaves the summary text empty.
    check.CheckAll(true);
    check.RecalcText();
    EXPECT_EQ(check.SummaryText(), QString());

    ClrTreeCtrlEx tree;
    tree.CalcItemRect();
    tree.SetIconSize(0, 0);
    tree.Clear();

    CXDataPack calendar;
    // Month 0 and day 0 are raised to 1.
    calendar.SetData(1600, 0, 0);
    EXPECT_EQ(calendar.Month(), 1);
    EXPECT_EQ(calendar.Day(), 1);
    // A negative year with 29 February must be accepted, and painting it must not fail.
    calendar.SetData(-50, 2, 29);
    calendar.grab();

    CSkinMsgBoxCl box;
    // Null strings and a style of all ones in the low 16 bits still give a box with exactly one
    // button.
    box.PrepareBox(nullptr, nullptr, 0xFFFF, nullptr, nullptr, 0);
    EXPECT_EQ(box.ButtonCount(), 1);
    box.grab();
}

}  // namespace
