#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "TestClips.h"
#include "media/FrameScaler.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoDecoder.h"
#include "media/VideoStream.h"
#include "media/widgets/VideoSurfaceWidget.h"
#include "media/widgets/XcbShmView.h"

#include <xcb/xcb.h>

namespace {

// The widget's own X window (the default on xcb) stays on whatever the environment says: on Xvfb these tests show
// their pictures through it wherever nothing lies over the video.
const bool kOwnWindowAskedFor = [] { return setenv("KV_VIDEO_SHM", "1", 1) == 0; }();

using namespace std::chrono_literals;
using kv::VideoSurfaceWidget;
using kvtest::ClipSpec;

// Runs the GUI event loop until `pred` holds; the bound only matters when the code is broken.
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

kv::VideoFrame ToFrame(const QImage& src) {
    const QImage img = src.convertToFormat(QImage::Format_RGB32);
    kv::VideoFrame f;
    f.width = img.width();
    f.height = img.height();
    f.stride = static_cast<int>(img.bytesPerLine());
    f.pixels.assign(img.constBits(), img.constBits() + img.sizeInBytes());
    return f;
}

// Mean colour difference per channel between two frames of the same size.
double MeanDifference(const kv::VideoFrame& a, const kv::VideoFrame& b) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const std::uint32_t p = a.Pixel(x, y), q = b.Pixel(x, y);
            for (int s = 0; s <= 16; s += 8)
                sum += std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF));
        }
    return sum / (3.0 * a.width * a.height);
}

// `frame` enlarged (or shrunk) to `size` by the scaler the CPU path paints with.
kv::VideoFrame ScaledTo(const kv::VideoFrame& frame, QSize size) {
    kv::VideoFrame out;
    out.width = size.width();
    out.height = size.height();
    out.stride = out.width * 4;
    out.pixels.resize(static_cast<std::size_t>(out.stride) * out.height);
    EXPECT_TRUE(kv::ScaleRgb32(frame, out.pixels.data(), out.stride, {out.width, out.height},
                               {0, 0, out.width, out.height}));
    return out;
}

// A stream on the caller's thread that feeds the whole clip to `w` at once.
std::unique_ptr<kv::VideoStream> FeedAll(VideoSurfaceWidget& w, const std::vector<kvtest::AccessUnit>& clip) {
    kv::VideoStream::Options o;
    o.threading = kv::VideoStream::Threading::CallerThread;
    auto stream = std::make_unique<kv::VideoStream>(w.Id(), o);
    for (const auto& au : clip)
        stream->Feed(au.bytes, au.key, au.pts);
    stream->Drain();
    return stream;
}

TEST(VideoSurfaceWidget, ShowsTheDecodedClipScaledToItsRect) {
    ClipSpec spec;
    spec.frames = 9;
    const auto clip = kvtest::MakeClip(spec);
    VideoSurfaceWidget w;
    w.resize(320, 240);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_NE(w.Id(), 0u);
    const auto surface = kv::SurfaceRegistry::Instance().Find(w.Id());
    ASSERT_TRUE(surface);
    EXPECT_TRUE(surface->Visible());
    const qreal dpr = w.devicePixelRatioF();
    EXPECT_EQ(surface->Size(), (kv::FrameSize{int(320 * dpr), int(240 * dpr)}));

    kv::VideoStream stream(w.Id());
    for (const auto& au : clip)
        stream.Feed(au.bytes, au.key, au.pts);
    ASSERT_TRUE(stream.WaitIdle(20s));
    const auto reference = stream.CaptureFrame({320, 240});
    ASSERT_TRUE(reference);
    // Frames decoded while the one before waited to be painted are not converted; the newest
    // follows that paint.
    kv::VideoFrame shown;
    EXPECT_TRUE(WaitUntil([&] {
        shown = ToFrame(w.grab().toImage().scaled(320, 240));
        return MeanDifference(shown, *reference) < 4.0 && kvtest::MatchRatio(shown, spec, 8) > 0.97;
    })) << "mean difference "
        << MeanDifference(shown, *reference) << ", match " << kvtest::MatchRatio(shown, spec, 8);

    // On a real X server the pixels on screen are the same.
    if (QGuiApplication::platformName() == "xcb") {
        EXPECT_TRUE(WaitUntil([&] {
            const QImage screen = w.screen()->grabWindow(w.winId()).toImage().scaled(320, 240);
            return MeanDifference(ToFrame(screen), *reference) < 4.0 &&
                   kvtest::MatchRatio(ToFrame(screen), spec, 8) > 0.97;
        }));
    }
}

