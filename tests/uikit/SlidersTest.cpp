// The bitmap slider with its thumb and strips, and the see-through slider.
#include <QSignalSpy>
#include <QWheelEvent>

#include "UikitTestKit.h"
#include "skinlib/SkinSupport.h"
#include "skinlib/WidgetTestKit.h"
#include "uikit/CBitSlider.h"
#include "uikit/CBitmapStrip.h"
#include "uikit/CMySliderControl.h"

using namespace skintest;

namespace {

// Each row maps a click x on a channel from left to right to a value: x at left gives 0, x at
// right gives max, and points outside are clamped.
TEST(BitSliderRulesTest, PositionFromAClick) {
    struct Case {
        int x, left, right, max, current, expected;
    };
    const Case cases[] = {
        {60, 10, 110, 100, 0, 50},   {60, 10, 110, 200, 0, 99},   {10, 10, 110, 100, 7, 0},
        {110, 10, 110, 100, 7, 100}, {500, 10, 110, 100, 7, 100},  // kept within the range
        {-50, 10, 110, 100, 7, 0},   {60, 10, 110, 0, 7, 7},  // empty range: unchanged, no division by zero
        {60, 10, 10, 100, 7, 7},                              // channel without length
    };
    for (const Case& c : cases)
        EXPECT_EQ(uikit::SliderPositionAt(c.x, c.left, c.right, c.max, c.current), c.expected)
            << c.x << " " << c.max;
}

TEST(BitSliderRulesTest, ThumbPlacementCentresOnTheOwnThumb) {
    // The vertical case mirrors the horizontal one with x and y swapped: (40, 2) becomes (2, 40),
    // and the result (38, 1) becomes (1, 38).
    EXPECT_EQ(uikit::ThumbPlacement(QRect(40, 2, 10, 14), QSize(6, 16), 1, false), QRect(38, 1, 6, 16));
    EXPECT_EQ(uikit::ThumbPlacement(QRect(2, 40, 14, 10), QSize(16, 6), 1, true), QRect(1, 38, 16, 6));
}

TEST(BitmapStripTest, CellsOfAStrip) {
    // Three 6-pixel cells sit side by side, each filled with red at cell * 100: 0, 100 and 200.
    QImage img(18, 16, QImage::Format_RGB32);
    for (int cell = 0; cell < 3; ++cell)
        for (int x = 0; x < 6; ++x)
            for (int y = 0; y < 16; ++y)
                img.setPixel(cell * 6 + x, y, qRgb(cell * 100, 0, 0));
    CBitmapStrip strip(img, 6, 16);
    EXPECT_EQ(strip.Count(), 3u);
    EXPECT_FALSE(strip.Vertical());
    QRect r;
    // Cell 2 of a strip of 6-pixel cells starts at x = 12.
    EXPECT_TRUE(strip.GetCellRect(&r, 2, true));
    EXPECT_EQ(r, QRect(12, 0, 6, 16));
    const QPoint offset(5, 7);
    // With the offset (5, 7), cell 1 at x = 6 comes back at (11, 7).
    EXPECT_TRUE(strip.GetCellRect(&r, 1, false, &offset));
    EXPECT_EQ(r, QRect(11, 7, 6, 16));
    // Index 3 is past the last cell and a null rect pointer is refused; both answer false.
    EXPECT_FALSE(strip.GetCellRect(&r, 3, true));
    EXPECT_FALSE(strip.GetCellRect(nullptr, 0, true));
    QImage canvas(6, 16, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    EXPECT_TRUE(strip.DrawCell(&p, 2, false));
    EXPECT_FALSE(strip.DrawCell(&p, 3, false));
    EXPECT_FALSE(strip.DrawCell(nullptr, 0, false));
    p.end();
    // The canvas centre shows red 200, the colour of cell 2.
    EXPECT_EQ(QColor(canvas.pixel(3, 8)), QColor(200, 0, 0));
    // Taller than wide: cells one above the other; a cell size of 0 is the whole picture.
    CBitmapStrip tall(QImage(10, 30, QImage::Format_RGB32), 0, 10);
    EXPECT_TRUE(tall.Vertical());
    EXPECT_EQ(tall.Count(), 3u);
    // An empty picture holds no cells.
    CBitmapStrip missing(QImage(), 6, 16);
    EXPECT_EQ(missing.Count(), 0u);
}

// The fixture gives the slider channel pictures 8434 and 8433, a 6 by 16 thumb cut from 8435 and a
// thumb offset of 1, over the range 0 to 100.
class BitSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        slider.SetChannelBitmaps(8434, 8433);
        slider.SetThumbBitmaps(8435, 6, 16);
        slider.SetThumbOffset(1);
        slider.setRange(0, 100);
        slider.show();
        QApplication::processEvents();
    }
    CBitSlider slider;
};

TEST_F(BitSliderTest, TakesTheChannelPicturesSizeAndMakesTheThumbOnce) {
    // The slider takes the 300 by 18 size of its channel picture.
    EXPECT_EQ(slider.size(), QSize(300, 18));
    ASSERT_NE(slider.Thumb(), nullptr);
    CBitWnd* thumb = slider.Thumb();
    EXPECT_EQ(thumb->size(), QSize(6, 16));
    // Setting the thumb pictures again keeps the same thumb window, so there is still exactly one
    // CBitWnd child.
    slider.SetThumbBitmaps(8435, 6, 16);
    EXPECT_EQ(slider.Thumb(), thumb);
    EXPECT_EQ(slider.findChildren<CBitWnd*>().size(), 1);
}

