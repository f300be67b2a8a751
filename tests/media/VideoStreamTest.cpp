#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <thread>

#include "TestClips.h"
#include "media/FrameScaler.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoDecoder.h"
#include "media/VideoStream.h"
#include "support/TestUtil.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using namespace std::chrono_literals;
using kv::FrameSize;
using kv::HeadlessSurface;
using kv::PixelRect;
using kv::VideoCodec;
using kv::VideoStream;
using kvtest::ClipSpec;

constexpr auto kWait = 20s;  // upper bound only; every wait ends as soon as its condition holds
constexpr int kTolerance = kvtest::kTolerance;

using kvtest::MatchRatio;

struct Fixture {
    kv::SurfaceRegistry registry;
    std::shared_ptr<HeadlessSurface> surface;
    kv::SurfaceId id;

    explicit Fixture(FrameSize size = {352, 288}, bool visible = true)
        : surface(std::make_shared<HeadlessSurface>(size, visible)), id(registry.Register(surface)) {}

    std::unique_ptr<VideoStream> Stream(VideoStream::Threading t = VideoStream::Threading::Background,
                                        std::size_t maxKept = 16u << 20) {
        VideoStream::Options o;
        o.threading = t;
        o.maxKeptBytes = maxKept;
        return std::make_unique<VideoStream>(id, o, registry);
    }
};

void FeedAll(VideoStream& s, const std::vector<kvtest::AccessUnit>& clip, std::size_t from = 0,
             std::size_t to = SIZE_MAX) {
    for (std::size_t i = from; i < std::min(to, clip.size()); ++i)
        s.Feed(clip[i].bytes, clip[i].key, clip[i].pts);
}

class DecodeAndScale : public ::testing::TestWithParam<VideoCodec> {};

TEST_P(DecodeAndScale, PresentsTheLastFrameAtSurfaceSize) {
    ClipSpec spec;
    spec.codec = GetParam();
    spec.frames = 12;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f({176, 144});
    auto stream = f.Stream();
    FeedAll(*stream, clip);
    ASSERT_TRUE(stream->WaitIdle(kWait));
    EXPECT_EQ(stream->Codec(), GetParam());
    EXPECT_EQ(stream->PictureSize(), (FrameSize{352, 288}));
    const auto frame = f.surface->LastFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 176);
    EXPECT_EQ(frame->height, 144);
    EXPECT_EQ(frame->picture, (FrameSize{352, 288}));
    EXPECT_EQ(frame->pts, 11);
    EXPECT_GT(MatchRatio(*frame, spec, 11), 0.97);
    // The moving square tells frames apart: the shown one is not an earlier frame.
    EXPECT_LT(MatchRatio(*frame, spec, 5), 0.97);
    const auto st = stream->GetStats();
    EXPECT_EQ(st.unitsIn, 12u);
    // Fed in one burst, the thread may find the second key frame before it decoded the first
    // run: it then jumps to the newest run, as live view should.
    EXPECT_EQ(st.unitsDecoded + st.unitsSkipped, 12u);
    EXPECT_EQ(st.framesDecoded, st.unitsDecoded);
    EXPECT_EQ(st.decodeErrors, 0u);
    EXPECT_GE(st.framesPresented, 1u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecodeAndScale, ::testing::Values(VideoCodec::H264, VideoCodec::H265),
                         [](const auto& info) { return info.param == VideoCodec::H264 ? "H264" : "H265"; });

TEST(VideoStream, CallerThreadPresentsEveryFrameBeforeFeedReturns) {
    ClipSpec spec;
    spec.frames = 6;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f;
    auto stream = f.Stream(VideoStream::Threading::CallerThread);
    for (int i = 0; i < 6; ++i) {
        stream->Feed(clip[i].bytes, clip[i].key, clip[i].pts);
        ASSERT_EQ(f.surface->PresentCount(), static_cast<std::uint64_t>(i + 1));
        EXPECT_GT(MatchRatio(*f.surface->LastFrame(), spec, i), 0.97) << i;
    }
}

TEST(VideoStream, HiddenSurfaceDecodesNothingAndRevealShowsTheCurrentFrameAtOnce) {
    ClipSpec spec;
    spec.frames = 17;
    spec.gop = 10;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f({352, 288}, false);
    auto stream = f.Stream();
    FeedAll(*stream, clip);
    ASSERT_TRUE(stream->WaitIdle(kWait));
    EXPECT_EQ(stream->GetStats().unitsDecoded, 0u);
    EXPECT_EQ(f.surface->PresentCount(), 0u);

    f.surface->Show(true);
    ASSERT_TRUE(f.surface->WaitForPresentCount(1, kWait));
    // Only the run since the last key frame (frames 10..16) was decoded, and only its newest
    // picture shown.
    EXPECT_EQ(f.surface->PresentCount(), 1u);
    EXPECT_EQ(f.surface->LastFrame()->pts, 16);
    EXPECT_GT(MatchRatio(*f.surface->LastFrame(), spec, 16), 0.97);
    EXPECT_EQ(stream->GetStats().unitsDecoded, 7u);

    // Hidden again: new units are kept, not decoded, and once a new run begins the decoder
    // is closed, so a hidden stream costs no decoder memory.
    f.surface->Show(false);
    ASSERT_TRUE(stream->WaitIdle(kWait));
    const auto decoded = stream->GetStats().unitsDecoded;
    EXPECT_TRUE(stream->GetStats().decoderOpen);
    for (int i = 0; i < 3; ++i)
        stream->Feed(clip[i].bytes, clip[i].key, 100 + i);
    ASSERT_TRUE(stream->WaitIdle(kWait));
    EXPECT_EQ(stream->GetStats().unitsDecoded, decoded);
    EXPECT_FALSE(stream->GetStats().decoderOpen);

    f.surface->Show(true);
    ASSERT_TRUE(f.surface->WaitForPresentCount(2, kWait));
    EXPECT_EQ(f.surface->LastFrame()->pts, 102);
    EXPECT_GT(MatchRatio(*f.surface->LastFrame(), spec, 2), 0.97);
    EXPECT_TRUE(stream->GetStats().decoderOpen);
}

