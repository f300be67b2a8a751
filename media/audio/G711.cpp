/*
 * Converts between 16-bit linear PCM and 8-bit G.711 A-law and µ-law codes, for one sample or over
 * arrays. The decoders rebuild a magnitude from a 3-bit segment and a 4-bit mantissa. The encoders
 * find the segment by comparing the scaled magnitude against a table of segment upper bounds.
 */
#include "media/audio/G711.h"

namespace kv {

// Reference companding of ITU-T G.711 (the classic Sun implementation's arithmetic).
std::int16_t G711::ALawToLinear(std::uint8_t a) {
    // A-law codes are stored with alternate bits inverted, which this XOR undoes. Example: 0xD5
    // becomes 0x80, segment 0, which decodes to +8.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    switch (seg) {
        case 0:
            t += 8;
            break;
        case 1:
            t += 0x108;
            break;
        default:
            t += 0x108;
            t <<= seg - 1;
    }
    return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

std::int16_t G711::MuLawToLinear(std::uint8_t u) {
    // µ-law codes are stored inverted: 0xFF becomes 0 and decodes to 0x84 - 0x84 = 0.
    u = ~u;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

std::uint8_t G711::LinearToALaw(std::int16_t pcm) {
    int v = pcm >> 3;  // 13-bit magnitude
    std::uint8_t mask;
    if (v >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // Negative values use -v - 1, so -1 maps to magnitude 0 like 0 does.
        v = -v - 1;
    }
    static const int kEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int seg = 0;
    while (seg < 8 && v > kEnd[seg])
        ++seg;
    // Magnitudes beyond the last segment saturate to the largest code of their sign.
    if (seg >= 8) return static_cast<std::uint8_t>(0x7F ^ mask);
    int aval = seg << 4;
    aval |= seg < 2 ? (v >> 1) & 0x0F : (v >> seg) & 0x0F;
    return static_cast<std::uint8_t>(aval ^ mask);
}

std::uint8_t G711::LinearToMuLaw(std::int16_t pcm) {
    constexpr int kBias = 0x84;
    constexpr int kClip = 8159;
    int v = pcm >> 2;  // 14-bit
    std::uint8_t mask;
    if (v < 0) {
        v = -v;
        mask = 0x7F;
    } else {
        mask = 0xFF;
    }
    if (v > kClip) v = kClip;
    // The bias is added after clipping so that 0 lands in segment 0; 0 encodes to 0xFF, which
    // decodes back to 0.
    v += kBias >> 2;
    static const int kEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int seg = 0;
    while (seg < 8 && v > kEnd[seg])
        ++seg;
    if (seg >= 8) return static_cast<std::uint8_t>(0x7F ^ mask);
    const int uval = (seg << 4) | ((v >> (seg + 1)) & 0x0F);
    return static_cast<std::uint8_t>(uval ^ mask);
}

// The caller sizes out to hold n elements.
void G711::DecodeALaw(const std::uint8_t* in, std::size_t n, std::int16_t* out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = ALawToLinear(in[i]);
}
void G711::DecodeMuLaw(const std::uint8_t* in, std::size_t n, std::int16_t* out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = MuLawToLinear(in[i]);
}
void G711::EncodeALaw(const std::int16_t* in, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = LinearToALaw(in[i]);
}
void G711::EncodeMuLaw(const std::int16_t* in, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = LinearToMuLaw(in[i]);
}

}  // namespace kv