TEST(VideoSurfaceWidget, HidingStopsDecodingAndShowingRedrawsAtOnce) {
    ClipSpec spec;
    spec.frames = 12;
    spec.gop = 6;
    const auto clip = kvtest::MakeClip(spec);
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* w = new VideoSurfaceWidget(&page);
    layout->addWidget(w);
    page.resize(200, 160);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    kv::VideoStream stream(w->Id());
    for (int i = 0; i < 3; ++i)
        stream.Feed(clip[i].bytes, clip[i].key, i);
    // All three decoded before the page hides: a frame painted says nothing of the others.
    ASSERT_TRUE(stream.WaitIdle(20s));
    ASSERT_TRUE(WaitUntil([&] { return w->PaintedFrames() > 0; }));

    page.hide();  // a page of the grid that is not shown
    const auto decoded = stream.GetStats().unitsDecoded;
    for (int i = 3; i < 12; ++i)
        stream.Feed(clip[i].bytes, clip[i].key, i);
    ASSERT_TRUE(stream.WaitIdle(20s));
    EXPECT_EQ(stream.GetStats().unitsDecoded, decoded);

    const auto painted = w->PaintedFrames();
    page.show();
    ASSERT_TRUE(
        WaitUntil([&] { return w->PaintedFrames() > painted && stream.GetStats().unitsDecoded > decoded; }));
    // Only the run since the key frame at 6 was decoded.
    EXPECT_EQ(stream.GetStats().unitsDecoded, decoded + 6);
    const kv::VideoFrame shown = ToFrame(w->grab().toImage());
    EXPECT_GT(kvtest::MatchRatio(shown, spec, 11), 0.95);
}

TEST(VideoSurfaceWidget, OverlayPaintHookAndBlackWhenEmpty) {
    VideoSurfaceWidget w;
    w.resize(160, 120);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QImage img = w.grab().toImage();
    EXPECT_EQ(img.pixel(80, 60), 0xFF000000u);

    int hookCalls = 0;
    QSize hookSize;
    w.SetOverlayRect(QRect(10, 10, 100, 50), Qt::green);
    w.SetPaintHook([&](QPainter& p, const QSize& size) {
        ++hookCalls;
        hookSize = size;
        p.fillRect(QRect(150, 110, 5, 5), Qt::red);
    });
    img = w.grab().toImage();
    EXPECT_EQ(img.pixel(10, 30), 0xFF00FF00u);    // band edge
    EXPECT_EQ(img.pixel(50, 30), 0xFF000000u);    // inside the band: video (none) shows through
    EXPECT_EQ(img.pixel(152, 112), 0xFFFF0000u);  // the hook draws last
    EXPECT_GE(hookCalls, 1);
    EXPECT_EQ(hookSize, QSize(160, 120));
    w.SetOverlayRect(QRect());
    img = w.grab().toImage();
    EXPECT_EQ(img.pixel(10, 30), 0xFF000000u);
}

TEST(VideoSurfaceWidget, ZoomIsAppliedByTheStream) {
    ClipSpec spec;
    spec.frames = 2;
    const auto clip = kvtest::MakeClip(spec);
    VideoSurfaceWidget w;
    w.resize(176, 144);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    kv::VideoStream stream(w.Id());
    for (const auto& au : clip)
        stream.Feed(au.bytes, au.key, au.pts);
    ASSERT_TRUE(WaitUntil([&] { return w.PaintedFrames() > 0; }));
    // Zoom into the white bar: the whole widget turns white.
    w.SetSourceRect({280, 0, 60, 50});
    EXPECT_EQ(w.SourceRect(), (kv::PixelRect{280, 0, 60, 50}));
    ASSERT_TRUE(WaitUntil([&] {
        const QImage img = w.grab().toImage();
        return kvtest::ColourNear(img.pixel(5, 5), 0xFFFFFFFFu, 30) &&
               kvtest::ColourNear(img.pixel(170, 140), 0xFFFFFFFFu, 30);
    }));
}

