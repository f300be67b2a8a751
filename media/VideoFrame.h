#pragma once
// A picture ready for the screen: 32-bit pixels laid out as QImage::Format_RGB32 expects on a
// little-endian machine (bytes B, G, R, 0xFF), rows `stride` bytes apart.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MediaTypes.h"

namespace kv {

struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;        // bytes per row, at least 4 * width
    std::int64_t pts = 0;  // the time stamp fed with the access unit that made it
    FrameSize picture;     // size of the decoded picture this frame was scaled from
    PixelRect source;      // the part of that picture it shows (the whole picture when not zoomed)
    std::vector<std::uint8_t> pixels;  // at least stride * height bytes

    const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    // The pixel as 0xAARRGGBB (what QImage::pixel returns for Format_RGB32).
    std::uint32_t Pixel(int x, int y) const;
};

using VideoFramePtr = std::shared_ptr<const VideoFrame>;

}  // namespace kv