TEST(VideoStream, SnapshotOfHiddenStreamIsFullSize24BitBmp) {
    ClipSpec spec;
    spec.frames = 8;
    spec.gop = 5;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f({100, 80}, false);
    auto stream = f.Stream();
    kvtest::TempDir dir;
    const std::string path = (dir / "snap.bmp").string();

    stream->Feed(clip[1].bytes, clip[1].key, 1);  // no key frame yet
    EXPECT_FALSE(stream->Snapshot(path));
    EXPECT_FALSE(std::filesystem::exists(path));

    FeedAll(*stream, clip);
    ASSERT_TRUE(stream->Snapshot(path));
    const std::string bmp = kvtest::ReadFile(path);
    auto u16 = [&](std::size_t at) { return std::uint8_t(bmp[at]) | (std::uint8_t(bmp[at + 1]) << 8); };
    auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | (std::uint32_t(u16(at + 2)) << 16); };
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    const std::size_t row = (352 * 3 + 3) & ~3u;
    EXPECT_EQ(u32(2), 54 + row * 288);
    EXPECT_EQ(bmp.size(), 54 + row * 288);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 352u);
    EXPECT_EQ(u32(22), 288u);  // positive: bottom-up rows
    EXPECT_EQ(u16(26), 1u);
    EXPECT_EQ(u16(28), 24u);
    EXPECT_EQ(u32(30), 0u);
    // The picture is the last fed frame: check a pixel inside the square and one in each bar.
    auto pixelAt = [&](int x, int y) {
        const std::size_t at = 54 + row * (287 - y) + 3 * x;
        return 0xFF000000u | (std::uint32_t(std::uint8_t(bmp[at + 2])) << 16) |
               (std::uint32_t(std::uint8_t(bmp[at + 1])) << 8) | std::uint8_t(bmp[at]);
    };
    const int sx = kvtest::SquareX(spec, 7) + kvtest::kSquare / 2;
    EXPECT_TRUE(kvtest::ColourNear(pixelAt(sx, 144), 0xFF000000u, kTolerance));
    for (int bar = 0; bar < 4; ++bar) {
        const int x = bar * 88 + 44;
        EXPECT_TRUE(kvtest::ColourNear(pixelAt(x, 20), kvtest::ExpectedPixel(spec, 7, x, 20), kTolerance))
            << bar;
    }
    // Nothing was presented: the surface stays hidden.
    EXPECT_EQ(f.surface->PresentCount(), 0u);
}

TEST(VideoStream, SourceRectangleSelectsThePartShown) {
    ClipSpec spec;
    spec.frames = 3;
    const auto clip = kvtest::MakeClip(spec);
    struct ZoomCase {
        const char* name;
        PixelRect rect;
        FrameSize surface;
        PixelRect shown;
    };
    const ZoomCase cases[] = {
        {"whole picture", {}, {176, 144}, {0, 0, 352, 288}},
        {"right half, 1:1", {176, 0, 176, 288}, {176, 288}, {176, 0, 176, 288}},
        {"top-left quarter, 2x", {0, 0, 176, 144}, {352, 288}, {0, 0, 176, 144}},
        {"blue bar, 4x", {176, 100, 88, 72}, {352, 288}, {176, 100, 88, 72}},
        {"past the edge is clipped", {300, 250, 200, 200}, {104, 76}, {300, 250, 52, 38}},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.surface);
        f.surface->SetSourceRect(c.rect);
        auto stream = f.Stream(VideoStream::Threading::CallerThread);
        FeedAll(*stream, clip);
        const auto frame = f.surface->LastFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->source, c.shown);
        // Enlargements are left to the window: the frame is never larger than the part shown.
        EXPECT_EQ(frame->width, std::min(c.surface.width, c.shown.width));
        EXPECT_EQ(frame->height, std::min(c.surface.height, c.shown.height));
        EXPECT_GT(MatchRatio(*frame, spec, 2, c.shown), 0.95);
    }
}

