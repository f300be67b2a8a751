#pragma once
// A channel's picture colours and the byte layouts two families carry them in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

// Colours in the order of the video block's first four bytes (and of the colour sliders).
enum ColourIndex : int { kBrightness = 0, kHue = 1, kSaturation = 2, kContrast = 3 };
using PictureColours = std::array<int, 4>;

// LangChi: a 4-byte buffer {brightness, contrast, saturation, hue}.
inline constexpr std::size_t kLangChiColourSize = 4;
PictureColours DecodeLangChiColours(std::span<const std::uint8_t, kLangChiColourSize> buffer);

// QV: the 32-byte colour block, little-endian u32 {0, channel, hue, saturation, contrast,
// brightness} and 8 bytes after them.
inline constexpr std::size_t kQvColourSize = 32;
using QvColourBlock = std::array<std::uint8_t, kQvColourSize>;
// A zeroed block that carries the channel (what a read is given).
QvColourBlock QvColourRequest(int channel);
PictureColours DecodeQvColours(const QvColourBlock& block);
// Puts the channel and the colours into a block; its other bytes stay as given.
void EncodeQvColours(QvColourBlock& block, int channel, const PictureColours& c);

}  // namespace kv
