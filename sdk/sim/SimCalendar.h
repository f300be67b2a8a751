#pragma once
// The local calendar fields the vendor libraries carry their times in, and the conversions
// from and to a time in seconds that every stand-in library shares.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kv::sim {

struct CalendarFields {
    std::uint32_t year = 0;   // full year
    std::uint32_t month = 0;  // 1-12
    std::uint32_t day = 0, hour = 0, minute = 0, second = 0;
};

// The fields as the libraries' time record: six little-endian u32 in the order above.
inline constexpr std::size_t kCalendarRecordSize = 24;
void EncodeCalendarRecord(const CalendarFields& f, std::span<std::uint8_t, kCalendarRecordSize> out);
CalendarFields DecodeCalendarRecord(std::span<const std::uint8_t, kCalendarRecordSize> in);

// The local calendar fields of a time: nothing when the C library cannot convert it or the
// year falls before 1; a leap second reads as second 59.
std::optional<CalendarFields> LocalCalendarFields(std::int64_t seconds);
// The time the local fields name; nothing for fields that name no real day (years 1900-9999)
// or time of day.
std::optional<std::int64_t> LocalCalendarSeconds(const CalendarFields& f);

}  // namespace kv::sim