// The CPU path paints a shrunk frame as the stream converted it and enlarges a picture-size
// frame with libyuv's bilinear scaler as it paints. Against
// the way it was painted before (converted at the picture's size, enlarged by Qt's smooth
// scaling while painting) a shrink is the same to the bit. An enlargement is converted the same
// way and then scaled by libyuv's bilinear scaler instead of Qt's: the two weigh and round the
// neighbours slightly differently, which moves flat areas by a step or so and, at a sharp colour
// edge, gives the column that falls halfway another mix of the two sides. Measured here: 1.4
// steps per channel on average, 0.6 % of pixels (only beside the bars' and the square's edges)
// off by more than 32.
TEST(VideoSurfaceWidget, CpuPathPaintsTheConvertedFrameWithoutScalingItAgain) {
    ClipSpec spec;
    spec.frames = 5;
    const auto clip = kvtest::MakeClip(spec);
    kv::VideoDecoder decoder(kv::VideoCodec::H264);
    std::vector<kv::PicturePtr> pictures;
    for (const auto& au : clip)
        decoder.Decode(reinterpret_cast<const std::uint8_t*>(au.bytes.data()), au.bytes.size(), au.pts,
                       pictures);
    decoder.Drain(pictures);
    ASSERT_FALSE(pictures.empty());
    const AVFrame& last = *pictures.back();
    struct Case {
        const char* name;
        QSize size;
        double meanLimit;  // per channel, 0..255
        double farLimit;   // share of pixels off by more than 32 in a channel
    };
    const Case cases[] = {{"shrink", {240, 180}, 0.0, 0.0}, {"enlargement", {880, 720}, 2.0, 0.01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As painted before: converted at most at the picture's size, scaled up by the painter.
        const kv::FrameSize converted{std::min(c.size.width(), spec.width), std::min(c.size.height(), spec.height)};
        kv::FrameScaler scaler;
        kv::VideoFrame small;
        ASSERT_TRUE(scaler.ToRgb32(last, {}, converted, small));
        QImage before(c.size, QImage::Format_RGB32);
        {
            QPainter p(&before);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRect(QPoint(0, 0), c.size),
                        QImage(small.pixels.data(), small.width, small.height, small.stride, QImage::Format_RGB32));
        }
        VideoSurfaceWidget w(kv::SurfaceRegistry::Instance(), nullptr, VideoSurfaceWidget::Path::Cpu);
        w.setFixedSize(c.size);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        if (w.devicePixelRatioF() != 1.0) GTEST_SKIP() << "compares device pixels at a ratio of 1";
        const auto stream = FeedAll(w, clip);
        ASSERT_TRUE(WaitUntil([&] {
            stream->Refresh();  // a picture held back while the one before waited to be painted
            return w.PaintedPts() == kv::PictureTime(last);
        }));
        const kv::VideoFrame now = ToFrame(w.grab().toImage());
        const kv::VideoFrame then = ToFrame(before);
        ASSERT_EQ(now.width, then.width);
        int worst = 0, far = 0;
        for (int y = 0; y < now.height; ++y)
            for (int x = 0; x < now.width; ++x) {
                int d = 0;
                for (int shift = 0; shift <= 16; shift += 8)
                    d = std::max(d, std::abs(int((now.Pixel(x, y) >> shift) & 0xFF) -
                                             int((then.Pixel(x, y) >> shift) & 0xFF)));
                worst = std::max(worst, d);
                if (d > 32) ++far;
            }
        // What the window shows is the picture-size frame scaled by libyuv, to the bit: the
        // enlargement is written into the window as it paints, not by Qt's scaling.
        EXPECT_EQ(MeanDifference(now, ScaledTo(small, c.size)), 0.0);
        const double mean = MeanDifference(now, then);
        const double farShare = static_cast<double>(far) / (now.width * now.height);
        EXPECT_LE(mean, c.meanLimit);
        EXPECT_LE(farShare, c.farLimit) << "largest difference " << worst;
        EXPECT_GT(kvtest::MatchRatio(now, spec, static_cast<int>(kv::PictureTime(last))), 0.97);
    }
}

