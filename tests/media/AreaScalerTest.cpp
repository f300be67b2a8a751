#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "media/AreaScaler.h"
#include "media/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using kv::AreaScaler;
using kv::FrameSize;

std::string Name(FrameSize from, FrameSize to) {
    return std::to_string(from.width) + "x" + std::to_string(from.height) + " -> " +
           std::to_string(to.width) + "x" + std::to_string(to.height);
}

// A plane inside a larger buffer: rows longer than the plane and a margin all round, as a crop
// of a decoded picture is.
struct Plane {
    FrameSize size;
    int stride;
    std::vector<std::uint8_t> buffer;
    static constexpr int kMargin = 7;
    static constexpr std::uint8_t kAround = 0xA5;

    explicit Plane(FrameSize s)
        : size(s),
          stride(s.width + 2 * kMargin + 3),
          buffer(static_cast<std::size_t>(stride) * (s.height + 2 * kMargin), kAround) {}
    std::uint8_t* Data() { return buffer.data() + static_cast<std::size_t>(kMargin) * stride + kMargin; }
    std::uint8_t& At(int x, int y) { return Data()[static_cast<std::ptrdiff_t>(y) * stride + x]; }
    void Fill(const std::function<int(int, int)>& f) {
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                At(x, y) = static_cast<std::uint8_t>(f(x, y));
    }
    // Every byte outside the plane still holds the margin's value.
    bool MarginUntouched() {
        for (int y = -kMargin; y < size.height + kMargin; ++y)
            for (int x = -kMargin; x < stride - kMargin; ++x) {
                const bool in = x >= 0 && x < size.width && y >= 0 && y < size.height;
                if (!in && Data()[static_cast<std::ptrdiff_t>(y) * stride + x] != kAround) return false;
            }
        return true;
    }
};

Plane Shrunk(AreaScaler& scaler, Plane& from, FrameSize to) {
    Plane out(to);
    EXPECT_TRUE(scaler.Scale(from.Data(), from.stride, from.size, out.Data(), out.stride, to));
    return out;
}

// Each target pixel as the mean of the source area it covers, in doubles.
double AreaMean(Plane& from, FrameSize to, int tx, int ty) {
    const double rx = double(from.size.width) / to.width, ry = double(from.size.height) / to.height;
    const double x0 = tx * rx, x1 = x0 + rx, y0 = ty * ry, y1 = y0 + ry;
    double sum = 0;
    for (int y = int(y0); y < std::min<double>(std::ceil(y1), from.size.height); ++y)
        for (int x = int(x0); x < std::min<double>(std::ceil(x1), from.size.width); ++x) {
            const double cx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            const double cy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
            sum += cx * cy * from.At(x, y);
        }
    return sum / (rx * ry);
}

const FrameSize kShrinks[][2] = {
    {{720, 576}, {480, 270}}, {{360, 288}, {240, 135}},    {{1920, 1080}, {480, 270}},
    {{960, 540}, {240, 135}}, {{1920, 1080}, {1366, 768}}, {{703, 577}, {351, 271}},
    {{352, 289}, {176, 136}}, {{720, 576}, {1, 270}},      {{720, 576}, {480, 1}},
    {{5, 3}, {1, 1}},         {{720, 576}, {720, 575}},    {{33, 17}, {32, 17}},
    {{704, 576}, {480, 270}}, {{352, 288}, {240, 135}},    {{1280, 720}, {868, 488}},
    {{704, 576}, {484, 270}},
};

TEST(AreaScaler, FlatPlanesStayExactlyFlat) {
    AreaScaler scaler;
    for (const auto& c : kShrinks) {
        SCOPED_TRACE(Name(c[0], c[1]));
        for (int value : {0, 1, 16, 127, 128, 235, 254, 255}) {
            Plane from(c[0]);
            from.Fill([&](int, int) { return value; });
            Plane out = Shrunk(scaler, from, c[1]);
            for (int y = 0; y < c[1].height; ++y)
                for (int x = 0; x < c[1].width; ++x)
                    ASSERT_EQ(out.At(x, y), value) << x << "," << y;
            EXPECT_TRUE(out.MarginUntouched());
            EXPECT_TRUE(from.MarginUntouched());  // nothing around the source is read into the picture
        }
    }
}

