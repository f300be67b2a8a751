#pragma once
// What the video frames of a QV stream hold, read from their NAL units (H.264, or H.265 when the
// stream's description says codec 5).
#include <cstdint>
#include <cstring>

namespace kv::qv {

// Frame type written into byte 10 of a video packet. A frame that holds a key picture (an IDR
// slice of H.264, an IRAP slice of H.265) is 7, which recorders and the pre-record ring take as a
// key frame, wherever the picture stands behind delimiters, SEI or parameter sets. Any other
// frame gets the low 4 bits of its first slice's NAL header byte (of its first NAL unit when it
// has no slice), and never 7.
std::uint8_t FrameTypeOf(const std::uint8_t* frame, std::uint32_t length, bool hevc);

// The NAL units in front of a frame's first slice, as FrameTypeOf reads them.
struct FrameHead {
    static constexpr int kParameterSetKinds = 3;  // VPS (H.265 only), SPS, PPS
    bool hasSlice = false;
    bool key = false;
    std::uint8_t firstHeader = 0;                 // header byte of the first NAL unit
    std::uint8_t sliceHeader = 0;                 // header byte of the first slice
    bool startsWithDelimiter = false;             // an access unit delimiter comes first
    std::uint32_t afterDelimiter = 0;             // offset of the unit behind that delimiter
    bool parameterSets[kParameterSetKinds] = {};  // kinds present
};
FrameHead ReadFrameHead(const std::uint8_t* frame, std::uint32_t length, bool hevc);

// Parameter-set kind (0 VPS, 1 SPS, 2 PPS) of a NAL header byte, or -1.
int ParameterSetKind(std::uint8_t header, bool hevc);

// Calls f(offset of the start code, start code length, offset of the NAL header, end) for each
// NAL unit of an Annex-B frame, in order, until f returns false.
template <class F>
void ForEachNal(const std::uint8_t* frame, std::uint32_t length, F f);

namespace detail {
// The next three-byte start code (00 00 01) at or after from, or length.
inline std::uint32_t NextStartCode(const std::uint8_t* p, std::uint32_t from, std::uint32_t length) {
    while (from + 3 <= length) {
        const void* hit = std::memchr(p + from + 2, 1, length - from - 2);
        if (!hit) return length;
        const auto at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - p) - 2;
        if (p[at] == 0 && p[at + 1] == 0) return at;
        from = at + 1;
    }
    return length;
}
}  // namespace detail

template <class F>
void ForEachNal(const std::uint8_t* frame, std::uint32_t length, F f) {
    if (!frame) return;
    std::uint32_t at = detail::NextStartCode(frame, 0, length);
    while (at < length) {
        const std::uint32_t start = at > 0 && frame[at - 1] == 0 ? at - 1 : at;
        const std::uint32_t header = at + 3;
        if (header >= length) return;
        const std::uint32_t next = detail::NextStartCode(frame, header, length);
        std::uint32_t end = next;
        if (next < length && next > header && frame[next - 1] == 0) end = next - 1;  // four-byte code
        if (!f(start, header - start, header, end)) return;
        at = next;
    }
}

}  // namespace kv::qv