// The enlargement is written straight into the window's backing store, only where the paint
// may change it: a child that covers part of the video keeps its pixels, what the paint hook
// draws lies over the video, and the video around them and a later repaint of a part of the
// window show the same picture (what reaches the screen). KV_SCREENSHOT_DIR keeps it as a PNG.
TEST(VideoSurfaceWidget, CpuPathEnlargesOnlyWhereThePaintMayDraw) {
    ClipSpec spec;
    spec.frames = 3;
    const auto clip = kvtest::MakeClip(spec);
    const QSize size(528, 432);
    QWidget window;  // the video lies inside a window, away from its corner
    window.setFixedSize(size + QSize(40, 30));
    auto& w = *new VideoSurfaceWidget(kv::SurfaceRegistry::Instance(), &window, VideoSurfaceWidget::Path::Cpu);
    w.setGeometry(QRect(QPoint(30, 20), size));
    auto* child = new QWidget(&w);  // opaque: the paint of the video leaves it out
    child->setGeometry(100, 90, 80, 60);
    child->setAutoFillBackground(true);
    QPalette red = child->palette();
    red.setColor(QPalette::Window, Qt::red);
    child->setPalette(red);
    const QRect osd(400, 300, 12, 10);  // what a paint hook draws over the video (an OSD text)
    w.SetPaintHook([&](QPainter& p, const QSize&) { p.fillRect(osd, Qt::blue); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (w.devicePixelRatioF() != 1.0) GTEST_SKIP() << "compares device pixels at a ratio of 1";
    const auto stream = FeedAll(w, clip);
    const auto picture = stream->CaptureFrame({spec.width, spec.height});
    ASSERT_TRUE(picture);
    ASSERT_TRUE(WaitUntil([&] {
        stream->Refresh();
        return w.PaintedPts() == picture->pts;
    }));
    const kv::VideoFrame expected = ScaledTo(*picture, size);
    auto screenShows = [&] {
        const QImage shot = window.screen()->grabWindow(window.winId(), 30, 20, size.width(), size.height()).toImage();
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) shot.save(QString("%1/video_enlarged_child_osd.png").arg(dir));
        const kv::VideoFrame screen = ToFrame(shot);
        if (screen.width != expected.width || screen.height != expected.height) return false;
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x) {
                const std::uint32_t want = child->geometry().contains(x, y) ? 0xFFFF0000u
                                           : osd.contains(x, y)             ? 0xFF0000FFu
                                                                            : expected.Pixel(x, y);
                if (screen.Pixel(x, y) != want) return false;
            }
        return true;
    };
    EXPECT_TRUE(WaitUntil(screenShows));
    w.update(QRect(90, 80, 200, 30));  // a part of the video and of the child
    w.repaint(QRect(150, 300, 7, 5));
    EXPECT_TRUE(WaitUntil(screenShows));
}

