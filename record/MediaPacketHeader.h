#pragma once
// The fixed part of a stream packet as recording files store it: "XCXBV" (video) or "XCXBA"
// (audio), a zero byte, the 24-byte frame header, then for video an 8-byte time, then the
// payload. This is the reader's own view of the packet; the device layer builds packets.
#include <cstddef>
#include <cstdint>

#include "wire/MediaPacket.h"

namespace kv {

struct MediaPacketHeader {
    static constexpr std::size_t kMagicSize = 6;
    static constexpr std::size_t kAudioPrefix = 30;
    static constexpr std::size_t kVideoPrefix = 38;
    static constexpr std::size_t kMaxPacket = 1048576;  // no device builds a larger packet
    // Bytes Parse reads when it can; a video packet needs at least kMinVideoBytes, audio 30.
    static constexpr std::size_t kParseBytes = 38;
    static constexpr std::size_t kMinVideoBytes = 34;

    bool video = false;
    std::uint8_t channel = 0;      // byte 7
    std::uint8_t frameType = 0;    // byte 10: 7 marks a key frame
    std::uint8_t keySubField = 0;  // byte 12: must be 0 for a key frame
    std::uint32_t payloadLength = 0;
    std::uint32_t time = 0;       // seconds since 1970, low 32 bits (frame header)
    std::uint16_t subSecond = 0;  // the adapter's own sub-second stamp
    std::size_t prefixSize = 0;   // 38 for video, 30 for audio and for video sent without time

    std::size_t TotalSize() const { return prefixSize + payloadLength; }
    bool IsKey() const { return video && IsKeyFrameMark(frameType, keySubField); }

    enum class Result { Ok, NeedMore, Invalid };
    // Reads the header at p. NeedMore when n is too small to decide; Invalid when the bytes are
    // not a packet start or declare a packet larger than any device builds.
    static Result Parse(const std::uint8_t* p, std::size_t n, MediaPacketHeader& out);

    // True when the six bytes at p are a packet start.
    static bool IsMagic(const std::uint8_t* p, std::size_t n);
    // Offset of the first packet start in [p, p + n), or n when there is none. A start cut by
    // the end of the range is not reported: callers keep the last kMagicSize - 1 bytes.
    static std::size_t FindMagic(const std::uint8_t* p, std::size_t n);
};

}  // namespace kv