// The two CPU converters give the same picture, shrunk, at full size, enlarged and zoomed.
TEST(FrameScaler, LibyuvAndSwscaleShowTheSamePicture) {
    ClipSpec spec;
    spec.frames = 3;
    const auto clip = kvtest::MakeClip(spec);
    kv::VideoDecoder decoder(VideoCodec::H264);
    std::vector<kv::PicturePtr> pictures;
    for (const auto& au : clip)
        decoder.Decode(reinterpret_cast<const std::uint8_t*>(au.bytes.data()), au.bytes.size(), au.pts,
                       pictures);
    ASSERT_FALSE(pictures.empty());
    const kv::PicturePtr& last = pictures.back();
    struct Case {
        FrameSize target;
        PixelRect source;
    };
    const Case cases[] = {{{240, 135}, {}},
                          {{352, 288}, {}},
                          {{241, 199}, {}},
                          {{528, 432}, {}},
                          {{176, 144}, {89, 71, 176, 144}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target.width) + "x" + std::to_string(c.target.height));
        kv::FrameScaler sws, yuv;
        sws.SetConverter(kv::FrameScaler::Converter::Swscale);
        yuv.SetConverter(kv::FrameScaler::Converter::Libyuv);
        kv::VideoFrame a, b;
        ASSERT_TRUE(sws.ToRgb32(*last, c.source, c.target, a));
        ASSERT_TRUE(yuv.ToRgb32(*last, c.source, c.target, b));
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        double sum = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                for (int shift = 0; shift <= 16; shift += 8)
                    sum +=
                        std::abs(int((a.Pixel(x, y) >> shift) & 0xFF) - int((b.Pixel(x, y) >> shift) & 0xFF));
        EXPECT_LT(sum / (3.0 * a.width * a.height), 3.0);
        const PixelRect shown = kv::ClampToPicture(c.source, {spec.width, spec.height});
        EXPECT_GT(MatchRatio(a, spec, 2, shown), 0.95);
        EXPECT_GT(MatchRatio(b, spec, 2, shown), 0.95);
    }
}

// A window scales a frame straight into its backing store, only the parts a paint may change:
// whatever the pieces, they make the same picture as one pass over the whole, and nothing
// outside the pieces (or outside the target) is written.
TEST(FrameScaler, ScalingInPiecesWritesTheSamePixelsAsOnePass) {
    kv::VideoFrame frame;
    frame.width = 37;
    frame.height = 23;
    frame.stride = frame.width * 4 + 12;  // padded rows
    frame.pixels.resize(static_cast<std::size_t>(frame.stride) * frame.height);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    struct Case {
        const char* name;
        FrameSize to;
        std::vector<PixelRect> pieces;
    };
    const Case cases[] = {
        {"enlarged, in bands", {211, 97}, {{0, 0, 211, 40}, {0, 40, 100, 57}, {100, 40, 111, 57}}},
        {"enlarged, odd pieces", {120, 120}, {{0, 0, 1, 120}, {1, 0, 119, 1}, {1, 1, 60, 119}, {61, 1, 59, 119}}},
        {"shrunk", {20, 11}, {{0, 0, 20, 5}, {0, 5, 20, 6}}},
        {"pieces reaching past the target", {64, 48}, {{-10, -10, 40, 100}, {30, -5, 100, 100}}},
    };
    const std::uint32_t kUntouched = 0x12345678u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int stride = (c.to.width + 5) * 4;  // a wider image than the target, as a window's
        std::vector<std::uint32_t> whole(static_cast<std::size_t>(stride / 4) * c.to.height, kUntouched);
        std::vector<std::uint32_t> pieces = whole;
        ASSERT_TRUE(kv::ScaleRgb32(frame, reinterpret_cast<std::uint8_t*>(whole.data()), stride, c.to,
                                   {0, 0, c.to.width, c.to.height}));
        for (const PixelRect& r : c.pieces)
            ASSERT_TRUE(kv::ScaleRgb32(frame, reinterpret_cast<std::uint8_t*>(pieces.data()), stride, c.to, r));
        EXPECT_EQ(pieces, whole);
        for (int y = 0; y < c.to.height; ++y)
            for (int x = c.to.width; x < stride / 4; ++x)
                ASSERT_EQ(whole[static_cast<std::size_t>(y) * (stride / 4) + x], kUntouched) << x << "," << y;
    }
    // Only the clip is written.
    std::vector<std::uint32_t> out(40 * 30, kUntouched);
    ASSERT_TRUE(kv::ScaleRgb32(frame, reinterpret_cast<std::uint8_t*>(out.data()), 40 * 4, {40, 30}, {10, 5, 7, 3}));
    int written = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (out[static_cast<std::size_t>(y) * 40 + x] != kUntouched) {
                ++written;
                EXPECT_TRUE(x >= 10 && x < 17 && y >= 5 && y < 8) << x << "," << y;
            }
    EXPECT_GT(written, 0);
    // Nothing to scale, nowhere to scale to.
    kv::VideoFrame empty;
    EXPECT_FALSE(kv::ScaleRgb32(empty, reinterpret_cast<std::uint8_t*>(out.data()), 40 * 4, {40, 30}, {0, 0, 40, 30}));
    EXPECT_FALSE(kv::ScaleRgb32(frame, reinterpret_cast<std::uint8_t*>(out.data()), 40 * 4, {0, 30}, {0, 0, 40, 30}));
}