// On X11 the CPU path puts its pictures into an X window of its own (shared-memory images,
// without Qt's painting): the screen shows the converted frame (shrunk by the stream, or
// enlarged by the widget) with what the paint hook draws, to the bit; a paint-hook change shows
// without a new picture; a grab paints the same; a widget laid over the video makes the widget
// paint as usual (the own window would hide it), and the own window comes back once it goes
// and follows the widget when it moves.
// KV_SCREENSHOT_DIR keeps the screen as PNGs.
TEST(VideoSurfaceWidget, OwnXWindowShowsTheConvertedFrameWithTheOverlays) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (Xvfb)";
    ClipSpec spec;
    spec.frames = 3;
    const auto clip = kvtest::MakeClip(spec);
    const QSize sizes[] = {{240, 180}, {528, 432}};  // a shrink, an enlargement
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width());
        QWidget window;
        window.setFixedSize(size + QSize(80, 60));
        auto* holder = new QWidget(&window);  // what holds the video (a grid, a page)
        holder->setGeometry(window.rect());
        auto& w = *new VideoSurfaceWidget(kv::SurfaceRegistry::Instance(), holder, VideoSurfaceWidget::Path::Cpu);
        w.setGeometry(QRect(QPoint(30, 20), size));
        QRect osd(size.width() - 40, size.height() - 30, 12, 10);
        w.SetPaintHook([&](QPainter& p, const QSize&) { p.fillRect(osd, Qt::blue); });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (w.devicePixelRatioF() != 1.0) GTEST_SKIP() << "compares device pixels at a ratio of 1";
        if (!WaitUntil([&] { return w.OnOwnWindow(); }, 2000)) GTEST_SKIP() << "the X server has no MIT-SHM";
        const auto stream = FeedAll(w, clip);
        const auto picture = stream->CaptureFrame(
            {std::min(size.width(), spec.width), std::min(size.height(), spec.height)});
        ASSERT_TRUE(picture);
        ASSERT_TRUE(WaitUntil([&] {
            stream->Refresh();
            return w.PaintedPts() == picture->pts;
        }));
        const kv::VideoFrame expected = ScaledTo(*picture, size);
        QRect cover;  // a widget over the video: its red shows there
        auto shows = [&](const QImage& shot) {
            const kv::VideoFrame f = ToFrame(shot);
            if (f.width != expected.width || f.height != expected.height) return false;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    const std::uint32_t want = cover.contains(x, y) ? 0xFFFF0000u
                                               : osd.contains(x, y) ? 0xFF0000FFu
                                                                    : expected.Pixel(x, y);
                    if (f.Pixel(x, y) != want) return false;
                }
            return true;
        };
        int shot = 0;
        auto screenShows = [&] {
            const QPoint at = w.mapTo(&window, QPoint(0, 0));
            const QImage image =
                window.screen()->grabWindow(window.winId(), at.x(), at.y(), size.width(), size.height()).toImage();
            if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
                image.save(QString("%1/video_own_window_%2_%3.png").arg(dir).arg(size.width()).arg(shot));
            return shows(image);
        };
        EXPECT_TRUE(WaitUntil(screenShows));
        EXPECT_TRUE(shows(w.grab().toImage()));

        ++shot;  // the OSD moves: shown without a new picture
        osd.translate(-100, -60);
        w.RepaintOverlay();
        EXPECT_TRUE(WaitUntil(screenShows));

        ++shot;  // a tool bar over the lower part of the video, a sibling of it
        auto* bar = new QWidget(holder);
        bar->setAutoFillBackground(true);
        QPalette red = bar->palette();
        red.setColor(QPalette::Window, Qt::red);
        bar->setPalette(red);
        bar->setGeometry(30, 20 + size.height() - 24, size.width(), 24);
        bar->show();
        cover = QRect(0, size.height() - 24, size.width(), 24);
        EXPECT_TRUE(WaitUntil([&] { return !w.OnOwnWindow(); }));
        EXPECT_TRUE(WaitUntil(screenShows));

        ++shot;  // gone again
        bar->hide();
        cover = QRect();
        EXPECT_TRUE(WaitUntil([&] { return w.OnOwnWindow(); }));
        EXPECT_TRUE(WaitUntil(screenShows));

        ++shot;  // the video moves within what holds it: the own window follows
        w.move(10, 25);
        EXPECT_TRUE(WaitUntil(screenShows));
        EXPECT_TRUE(w.OnOwnWindow());

        // What holds the video moves, or goes into another holder elsewhere: the X window is
        // placed at once (no new picture comes), and the screen shows the picture there.
        const QWidget* own = w.findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(own && own->windowHandle());
        QWidget* other = nullptr;
        const std::function<void()> moves[] = {
            [&] { holder->move(20, 10); },
            [&] {
                other = new QWidget(&window);
                other->setGeometry(25, 5, window.width() - 25, window.height() - 5);
                holder->setParent(other);
                holder->setGeometry(other->rect());
                holder->show();
                other->show();
            },
            [&] { other->move(5, 20); },
        };
        for (const auto& move : moves) {
            ++shot;
            move();
            EXPECT_TRUE(WaitUntil([&] { return w.OnOwnWindow(); }));
            EXPECT_EQ(own->windowHandle()->position(), w.mapTo(&window, QPoint(0, 0))) << "shot " << shot;
            EXPECT_TRUE(WaitUntil(screenShows)) << "shot " << shot;
        }
    }
}