TEST_F(BitSliderTest, AClickMovesThereAndTheReleaseIsPostedOnce) {
    QSignalSpy released(&slider, &CBitSlider::released);
    const QRect channel = slider.ChannelRect();
    const int x = channel.left() + channel.width() / 2;
    // Pressing mid-channel sets the value at once, close to 50.
    Press(&slider, QPoint(x, 9));
    // ChannelRect().right() is the last pixel inside, so right() + 1 passes the channel's end the
    // way the rules test does.
    const int expected = uikit::SliderPositionAt(x, channel.left(), channel.right() + 1, 100, 0);
    EXPECT_EQ(slider.value(), expected);
    EXPECT_NEAR(expected, 50, 2);
    // The release at x + 30 moves the value there, but released is queued and arrives only after
    // processEvents, and only once.
    Release(&slider, QPoint(x + 30, 9));
    EXPECT_EQ(released.count(), 0);  // posted
    QApplication::processEvents();
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(slider.value(), uikit::SliderPositionAt(x + 30, channel.left(), channel.right() + 1, 100, 0));
    // Running the queue again emits nothing more.
    QApplication::processEvents();
    EXPECT_EQ(released.count(), 1);
}

TEST_F(BitSliderTest, TooltipShowsThePercentage) {
    slider.setValue(37);
    // With the range 0 to 100, the value 37 reads as 37% on both the slider and its thumb.
    slider.UpdateTooltip();
    EXPECT_EQ(slider.toolTip(), QStringLiteral("37%"));
    EXPECT_EQ(slider.Thumb()->toolTip(), QStringLiteral("37%"));
}

TEST_F(BitSliderTest, ThumbShowsHoverAndPressedCells) {
    CBitWnd* thumb = slider.Thumb();
    // The thumb's state is 0 at rest, 1 under the mouse and 2 while pressed. Release returns it to
    // 1, and leaving returns it to 0.
    EXPECT_EQ(thumb->State(), 0u);
    Enter(thumb);
    EXPECT_EQ(thumb->State(), 1u);
    Press(thumb, QPoint(3, 8));
    EXPECT_EQ(thumb->State(), 2u);
    const QImage strip = brisolt::LoadResourcePicture(8435);
    // When pressed, the thumb draws the third 6-pixel cell, which starts at x = 12 in picture
    // 8435.
    EXPECT_COLOR(Shot(thumb), 3, 8, QColor(strip.pixel(12 + 3, 8)));
    Release(thumb, QPoint(3, 8));
    EXPECT_EQ(thumb->State(), 1u);
    Leave(thumb);
    EXPECT_EQ(thumb->State(), 0u);
    // A strip of one cell stays on it.
    CBitWnd plain;
    plain.SetStrip(std::make_unique<CBitmapStrip>(QImage(6, 16, QImage::Format_RGB32), 6, 16));
    Enter(&plain);
    EXPECT_EQ(plain.State(), 0u);
}

TEST_F(BitSliderTest, ThumbWindowFollowsThePositionAndChannelPicturesSplitThere) {
    slider.setValue(80);
    const QRect t = slider.GetThumbPlacement();
    EXPECT_EQ(slider.Thumb()->geometry(), t);
    // The thumb's top equals the offset of 1 set in the fixture.
    EXPECT_EQ(t.top(), 1);
    const QImage img = Shot(&slider);
    const QImage before = brisolt::LoadResourcePicture(8433), after = brisolt::LoadResourcePicture(8434);
    // Left of the thumb the slider shows picture 8433 and right of it 8434, sampled 20 pixels
    // before and 5 pixels after the thumb on row 9.
    EXPECT_COLOR(img, t.left() - 20, 9, QColor(before.pixel(t.left() - 20, 9)));
    EXPECT_COLOR(img, t.right() + 5, 9, QColor(after.pixel(t.right() + 5, 9)));
}

TEST_F(BitSliderTest, TheWheelDoesNotMoveIt) {
    slider.setValue(40);
    // A full wheel notch of 120 sent to the slider leaves the value at 40.
    QWheelEvent wheel(QPointF(50, 9), slider.mapToGlobal(QPointF(50, 9)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &wheel);
    EXPECT_EQ(slider.value(), 40);
}

TEST(SeeThroughSliderTest, TheParentShowsThroughOutsideGrooveAndThumb) {
    QWidget parent;
    // The parent is filled green. The points (12, 12) and (185, 47) lie inside the slider near its
    // top-left and bottom-right corners, away from groove and thumb, and must show that green.
    uikittest::PaintParent(parent, QSize(200, 60), QColor(10, 200, 90));
    auto* slider = new CMySliderControl(&parent);
    slider->setGeometry(10, 10, 180, 40);
    slider->setValue(50);
    parent.show();
    const QImage img = Shot(&parent);
    EXPECT_COLOR(img, 12, 12, QColor(10, 200, 90));
    EXPECT_COLOR(img, 185, 47, QColor(10, 200, 90));
}

}  // namespace
