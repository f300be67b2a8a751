#pragma once
// Local calendar fields, as the vendors' SDKs exchange times, and the way to and from seconds
// since 1970. Fields that come from a device are checked before they become a time: an
// impossible date (month 13, 31 April, hour 24) would otherwise be normalised into another
// day by the C library, and a time before 1970 or after 2106 does not fit a found record.
#include <cstdint>
#include <optional>

namespace kv::remote {

struct CalendarTime {
    int year = 0;    // full year, such as 2014
    int month = 0;   // 1-12
    int day = 0;     // 1-31, and within the month
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59
    bool operator==(const CalendarTime&) const = default;
};

// True when the fields name a real day and time of day (leap years included).
bool IsValidCalendar(const CalendarTime& t);
// Seconds since 1970 of local calendar fields, daylight saving left to the C library;
// nothing for invalid fields.
std::optional<std::int64_t> LocalCalendarToSeconds(const CalendarTime& t);
// The same, for the u32 times of a found record: nothing before 1970 or past 2106 either.
std::optional<std::uint32_t> LocalCalendarToRecordTime(const CalendarTime& t);
// Local calendar fields of a time; nothing when the C library cannot convert it.
std::optional<CalendarTime> SecondsToLocalCalendar(std::int64_t seconds);

}  // namespace kv::remote