// While the X server reads nothing of ours (another client holds it), the own window puts
// pictures until both of its images wait to be read and then holds the next one back; once the
// server reads again, that picture and the newest after it reach the screen without anything
// else waking the window.
TEST(VideoSurfaceWidget, OwnXWindowPutsTheNewestPictureOnceTheServerReadsAgain) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (Xvfb)";
    ClipSpec spec;
    spec.frames = 8;
    const auto clip = kvtest::MakeClip(spec);
    QWidget window;
    window.setFixedSize(spec.width + 40, spec.height + 40);
    auto& w = *new VideoSurfaceWidget(kv::SurfaceRegistry::Instance(), &window, VideoSurfaceWidget::Path::Cpu);
    w.setGeometry(20, 20, spec.width, spec.height);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (w.devicePixelRatioF() != 1.0) GTEST_SKIP() << "compares device pixels at a ratio of 1";
    if (!WaitUntil([&] { return w.OnOwnWindow(); }, 2000)) GTEST_SKIP() << "the X server has no MIT-SHM";
    auto* own = dynamic_cast<kv::XcbShmView*>(w.findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    ASSERT_NE(own, nullptr);
    kv::VideoStream::Options o;
    o.threading = kv::VideoStream::Threading::CallerThread;
    kv::VideoStream stream(w.Id(), o);
    std::size_t fed = 0;
    // Feeds a unit per look (up to `upTo` fed in all) until `done`.
    auto feedUntil = [&](std::size_t upTo, auto done) {
        return WaitUntil([&] {
            if (fed < upTo) {
                stream.Feed(clip[fed].bytes, clip[fed].key, clip[fed].pts);
                ++fed;
            }
            stream.Refresh();
            return done();
        });
    };
    // The first picture put (the window's depth asked for: no round trip is left to wait on).
    ASSERT_TRUE(feedUntil(1, [&] { return w.PaintedPts() == clip[0].pts && own->Puts() > 0; }));

    xcb_connection_t* holder = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(holder));
    xcb_grab_server(holder);
    std::free(xcb_get_input_focus_reply(holder, xcb_get_input_focus(holder), nullptr));  // held now
    const std::uint64_t putsBefore = own->Puts();
    const bool waited = feedUntil(clip.size() - 1, [&] { return own->Waiting(); });
    EXPECT_EQ(own->Puts(), putsBefore + 2);  // both images, then the picture after them waits
    xcb_ungrab_server(holder);
    xcb_flush(holder);
    ASSERT_TRUE(waited);

    const std::int64_t last = clip.back().pts;
    ASSERT_TRUE(feedUntil(clip.size(), [&] { return w.PaintedPts() == last; }));
    const auto picture = stream.CaptureFrame({spec.width, spec.height});
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pts, last);
    EXPECT_TRUE(WaitUntil([&] {
        const kv::VideoFrame screen =
            ToFrame(window.screen()->grabWindow(window.winId(), 20, 20, spec.width, spec.height).toImage());
        return screen.width == picture->width && MeanDifference(screen, *picture) == 0.0;
    }));
    xcb_disconnect(holder);
}

