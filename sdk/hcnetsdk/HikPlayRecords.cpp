#include "sdk/hcnetsdk/HikPlayRecords.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kv::hik {

namespace {

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutTime(std::uint8_t* p, const HikTime& t) {
    EncodeHikTime(t, std::span<std::uint8_t, HikTime::kSize>(p, HikTime::kSize));
}
HikTime GetTime(const std::uint8_t* p) {
    return DecodeHikTime(std::span<const std::uint8_t, HikTime::kSize>(p, HikTime::kSize));
}
void PutText(std::uint8_t* p, const std::string& s, std::size_t n) {
    std::memcpy(p, s.data(), std::min(s.size(), n - 1));
}
std::string GetText(const std::uint8_t* p, std::size_t n) {
    const auto* c = reinterpret_cast<const char*>(p);
    return std::string(c, strnlen(c, n));
}

bool IsLeap(std::uint32_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

void EncodeHikTime(const HikTime& t, std::span<std::uint8_t, HikTime::kSize> out) {
    const std::uint32_t v[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i)
        PutU32(out.data() + 4 * i, v[i]);
}

HikTime DecodeHikTime(std::span<const std::uint8_t, HikTime::kSize> in) {
    const std::uint8_t* p = in.data();
    return {GetU32(p), GetU32(p + 4), GetU32(p + 8), GetU32(p + 12), GetU32(p + 16), GetU32(p + 20)};
}

std::optional<HikTime> HikTimeFromSeconds(std::int64_t seconds) {
    const auto s = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&s, &tm) || tm.tm_year + 1900 < 1) return std::nullopt;
    return HikTime{
        static_cast<std::uint32_t>(tm.tm_year + 1900), static_cast<std::uint32_t>(tm.tm_mon + 1),
        static_cast<std::uint32_t>(tm.tm_mday),        static_cast<std::uint32_t>(tm.tm_hour),
        static_cast<std::uint32_t>(tm.tm_min),         static_cast<std::uint32_t>(std::min(tm.tm_sec, 59))};
}

std::optional<std::int64_t> HikTimeToSeconds(const HikTime& t) {
    static const std::uint32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 1900 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1) return std::nullopt;
    if (t.day > (t.month == 2 && IsLeap(t.year) ? 29 : days[t.month - 1])) return std::nullopt;
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    std::tm tm{};
    tm.tm_year = static_cast<int>(t.year) - 1900;
    tm.tm_mon = static_cast<int>(t.month) - 1;
    tm.tm_mday = static_cast<int>(t.day);
    tm.tm_hour = static_cast<int>(t.hour);
    tm.tm_min = static_cast<int>(t.minute);
    tm.tm_sec = static_cast<int>(t.second);
    tm.tm_isdst = -1;
    const std::time_t s = std::mktime(&tm);
    if (s == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(s);
}

std::array<std::uint8_t, HikFileCond::kSize> EncodeFileCond(const HikFileCond& c) {
    std::array<std::uint8_t, HikFileCond::kSize> out{};
    PutU32(out.data(), c.channel);
    PutU32(out.data() + 4, c.fileType);
    PutU32(out.data() + 8, c.lockState);
    PutU32(out.data() + 12, c.useCardNo);
    PutText(out.data() + 16, c.cardNo, 32);
    PutTime(out.data() + 48, c.start);
    PutTime(out.data() + 72, c.stop);
    return out;
}

HikFileCond DecodeFileCond(std::span<const std::uint8_t, HikFileCond::kSize> in) {
    const std::uint8_t* p = in.data();
    HikFileCond c;
    c.channel = GetU32(p);
    c.fileType = GetU32(p + 4);
    c.lockState = GetU32(p + 8);
    c.useCardNo = GetU32(p + 12);
    c.cardNo = GetText(p + 16, 32);
    c.start = GetTime(p + 48);
    c.stop = GetTime(p + 72);
    return c;
}

std::array<std::uint8_t, HikFindData::kSize> EncodeFindData(const HikFindData& d) {
    std::array<std::uint8_t, HikFindData::kSize> out{};
    std::memcpy(out.data(), d.name.data(), d.name.size());
    PutTime(out.data() + 100, d.start);
    PutTime(out.data() + 124, d.stop);
    PutU32(out.data() + 148, d.size);
    out[185] = d.fileType;
    return out;
}

HikFindData DecodeFindData(std::span<const std::uint8_t, HikFindData::kSize> in) {
    const std::uint8_t* p = in.data();
    HikFindData d;
    std::memcpy(d.name.data(), p, d.name.size());
    d.start = GetTime(p + 100);
    d.stop = GetTime(p + 124);
    d.size = GetU32(p + 148);
    d.fileType = p[185];
    return d;
}

std::array<std::uint8_t, HikPlayCond::kSize> EncodePlayCond(const HikPlayCond& c) {
    std::array<std::uint8_t, HikPlayCond::kSize> out{};
    PutU32(out.data() + 40, c.channel);
    PutTime(out.data() + 76, c.begin);
    PutTime(out.data() + 100, c.end);
    PutU32(out.data() + 124, c.window);
    out[128] = c.drawFrame;
    return out;
}

HikPlayCond DecodePlayCond(std::span<const std::uint8_t, HikPlayCond::kSize> in) {
    const std::uint8_t* p = in.data();
    HikPlayCond c;
    c.channel = GetU32(p + 40);
    c.begin = GetTime(p + 76);
    c.end = GetTime(p + 100);
    c.window = GetU32(p + 124);
    c.drawFrame = p[128];
    return c;
}

std::array<std::uint8_t, HikDownloadCond::kSize> EncodeDownloadCond(const HikDownloadCond& c) {
    std::array<std::uint8_t, HikDownloadCond::kSize> out{};
    PutU32(out.data(), c.channel);
    PutTime(out.data() + 4, c.start);
    PutTime(out.data() + 28, c.stop);
    out[52] = c.drawFrame;
    return out;
}

HikDownloadCond DecodeDownloadCond(std::span<const std::uint8_t, HikDownloadCond::kSize> in) {
    const std::uint8_t* p = in.data();
    HikDownloadCond c;
    c.channel = GetU32(p);
    c.start = GetTime(p + 4);
    c.stop = GetTime(p + 28);
    c.drawFrame = p[52];
    return c;
}

std::array<std::uint8_t, HikBackupCond::kSize> EncodeBackupCond(const HikBackupCond& c) {
    std::array<std::uint8_t, HikBackupCond::kSize> out{};
    PutU32(out.data(), c.channel);
    PutTime(out.data() + 4, c.start);
    PutTime(out.data() + 28, c.stop);
    PutText(out.data() + 52, c.disk, 32);
    out[84] = c.withPlayer;
    return out;
}

HikBackupCond DecodeBackupCond(std::span<const std::uint8_t, HikBackupCond::kSize> in) {
    const std::uint8_t* p = in.data();
    HikBackupCond c;
    c.channel = GetU32(p);
    c.start = GetTime(p + 4);
    c.stop = GetTime(p + 28);
    c.disk = GetText(p + 52, 32);
    c.withPlayer = p[84];
    return c;
}

}  // namespace kv::hik
