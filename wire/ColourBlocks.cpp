/*
 * Converts picture colour settings between PictureColours and two device byte blocks. The first is
 * a 4-byte block with one byte per setting. The second is a QvColourBlock holding little-endian
 * 32-bit words: the channel at byte 4, then hue, saturation, contrast and brightness at bytes 8,
 * 12, 16 and 20.
 */
#include "wire/ColourBlocks.h"

namespace kv {
namespace {

std::uint32_t Get32(const QvColourBlock& b, std::size_t at) {
    // Byte `at` is the lowest, so bytes 01 02 00 00 read as 0x0201.
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void Put32(QvColourBlock& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

PictureColours DecodeLangChiColours(std::span<const std::uint8_t, kLangChiColourSize> b) {
    PictureColours c{};
    // Settings in byte order: brightness, contrast, saturation, hue.
    c[kBrightness] = b[0];
    c[kContrast] = b[1];
    c[kSaturation] = b[2];
    c[kHue] = b[3];
    return c;
}

QvColourBlock QvColourRequest(int channel) {
    // All bytes zero except the channel word.
    QvColourBlock b{};
    Put32(b, 4, static_cast<std::uint32_t>(channel));
    return b;
}

PictureColours DecodeQvColours(const QvColourBlock& b) {
    PictureColours c{};
    c[kHue] = static_cast<int>(Get32(b, 8));
    c[kSaturation] = static_cast<int>(Get32(b, 12));
    c[kContrast] = static_cast<int>(Get32(b, 16));
    c[kBrightness] = static_cast<int>(Get32(b, 20));
    return c;
}

// Writes only bytes 4–23, so the caller's other bytes of `b` stay as they were.
void EncodeQvColours(QvColourBlock& b, int channel, const PictureColours& c) {
    Put32(b, 4, static_cast<std::uint32_t>(channel));
    Put32(b, 8, static_cast<std::uint32_t>(c[kHue]));
    Put32(b, 12, static_cast<std::uint32_t>(c[kSaturation]));
    Put32(b, 16, static_cast<std::uint32_t>(c[kContrast]));
    Put32(b, 20, static_cast<std::uint32_t>(c[kBrightness]));
}

}  // namespace kv
