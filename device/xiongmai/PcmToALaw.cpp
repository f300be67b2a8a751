/*
 * Builds the A-law table at compile time from PositiveALaw and encodes PCM through it, one table
 * lookup per sample.
 */
#include "device/xiongmai/PcmToALaw.h"

namespace kv::xm {

namespace {

// G.711 A-law of a non-negative 16-bit value.
constexpr std::uint8_t PositiveALaw(int value) {
    int v = value >> 3;  // 13-bit magnitude
    int segment = 0;
    int bound = 0x1F;
    // Each segment doubles the bound. For value 1600, v is 200, which passes 31, 63 and 127 but
    // not 255, so the segment is 3, the code is 0x39 and after the XOR it is 0xEC.
    while (segment < 8 && v > bound) {
        ++segment;
        bound = (bound << 1) | 1;
    }
    int code;
    if (segment >= 8) {
        code = 0x7F;
    } else {
        code = segment << 4;
        code |= ((segment < 2) ? (v >> 1) : (v >> segment)) & 0x0F;
    }
    return static_cast<std::uint8_t>(code ^ 0xD5);
}

constexpr std::array<std::uint8_t, 2048> MakeTable() {
    std::array<std::uint8_t, 2048> t{};
    for (int i = 0; i < 2048; ++i)
        t[static_cast<std::size_t>(i)] = PositiveALaw(16 * i);
    return t;
}

constexpr std::array<std::uint8_t, 2048> kTable = MakeTable();
static_assert(kTable[0] == 0xD5 && kTable[2047] == 0xAA);

}  // namespace

const std::array<std::uint8_t, 2048>& ALawTable() {
    return kTable;
}

std::uint8_t SampleToALaw(std::int16_t sample) {
    const int s = sample;
    // -32768 would give index 2048, one past the table, so it is taken as 32767, which gives index
    // 2047.
    const int m = s == -32768 ? 32767 : (s < 0 ? -s : s);
    const std::uint8_t code = kTable[static_cast<std::size_t>(m >> 4)];
    return s < 0 ? static_cast<std::uint8_t>(code & 0x7F) : code;
}

}  // namespace kv::xm

int PcmToALaw(const std::uint8_t* pcm, std::uint8_t* out, std::uint32_t byteCount, std::uint32_t* outCount) {
    const std::uint32_t n = byteCount / 2;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The low byte comes first; the cast to int16 makes a high byte of 0x80 or more a negative
        // sample.
        const auto s = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        out[i] = kv::xm::SampleToALaw(s);
    }
    if (outCount) *outCount = n;
    return 1;
}
