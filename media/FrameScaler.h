#pragma once
// Colour conversion and scaling of decoded pictures with libswscale (one cached SwsContext per
// object; not shared between threads).
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MediaTypes.h"
#include "media/VideoFrame.h"

struct AVFrame;
struct SwsContext;

namespace kv {

class FrameScaler {
public:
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

private:
    SwsContext* sws_ = nullptr;
};

}  // namespace kv
