#pragma once
// Colour conversion and scaling of decoded pictures to RGB32: 8-bit 4:2:0 with libyuv and our
// area shrink (shrunk in YUV, then converted; enlarged after conversion), everything else with
// libswscale. One object caches its contexts, weights and buffers; not shared between threads.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/AreaScaler.h"
#include "media/MediaTypes.h"
#include "media/VideoFrame.h"

struct AVFrame;
struct SwsContext;

namespace kv {

// Scales the whole of `frame` to a `to`-sized picture of the same layout whose first row starts
// at `dst` (rows `dstStride` bytes apart) and writes only the `clip` part of it (clipped to
// `to`); bilinear. The pixels written are the same whatever the clip, so a picture can be
// written in pieces. False on an empty size or a frame without pixels.
bool ScaleRgb32(const VideoFrame& frame, std::uint8_t* dst, int dstStride, FrameSize to, PixelRect clip);

class FrameScaler {
public:
    enum class Converter { Auto, Swscale, Libyuv };

    FrameScaler() = default;
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // Scales `source` (clamped to the picture; empty = whole) of `picture` to `target` size as
    // RGB32 into `out` (its buffer is reused when big enough). False on a bad size or format.
    bool ToRgb32(const AVFrame& picture, PixelRect source, FrameSize target, VideoFrame& out);
    // The whole picture at full size as 24-bit B,G,R rows (what a BMP holds), rows padded
    // to 4 bytes; `stride` receives the row length (`out` may hold a few bytes more).
    bool ToBgr24(const AVFrame& picture, std::vector<std::uint8_t>& out, int& stride);

    // Auto takes libyuv for the pictures it converts (measured faster for every picture and
    // cell size bench_media tries), libswscale for the rest; the others force one converter
    // where it can (benchmarks).
    void SetConverter(Converter c) { converter_ = c; }

private:
    bool LibyuvToRgb32(const AVFrame& picture, const std::uint8_t* const planes[4], const int strides[4],
                       FrameSize from, FrameSize to, VideoFrame& out);

    Converter converter_ = Converter::Auto;
    SwsContext* sws_ = nullptr;
    std::vector<std::uint8_t> scaled_;     // libyuv shrinking: the picture scaled in YUV before conversion
    std::vector<std::uint8_t> converted_;  // libyuv enlarging: the picture converted before scaling
    AreaScaler lumaArea_, chromaArea_;     // shrinks libyuv's box does not take
};

}  // namespace kv