// The two ways of showing pictures side by side on a real X server with (software) OpenGL: the
// shader's conversion and scaling and the CPU converter show the same picture, smaller than the
// decoded one, enlarged, and zoomed. KV_SCREENSHOT_DIR keeps the window as a PNG.
TEST(VideoSurfaceWidget, GpuAndCpuPathsShowTheSamePicture) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server with OpenGL (Xvfb)";
    ClipSpec spec;
    spec.frames = 9;
    const auto clip = kvtest::MakeClip(spec);
    struct Case {
        const char* name;
        QSize size;
        kv::PixelRect zoom;
    };
    const Case cases[] = {
        {"grid cell", {240, 180}, {}},
        {"enlarged", {528, 432}, {}},
        {"zoomed", {352, 288}, {88, 100, 176, 144}},  // off-centre: a flip would show
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        auto* row = new QHBoxLayout(&page);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto& registry = kv::SurfaceRegistry::Instance();
        auto* cpu = new VideoSurfaceWidget(registry, &page, VideoSurfaceWidget::Path::Cpu);
        auto* gpu = new VideoSurfaceWidget(registry, &page, VideoSurfaceWidget::Path::Gpu);
        for (auto* w : {cpu, gpu}) {
            w->setFixedSize(c.size);
            w->SetSourceRect(c.zoom);
            row->addWidget(w);
        }
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        EXPECT_FALSE(cpu->OnGpu());
        ASSERT_TRUE(gpu->OnGpu());
        kv::VideoStream toCpu(cpu->Id()), toGpu(gpu->Id());
        for (const auto& au : clip) {
            toCpu.Feed(au.bytes, au.key, au.pts);
            toGpu.Feed(au.bytes, au.key, au.pts);
        }
        ASSERT_TRUE(toCpu.WaitIdle(20s) && toGpu.WaitIdle(20s));
        // What the screen shows, both halves of the window, once both show the last picture
        // (a frame held back while the one before waited to be painted comes after that paint).
        const qreal dpr = page.devicePixelRatioF();
        const int w = static_cast<int>(c.size.width() * dpr), h = static_cast<int>(c.size.height() * dpr);
        const kv::PixelRect shown = kv::ClampToPicture(c.zoom, {spec.width, spec.height});
        // A few known places: the first bar at the top, the last at the bottom, the square
        // (which tells the last picture from the ones before).
        auto knownPlacesShown = [&](const kv::VideoFrame& f) {
            for (const auto& [px, py] : {std::pair{44, 10}, std::pair{308, 278}, std::pair{100, 142}}) {
                if (px < shown.x || py < shown.y || px >= shown.x + shown.width ||
                    py >= shown.y + shown.height)
                    continue;
                const int x = (px - shown.x) * w / shown.width, y = (py - shown.y) * h / shown.height;
                if (!kvtest::ColourNear(f.Pixel(x, y), kvtest::ExpectedPixel(spec, 8, px, py),
                                        kvtest::kTolerance))
                    return false;
            }
            return true;
        };
        QImage screen;
        kv::VideoFrame left, right;
        const bool settled = WaitUntil([&] {
            screen = page.screen()->grabWindow(page.winId()).toImage();
            left = ToFrame(screen.copy(0, 0, w, h));
            right = ToFrame(screen.copy(w, 0, w, h));
            return knownPlacesShown(left) && knownPlacesShown(right) &&
                   kvtest::MatchRatio(left, spec, 8, shown) > 0.97 &&
                   kvtest::MatchRatio(right, spec, 8, shown) > 0.97 && MeanDifference(left, right) < 3.0;
        });
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
            screen.save(QString("%1/video_paths_%2.png").arg(dir).arg(c.size.width()));
        EXPECT_TRUE(settled) << "CPU path: match " << kvtest::MatchRatio(left, spec, 8, shown)
                             << ", known places " << knownPlacesShown(left) << "; GPU path: match "
                             << kvtest::MatchRatio(right, spec, 8, shown) << ", known places "
                             << knownPlacesShown(right) << "; mean difference "
                             << MeanDifference(left, right);
    }
}

TEST(VideoSurfaceWidget, ClosingTheWindowUnderARunningStreamIsSafe) {
    ClipSpec spec;
    spec.frames = 20;
    const auto clip = kvtest::MakeClip(spec);
    auto w = std::make_unique<VideoSurfaceWidget>();
    w->resize(160, 120);
    w->show();
    const kv::SurfaceId id = w->Id();
    kv::VideoStream stream(id);
    for (int i = 0; i < 10; ++i)
        stream.Feed(clip[i].bytes, clip[i].key, i);
    w.reset();  // a pop-out closed without handing its stream back
    EXPECT_FALSE(kv::SurfaceRegistry::Instance().Find(id));
    for (int i = 10; i < 20; ++i)
        stream.Feed(clip[i].bytes, clip[i].key, i);
    ASSERT_TRUE(stream.WaitIdle(20s));
    QCoreApplication::processEvents();
    // A new window never gets the old id.
    VideoSurfaceWidget again;
    EXPECT_NE(again.Id(), id);
}

}  // namespace
