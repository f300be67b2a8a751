/*
 * Converts calendar fields to and from the 24-byte record, and between fields and seconds through
 * the C library's local time. Fields are validated before mktime sees them.
 */
#include "sdk/sim/SimCalendar.h"

#include <algorithm>
#include <ctime>

namespace kv::sim {

void EncodeCalendarRecord(const CalendarFields& f, std::span<std::uint8_t, kCalendarRecordSize> out) {
    // Low byte first: a field of 300 is written as 2C 01 00 00.
    const std::uint32_t v[6] = {f.year, f.month, f.day, f.hour, f.minute, f.second};
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            out[4 * i + b] = static_cast<std::uint8_t>(v[i] >> (8 * b));
}

CalendarFields DecodeCalendarRecord(std::span<const std::uint8_t, kCalendarRecordSize> in) {
    std::uint32_t v[6] = {};
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            v[i] |= static_cast<std::uint32_t>(in[4 * i + b]) << (8 * b);
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<CalendarFields> LocalCalendarFields(std::int64_t seconds) {
    const auto s = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // localtime_r can report second 60 for a leap second; the clamp below turns it into 59.
    if (!localtime_r(&s, &tm) || tm.tm_year + 1900 < 1) return std::nullopt;
    auto u = [](int v) { return static_cast<std::uint32_t>(v); };
    return CalendarFields{u(tm.tm_year + 1900), u(tm.tm_mon + 1), u(tm.tm_mday),
                          u(tm.tm_hour),        u(tm.tm_min),     u(std::min(tm.tm_sec, 59))};
}

std::optional<std::int64_t> LocalCalendarSeconds(const CalendarFields& f) {
    static const std::uint32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (f.year % 4 == 0 && f.year % 100 != 0) || f.year % 400 == 0;
    // Checked up front because mktime would otherwise normalise bad fields, moving February 30
    // into March. 2000 counts as leap, 1900 does not.
    if (f.year < 1900 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1) return std::nullopt;
    if (f.day > (f.month == 2 && leap ? 29 : days[f.month - 1])) return std::nullopt;
    if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
    std::tm tm{};
    tm.tm_year = static_cast<int>(f.year) - 1900;
    tm.tm_mon = static_cast<int>(f.month) - 1;
    tm.tm_mday = static_cast<int>(f.day);
    tm.tm_hour = static_cast<int>(f.hour);
    tm.tm_min = static_cast<int>(f.minute);
    tm.tm_sec = static_cast<int>(f.second);
    // -1 lets mktime decide whether daylight saving applies to that local time.
    tm.tm_isdst = -1;
    const std::time_t s = std::mktime(&tm);
    if (s == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(s);
}

}  // namespace kv::sim
