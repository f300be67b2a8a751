// The percentage gauge and the busy and progress bar.
#include <QElapsedTimer>
#include <QFontMetrics>
#include "skinlib/WidgetTestKit.h"
#include "uikit/CCPURateControlCtrl.h"
#include "uikit/CKLYProgressCtrl.h"

using namespace skintest;

namespace {

TEST(GaugeTest, BarsAndColourPerRate) {
    struct Case {
        int rate, bars;
        bool red;
    };
    const Case cases[] = {{0, 0, false},  {1, 1, false},  {20, 1, false}, {21, 2, false}, {33, 2, false},
                          {34, 3, false}, {50, 3, false}, {51, 4, false}, {70, 4, false}, {71, 5, false},
                          {80, 5, false}, {81, 5, true},  {90, 5, true},  {91, 6, true},  {100, 6, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(uikit::LitBars(c.rate), c.bars) << c.rate;
        EXPECT_EQ(uikit::LitColour(c.rate), c.red ? 0x0000FFu : 0x00B800u) << c.rate;
    }
}

TEST(GaugeTest, OutOfRangeValuesAreIgnored) {
    CCPURateControlCtrl gauge;
    gauge.SetRate(42);
    gauge.SetRate(101);
    gauge.SetRate(-1);
    EXPECT_EQ(gauge.Rate(), 42);
    gauge.SetRate(0);
    EXPECT_EQ(gauge.RateText(), QStringLiteral("  0%"));
    gauge.SetRate(81);
    EXPECT_EQ(gauge.RateText(), QStringLiteral(" 81%"));
}

TEST(GaugeTest, PixelsOfTheBars) {
    CCPURateControlCtrl gauge;
    gauge.resize(40, 52);
    gauge.SetRate(81);
    QImage img = Shot(&gauge);
    const QColor grey(114, 114, 114), red(255, 0, 0), back(205, 205, 207);
    EXPECT_COLOR(img, 10, 10, grey);  // top bar unlit
    for (int y : {14, 18, 22, 26, 30})
        EXPECT_COLOR(img, 10, y, red);
    EXPECT_COLOR(img, 30, 30, red);   // right half of the bar
    EXPECT_COLOR(img, 20, 30, back);  // the gap in the middle
    EXPECT_COLOR(img, 1, 30, back);   // left margin
    EXPECT_COLOR(img, 10, 12, back);  // between bars
    gauge.SetRate(80);
    img = Shot(&gauge);
    EXPECT_COLOR(img, 10, 14, QColor(0, 184, 0));
    gauge.SetRate(0);
    EXPECT_COLOR(Shot(&gauge), 10, 30, grey);
}

// The percentage is drawn whole: its ink lies inside the control and below the lowest bar, for
// every rate, at the side panel's gauge size (38 x 47) and at a larger one.
TEST(GaugeTest, ThePercentageFitsBelowTheBarsInsideTheControl) {
    const QFontMetrics metrics(CCPURateControlCtrl::RateFont());
    EXPECT_LE(metrics.averageCharWidth(), CCPURateControlCtrl::kRateCharWidth);
    for (const QSize size : {QSize(38, 47), QSize(40, 52)}) {
        CCPURateControlCtrl gauge;
        gauge.resize(size);
        for (int rate = 0; rate <= 100; ++rate) {
            gauge.SetRate(static_cast<short>(rate));
            const QPoint origin = gauge.RateTextOrigin();
            // Drawn from the top of the line: the baseline lies the font's ascent below it.
            const QRect ink = metrics.tightBoundingRect(gauge.RateText())
                                  .translated(origin.x(), origin.y() + metrics.ascent());
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(ink))
                << rate << " at " << size.width() << "x" << size.height();
            EXPECT_GT(ink.top(), uikit::kGaugeBarY[5] + 1) << rate << ": the lowest bar is 3 pixels high";
        }
    }
}

TEST(ProgressBarTest, BusyCellRunsBackAndForth) {
    int pos = 0, dir = 1;
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        const uikit::BusyStep s = uikit::NextBusyStep(10, pos, dir);
        pos = s.position;
        dir = s.direction;
        seen.push_back(pos);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 7, 6}));
    CKLYProgressCtrl bar(10, 0);
    for (int i = 0; i < 12; ++i)
        bar.Step();
    EXPECT_EQ(bar.Pos(), 6);
}