// Pictures a decoder let go (its own closed, or kept elsewhere until now) serve the next decoder
// of their size as they are, and the pictures come out the same: a new decoder no longer
// allocates and zeroes a buffer for every picture it makes.
TEST(VideoDecoder, PicturesGoIntoBuffersAnEarlierDecoderLetGo) {
    ClipSpec spec;
    spec.frames = 12;
    const auto clip = kvtest::MakeClip(spec);
    const auto decodeAll = [&] {
        kv::VideoDecoder decoder(VideoCodec::H264);
        std::vector<kv::PicturePtr> pictures;
        for (const auto& au : clip)
            decoder.Decode(reinterpret_cast<const std::uint8_t*>(au.bytes.data()), au.bytes.size(), au.pts,
                           pictures);
        decoder.Drain(pictures);
        return pictures;
    };
    std::set<const std::uint8_t*> first;
    {
        const auto pictures = decodeAll();  // every picture kept until the decoder is gone
        ASSERT_EQ(pictures.size(), clip.size());
        for (const auto& p : pictures)
            first.insert(p->data[0]);
        EXPECT_EQ(first.size(), pictures.size());
    }
    EXPECT_GT(kv::FreePictureBytes(), 0u);
    EXPECT_LE(kv::FreePictureBytes(), kv::kFreePictureBytes);
    const auto again = decodeAll();
    ASSERT_EQ(again.size(), clip.size());
    int reused = 0;
    for (const auto& p : again)
        reused += first.count(p->data[0]) ? 1 : 0;
    EXPECT_EQ(reused, static_cast<int>(again.size()));
    kv::FrameScaler scaler;
    for (std::size_t i = 0; i < again.size(); ++i) {
        kv::VideoFrame shown;
        ASSERT_TRUE(scaler.ToRgb32(*again[i], {}, {spec.width, spec.height}, shown));
        EXPECT_GT(MatchRatio(shown, spec, static_cast<int>(kv::PictureTime(*again[i]))), 0.95) << i;
    }
}

// A shrink by half or more shows each cell pixel as the mean of the picture's pixels it covers:
// on fine detail (noise) a filter that reads two rows and columns of each shows other values
// from picture to picture (aliasing): 26 steps off the mean at four, 60 at three.
TEST(FrameScaler, LargeShrinksAverageEveryPixelTheyCover) {
    struct Case {
        const char* name;
        FrameSize from, to;
    };
    const Case cases[] = {{"1080p by four", {1920, 1080}, {480, 270}}, {"by three", {720, 576}, {240, 192}}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AVFrame* picture = av_frame_alloc();
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = c.from.width;
        picture->height = c.from.height;
        ASSERT_EQ(av_frame_get_buffer(picture, 0), 0);
        for (int y = 0; y < c.from.height; ++y)
            for (int x = 0; x < c.from.width; ++x)
                picture->data[0][y * picture->linesize[0] + x] = static_cast<std::uint8_t>(16 + random() % 220);
        for (int plane = 1; plane <= 2; ++plane)  // grey: every channel follows the luma alone
            for (int y = 0; y < c.from.height / 2; ++y)
                std::fill_n(picture->data[plane] + y * picture->linesize[plane], c.from.width / 2, 128);
        kv::FrameScaler scaler;
        kv::VideoFrame out;
        ASSERT_TRUE(scaler.ToRgb32(*picture, {}, c.to, out));
        const int fx = c.from.width / c.to.width, fy = c.from.height / c.to.height;
        double off = 0;
        for (int y = 0; y < c.to.height; ++y)
            for (int x = 0; x < c.to.width; ++x) {
                int sum = 0;
                for (int j = 0; j < fy; ++j)
                    for (int i = 0; i < fx; ++i)
                        sum += picture->data[0][(y * fy + j) * picture->linesize[0] + x * fx + i];
                const double grey = std::clamp((sum / double(fx * fy) - 16) * 255 / 219, 0.0, 255.0);
                off += std::abs(double((out.Pixel(x, y) >> 8) & 0xFF) - grey);
            }
        EXPECT_LT(off / (c.to.width * c.to.height), 2.0);
        av_frame_free(&picture);
    }
}

// Cells of every parity are filled to their last row and column with the picture (a cell
// larger than the picture gets it at picture size, for the window to enlarge).
TEST(VideoStream, CellsOfAnySizeShowThePictureToTheirEdges) {
    ClipSpec spec;
    spec.frames = 3;
    const auto clip = kvtest::MakeClip(spec);
    for (FrameSize cell : {FrameSize{240, 135}, FrameSize{240, 136}, FrameSize{241, 135}, FrameSize{176, 143},
                           FrameSize{480, 270}, FrameSize{64, 6}}) {
        SCOPED_TRACE(std::to_string(cell.width) + "x" + std::to_string(cell.height));
        Fixture f(cell);
        auto stream = f.Stream(VideoStream::Threading::CallerThread);
        FeedAll(*stream, clip);
        const auto frame = f.surface->LastFrame();
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->width, std::min(cell.width, spec.width));
        ASSERT_EQ(frame->height, std::min(cell.height, spec.height));
        if (cell.height >= 100) {
            EXPECT_GT(MatchRatio(*frame, spec, 2), 0.95);
        }
        // The bars run from top to bottom: the first and last rows show them at their centres.
        for (int bar = 0; bar < 4; ++bar) {
            const int px = bar * spec.width / 4 + spec.width / 8;
            const int x = px * frame->width / spec.width;
            for (int y : {0, frame->height - 1}) {
                EXPECT_TRUE(
                    kvtest::ColourNear(frame->Pixel(x, y), kvtest::ExpectedPixel(spec, 2, px, 0), kTolerance))
                    << "bar " << bar << " row " << y;
            }
        }
    }
}

