#include "sdk/hcnetsdk/HikPlayRecords.h"

#include <algorithm>
#include <cstring>

#include "sdk/sim/SimCalendar.h"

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

}  // namespace

void EncodeHikTime(const HikTime& t, std::span<std::uint8_t, HikTime::kSize> out) {
    sim::EncodeCalendarRecord({t.year, t.month, t.day, t.hour, t.minute, t.second}, out);
}

HikTime DecodeHikTime(std::span<const std::uint8_t, HikTime::kSize> in) {
    const auto f = sim::DecodeCalendarRecord(in);
    return {f.year, f.month, f.day, f.hour, f.minute, f.second};
}

std::optional<HikTime> HikTimeFromSeconds(std::int64_t seconds) {
    const auto f = sim::LocalCalendarFields(seconds);
    if (!f) return std::nullopt;
    return HikTime{f->year, f->month, f->day, f->hour, f->minute, f->second};
}

std::optional<std::int64_t> HikTimeToSeconds(const HikTime& t) {
    return sim::LocalCalendarSeconds({t.year, t.month, t.day, t.hour, t.minute, t.second});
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
