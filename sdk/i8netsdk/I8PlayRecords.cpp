#include "sdk/i8netsdk/I8PlayRecords.h"

#include <algorithm>

#include "sdk/sim/SimCalendar.h"

namespace kv::i8 {

namespace {

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutText(std::uint8_t* p, std::size_t field, const std::string& s) {
    // Always leaves a terminator.
    std::copy_n(s.begin(), std::min(s.size(), field - 1), p);
}
std::string GetText(const std::uint8_t* p, std::size_t field) {
    const auto* end = std::find(p, p + field, 0);
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}
void PutTime(std::uint8_t* p, const I8Time& t) {
    EncodeI8Time(t, std::span<std::uint8_t, I8Time::kSize>(p, I8Time::kSize));
}
I8Time GetTime(const std::uint8_t* p) {
    return DecodeI8Time(std::span<const std::uint8_t, I8Time::kSize>(p, I8Time::kSize));
}

}  // namespace

void EncodeI8Time(const I8Time& t, std::span<std::uint8_t, I8Time::kSize> out) {
    sim::EncodeCalendarRecord({t.year, t.month, t.day, t.hour, t.minute, t.second}, out);
}

std::array<std::uint8_t, I8Time::kSize> EncodeI8Time(const I8Time& t) {
    std::array<std::uint8_t, I8Time::kSize> out{};
    EncodeI8Time(t, out);
    return out;
}

I8Time DecodeI8Time(std::span<const std::uint8_t, I8Time::kSize> in) {
    const auto f = sim::DecodeCalendarRecord(in);
    return {f.year, f.month, f.day, f.hour, f.minute, f.second};
}

std::optional<I8Time> I8TimeFromSeconds(std::int64_t seconds) {
    const auto f = sim::LocalCalendarFields(seconds);
    if (!f) return std::nullopt;
    return I8Time{f->year, f->month, f->day, f->hour, f->minute, f->second};
}

std::optional<std::int64_t> I8TimeToSeconds(const I8Time& t) {
    return sim::LocalCalendarSeconds({t.year, t.month, t.day, t.hour, t.minute, t.second});
}

std::array<std::uint8_t, I8FileCond::kSize> EncodeFileCond(const I8FileCond& c) {
    std::array<std::uint8_t, I8FileCond::kSize> out{};
    PutU32(out.data(), c.channel);
    PutU32(out.data() + 4, c.fileType);
    PutU32(out.data() + 8, c.lockState);
    PutU32(out.data() + 12, c.useCardNo);
    PutText(out.data() + 16, 32, c.cardNo);
    PutTime(out.data() + 48, c.start);
    PutTime(out.data() + 72, c.stop);
    return out;
}

I8FileCond DecodeFileCond(std::span<const std::uint8_t, I8FileCond::kSize> in) {
    const std::uint8_t* p = in.data();
    I8FileCond c;
    c.channel = GetU32(p);
    c.fileType = GetU32(p + 4);
    c.lockState = GetU32(p + 8);
    c.useCardNo = GetU32(p + 12);
    c.cardNo = GetText(p + 16, 32);
    c.start = GetTime(p + 48);
    c.stop = GetTime(p + 72);
    return c;
}

std::array<std::uint8_t, I8FindData::kSize> EncodeFindData(const I8FindData& d) {
    std::array<std::uint8_t, I8FindData::kSize> out{};
    std::copy(d.name.begin(), d.name.end(), out.begin());
    PutTime(out.data() + 100, d.start);
    PutTime(out.data() + 124, d.stop);
    PutU32(out.data() + 148, d.size);
    out[185] = d.fileType;
    return out;
}

I8FindData DecodeFindData(std::span<const std::uint8_t, I8FindData::kSize> in) {
    const std::uint8_t* p = in.data();
    I8FindData d;
    std::copy_n(p, I8FindData::kNameSize, d.name.begin());
    d.start = GetTime(p + 100);
    d.stop = GetTime(p + 124);
    d.size = GetU32(p + 148);
    d.fileType = p[185];
    return d;
}

std::array<std::uint8_t, I8BackupCond::kSize> EncodeBackupCond(const I8BackupCond& c) {
    std::array<std::uint8_t, I8BackupCond::kSize> out{};
    PutU32(out.data(), c.channel);
    PutTime(out.data() + 4, c.start);
    PutTime(out.data() + 28, c.stop);
    PutText(out.data() + 52, 32, c.disk);
    out[84] = c.withPlayer;
    return out;
}

I8BackupCond DecodeBackupCond(std::span<const std::uint8_t, I8BackupCond::kSize> in) {
    const std::uint8_t* p = in.data();
    I8BackupCond c;
    c.channel = GetU32(p);
    c.start = GetTime(p + 4);
    c.stop = GetTime(p + 28);
    c.disk = GetText(p + 52, 32);
    c.withPlayer = p[84];
    return c;
}

}  // namespace kv::i8
