/*
 * Encodes and decodes the fixed little-endian records used for playback search and file listing,
 * and converts between epoch seconds and local calendar fields. Every record field goes through
 * PutI32/GetI32 at a fixed offset, and a time is six consecutive i32 written by PutTime and read
 * by GetTime. The calendar converters use the C library's local time zone, so their results depend
 * on the process's zone setting.
 */
#include "sdk/netsdk/XmPlayRecords.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kv::xm {

namespace {

// Writes the least significant byte first through an unsigned cast, so negative values keep their
// two's-complement bits: 0x01020304 becomes 04 03 02 01, and -1 becomes FF FF FF FF.
void PutI32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
// Reassembles the four bytes low byte first; casting the unsigned result back to signed makes FF
// FF FF FF read as -1.
std::int32_t GetI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}
void PutTime(std::uint8_t* p, const XmTime& t) {
    const std::int32_t v[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i)
        PutI32(p + 4 * i, v[i]);
}
XmTime GetTime(const std::uint8_t* p) {
    return {GetI32(p), GetI32(p + 4), GetI32(p + 8), GetI32(p + 12), GetI32(p + 16), GetI32(p + 20)};
}
// Gregorian rule: 2024 and 2000 are leap years, 1900 and 2023 are not.
bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

// Fails only when localtime_r cannot break the time down; a leap second reported as 60 is clamped
// to 59, which keeps the fields within what XmTimeToSeconds accepts.
std::optional<XmTime> XmTimeFromSeconds(std::int64_t seconds) {
    const auto s = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&s, &tm)) return std::nullopt;
    return XmTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour,        tm.tm_min,     std::min(tm.tm_sec, 59)};
}

std::optional<std::int64_t> XmTimeToSeconds(const XmTime& t) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Fields are checked before mktime sees them so it never silently normalizes them: 2023-02-29
    // is refused because 2023 is not leap and February allows 28, where mktime would have rolled
    // it to March 1.
    if (t.year < 1900 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1) return std::nullopt;
    if (t.day > (t.month == 2 && IsLeap(t.year) ? 29 : days[t.month - 1])) return std::nullopt;
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // -1 lets mktime decide whether daylight saving applies to this local time.
    tm.tm_isdst = -1;
    const std::time_t s = std::mktime(&tm);
    if (s == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(s);
}

void EncodeXmTime(const XmTime& t, std::span<std::uint8_t, XmTime::kSize> out) {
    PutTime(out.data(), t);
}

XmTime DecodeXmTime(std::span<const std::uint8_t, XmTime::kSize> in) {
    return GetTime(in.data());
}

std::array<std::uint8_t, XmFindCond::kSize> EncodeFindCond(const XmFindCond& c) {
    std::array<std::uint8_t, XmFindCond::kSize> out{};
    PutI32(out.data(), c.channel);
    PutI32(out.data() + 4, c.fileType);
    PutTime(out.data() + 8, c.start);
    PutTime(out.data() + 32, c.end);
    // At most 31 name bytes are copied, so byte 87 stays 0 and the name ends inside its 32-byte
    // field; a longer name is cut short.
    std::memcpy(out.data() + 56, c.fileName.data(), std::min<std::size_t>(c.fileName.size(), 31));
    PutI32(out.data() + 88, static_cast<std::int32_t>(c.window));
    return out;
}

XmFindCond DecodeFindCond(std::span<const std::uint8_t, XmFindCond::kSize> in) {
    const std::uint8_t* p = in.data();
    XmFindCond c;
    c.channel = GetI32(p);
    c.fileType = GetI32(p + 4);
    c.start = GetTime(p + 8);
    c.end = GetTime(p + 32);
    const auto* name = reinterpret_cast<const char*>(p + 56);
    // strnlen is capped at the 32-byte field, so an unterminated name still stops before byte 88.
    c.fileName.assign(name, strnlen(name, 32));
    c.window = static_cast<std::uint32_t>(GetI32(p + 88));
    return c;
}

void EncodeFileData(const XmFileData& d, std::span<std::uint8_t, XmFileData::kSize> out) {
    // Zeroed first so the last four bytes after the end time (180-183) stay 0.
    std::fill(out.begin(), out.end(), 0);
    std::uint8_t* p = out.data();
    PutI32(p, d.channel);
    PutI32(p + 4, d.size);
    std::memcpy(p + 8, d.name.data(), d.name.size());
    // Each time takes eight i32: year, month, day, weekday, hour, minute, second, then an unused
    // 0; the begin time fills bytes 116-147 and the end time fills 148-179.
    const std::int32_t b[8] = {d.begin.year, d.begin.month,  d.begin.day,    d.beginWeekday,
                               d.begin.hour, d.begin.minute, d.begin.second, 0};
    const std::int32_t e[8] = {d.end.year, d.end.month,  d.end.day,    d.endWeekday,
                               d.end.hour, d.end.minute, d.end.second, 0};
    for (int i = 0; i < 8; ++i) {
        PutI32(p + 116 + 4 * i, b[i]);
        PutI32(p + 148 + 4 * i, e[i]);
    }
}

XmFileData DecodeFileData(std::span<const std::uint8_t, XmFileData::kSize> in) {
    const std::uint8_t* p = in.data();
    XmFileData d;
    d.channel = GetI32(p);
    d.size = GetI32(p + 4);
    std::memcpy(d.name.data(), p + 8, d.name.size());
    auto time = [&](const std::uint8_t* q, XmTime& t, std::int32_t& weekday) {
        // Hour is read at +16, not +12, because the weekday sits at +12 in this layout, matching
        // the order EncodeFileData writes.
        t = {GetI32(q), GetI32(q + 4), GetI32(q + 8), GetI32(q + 16), GetI32(q + 20), GetI32(q + 24)};
        weekday = GetI32(q + 12);
    };
    time(p + 116, d.begin, d.beginWeekday);
    time(p + 148, d.end, d.endWeekday);
    return d;
}

}  // namespace kv::xm