TEST(VideoStream, ZoomOrResizeOfAStalledStreamRedrawsAtOnce) {
    ClipSpec spec;
    spec.frames = 3;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f({176, 144});
    auto stream = f.Stream();
    FeedAll(*stream, clip);
    ASSERT_TRUE(f.surface->WaitForPresentCount(1, kWait));
    ASSERT_TRUE(stream->WaitIdle(kWait));
    const auto before = f.surface->PresentCount();

    f.surface->SetSourceRect({0, 0, 88, 72});
    ASSERT_TRUE(f.surface->WaitForPresentCount(before + 1, kWait));
    EXPECT_EQ(f.surface->LastFrame()->source, (PixelRect{0, 0, 88, 72}));
    EXPECT_TRUE(kvtest::ColourNear(f.surface->LastFrame()->Pixel(80, 70), 0xFFFF0000u, kTolerance));

    f.surface->Resize({64, 48});
    ASSERT_TRUE(f.surface->WaitForPresentCount(before + 2, kWait));
    EXPECT_EQ(f.surface->LastFrame()->width, 64);
    EXPECT_EQ(stream->GetStats().unitsDecoded, 3u);  // redraws decode nothing again
}

TEST(VideoStream, AnotherStreamTakingTheWindowCutsTheFirstOff) {
    ClipSpec spec;
    spec.frames = 4;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f;
    auto first = f.Stream(VideoStream::Threading::CallerThread);
    auto second = f.Stream(VideoStream::Threading::CallerThread);  // same window: takes it over
    FeedAll(*first, clip);
    EXPECT_EQ(f.surface->PresentCount(), 0u);
    EXPECT_EQ(first->GetStats().unitsDecoded, 0u);  // cut off streams are treated as hidden
    FeedAll(*second, clip);
    EXPECT_EQ(f.surface->PresentCount(), 4u);

    // The first stream takes it back and shows its own kept picture when it redraws.
    first->ChangeWindow(f.id);
    first->Refresh();
    EXPECT_EQ(f.surface->PresentCount(), 5u);
    second->Feed(clip[3].bytes, false, 3);
    EXPECT_EQ(f.surface->PresentCount(), 5u);
    // Destroying the cut-off stream leaves the window alone; destroying the owner blanks it.
    second.reset();
    EXPECT_TRUE(f.surface->LastFrame());
    first.reset();
    EXPECT_FALSE(f.surface->LastFrame());
}

TEST(VideoStream, TheWindowCountsTheVideoOfTheStreamThatOwnsItEvenHidden) {
    ClipSpec spec;
    spec.frames = 4;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f({352, 288}, false);  // a cell on another page: its stream is watched all the same
    auto first = f.Stream(VideoStream::Threading::CallerThread);
    first->Feed(std::string(64, '\x55'), true, 0);  // no video at all
    FeedAll(*first, clip);
    EXPECT_EQ(f.surface->Arrivals(), 4u);
    auto second = f.Stream(VideoStream::Threading::CallerThread);  // takes the window over
    FeedAll(*first, clip);
    EXPECT_EQ(f.surface->Arrivals(), 4u) << "a cut-off stream must not keep the window looking alive";
    FeedAll(*second, clip, 0, 2);
    EXPECT_EQ(f.surface->Arrivals(), 6u);
}

TEST(VideoStream, WindowChangesMoveThePicture) {
    ClipSpec spec;
    spec.frames = 5;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f;
    auto other = std::make_shared<HeadlessSurface>(FrameSize{352, 288}, true);
    const kv::SurfaceId otherId = f.registry.Register(other);
    auto stream = f.Stream();
    FeedAll(*stream, clip);
    ASSERT_TRUE(stream->WaitIdle(kWait));
    ASSERT_TRUE(f.surface->WaitForPresentCount(1, kWait));

    stream->ChangeWindow(otherId);
    ASSERT_TRUE(other->WaitForPresentCount(1, kWait));  // shown at once, no new data needed
    EXPECT_FALSE(f.surface->LastFrame());               // old window blanked
    EXPECT_EQ(other->LastFrame()->pts, 4);

    stream->ChangeWindow(0);  // detached: the stream goes on, nothing is drawn or decoded
    const auto decoded = stream->GetStats().unitsDecoded;
    const auto more = kvtest::MakeClip(ClipSpec{spec.codec, 352, 288, 2, 10, 25, 0});
    FeedAll(*stream, more);
    ASSERT_TRUE(stream->WaitIdle(kWait));
    EXPECT_EQ(stream->GetStats().unitsDecoded, decoded);
    EXPECT_EQ(stream->Window(), 0u);

    // An id that was unregistered (a closed window) takes no frames and breaks nothing.
    EXPECT_TRUE(f.registry.Unregister(otherId));
    stream->ChangeWindow(otherId);
    FeedAll(*stream, more);
    ASSERT_TRUE(stream->WaitIdle(kWait));
    EXPECT_EQ(stream->GetStats().unitsDecoded, decoded);
    kvtest::TempDir dir;
    EXPECT_TRUE(stream->Snapshot((dir / "s.bmp").string()));
}

// Waits (bounded) until `done` holds.
bool Until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool Shows(const HeadlessSurface& surface, std::int64_t pts) {
    const auto frame = surface.LastFrame();
    return frame && frame->pts == pts;
}

