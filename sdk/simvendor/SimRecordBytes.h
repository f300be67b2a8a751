#pragma once
// Field helpers for the fixed records the stand-in libraries exchange with their callers:
// little-endian integers, char[n] texts and the six-field calendar time, written and read in
// place at an offset the caller has checked against the record's size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sdk/sim/SimCalendar.h"

namespace kv::sim::rec {

inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t GetU32(const std::uint8_t* p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}

// A char[n] field: the text cut to n - 1 bytes, so that a terminator always follows.
inline void PutText(std::uint8_t* p, const std::string& s, std::size_t n) {
    std::copy_n(s.begin(), std::min(s.size(), n - 1), p);
}

// A char[n] field, read up to its first zero byte.
inline std::string GetText(const std::uint8_t* p, std::size_t n) {
    const auto* end = std::find(p, p + n, 0);
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

// A library's time record type (six u32 fields named as CalendarFields) to and from the fields.
template <class Time>
CalendarFields ToCalendar(const Time& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

template <class Time>
Time FromCalendar(const CalendarFields& f) {
    return Time{f.year, f.month, f.day, f.hour, f.minute, f.second};
}

template <class Time>
void PutTime(std::uint8_t* p, const Time& t) {
    EncodeCalendarRecord(ToCalendar(t), std::span<std::uint8_t, kCalendarRecordSize>(p, kCalendarRecordSize));
}

template <class Time>
Time GetTime(const std::uint8_t* p) {
    return FromCalendar<Time>(
        DecodeCalendarRecord(std::span<const std::uint8_t, kCalendarRecordSize>(p, kCalendarRecordSize)));
}

// The local calendar fields of a time in a library's time type, and back (see SimCalendar).
template <class Time>
std::optional<Time> LocalTime(std::int64_t seconds) {
    const auto f = LocalCalendarFields(seconds);
    if (!f) return std::nullopt;
    return FromCalendar<Time>(*f);
}

template <class Time>
std::optional<std::int64_t> LocalSeconds(const Time& t) {
    return LocalCalendarSeconds(ToCalendar(t));
}

}  // namespace kv::sim::rec
