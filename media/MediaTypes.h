#pragma once
// Small value types shared by the video engine: picture sizes, rectangles and codec ids.
#include <cstdint>

namespace kv {

// A window handle of the suite: the id of a registered video surface; 0 means "no window".
using SurfaceId = std::uint32_t;

enum class VideoCodec { Unknown, H264, H265 };

const char* VideoCodecName(VideoCodec codec);

struct FrameSize {
    int width = 0;
    int height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// A rectangle in pixels; an empty rectangle means "the whole picture" where a source
// rectangle is asked for.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The part of a picture of `picture` size that `wanted` selects: the whole picture for an
// empty request, else the request clipped to the picture (empty when nothing is left).
PixelRect ClampToPicture(PixelRect wanted, FrameSize picture);

}  // namespace kv