// Step edges at every phase against the target grid, a one-pixel checkerboard and noise: every
// target pixel within 1 of the exact area mean.
TEST(AreaScaler, PatternsGiveTheirAreaMeans) {
    struct Pattern {
        const char* name;
        std::function<int(int, int)> f;
    };
    std::mt19937 random(11);
    std::vector<std::uint8_t> noise(2000 * 1200);
    for (auto& n : noise)
        n = static_cast<std::uint8_t>(random());
    const Pattern patterns[] = {
        {"vertical step", [](int x, int) { return x < 101 ? 20 : 230; }},
        {"horizontal step", [](int, int y) { return y < 77 ? 250 : 3; }},
        {"steps every 7", [](int x, int y) { return ((x / 7) + (y / 7)) % 2 ? 255 : 0; }},
        {"checkerboard", [](int x, int y) { return (x + y) % 2 ? 255 : 0; }},
        {"noise", [&](int x, int y) { return noise[static_cast<std::size_t>(y) * 2000 + x]; }},
    };
    AreaScaler scaler;
    for (const auto& c : kShrinks) {
        for (const Pattern& p : patterns) {
            SCOPED_TRACE(Name(c[0], c[1]) + ", " + p.name);
            Plane from(c[0]);
            from.Fill(p.f);
            Plane out = Shrunk(scaler, from, c[1]);
            int worst = 0;
            for (int y = 0; y < c[1].height; ++y)
                for (int x = 0; x < c[1].width; ++x)
                    worst = std::max(worst,
                                     std::abs(out.At(x, y) - int(std::lround(AreaMean(from, c[1], x, y)))));
            EXPECT_LE(worst, 1);
        }
    }
}

// The vector paths (shuffles of one or two vectors of sums, 256-bit groups, rows summed in one
// pass) give the bytes the plain code gives, for every shrink in the table and four more (rows
// under 16 pixels, cells between 8 and 16 or between 16 and 32 pixels wide, 8 pixels wide).
TEST(AreaScaler, EveryInstructionLevelGivesTheSameBytes) {
    using Level = AreaScaler::Instructions;
    std::mt19937 random(5);
    const FrameSize extra[][2] = {
        {{720, 576}, {496, 270}}, {{704, 576}, {8, 270}}, {{704, 576}, {20, 135}}, {{17, 9}, {12, 4}}};
    std::vector<std::array<FrameSize, 2>> shrinks;
    for (const auto& c : kShrinks)
        shrinks.push_back({c[0], c[1]});
    for (const auto& c : extra)
        shrinks.push_back({c[0], c[1]});
    for (const auto& c : shrinks) {
        SCOPED_TRACE(Name(c[0], c[1]));
        Plane from(c[0]);
        from.Fill([&](int x, int y) { return (x + y) % 5 == 0 ? 255 * ((x / 3) % 2) : int(random() % 256); });
        AreaScaler plain(Level::kSse2);
        const Plane expected = Shrunk(plain, from, c[1]);
        for (Level level : {Level::kSsse3, Level::kAvx2}) {
            AreaScaler scaler(level);
            if (scaler.Uses() != level) continue;  // not on this processor
            SCOPED_TRACE(static_cast<int>(level));
            const Plane out = Shrunk(scaler, from, c[1]);
            EXPECT_EQ(out.buffer, expected.buffer);
        }
    }
    if (AreaScaler::Supported() != Level::kAvx2) GTEST_SKIP() << "no AVX2 on this processor";
}

// Three pixels into two: the middle one straddles both targets and gives each half of itself.
// Taken whole by either side (or dropped), the values below move by 10 or more.
TEST(AreaScaler, AStraddlingPixelSplitsItsWeightByCoverage) {
    AreaScaler scaler;
    const std::uint8_t row[] = {90, 30, 60};
    std::uint8_t across[2] = {};
    ASSERT_TRUE(scaler.Scale(row, 3, {3, 1}, across, 2, {2, 1}));
    EXPECT_EQ(across[0], 70);  // (90 + 30 / 2) / 1.5
    EXPECT_EQ(across[1], 50);  // (30 / 2 + 60) / 1.5
    std::uint8_t down[2] = {};
    ASSERT_TRUE(scaler.Scale(row, 1, {1, 3}, down, 1, {1, 2}));
    EXPECT_EQ(down[0], 70);
    EXPECT_EQ(down[1], 50);
    // Every target's weights sum to one and end on the picture's last pixel.
    const AreaScaler::Axis a = AreaScaler::Weights(3, 2, AreaScaler::kColumnBits);
    ASSERT_EQ(a.taps, 2);
    EXPECT_EQ(a.first, (std::vector<int>{0, 1}));
    EXPECT_EQ(a.weights, (std::vector<std::uint16_t>{10923, 5461, 5461, 10923}));
}

