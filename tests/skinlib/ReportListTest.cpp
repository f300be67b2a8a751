// The report list: colour records (the first one wins, they stay with row numbers), the rows'
// drawing, the gradient header and its height, check boxes kept by the list, column limits,
// tooltips and the release notice.
#include <QSignalSpy>

#include "WidgetTestKit.h"
#include "skinlib/CHeaderCtrlCl.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/SkinSupport.h"

namespace {

using skintest::Shot;

// Tests CListCtrlCl, a Qt item view driven by list-control style calls. Most checks grab the
// viewport or header into an RGB32 image and test pixel colours; the rest send clicks and mouse
// moves through the skintest helpers. The fixture builds a shown 420 by 240 list with three
// 120-pixel columns (left, right, and format 3, which draws centred) and four rows whose texts are
// rowN, "a" and "b". Pixel positions come from LabelRect and visualItemRect, so the checks follow
// the list's own layout. Two tests build the kApplication variant to show where it behaves
// differently.
class ReportListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list_.resize(420, 240);
        list_.InsertColumn(0, "Name", CListCtrlCl::LVCFMT_LEFT, 120);
        list_.InsertColumn(1, "Channel", CListCtrlCl::LVCFMT_RIGHT, 120);
        list_.InsertColumn(2, "State", 3, 120);
        for (int r = 0; r < 4; ++r) {
            const std::string name = "row" + std::to_string(r);
            list_.InsertItem(r, name.c_str());
            list_.SetItemText(r, 1, "a");
            list_.SetItemText(r, 2, "b");
        }
        list_.show();
    }
    // The viewport's pixels (rows start at its top).
    QImage Rows() { return list_.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QPoint CellCentre(int row, int column) { return list_.LabelRect(row, column).center(); }
    CListCtrlCl list_;
};

TEST_F(ReportListTest, TheFirstColourOfACellOrColumnStaysInForce) {
    // SetItemColor takes the column first, then the row: (2, 3) is checked below at CellCentre(3,
    // 2), which is row 3 of column 2. The second call, with green, has no effect.
    list_.SetItemColor(2, 3, Qt::red);
    list_.SetItemColor(2, 3, Qt::green);
    EXPECT_EQ(list_.FindItemColor(2, 3), QColor(Qt::red));
    EXPECT_FALSE(list_.FindItemColor(2, 2).has_value());
    list_.SetColColor(1, QColor(0, 0, 200));
    list_.SetItemColor(1, 0, QColor(200, 0, 200));
    const QImage img = Rows();
    const QPoint cell = CellCentre(3, 2);
    // 40 pixels right of the centre of the centred column misses the text ink. In the
    // right-aligned column 1, 40 pixels left of the centre is background.
    EXPECT_COLOR(img, cell.x() + 40, cell.y(), QColor(Qt::red));
    EXPECT_COLOR(img, CellCentre(2, 1).x() - 40, CellCentre(2, 1).y(), QColor(0, 0, 200));
    // Row 0 of column 1 shows its cell colour instead of the column colour that the other rows
    // show.
    EXPECT_COLOR(img, CellCentre(0, 1).x() - 40, CellCentre(0, 1).y(), QColor(200, 0, 200));
    // Colours belong to row numbers: after a delete, row 3's colour shows on the new row 3.
    list_.InsertItem(4, "row4");
    // After the insert and the delete the rows shift up, but the red stays at row 3.
    list_.DeleteItem(0);
    EXPECT_COLOR(Rows(), CellCentre(3, 2).x() + 40, CellCentre(3, 2).y(), QColor(Qt::red));
}

TEST_F(ReportListTest, ASelectedRowIsHighlightedButKeepsTheListsTextColours) {
    list_.SetTextColor(QColor(0, 160, 0));
    list_.SelectRow(1);
    const QImage img = Rows();
    const QRect label = list_.LabelRect(1, 0);
    // The highlight colour is tested near the label's right end, away from the text.
    EXPECT_COLOR(img, label.right() - 5, label.center().y(), QColor(0, 120, 215));
    // Scanning the first 40 pixels of the label finds green ink and no white, so the selected text
    // keeps the list's text colour.
    bool green = false, white = false;
    for (int x = label.left(); x < label.left() + 40; ++x)
        for (int y = label.top(); y <= label.bottom(); ++y) {
            const QColor c(img.pixel(x, y));
            green = green || (c.green() > 120 && c.red() < 60 && c.blue() < 150);
            white = white || (c.red() > 240 && c.green() > 240 && c.blue() > 240);
        }
    EXPECT_TRUE(green);
    EXPECT_FALSE(white);
}

