#include "media/FrameScaler.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kv {
namespace {

constexpr int kMaxSide = 16384;
constexpr std::size_t kSlack = 64;

// Crops by moving the plane pointers; the crop origin is rounded down to the chroma grid so
// colour planes stay aligned with luma.
bool CroppedPlanes(const AVFrame& pic, PixelRect& r, const std::uint8_t* planes[4], int strides[4]) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pic.format));
    if (!d || (d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return false;
    const int cw = 1 << d->log2_chroma_w;
    const int ch = 1 << d->log2_chroma_h;
    const int x = r.x / cw * cw;
    const int y = r.y / ch * ch;
    r.width += r.x - x;
    r.height += r.y - y;
    r.x = x;
    r.y = y;
    for (int i = 0; i < 4; ++i) {
        planes[i] = pic.data[i];
        strides[i] = pic.linesize[i];
    }
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        const bool chroma = (c == 1 || c == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        const int px = chroma ? (x >> d->log2_chroma_w) : x;
        const int py = chroma ? (y >> d->log2_chroma_h) : y;
        if (!pic.data[comp.plane]) continue;
        planes[comp.plane] = pic.data[comp.plane] +
                             static_cast<std::ptrdiff_t>(py) * pic.linesize[comp.plane] +
                             static_cast<std::ptrdiff_t>(px) * comp.step;
    }
    return true;
}

// Shrinking a picture into a grid cell is the common case; fast bilinear costs half of
// bilinear there and looks the same at cell size. Enlarging (zoom) gets the smoother filter.
int Flags(const PixelRect& from, FrameSize to) {
    return to.width <= from.width && to.height <= from.height ? SWS_FAST_BILINEAR : SWS_BILINEAR;
}

// A shrink averages every source pixel of a target pixel (box, area): bilinear reads only two
// rows and two columns of each, so it aliases on fine detail, and libyuv's bilinear column
// filter was the dearest part of a shrink into a cell. libyuv's own box takes shrinks by half or
// more on both sides (it turns into bilinear below that); ours takes the rest, D1 into 480x270
// among them. An enlargement on either side stays bilinear.
enum class Shrink { LibyuvBox, Area, Bilinear };
Shrink ShrinkFilter(FrameSize from, FrameSize to) {
    if (to.width * 2 <= from.width && to.height * 2 <= from.height) return Shrink::LibyuvBox;
    if (to.width <= from.width && to.height <= from.height) return Shrink::Area;
    return Shrink::Bilinear;
}

bool LibyuvTakes(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

}  // namespace

bool ScaleRgb32(const VideoFrame& frame, std::uint8_t* dst, int dstStride, FrameSize to, PixelRect clip) {
    if (frame.width <= 0 || frame.height <= 0 || frame.stride < 4 * frame.width ||
        frame.pixels.size() < static_cast<std::size_t>(frame.stride) * frame.height || to.Empty() || !dst)
        return false;
    const int x0 = std::max(clip.x, 0), y0 = std::max(clip.y, 0);
    const int x1 = std::min(clip.x + clip.width, to.width), y1 = std::min(clip.y + clip.height, to.height);
    if (x1 <= x0 || y1 <= y0) return true;
    return libyuv::ARGBScaleClip(frame.pixels.data(), frame.stride, frame.width, frame.height, dst, dstStride,
                                 to.width, to.height, x0, y0, x1 - x0, y1 - y0, libyuv::kFilterBilinear) == 0;
}

FrameScaler::~FrameScaler() {
    sws_freeContext(sws_);
}

bool FrameScaler::ToRgb32(const AVFrame& picture, PixelRect source, FrameSize target, VideoFrame& out) {
    const FrameSize pic{picture.width, picture.height};
    PixelRect r = ClampToPicture(source, pic);
    if (r.Empty() || target.Empty() || target.width > kMaxSide || target.height > kMaxSide) return false;
    const PixelRect shown = r;
    const std::uint8_t* planes[4];
    int strides[4];
    if (!CroppedPlanes(picture, r, planes, strides)) return false;
    out.width = target.width;
    out.height = target.height;
    out.stride = target.width * 4;
    out.picture = pic;
    out.source = shown;
    const bool libyuv = LibyuvTakes(picture.format) && converter_ != Converter::Swscale;
    if (libyuv) return LibyuvToRgb32(picture, planes, strides, {r.width, r.height}, target, out);
    // Bilinear keeps small cells readable; same-size conversion takes swscale's fast path.
    sws_ = sws_getCachedContext(sws_, r.width, r.height, static_cast<AVPixelFormat>(picture.format),
                                target.width, target.height, AV_PIX_FMT_BGRA, Flags(r, target), nullptr,
                                nullptr, nullptr);
    if (!sws_) return false;
    // Slack at the end: swscale's vector code may store a few bytes past the last row.
    out.pixels.resize(static_cast<std::size_t>(out.stride) * out.height + kSlack);
    std::uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {out.stride, 0, 0, 0};
    return sws_scale(sws_, planes, strides, 0, r.height, dst, dstStride) == out.height;
}

bool FrameScaler::LibyuvToRgb32(const AVFrame& picture, const std::uint8_t* const planes[4],
                                const int strides[4], FrameSize from, FrameSize to, VideoFrame& out) {
    out.pixels.resize(static_cast<std::size_t>(out.stride) * out.height + kSlack);
    const std::uint8_t* y = planes[0];
    const std::uint8_t* u = planes[1];
    const std::uint8_t* v = planes[2];
    int ys = strides[0], us = strides[1], vs = strides[2];
    // libyuv's "ARGB" is B, G, R, A in memory, as VideoFrame holds it.
    const auto convert = picture.format == AV_PIX_FMT_YUVJ420P ? libyuv::J420ToARGB : libyuv::I420ToARGB;
    const auto area = [](FrameSize s) { return static_cast<std::int64_t>(s.width) * s.height; };
    if (area(to) > area(from)) {
        // An enlargement: convert the smaller picture, then scale its pixels (bench_media: half
        // the time of scaling the planes up and converting the large picture).
        const int stride = from.width * 4;
        converted_.resize(static_cast<std::size_t>(stride) * from.height + kSlack);
        if (convert(y, ys, u, us, v, vs, converted_.data(), stride, from.width, from.height) != 0) return false;
        return libyuv::ARGBScale(converted_.data(), stride, from.width, from.height, out.pixels.data(), out.stride,
                                 to.width, to.height, libyuv::kFilterBilinear) == 0;
    }
    if (from != to) {
        // Scale the planes first: converting the smaller picture is the cheaper half.
        const int cw = (to.width + 1) / 2, ch = (to.height + 1) / 2;
        const std::size_t lumaBytes = static_cast<std::size_t>(to.width) * to.height;
        const std::size_t chromaBytes = static_cast<std::size_t>(cw) * ch;
        scaled_.resize(lumaBytes + 2 * chromaBytes);
        std::uint8_t* sy = scaled_.data();
        std::uint8_t* su = sy + lumaBytes;
        std::uint8_t* sv = su + chromaBytes;
        const Shrink filter = ShrinkFilter(from, to);
        if (filter == Shrink::Area) {
            const FrameSize fromChroma{(from.width + 1) / 2, (from.height + 1) / 2}, toChroma{cw, ch};
            if (!lumaArea_.Scale(y, ys, from, sy, to.width, to) ||
                !chromaArea_.Scale(u, us, fromChroma, su, cw, toChroma) ||
                !chromaArea_.Scale(v, vs, fromChroma, sv, cw, toChroma))
                return false;
        } else {
            const auto mode = filter == Shrink::LibyuvBox ? libyuv::kFilterBox : libyuv::kFilterBilinear;
            if (libyuv::I420Scale(y, ys, u, us, v, vs, from.width, from.height, sy, to.width, su, cw, sv, cw,
                                  to.width, to.height, mode) != 0)
                return false;
        }
        y = sy;
        u = su;
        v = sv;
        ys = to.width;
        us = vs = cw;
    }
    return convert(y, ys, u, us, v, vs, out.pixels.data(), out.stride, to.width, to.height) == 0;
}

bool FrameScaler::ToBgr24(const AVFrame& picture, std::vector<std::uint8_t>& out, int& stride) {
    if (picture.width <= 0 || picture.height <= 0 || picture.width > kMaxSide || picture.height > kMaxSide)
        return false;
    sws_ = sws_getCachedContext(sws_, picture.width, picture.height,
                                static_cast<AVPixelFormat>(picture.format), picture.width, picture.height,
                                AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    stride = (picture.width * 3 + 3) & ~3;
    out.assign(static_cast<std::size_t>(stride) * picture.height + kSlack, 0);
    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    return sws_scale(sws_, picture.data, picture.linesize, 0, picture.height, dst, dstStride) ==
           picture.height;
}

}  // namespace kv