TEST(AreaScaler, RefusesEnlargementsAndEmptySizes) {
    AreaScaler scaler;
    std::uint8_t src[16] = {}, dst[64] = {};
    EXPECT_FALSE(scaler.Scale(src, 4, {4, 4}, dst, 8, {8, 2}));
    EXPECT_FALSE(scaler.Scale(src, 4, {4, 4}, dst, 8, {2, 8}));
    EXPECT_FALSE(scaler.Scale(src, 4, {4, 4}, dst, 8, {0, 2}));
    EXPECT_FALSE(scaler.Scale(src, 4, {0, 4}, dst, 8, {2, 2}));
}

AVFrame* NewPicture(FrameSize size) {
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = size.width;
    picture->height = size.height;
    EXPECT_EQ(av_frame_get_buffer(picture, 0), 0);
    return picture;
}

// The whole conversion of a shrunk picture (crops included) against the same picture shrunk
// plane by plane by the exact area means and converted at its own size: only the shrink differs.
// Bilinear in its place is 1.2-1.5 off on average.
TEST(FrameScaler, ShrinksShowTheAreaMeansOfThePicture) {
    struct Case {
        FrameSize picture;
        kv::PixelRect source;
        FrameSize target;
    };
    const Case cases[] = {
        {{720, 576}, {0, 0, 720, 576}, {480, 270}},
        {{1920, 1080}, {0, 0, 1920, 1080}, {1366, 768}},
        {{704, 576}, {100, 36, 503, 389}, {351, 271}},  // odd sides, rows longer than the crop
        {{352, 288}, {0, 0, 352, 288}, {240, 199}},
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.picture, c.target));
        AVFrame* picture = NewPicture(c.picture);
        AVFrame* expected = NewPicture(c.target);
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane ? 1 : 0;
            // Edges, gradients and noise in every plane.
            Plane from({(c.source.width + shift) >> shift, (c.source.height + shift) >> shift});
            from.Fill([&](int x, int y) {
                const int v = plane == 0 ? 16 + (x * 200 / from.size.width) + ((x / 40 + y / 30) % 2) * 20
                                         : 128 + (plane == 1 ? y * 100 / from.size.height - 50
                                                             : ((x / 9) % 2) * 60 - 30);
                return std::clamp(v + static_cast<int>(random() % 9) - 4, 0, 255);
            });
            std::uint8_t* at = picture->data[plane] + (c.source.y >> shift) * picture->linesize[plane] +
                               (c.source.x >> shift);
            for (int y = 0; y < from.size.height; ++y)
                std::memcpy(at + y * picture->linesize[plane], &from.At(0, y), from.size.width);
            const FrameSize to{(c.target.width + shift) >> shift, (c.target.height + shift) >> shift};
            for (int y = 0; y < to.height; ++y)
                for (int x = 0; x < to.width; ++x)
                    expected->data[plane][y * expected->linesize[plane] + x] =
                        static_cast<std::uint8_t>(std::lround(AreaMean(from, to, x, y)));
        }
        kv::FrameScaler scaler;
        kv::VideoFrame ours, theirs;
        ASSERT_TRUE(scaler.ToRgb32(*picture, c.source, c.target, ours));
        ASSERT_TRUE(scaler.ToRgb32(*expected, {}, c.target, theirs));
        double sum = 0;
        int worst = 0;
        for (int y = 0; y < c.target.height; ++y)
            for (int x = 0; x < c.target.width; ++x)
                for (int shift = 0; shift <= 16; shift += 8) {
                    const int off = std::abs(int((ours.Pixel(x, y) >> shift) & 0xFF) -
                                             int((theirs.Pixel(x, y) >> shift) & 0xFF));
                    sum += off;
                    worst = std::max(worst, off);
                }
        EXPECT_LT(sum / (3.0 * c.target.width * c.target.height), 0.1);
        EXPECT_LE(worst, 4);  // one step of a plane, times the conversion's gain
        av_frame_free(&picture);
        av_frame_free(&expected);
    }
}

}  // namespace