TEST_F(ReportListTest, ColumnsAlignByTheirFormat) {
    list_.SetItemText(0, 1, "ii");
    list_.SetItemText(0, 2, "ii");
    list_.SetItemText(0, 0, "ii");
    const QImage img = Rows();
    // Returns the gap from the cell's left edge to the first dark pixel and the gap from the last
    // dark pixel to the right edge; a lightness below 100 counts as ink.
    auto inkSpan = [&](int column) {
        const QRect r = list_.LabelRect(0, column);
        int first = -1, last = -1;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (QColor(img.pixel(x, y)).lightness() < 100) {
                    if (first < 0) first = x;
                    last = x;
                }
        return std::make_pair(first - r.left(), r.right() - last);
    };
    const auto left = inkSpan(0), right = inkSpan(1), centre = inkSpan(2);
    EXPECT_LT(left.first, 5);
    EXPECT_LT(right.second, 5);
    EXPECT_LE(std::abs(centre.first - centre.second), 3);
    EXPECT_GT(centre.first, 20);
}

TEST_F(ReportListTest, TheHeaderGradientLosesAStepPerPixelRow) {
    list_.SetHeaderBKColor(171, 199, 235, 8);
    list_.SetHeaderHeight(2.0f);
    CHeaderCtrlCl* header = list_.Header();
    const QImage img = header->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_GT(img.height(), 30);
    // Each pixel row loses step times y from every channel, with a floor of 0. At y = 22 that is 8
    // × 22 = 176, giving 171→0, 199→23 and 235→59. At y = 30 the loss is 240, which exceeds every
    // channel, so the row is black.
    EXPECT_COLOR(img, 60, 0, QColor(171, 199, 235));
    EXPECT_COLOR(img, 60, 22, QColor(0, 23, 59));
    EXPECT_COLOR(img, 60, 30, QColor(0, 0, 0));
    // A column's leftmost pixel keeps the top colour; the band right of the columns is shaded too.
    EXPECT_COLOR(img, 120, 22, QColor(171, 199, 235));
    EXPECT_COLOR(img, 400, 22, QColor(0, 23, 59));
    EXPECT_EQ(CHeaderCtrlCl::GradientRow(171, 199, 235, 8, 22), QColor(0, 23, 59));
}

TEST_F(ReportListTest, TheHeightFactorMakesTheHeaderTallerAndTheRowsStartBelowIt) {
    const int standard = list_.Header()->StandardHeight();
    list_.SetHeaderHeight(1.5f);
    // The hint is standard × 1.5, truncated to an int.
    EXPECT_EQ(list_.Header()->sizeHint().height(), static_cast<int>(standard * 1.5f));
    // Processing events lets the layout apply the new header height before the geometry is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(list_.viewport()->y(), list_.Header()->height() + list_.frameWidth());
    EXPECT_EQ(list_.Header()->height(), static_cast<int>(standard * 1.5f));
    list_.SetRowHeigt(30);
    // With 30-pixel rows, row 1 starts at y = 30 in viewport coordinates.
    EXPECT_EQ(list_.visualItemRect(list_.topLevelItem(1)).top(), 30);
}

