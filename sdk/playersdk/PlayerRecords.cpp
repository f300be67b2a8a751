/*
 * Serializes the player library's records to and from fixed-size little-endian byte blocks at
 * fixed offsets, and converts LcTime to and from seconds through the simulator's local calendar.
 * The helpers PutU32/GetU32 and PutTime/GetTime work on raw pointers, so each caller must keep its
 * offset plus the field width inside its block. The encoders start from zero-filled arrays, so any
 * byte they do not write stays 0, and the decoders read back only the named fields.
 */
#include "sdk/playersdk/PlayerRecords.h"

#include <algorithm>

#include "sdk/sim/SimCalendar.h"

namespace kv::lc {

namespace {

// Writes v least significant byte first: 0x01020304 becomes 04 03 02 01 at p[0..3].
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
    // Bytes 1 to 3 are cast to 32 bits before shifting, so the byte moved to bit 24 never lands in
    // a signed int's sign bit.
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutTime(std::uint8_t* p, const LcTime& t) {
    // The fixed-extent span takes p on trust: the caller must supply 12 writable bytes.
    EncodeLcTime(t, std::span<std::uint8_t, LcTime::kSize>(p, LcTime::kSize));
}
LcTime GetTime(const std::uint8_t* p) {
    return DecodeLcTime(std::span<const std::uint8_t, LcTime::kSize>(p, LcTime::kSize));
}

}  // namespace

void EncodeLcTime(const LcTime& t, std::span<std::uint8_t, LcTime::kSize> out) {
    // The field writes cover bytes 0 to 8 only, so this zeroing is what keeps the three padding
    // bytes 9 to 11 at 0.
    std::fill(out.begin(), out.end(), 0);
    PutU32(out.data(), t.year);
    out[4] = t.month;
    out[5] = t.day;
    out[6] = t.hour;
    out[7] = t.minute;
    out[8] = t.second;
}

// Convenience overload; the zeroed array converts to the fixed-extent span the writer above takes.
std::array<std::uint8_t, LcTime::kSize> EncodeLcTime(const LcTime& t) {
    std::array<std::uint8_t, LcTime::kSize> out{};
    EncodeLcTime(t, out);
    return out;
}

LcTime DecodeLcTime(std::span<const std::uint8_t, LcTime::kSize> in) {
    const std::uint8_t* p = in.data();
    // Padding bytes 9 to 11 are ignored on the way in.
    return {GetU32(p), p[4], p[5], p[6], p[7], p[8]};
}

std::optional<LcTime> LcTimeFromSeconds(std::int64_t seconds) {
    const auto f = sim::LocalCalendarFields(seconds);
    if (!f) return std::nullopt;
    // Keeps only the low byte of each field; calendar months, days, hours, minutes and seconds are
    // all below 256, so nothing is lost for them.
    auto b = [](std::uint32_t v) { return static_cast<std::uint8_t>(v); };
    return LcTime{f->year, b(f->month), b(f->day), b(f->hour), b(f->minute), b(f->second)};
}

std::optional<std::int64_t> LcTimeToSeconds(const LcTime& t) {
    // Nothing comes back for fields the calendar refuses; every caller in this document treats
    // that as a failed request.
    return sim::LocalCalendarSeconds({t.year, t.month, t.day, t.hour, t.minute, t.second});
}

std::array<std::uint8_t, LcSearchRequest::kSize> EncodeSearchRequest(const LcSearchRequest& r) {
    std::array<std::uint8_t, LcSearchRequest::kSize> out{};
    // At most 39 characters are copied, so byte 39 is always 0 and terminates the name; a
    // 50-character name keeps its first 39.
    std::copy_n(r.deviceName.begin(), std::min(r.deviceName.size(), LcSearchRequest::kNameField - 1),
                out.begin());
    // Bytes 52 to 59, 84 to 151 and any name bytes past the copied characters are never written
    // and stay 0.
    PutU32(out.data() + 40, r.channel);
    PutU32(out.data() + 44, r.value44);
    PutU32(out.data() + 48, r.typeMask);
    PutTime(out.data() + 60, r.start);
    PutTime(out.data() + 72, r.end);
    PutU32(out.data() + 152, r.value152);
    return out;
}

LcSearchRequest DecodeSearchRequest(std::span<const std::uint8_t, LcSearchRequest::kSize> in) {
    const std::uint8_t* p = in.data();
    LcSearchRequest r;
    // Searches for a terminator only within the 40-byte field; with none there, the name is all 40
    // bytes.
    const auto* end = std::find(p, p + LcSearchRequest::kNameField, 0);
    r.deviceName.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
    r.channel = GetU32(p + 40);
    r.value44 = GetU32(p + 44);
    r.typeMask = GetU32(p + 48);
    r.start = GetTime(p + 60);
    r.end = GetTime(p + 72);
    r.value152 = GetU32(p + 152);
    return r;
}

std::array<std::uint8_t, LcFoundFile::kSize> EncodeFoundFile(const LcFoundFile& f) {
    std::array<std::uint8_t, LcFoundFile::kSize> out{};
    out[44] = f.fileType;
    // The whole 100-byte array is copied, including anything after a terminator; bytes 0 to 43, 45
    // to 47 and 148 to 303 stay 0.
    std::copy(f.name.begin(), f.name.end(), out.begin() + 48);
    PutU32(out.data() + 304, f.size);
    PutTime(out.data() + 308, f.start);
    PutTime(out.data() + 320, f.end);
    return out;
}

LcFoundFile DecodeFoundFile(std::span<const std::uint8_t, LcFoundFile::kSize> in) {
    const std::uint8_t* p = in.data();
    LcFoundFile f;
    f.fileType = p[44];
    // All 100 bytes are kept as they are, so the name may lack a terminator.
    std::copy_n(p + 48, LcFoundFile::kNameSize, f.name.begin());
    f.size = GetU32(p + 304);
    f.start = GetTime(p + 308);
    f.end = GetTime(p + 320);
    return f;
}

}  // namespace kv::lc
