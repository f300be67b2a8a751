/*
 * Holds the little-endian helpers and the encoders and decoders for the LAN search record and the
 * live-stream client info. Encoders start from zeroed output and write each field at a fixed
 * offset, and decoders read the same offsets back. Each Encode/Decode pair therefore round-trips
 * fields within their size limits.
 */
#include "sdk/netsdk/XmRecords.h"

#include <algorithm>

namespace kv::xm {

// A read that would run past the span returns 0 instead; for example, offset 90 on a 92-byte span
// gives 0.
std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at) {
    if (at + 4 > b.size()) return 0;
    return b[at] | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A write that would run past the span is skipped with no error.
void WriteU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    if (at + 4 > b.size()) return;
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

namespace {
// No bounds check here, unlike WriteU32; the caller's offset must leave room for two bytes.
void WriteU16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t ReadU16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
}  // namespace

void EncodeSearchRecord(const XmSearchRecord& rec, std::span<std::uint8_t, XmSearchRecord::kSize> out) {
    std::fill(out.begin(), out.end(), 0);
    // The host name is capped at 31 bytes so at least one 0 follows within the first 32, which is
    // where DecodeSearchRecord stops scanning.
    const std::size_t n = std::min<std::size_t>(rec.hostName.size(), 31);
    std::copy_n(rec.hostName.begin(), n, out.begin());
    std::copy(rec.ip.begin(), rec.ip.end(), out.begin() + 64);
    std::copy(rec.mask.begin(), rec.mask.end(), out.begin() + 68);
    std::copy(rec.gateway.begin(), rec.gateway.end(), out.begin() + 72);
    // The ports are 16-bit values in 4-byte slots, so bytes 78-79 and 82-83 keep the 0 from the
    // fill.
    WriteU16(out, 76, rec.mediaPort);
    WriteU16(out, 80, rec.controlPort);
    WriteU32(out, 84, rec.value84);
    WriteU32(out, 88, rec.value88);
    std::copy(rec.mac.begin(), rec.mac.end(), out.begin() + XmSearchRecord::kMacOffset);
}

XmSearchRecord DecodeSearchRecord(std::span<const std::uint8_t, XmSearchRecord::kSize> in) {
    XmSearchRecord rec;
    std::size_t n = 0;
    // Stops at the first 0 or after 32 bytes, so an unterminated name yields 32 characters.
    while (n < 32 && in[n] != 0)
        ++n;
    rec.hostName.assign(reinterpret_cast<const char*>(in.data()), n);
    std::copy_n(in.begin() + 64, 4, rec.ip.begin());
    std::copy_n(in.begin() + 68, 4, rec.mask.begin());
    std::copy_n(in.begin() + 72, 4, rec.gateway.begin());
    rec.mediaPort = ReadU16(in, 76);
    rec.controlPort = ReadU16(in, 80);
    rec.value84 = ReadU32(in, 84);
    rec.value88 = ReadU32(in, 88);
    std::copy_n(in.begin() + XmSearchRecord::kMacOffset, XmSearchRecord::kMacSize,
                reinterpret_cast<std::uint8_t*>(rec.mac.data()));
    return rec;
}

std::array<std::uint8_t, XmClientInfo::kSize> EncodeClientInfo(const XmClientInfo& info) {
    std::array<std::uint8_t, XmClientInfo::kSize> out{};
    WriteU32(out, 0, info.channel);
    WriteU32(out, 4, info.streamKind);
    return out;
}

XmClientInfo DecodeClientInfo(std::span<const std::uint8_t, XmClientInfo::kSize> in) {
    // Reads the fields in the order EncodeClientInfo writes them: channel at 0, then stream kind
    // at 4.
    return {ReadU32(in, 0), ReadU32(in, 4)};
}

}  // namespace kv::xm
