#include "record/MediaPacketHeader.h"

#include <cstring>

#include "record/LittleEndian.h"

namespace kv {
namespace {

bool StartCodeAt(const std::uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && (p[2] == 1 || (p[2] == 0 && p[3] == 1));
}

}  // namespace

bool MediaPacketHeader::IsMagic(const std::uint8_t* p, std::size_t n) {
    return n >= kMagicSize && p[0] == 'X' && p[1] == 'C' && p[2] == 'X' && p[3] == 'B' &&
           (p[4] == 'V' || p[4] == 'A') && p[5] == 0;
}

std::size_t MediaPacketHeader::FindMagic(const std::uint8_t* p, std::size_t n) {
    std::size_t pos = 0;
    while (pos + kMagicSize <= n) {
        const void* hit = std::memchr(p + pos, 'X', n - pos - kMagicSize + 1);
        if (!hit) break;
        pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
        if (IsMagic(p + pos, n - pos)) return pos;
        ++pos;
    }
    return n;
}

MediaPacketHeader::Result MediaPacketHeader::Parse(const std::uint8_t* p, std::size_t n,
                                                   MediaPacketHeader& out) {
    if (n < kMagicSize) return Result::NeedMore;
    if (!IsMagic(p, n)) return Result::Invalid;
    MediaPacketHeader h;
    h.video = p[4] == 'V';
    if (n < (h.video ? kMinVideoBytes : kAudioPrefix)) return Result::NeedMore;
    h.channel = p[7];
    h.frameType = p[10];
    h.keySubField = p[12];
    h.payloadLength = le::U32(p + 18);
    h.time = le::U32(p + 22);
    h.subSecond = le::U16(p + 26);
    // Relayed video carries no time field: its payload, which opens with a start code, begins
    // where the time would be. A time field repeats the frame header's seconds with zero high
    // bits, which tells it apart even in the rare second whose low bytes look like a start code.
    const bool timeField = n >= kParseBytes && le::U32(p + kAudioPrefix) == h.time && le::U32(p + 34) == 0;
    h.prefixSize = h.video && (timeField || !StartCodeAt(p + kAudioPrefix)) ? kVideoPrefix : kAudioPrefix;
    if (h.video && h.prefixSize == kVideoPrefix && h.time == 0) h.time = le::U32(p + kAudioPrefix);
    if (h.payloadLength > kMaxPacket - h.prefixSize) return Result::Invalid;
    out = h;
    return Result::Ok;
}

}  // namespace kv