TEST(ProgressBarTest, ProgressFillTable) {
    struct Case {
        int cells;
        double width;
        int lower, upper, pos;
        int full, part;
    };
    const Case cases[] = {
        {10, 20.0, 0, 100, 55, 4, 10},  // cells 0-4 and half of cell 5
        {10, 20.0, 0, 100, 100, 9, 0},  // all cells, no partial one
        {10, 20.0, 0, 100, 0, -1, 0},
        {10, 20.0, 0, 0, 50, -1, 0},  // empty range: nothing active, no division by zero
        {0, 20.0, 0, 100, 50, -1, 0},
        {10, 20.0, 0, 1, 2000000000, 10, 0},  // far out: kept to the row
    };
    for (const Case& c : cases) {
        const uikit::ProgressCells got = uikit::ProgressFill(c.cells, c.width, c.lower, c.upper, c.pos);
        EXPECT_EQ(got.full, c.full) << c.pos;
        EXPECT_EQ(got.part, c.part) << c.pos;
    }
    EXPECT_DOUBLE_EQ(uikit::CellWidth(110, 10, 1), 10.0);
    EXPECT_DOUBLE_EQ(uikit::CellWidth(110, 0, 1), 0.0);
}

TEST(ProgressBarTest, ProgressPixels) {
    CKLYProgressCtrl bar(10, 55);
    bar.resize(210, 12);  // cells of 20 pixels with gaps of 1
    bar.SetMode(CKLYProgressCtrl::kProgress);
    const QImage img = Shot(&bar);
    const QColor active(190, 220, 255), idle(160, 190, 220);
    EXPECT_COLOR(img, 4 * 21 + 10, 6, active);
    EXPECT_COLOR(img, 5 * 21 + 4, 6, active);  // left half of cell 5
    EXPECT_COLOR(img, 5 * 21 + 15, 6, idle);   // right half of cell 5
    EXPECT_COLOR(img, 6 * 21 + 10, 6, idle);
    EXPECT_COLOR(img, 1 * 21 + 0, 6, QColor(50, 90, 135));  // a cell's border
}

TEST(ProgressBarTest, ModeRulesAndRobustness) {
    CKLYProgressCtrl bar(10, 0);
    bar.SetMode(2);
    EXPECT_EQ(bar.Mode(), 2);
    bar.SetMode(0);
    EXPECT_EQ(bar.Mode(), 0);
    bar.SetMode(1);
    EXPECT_EQ(bar.Mode(), 0);  // left once, for good
    CKLYProgressCtrl busy(10, 0);
    busy.SetCells(0);
    EXPECT_EQ(busy.Cells(), 10);
    busy.SetRange(0, 0);
    busy.resize(100, 10);
    Shot(&busy);
    busy.Start();
    EXPECT_TRUE(busy.Running());
    busy.SetMode(2);  // stops the animation
    EXPECT_FALSE(busy.Running());
    busy.Start();  // not in busy mode
    EXPECT_FALSE(busy.Running());
}

TEST(ProgressBarTest, AnimationRunsOnTheGuiThreadAndDiesWithTheControl) {
    auto bar = std::make_unique<CKLYProgressCtrl>(10, 0);
    bar->SetInterval(1);
    bar->Start();
    QElapsedTimer t;
    t.start();
    while (bar->Pos() < 3 && t.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GE(bar->Pos(), 3);
    bar.reset();  // no step can reach a destroyed control
    QApplication::processEvents();
}

TEST(ProgressBarTest, ResizeMakesANewBufferAtTheNextPaint) {
    CKLYProgressCtrl bar(10, 0);
    bar.resize(100, 10);
    Shot(&bar);
    EXPECT_EQ(bar.BufferSize(), QSize(100, 10));
    bar.resize(150, 14);
    Shot(&bar);
    EXPECT_EQ(bar.BufferSize(), QSize(150, 14));
}

}  // namespace