// One channel in several windows: the surfaces named as mirrors of the stream's surface show
// its pictures too, each at its own size, from the first unit after they are named (the kept run
// since the key frame comes first), also while the stream's own surface is hidden (a grid on a
// page not shown). A surface another stream draws into is not taken; a mirror no longer named,
// and every mirror once the stream ends, goes black.
TEST(VideoStream, MirrorsShowTheStreamWhileNamedAndNeverTakeAnotherStreamsWindow) {
    ClipSpec spec;
    spec.frames = 12;
    spec.gop = 10;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f({352, 288}, false);
    auto small = std::make_shared<HeadlessSurface>(FrameSize{176, 144}, true);
    auto large = std::make_shared<HeadlessSurface>(FrameSize{352, 288}, true);
    auto taken = std::make_shared<HeadlessSurface>(FrameSize{352, 288}, true);
    const kv::SurfaceId smallId = f.registry.Register(small), largeId = f.registry.Register(large),
                        takenId = f.registry.Register(taken);
    VideoStream::Options o;
    VideoStream other(takenId, o, f.registry);
    FeedAll(other, clip, 0, 3);
    ASSERT_TRUE(taken->WaitForPresentCount(1, kWait));

    auto stream = f.Stream();
    FeedAll(*stream, clip, 0, 8);
    ASSERT_TRUE(stream->WaitIdle(kWait));
    EXPECT_EQ(small->PresentCount() + large->PresentCount(), 0u) << "shown before they were named";

    f.registry.SetMirrors(f.id, {smallId, largeId, takenId});
    FeedAll(*stream, clip, 8, 9);
    ASSERT_TRUE(small->WaitForPresentCount(1, kWait));
    ASSERT_TRUE(large->WaitForPresentCount(1, kWait));
    for (const auto& [mirror, size] :
         {std::pair{small, FrameSize{176, 144}}, std::pair{large, FrameSize{352, 288}}}) {
        const auto frame = mirror->LastFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ((FrameSize{frame->width, frame->height}), size);
        EXPECT_EQ(frame->pts, 8) << "the newest picture of the kept run";
        EXPECT_GT(MatchRatio(*frame, spec, 8), 0.97);
    }
    EXPECT_EQ(f.surface->PresentCount(), 0u) << "the hidden window of the stream drew";
    EXPECT_TRUE(taken->OwnedBy(&other)) << "a window another stream draws into was taken";

    FeedAll(*stream, clip, 9, 11);
    EXPECT_TRUE(Until([&] { return Shows(*small, 10) && Shows(*large, 10); }));
    EXPECT_EQ(small->Arrivals(), 2u) << "the units that came after it was named";

    // The small window no longer shows the stream: it goes black at the next unit, the large one
    // goes on; the end of the stream blanks the large one.
    f.registry.SetMirrors(f.id, {largeId});
    FeedAll(*stream, clip, 11, 12);
    EXPECT_FALSE(small->LastFrame());
    EXPECT_TRUE(Until([&] { return Shows(*large, 11); }));
    stream.reset();
    EXPECT_FALSE(large->LastFrame());
    EXPECT_TRUE(taken->LastFrame()) << "the other stream's window was blanked";
}

TEST(VideoStream, BadInputIsCountedAndDecodingResumesAtTheNextKeyFrame) {
    ClipSpec spec;
    spec.frames = 12;
    spec.gop = 6;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f;
    auto stream = f.Stream(VideoStream::Threading::CallerThread);
    std::mt19937 rng(7);
    std::string noise(4000, '\0');
    for (char& c : noise)
        c = static_cast<char>(rng());
    stream->Feed(noise, true, 0);
    stream->Feed(clip[2].bytes, true, 2);  // claims to be a key frame, carries no parameter sets
    stream->Feed("", false, 0);
    stream->Feed(nullptr, 0, true, 0);
    EXPECT_EQ(stream->GetStats().unitsUnusable, 4u);
    EXPECT_EQ(f.surface->PresentCount(), 0u);

    // A truncated key frame, then corrupted P frames: errors are counted, nothing crashes.
    stream->Feed(clip[0].bytes.substr(0, clip[0].bytes.size() / 2), true, 0);
    for (int i = 1; i < 6; ++i) {
        std::string p = clip[i].bytes;
        for (std::size_t k = 8; k < p.size(); k += 7)
            p[k] = static_cast<char>(rng());
        stream->Feed(p, false, i);
    }
    FeedAll(*stream, clip, 6);
    const auto frame = f.surface->LastFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pts, 11);
    EXPECT_GT(MatchRatio(*frame, spec, 11), 0.97);
}

// Units of groups the decoder is done with lend their buffers to units fed later: every
// picture of the later groups is still its own, whatever the sizes of the units before it.
TEST(VideoStream, UnitsFedIntoBuffersOfEarlierGroupsDecodeAsFed) {
    ClipSpec spec;
    spec.frames = 24;
    spec.gop = 6;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f;
    auto stream = f.Stream(VideoStream::Threading::CallerThread);
    // The second pass feeds the groups in another order, so units go into buffers that held
    // units of other sizes.
    const std::size_t order[] = {0, 1, 2, 3, 3, 1, 0, 2};
    std::int64_t pts = 0;
    for (const std::size_t group : order) {
        for (std::size_t i = group * 6; i < group * 6 + 6; ++i) {
            stream->Feed(clip[i].bytes, clip[i].key, pts);
            const auto frame = f.surface->LastFrame();
            ASSERT_TRUE(frame) << i;
            EXPECT_EQ(frame->pts, pts);
            EXPECT_GT(MatchRatio(*frame, spec, static_cast<int>(i)), 0.97) << i;
            ++pts;
        }
    }
    EXPECT_EQ(stream->GetStats().decodeErrors, 0u);
}

