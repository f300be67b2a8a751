#pragma once
// The talk encoder of the XiongMai family: 16-bit PCM to G.711 A-law through a 2048-entry table
// of the codes of the positive values 16 x i. A negative sample is looked up by its magnitude
// and its sign bit cleared, so it lands one step away from the G.711 reference at a few
// segment edges (-16 encodes as 0x54, where G.711 gives 0x55); devices accept either.
#include <array>
#include <cstdint>

namespace kv::xm {

// Entry i: the A-law code (even bits inverted, sign bit set) of the linear value 16 x i.
const std::array<std::uint8_t, 2048>& ALawTable();

std::uint8_t SampleToALaw(std::int16_t sample);

}  // namespace kv::xm

// Encodes byteCount / 2 little-endian 16-bit samples from pcm into out; *outCount becomes
// byteCount / 2 (a trailing odd byte is ignored). Returns 1.
int PcmToALaw(const std::uint8_t* pcm, std::uint8_t* out, std::uint32_t byteCount, std::uint32_t* outCount);
