/*
 * Validates local calendar fields and converts them with mktime and localtime_r, so a conversion
 * only runs on fields that name a real day and time. The record-time variant also narrows the
 * result to the unsigned 32-bit range of found records.
 */
#include "device/remoteplay/RemoteCalendar.h"

#include <ctime>
#include <limits>

namespace kv::remote {

namespace {

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The precondition is that m is 1-12, which IsValidCalendar checks first. February 2000 gets
    // 29 days, February 1900 gets 28.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

bool IsValidCalendar(const CalendarTime& t) {
    // Year and month are checked before day, because DaysInMonth indexes its table by month.
    if (t.year < 1900 || t.year > 9999) return false;
    if (t.month < 1 || t.month > 12) return false;
    if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
    if (t.hour < 0 || t.hour > 23) return false;
    if (t.minute < 0 || t.minute > 59) return false;
    return t.second >= 0 && t.second <= 59;
}

std::optional<std::int64_t> LocalCalendarToSeconds(const CalendarTime& t) {
    if (!IsValidCalendar(t)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // A value of -1 lets mktime decide from its time zone rules whether daylight saving is in
    // force.
    tm.tm_isdst = -1;
    const std::time_t s = std::mktime(&tm);
    // -1 is also 1969-12-31 23:59:59 UTC, which no valid record time can be.
    if (s == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(s);
}

std::optional<std::uint32_t> LocalCalendarToRecordTime(const CalendarTime& t) {
    const auto s = LocalCalendarToSeconds(t);
    // Outside 0..4294967295 (1970 into 2106) a time cannot be stored in a record's u32 field.
    if (!s || *s < 0 || *s > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*s);
}

std::optional<CalendarTime> SecondsToLocalCalendar(std::int64_t seconds) {
    const auto s = static_cast<std::time_t>(seconds);
    // Where time_t is narrower than 64 bits, a value that does not survive the cast is refused
    // rather than wrapped.
    if (static_cast<std::int64_t>(s) != seconds) return std::nullopt;
    std::tm tm{};
    if (!localtime_r(&s, &tm)) return std::nullopt;
    CalendarTime t{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    // A leap second shows as second 60 on some systems; the SDKs take 0-59.
    if (t.second > 59) t.second = 59;
    // This rejects, for example, a year beyond 9999 that localtime_r produces from a very large
    // input.
    if (!IsValidCalendar(t)) return std::nullopt;
    return t;
}

}  // namespace kv::remote
