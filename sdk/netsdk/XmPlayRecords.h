#pragma once
// Records the XiongMai network library exchanges for remote playback: the search and playback
// condition and the found file. Little-endian, encoded field by field; every byte not named
// stays 0. Times are the library's local calendar fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kv::xm {

// Six i32: year (full), month 1-12, day, hour, minute, second.
struct XmTime {
    static constexpr std::size_t kSize = 24;
    std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const XmTime&) const = default;
};
// Local calendar fields of a time, and back; the way back refuses fields that name no real
// day or time of day.
std::optional<XmTime> XmTimeFromSeconds(std::int64_t seconds);
std::optional<std::int64_t> XmTimeToSeconds(const XmTime& t);
// The record's 24 bytes.
void EncodeXmTime(const XmTime& t, std::span<std::uint8_t, XmTime::kSize> out);
XmTime DecodeXmTime(std::span<const std::uint8_t, XmTime::kSize> in);

// Search and playback condition, 92 bytes.
struct XmFindCond {
    static constexpr std::size_t kSize = 92;
    std::int32_t channel = 0;   // 0: counted from 0
    std::int32_t fileType = 0;  // 4: 0 all
    XmTime start;               // 8
    XmTime end;                 // 32
    std::string fileName;       // 56: char[32]
    std::uint32_t window = 0;   // 88: a surface id, 0 none
};
std::array<std::uint8_t, XmFindCond::kSize> EncodeFindCond(const XmFindCond& c);
XmFindCond DecodeFindCond(std::span<const std::uint8_t, XmFindCond::kSize> in);

// One found file, 184 bytes; a search fills an array of them. The times carry a day of week
// (after the day) and one unused value.
struct XmFileData {
    static constexpr std::size_t kSize = 184;
    static constexpr std::size_t kNameSize = 108;
    std::int32_t channel = 0;            // 0: counted from 0
    std::int32_t size = 0;               // 4
    std::array<char, kNameSize> name{};  // 8, not always terminated
    XmTime begin;                        // 116
    std::int32_t beginWeekday = 0;
    XmTime end;  // 148
    std::int32_t endWeekday = 0;
};
void EncodeFileData(const XmFileData& d, std::span<std::uint8_t, XmFileData::kSize> out);
XmFileData DecodeFileData(std::span<const std::uint8_t, XmFileData::kSize> in);

// Actions of the playback control call.
enum XmPlayAction : int {
    kXmPause = 0,
    kXmContinue = 1,
    kXmFaster = 3,  // value: the speed level
    kXmSlower = 4,  // value: the speed level
};

constexpr int kXmMaxFiles = 100;

// The search's file types: 0 every type; 1 alarm, 2 motion detection, 3 regular (timer),
// 4 manual.
constexpr int kXmAllTypes = 0;
constexpr std::array<int, 4> kXmFileTypes = {3, 4, 2, 1};

}  // namespace kv::xm