TEST(VideoStream, KeptRunIsBoundedWhenKeyFramesStopComing) {
    ClipSpec spec;
    spec.frames = 30;
    spec.gop = 30;
    const auto clip = kvtest::MakeClip(spec);
    std::size_t keyBytes = clip[0].bytes.size();
    Fixture f({352, 288}, false);
    auto stream = f.Stream(VideoStream::Threading::CallerThread, keyBytes + 200);
    FeedAll(*stream, clip);
    kvtest::TempDir dir;
    // The run outgrew the bound and was dropped: no picture until the next key frame.
    EXPECT_FALSE(stream->Snapshot((dir / "a.bmp").string()));
    stream->Feed(clip[0].bytes, true, 0);
    EXPECT_TRUE(stream->Snapshot((dir / "b.bmp").string()));
}

TEST(VideoStream, CodecChangeInTheMiddleOfAStream) {
    ClipSpec a;
    a.frames = 3;
    ClipSpec b = a;
    b.codec = VideoCodec::H265;
    b.width = 320;
    b.height = 240;
    Fixture f;
    auto stream = f.Stream(VideoStream::Threading::CallerThread);
    FeedAll(*stream, kvtest::MakeClip(a));
    EXPECT_EQ(stream->Codec(), VideoCodec::H264);
    FeedAll(*stream, kvtest::MakeClip(b));
    EXPECT_EQ(stream->Codec(), VideoCodec::H265);
    EXPECT_EQ(stream->PictureSize(), (FrameSize{320, 240}));
    EXPECT_GT(MatchRatio(*f.surface->LastFrame(), b, 2), 0.97);
}

TEST(VideoStream, CaptureFrameAndResetForSeeking) {
    ClipSpec spec;
    spec.frames = 10;
    spec.gop = 5;
    const auto clip = kvtest::MakeClip(spec);
    Fixture f({352, 288}, false);
    auto stream = f.Stream(VideoStream::Threading::CallerThread);
    EXPECT_FALSE(stream->CaptureFrame());
    FeedAll(*stream, clip, 0, 4);
    auto full = stream->CaptureFrame();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 352);
    EXPECT_GT(MatchRatio(*full, spec, 3), 0.97);
    // A seek: forget the run, feed from the key frame at 5 up to 7.
    stream->Reset();
    FeedAll(*stream, clip, 5, 8);
    auto after = stream->CaptureFrame({88, 72}, {0, 0, 176, 144});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pts, 7);
    EXPECT_EQ(after->width, 88);
    EXPECT_GT(MatchRatio(*after, spec, 7, {0, 0, 176, 144}), 0.95);
}

TEST(VideoStream, HoldLetsAPlayerSeekWithoutShowingTheFramesOnTheWay) {
    ClipSpec spec;
    spec.frames = 10;
    spec.gop = 5;
    const auto clip = kvtest::MakeClip(spec);
    for (auto threading : {VideoStream::Threading::CallerThread, VideoStream::Threading::Background}) {
        Fixture f;
        auto stream = f.Stream(threading);
        EXPECT_FALSE(stream->PictureTime());
        FeedAll(*stream, clip, 0, 9);
        ASSERT_TRUE(stream->WaitIdle(kWait));
        const auto shown = f.surface->PresentCount();
        EXPECT_EQ(stream->PictureTime(), 8);
        // Step back to frame 7: from the key frame at 5, with nothing drawn on the way.
        stream->Hold(true);
        stream->Reset();
        FeedAll(*stream, clip, 5, 8);
        ASSERT_TRUE(stream->WaitIdle(kWait));
        EXPECT_EQ(f.surface->PresentCount(), shown);
        stream->Hold(false);
        ASSERT_TRUE(f.surface->WaitForPresentCount(shown + 1, kWait));
        ASSERT_TRUE(stream->WaitIdle(kWait));
        EXPECT_EQ(f.surface->PresentCount(), shown + 1);
        EXPECT_EQ(f.surface->LastFrame()->pts, 7);
        EXPECT_EQ(stream->PictureTime(), 7);
        EXPECT_GT(MatchRatio(*f.surface->LastFrame(), spec, 7), 0.97);
    }
}

// Twelve pictures with B pictures between the references.
ClipSpec BPictureSpec(int gop) {
    ClipSpec spec;
    spec.frames = 12;
    spec.gop = gop;
    spec.bFrames = 2;
    return spec;
}

TEST(VideoStream, BPicturesComeOutInDisplayOrderAndDrainShowsTheLast) {
    const ClipSpec spec = BPictureSpec(12);
    const auto clip = kvtest::MakeClip(spec);
    bool reordered = false;
    for (std::size_t i = 1; i < clip.size(); ++i)
        reordered |= clip[i].pts < clip[i - 1].pts;
    ASSERT_TRUE(reordered) << "the encoder made no B pictures";
    Fixture f;
    auto stream = f.Stream(VideoStream::Threading::CallerThread);
    std::vector<std::int64_t> shown;
    for (const auto& au : clip) {
        stream->Feed(au.bytes, au.key, au.pts);
        if (auto t = stream->PictureTime(); t && (shown.empty() || shown.back() != *t)) shown.push_back(*t);
    }
    stream->Drain();
    ASSERT_TRUE(stream->PictureTime());
    if (shown.back() != *stream->PictureTime()) shown.push_back(*stream->PictureTime());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), 11);
    EXPECT_EQ(f.surface->LastFrame()->pts, 11);
    EXPECT_GT(MatchRatio(*f.surface->LastFrame(), spec, 11), 0.97);
    EXPECT_EQ(stream->GetStats().framesDecoded, 12u);
}

