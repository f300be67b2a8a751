/*
 * Packs a stored B, G, R pixel into 0xAARRGGBB, forcing alpha to 0xFF whatever the fourth byte
 * holds.
 */
#include "media/VideoFrame.h"

namespace kv {

std::uint32_t VideoFrame::Pixel(int x, int y) const {
    const std::uint8_t* p = Row(y) + 4 * x;
    return 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

}  // namespace kv