TEST_F(ReportListTest, ChecksAreTheListsOwnFlagsToggledLeftOfTheText) {
    list_.SetExtendedStyle(CListCtrlCl::LVS_EX_CHECKBOXES);
    const QRect label = list_.LabelRect(3, 0);
    // The check-box style moves the label start to x = 18 and leaves room for the box.
    EXPECT_EQ(label.left(), 18);
    // Inside the box (from x = 1 to 15, 2 pixels in from the row's edges) the mark is dark.
    auto marks = [&] {
        const QImage img = Rows();
        int dark = 0;
        for (int x = 3; x < 14; ++x)
            for (int y = label.top() + 4; y < label.bottom() - 3; ++y)
                dark += QColor(img.pixel(x, y)).lightness() < 60;
        return dark;
    };
    EXPECT_EQ(marks(), 0);
    // x = 8 is inside the box, so this click toggles row 3's flag.
    skintest::Click(list_.viewport(), {8, label.center().y()});
    EXPECT_TRUE(list_.GetItemChecked(3));
    EXPECT_TRUE(list_.GetCheck(3));
    // Right of the label's start nothing toggles.
    skintest::Click(list_.viewport(), {label.left() + 4, label.center().y()});
    EXPECT_TRUE(list_.GetItemChecked(3));
    EXPECT_GT(marks(), 5);
    // Flags follow inserted and deleted rows.
    list_.InsertItem(0, "new");
    // Inserting at row 0 moves the checked flag to row 4.
    EXPECT_TRUE(list_.GetItemChecked(4));
    EXPECT_FALSE(list_.GetItemChecked(0));
    // Only rows 0 to 4 exist, so deleting row 5 fails. After row 4 is deleted, asking for it reads
    // unchecked.
    EXPECT_FALSE(list_.DeleteItem(5));
    EXPECT_TRUE(list_.DeleteItem(4));
    EXPECT_FALSE(list_.GetItemChecked(4));
    list_.SetItemChecked(99, 1);  // outside the rows: ignored
    EXPECT_FALSE(list_.GetItemChecked(99));
    EXPECT_TRUE(list_.DeleteAllItems());
    EXPECT_EQ(list_.GetItemCount(), 0);
}

// With the grid-line style every cell's right and bottom edge is a line in the face colour, in
// both variants; without it the cells run into each other.
TEST_F(ReportListTest, GridLinesEdgeEveryCellOnlyWithTheirStyle) {
    // The application variant gets its own two 120-pixel columns and two rows.
    CListCtrlCl program(nullptr, CListCtrlCl::Variant::kApplication);
    program.resize(420, 240);
    program.InsertColumn(0, "Time", CListCtrlCl::LVCFMT_LEFT, 120);
    program.InsertColumn(1, "Event", CListCtrlCl::LVCFMT_LEFT, 120);
    program.InsertItem(0, "x");
    program.InsertItem(1, "y");
    program.show();
    list_.SetItemText(0, 1, "");  // no ink at the right-aligned column's edge
    const QColor face = brisolt::FromColorRef(brisolt::syscolor::kBtnFace);
    const QColor white(255, 255, 255);
    for (CListCtrlCl* list : {&list_, &program}) {
        list->SetBkColor(white);
        for (const bool grid : {false, true}) {
            SCOPED_TRACE(list == &list_ ? "library" : "program");
            // The grid is tested together with full-row select. A value of 0 clears every extended
            // style.
            list->SetExtendedStyle(grid ? CListCtrlCl::LVS_EX_GRIDLINES | CListCtrlCl::LVS_EX_FULLROWSELECT
                                        : 0);
            const QImage img = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect row = list->visualItemRect(list->topLevelItem(0));
            const QColor edge = grid ? face : white;
            // x = 119 and x = 239 are the last pixels of the first two columns.
            EXPECT_COLOR(img, 119, row.center().y(), edge);  // column 0's right edge
            EXPECT_COLOR(img, 239, row.center().y(), edge);  // column 1's
            EXPECT_COLOR(img, 60, row.bottom(), edge);
            EXPECT_COLOR(img, 180, row.bottom(), edge);
            // x = 100 is inside column 0, right of its short text, so it stays background.
            EXPECT_COLOR(img, 100, row.center().y(), white);
        }
    }
}

// A row's value stays with its row and leaves with it.
TEST_F(ReportListTest, ARowsValueMovesWithItsRowAndLeavesWithIt) {
    EXPECT_TRUE(list_.SetItemValue(1, QStringLiteral("one")));
    // Row 9 does not exist, so no value is stored.
    EXPECT_FALSE(list_.SetItemValue(9, QStringLiteral("none")));
    list_.InsertItem(0, "first");
    // Inserting at row 0 moves the value from row 1 to row 2.
    EXPECT_EQ(list_.GetItemValue(2).toString(), "one");
    EXPECT_FALSE(list_.GetItemValue(1).isValid());
    // Deleting row 2 takes its value along, so no remaining row has one.
    list_.DeleteItem(2);
    for (int r = 0; r < list_.GetItemCount(); ++r)
        EXPECT_FALSE(list_.GetItemValue(r).isValid()) << r;
    EXPECT_FALSE(list_.GetItemValue(-1).isValid());
}