// A player looking for a picture out of sight decodes unit by unit: the pictures the decoder
// still holds at the next key frame must not be lost, and at the end of the input they come
// out one at a time.
TEST(VideoStream, DecodeNowOutOfSightAndDrainNextOnePictureAtATime) {
    const auto clip = kvtest::MakeClip(BPictureSpec(6));
    Fixture f({352, 288}, false);
    auto stream = f.Stream(VideoStream::Threading::CallerThread);
    std::vector<std::int64_t> out;
    auto note = [&] {
        if (auto t = stream->PictureTime(); t && (out.empty() || out.back() != *t)) out.push_back(*t);
    };
    for (const auto& au : clip) {
        stream->Feed(au.bytes, au.key, au.pts);
        stream->DecodeNow();
        note();
    }
    while (stream->DrainNext())
        note();
    std::vector<std::int64_t> want(12);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(out, want);
    EXPECT_EQ(f.surface->PresentCount(), 0u) << "nothing drawn out of sight";
    EXPECT_EQ(stream->GetStats().framesDecoded, 12u);
    // Shown again, the window gets the last picture.
    f.surface->Show(true);
    stream->Refresh();
    ASSERT_TRUE(f.surface->LastFrame());
    EXPECT_EQ(f.surface->LastFrame()->pts, 11);
    EXPECT_FALSE(stream->DrainNext()) << "nothing left";
}

TEST(VideoStream, ConcurrentFeedsWindowChangesZoomAndSnapshots) {
    ClipSpec spec;
    spec.width = 160;
    spec.height = 96;
    spec.frames = 40;
    spec.gop = 8;
    const auto clip = kvtest::MakeClip(spec);
    kv::SurfaceRegistry registry;
    std::vector<std::shared_ptr<HeadlessSurface>> surfaces;
    std::vector<kv::SurfaceId> ids;
    for (int i = 0; i < 3; ++i) {
        surfaces.push_back(std::make_shared<HeadlessSurface>(FrameSize{80, 48}, true));
        ids.push_back(registry.Register(surfaces.back()));
    }
    VideoStream::Options o;
    std::vector<std::unique_ptr<VideoStream>> streams;
    for (int i = 0; i < 2; ++i)
        streams.push_back(std::make_unique<VideoStream>(ids[i], o, registry));
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int s = 0; s < 2; ++s)
        threads.emplace_back([&, s] {
            for (int round = 0; round < 3; ++round)
                FeedAll(*streams[s], clip);
        });
    threads.emplace_back([&] {
        kvtest::TempDir dir;
        for (int i = 0; !done; ++i) {
            streams[i % 2]->ChangeWindow(ids[i % 3]);
            surfaces[i % 3]->SetSourceRect(i % 2 ? PixelRect{0, 0, 80, 48} : PixelRect{});
            surfaces[(i + 1) % 3]->Show(i % 4 != 0);
            streams[(i + 1) % 2]->Snapshot((dir / "s.bmp").string());
            streams[i % 2]->GetStats();
        }
    });
    threads[0].join();
    threads[1].join();
    done = true;
    threads[2].join();
    for (auto& s : streams) {
        ASSERT_TRUE(s->WaitIdle(kWait));
        EXPECT_EQ(s->GetStats().unitsIn, 120u);
        EXPECT_EQ(s->GetStats().decodeErrors, 0u);
    }
}

TEST(SurfaceRegistry, IdsAreNeverZeroNorReused) {
    kv::SurfaceRegistry r;
    EXPECT_EQ(r.Register(nullptr), 0u);
    auto a = r.Register(std::make_shared<HeadlessSurface>());
    auto b = r.Register(std::make_shared<HeadlessSurface>());
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(r.Unregister(a));
    EXPECT_FALSE(r.Unregister(a));
    EXPECT_FALSE(r.Find(a));
    EXPECT_FALSE(r.Find(0));
    auto c = r.Register(std::make_shared<HeadlessSurface>());
    EXPECT_NE(c, a);
    EXPECT_TRUE(r.Find(b));
    EXPECT_EQ(r.Count(), 2u);
}

TEST(MediaTypes, ClampToPicture) {
    const FrameSize pic{352, 288};
    struct Case {
        PixelRect in, out;
    };
    const Case cases[] = {
        {{}, {0, 0, 352, 288}},
        {{10, 20, 30, 40}, {10, 20, 30, 40}},
        {{-10, -10, 30, 30}, {0, 0, 20, 20}},
        {{340, 280, 100, 100}, {340, 280, 12, 8}},
        {{400, 0, 10, 10}, {}},
        {{0, 0, -5, 10}, {0, 0, 352, 288}},  // a zero or negative rectangle means "no zoom"
        {{2147483600, 0, 2147483600, 10}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::ClampToPicture(c.in, pic), c.out);
    EXPECT_EQ(kv::ClampToPicture({0, 0, 10, 10}, {}), PixelRect{});
}

}  // namespace
