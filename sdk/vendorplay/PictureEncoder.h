#pragma once
// The picture files the vendor play libraries capture: 24-bit BMP and JPEG, from a shown
// picture of 32-bit pixels.
#include <cstdint>
#include <vector>

#include "media/VideoFrame.h"

namespace kv::vendorplay {

class PictureEncoder {
public:
    static std::vector<std::uint8_t> Bmp(const VideoFrame& frame);
    // Empty when the encoder fails.
    static std::vector<std::uint8_t> Jpeg(const VideoFrame& frame, int quality = 90);
};

}  // namespace kv::vendorplay