TEST_F(ReportListTest, APressBelowTheRowsKeepsTheSelectionAndAReleaseIsReportedOnlyWithOne) {
    QSignalSpy released(&list_, &CListCtrlCl::lButtonUpWithSelection);
    // y = 220 is below the four rows. With nothing selected, the release is not reported.
    skintest::Click(list_.viewport(), {50, 220});
    EXPECT_EQ(released.count(), 0);
    skintest::Click(list_.viewport(), CellCentre(2, 1));
    EXPECT_EQ(list_.GetSelectedRow(), 2);
    EXPECT_EQ(released.count(), 1);
    // A press below the rows keeps row 2 selected, and the release is reported because a row is
    // selected.
    skintest::Click(list_.viewport(), {50, 220});
    EXPECT_EQ(list_.GetSelectedRow(), 2);
    EXPECT_EQ(released.count(), 2);
}

TEST_F(ReportListTest, ColumnsFromTheLimitOnCannotBeResized) {
    // From column 2 on, sections become Fixed; columns 0 and 1 stay resizable.
    list_.SetHdnBegintrackParam(2);
    EXPECT_EQ(list_.Header()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(list_.Header()->sectionResizeMode(1), QHeaderView::Interactive);
    EXPECT_EQ(list_.Header()->sectionResizeMode(2), QHeaderView::Fixed);
    // -5 leaves the limit at 2. -1 removes it.
    list_.SetHdnBegintrackParam(-5);  // ignored
    EXPECT_EQ(list_.TrackLimit(), 2);
    list_.SetHdnBegintrackParam(-1);
    EXPECT_EQ(list_.Header()->sectionResizeMode(2), QHeaderView::Interactive);
}

TEST_F(ReportListTest, TheTipShowsTheRowsTextsOverTheSecondColumn) {
    list_.SetItemText(1, 0, "a");
    list_.SetItemText(1, 1, "b");
    list_.SetItemText(1, 2, "c");
    list_.SetShowTip(true);
    skintest::Move(list_.viewport(), CellCentre(1, 0));
    // Over column 0 there is no tip. Over column 1 the tip is the row's texts joined by newlines.
    EXPECT_EQ(list_.ToolTipText(), QString());
    skintest::Move(list_.viewport(), CellCentre(1, 1));
    EXPECT_EQ(list_.ToolTipText(), QStringLiteral("a\nb\nc"));
    skintest::Move(list_.viewport(), CellCentre(2, 0));
    // Moving to column 0 of another row does not clear the last tip text.
    EXPECT_EQ(list_.ToolTipText(), QStringLiteral("a\nb\nc"));
}

TEST_F(ReportListTest, ColumnsAreRenamedOnlyWithinThoseInserted) {
    EXPECT_TRUE(list_.SetColumn(1, "Chan", CListCtrlCl::LVCFMT_CENTER));
    EXPECT_EQ(list_.Header()->titles[1], QStringLiteral("Chan"));
    // The string has one character per column: '0' for the left column, and '1' for both the
    // renamed centred column and the format-3 column.
    EXPECT_EQ(list_.Header()->alignment, QStringLiteral("011"));
    // Index 3 and index -1 lie outside the three inserted columns.
    EXPECT_FALSE(list_.SetColumn(3, "x", 0));
    EXPECT_FALSE(list_.SetColumn(-1, "x", 0));
    // A cell's text is cut to 255 bytes without splitting a character.
    const std::string longText(254, 'a');
    list_.SetItemText(0, 1, (longText + "确").c_str());
    EXPECT_EQ(list_.GetItemText(0, 1), QString::fromStdString(longText));
}

TEST(ReportListVariantTest, TheProgramsListHasNoChecksAndTakesTitlesAsRecorded) {
    CListCtrlCl list(nullptr, CListCtrlCl::Variant::kApplication);
    list.resize(300, 200);
    list.InsertColumn(0, "Time", CListCtrlCl::LVCFMT_LEFT, 100);
    list.InsertItem(0, "x");
    list.SetExtendedStyle(CListCtrlCl::LVS_EX_CHECKBOXES);
    // The application variant draws no box, so the label stays at x = 2.
    EXPECT_EQ(list.LabelRect(0, 0).left(), 2);
    list.SetRowHeigt(-3);
    // A negative row height is stored as 0.
    EXPECT_EQ(list.RowHeight(), 0);
    QSignalSpy released(&list, &CListCtrlCl::lButtonUpWithSelection);
    list.SelectRow(0);
    skintest::Click(list.viewport(), list.LabelRect(0, 0).center());
    // This variant reports no release even when a row is selected.
    EXPECT_EQ(released.count(), 0);
}

}  // namespace
