/*
 * Gives codecs their display names and clips requested rectangles to a picture, doing the edge
 * arithmetic in 64 bits so no sum overflows int.
 */
#include "media/MediaTypes.h"

#include <algorithm>

namespace kv {

const char* VideoCodecName(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264:
            return "H.264";
        case VideoCodec::H265:
            return "H.265";
        // Unknown, and any value outside the enum, falls through to "unknown".
        case VideoCodec::Unknown:
            break;
    }
    return "unknown";
}

PixelRect ClampToPicture(PixelRect wanted, FrameSize picture) {
    if (picture.Empty()) return {};
    if (wanted.Empty()) return {0, 0, picture.width, picture.height};
    // 64-bit sums: callers pass rectangles straight from operators and devices.
    const long long x0 = std::max<long long>(wanted.x, 0);
    const long long y0 = std::max<long long>(wanted.y, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(wanted.x) + wanted.width, picture.width);
    const long long y1 =
        std::min<long long>(static_cast<long long>(wanted.y) + wanted.height, picture.height);
    // Example: {-10, 5, 30, 400} on a 20x100 picture gives x0 0, x1 20, y0 5, y1 100, so {0, 5,
    // 20, 95}; a rectangle wholly outside ends up empty.
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

}  // namespace kv
