// The video cell and the title strip.
#include <QSignalSpy>
#include <memory>
#include <thread>

#include "media/SurfaceRegistry.h"
#include "media/VideoFrame.h"
#include "skinlib/WidgetTestKit.h"
#include "uikit/CTipStatic.h"
#include "uikit/CVideoStatic.h"

using namespace skintest;

namespace {

// A title is cut to its first 127 characters. A null title keeps the stored one.
TEST(TitleStripTest, TitlesAreCutAt127Characters) {
    CTipStatic strip;
    strip.SetTitle(std::string(127, 'a').c_str());
    EXPECT_EQ(strip.Title().size(), 127);
    strip.SetTitle(std::string(200, 'b').c_str());
    EXPECT_EQ(strip.Title(), QString(127, 'b'));
    strip.SetTitle(nullptr);
    EXPECT_EQ(strip.Title(), QString(127, 'b'));
    // Characters, not bytes.
    strip.SetTitle((std::string(130, 'x') + "通道").c_str());
    EXPECT_EQ(strip.Title().size(), 127);
}

// Per these cases, a title stays whole while right - width - 55 is at least 0. Otherwise it loses
// everything up to and including its first colon. A title with no colon comes back unchanged.
TEST(TitleStripTest, ColonShorteningTable) {
    struct Case {
        const char* title;
        int width, right;
        const char* shown;
    };
    const Case cases[] = {
        {"DVR-1:channel 3", 100, 155, "DVR-1:channel 3"},  // 155 - 100 - 55 = 0: fits
        {"DVR-1:channel 3", 100, 154, "channel 3"},
        {"DVR-1:a:b", 100, 120, "a:b"},  // after the first colon only
        {"no colon here", 300, 100, "no colon here"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uikit::FitTitle(QString::fromUtf8(c.title), c.width, c.right), QString::fromUtf8(c.shown))
            << c.title;
}

// The shortening happens when the strip paints, and it replaces the stored title. Widening the
// strip does not bring the full title back; only a new SetTitle does.
TEST(TitleStripTest, ShortenedTitleStaysShortUntilANewTitle) {
    CTipStatic strip;
    strip.resize(60, 16);
    strip.SetTitle("Front door camera:channel 01");
    Shot(&strip);
    EXPECT_EQ(strip.Title(), QStringLiteral("channel 01"));
    strip.resize(600, 16);
    Shot(&strip);
    EXPECT_EQ(strip.Title(), QStringLiteral("channel 01"));
    strip.SetTitle("Front door camera:channel 01");
    Shot(&strip);
    EXPECT_EQ(strip.Title(), QStringLiteral("Front door camera:channel 01"));
}

// Only marks 0 and 1 are kept. Setting mark 2 has no visible effect, and indexes 2 and -1 read as
// 0. The alarm mark is stored separately.
TEST(TitleStripTest, RecordMarks) {
    CTipStatic strip;
    strip.SetRecordMark(0, 1);
    EXPECT_EQ(strip.GetRecordMark(0), 1);
    EXPECT_EQ(strip.GetRecordMark(1), 0);
    strip.SetRecordMark(1, 1);
    strip.SetRecordMark(2, 1);
    EXPECT_EQ(strip.GetRecordMark(2), 0);
    EXPECT_EQ(strip.GetRecordMark(-1), 0);
    strip.SetAlarmRecordMark(1);
    EXPECT_EQ(strip.GetAlarmRecordMark(), 1);
}

// The colour that dominates the dot drawn at x .. x + 15 (the most saturated pixel).
QColor DotColour(const QImage& img, int x) {
    QColor best(Qt::black);
    int bestScore = -1;
    for (int dx = 0; dx < 16 && x + dx < img.width(); ++dx)
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = Pixel(img, x + dx, y);
            const int score = c.red() + c.green() + c.blue();
            if (score > bestScore) {
                bestScore = score;
                best = c;
            }
        }
    return best;
}

// With no marks set, all three dots are white. Mark 1 turns dot 1 green. The alarm mark together
// with mark 0 turns dot 0 red and dot 2 blue, while dot 1 keeps its colour.
TEST(TitleStripTest, DotsAreWhiteUntilTheirRecordingRuns) {
    CTipStatic strip;
    strip.resize(200, 16);
    strip.SetTitle("cam");
    QImage img = Shot(&strip);
    EXPECT_COLOR(img, 100, 14, QColor(0x1B, 0x1A, 0x1A));  // 0x1A1A1B
    for (int dot = 0; dot < 3; ++dot)
        EXPECT_TRUE(Near(DotColour(img, CTipStatic::DotX(200, dot)), Qt::white, 40)) << dot;
    strip.SetRecordMark(1, 1);
    img = Shot(&strip);
    EXPECT_TRUE(Near(DotColour(img, CTipStatic::DotX(200, 0)), Qt::white, 40));
    EXPECT_TRUE(Near(DotColour(img, CTipStatic::DotX(200, 1)), QColor(0, 255, 0), 40));
    EXPECT_TRUE(Near(DotColour(img, CTipStatic::DotX(200, 2)), Qt::white, 40));
    strip.SetAlarmRecordMark(1);
    strip.SetRecordMark(0, 1);
    img = Shot(&strip);
    EXPECT_TRUE(Near(DotColour(img, CTipStatic::DotX(200, 0)), QColor(255, 0, 0), 40));
    EXPECT_TRUE(Near(DotColour(img, CTipStatic::DotX(200, 2)), QColor(0, 0, 255), 40));
}

// The cell registers a surface under a nonzero id while it lives, and destroying it removes that
// entry.
TEST(VideoCellTest, BlackSurfaceWhoseIdIsTheWindowHandle) {
    kv::SurfaceRegistry registry;
    auto cell = std::make_unique<CVideoStatic>(registry, nullptr);
    cell->resize(160, 120);
    const kv::SurfaceId id = cell->Id();
    EXPECT_NE(id, 0u);
    EXPECT_NE(registry.Find(id), nullptr);
    EXPECT_COLOR(Shot(cell.get()), 80, 60, QColor(Qt::black));
    // Mouse input and drops belong to the grid.
    EXPECT_TRUE(cell->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(cell->acceptDrops());
    cell.reset();
    EXPECT_EQ(registry.Find(id), nullptr);
}

// The cell is transparent for mouse events, so childAt skips it and reports the grid itself.
TEST(VideoCellTest, ClicksOnTheCellReachTheGrid) {
    QWidget grid;
    grid.resize(200, 200);
    auto* cell = new CVideoStatic(&grid);
    cell->setGeometry(50, 50, 100, 100);
    grid.show();
    EXPECT_EQ(grid.childAt(QPoint(80, 80)), nullptr);  // the hit goes to the grid itself
}

// BandRect normalises either drag direction to the same rectangle, and equal points give an empty
// one. The band draws green while the button is held, disappears on release, and never appears
// once disabled.
TEST(VideoCellTest, BandFollowsThePressedMouseWhenEnabled) {
    EXPECT_TRUE(uikit::BandRect(QPoint(10, 10), QPoint(10, 10)).isEmpty());
    EXPECT_EQ(uikit::BandRect(QPoint(10, 10), QPoint(30, 20)), QRect(10, 10, 20, 10));
    EXPECT_EQ(uikit::BandRect(QPoint(30, 20), QPoint(10, 10)), QRect(10, 10, 20, 10));
    kv::SurfaceRegistry registry;
    CVideoStatic cell(registry, nullptr);
    cell.resize(100, 100);
    cell.OnLButtonDown(QPoint(10, 10));
    cell.OnMouseMove(QPoint(40, 30));
    EXPECT_COLOR(Shot(&cell), 20, 20, QColor(0, 255, 0));
    EXPECT_COLOR(Shot(&cell), 60, 60, QColor(Qt::black));
    cell.OnLButtonUp(QPoint(40, 30));
    EXPECT_COLOR(Shot(&cell), 20, 20, QColor(Qt::black));
    cell.SetBandEnabled(false);
    cell.OnLButtonDown(QPoint(10, 10));
    cell.OnMouseMove(QPoint(40, 30));
    EXPECT_COLOR(Shot(&cell), 20, 20, QColor(Qt::black));
}

// Present is called on a separate thread, joined before the shot. Each pixel is laid out as bytes
// B, G, R, A with a 256-byte stride, so the frame is solid red.
TEST(VideoCellTest, FramesPresentedFromAnotherThreadArePaintedOnTheGuiThread) {
    kv::SurfaceRegistry registry;
    CVideoStatic cell(registry, nullptr);
    cell.resize(64, 48);
    cell.show();
    QApplication::processEvents();
    auto surface = registry.Find(cell.Id());
    ASSERT_NE(surface, nullptr);
    auto frame = std::make_shared<kv::VideoFrame>();
    frame->width = 64;
    frame->height = 48;
    frame->stride = 64 * 4;
    frame->pixels.assign(static_cast<size_t>(frame->stride) * 48, 0);
    for (size_t i = 0; i < frame->pixels.size(); i += 4) {
        frame->pixels[i] = 0;        // blue
        frame->pixels[i + 1] = 0;    // green
        frame->pixels[i + 2] = 255;  // red
        frame->pixels[i + 3] = 255;
    }
    std::thread presenter([&] { surface->Present(frame); });
    presenter.join();
    EXPECT_COLOR(Shot(&cell), 32, 24, QColor(255, 0, 0));
}

}  // namespace
