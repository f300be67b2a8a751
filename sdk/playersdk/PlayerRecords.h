#pragma once
// Records the LangChi player library exchanges for remote playback, little-endian and encoded
// field by field; every byte not named stays 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kv::lc {

// 12 bytes: u32 year, u8 month, day, hour, minute, second, three bytes of padding.
struct LcTime {
    static constexpr std::size_t kSize = 12;
    std::uint32_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const LcTime&) const = default;
};
void EncodeLcTime(const LcTime& t, std::span<std::uint8_t, LcTime::kSize> out);
std::array<std::uint8_t, LcTime::kSize> EncodeLcTime(const LcTime& t);
LcTime DecodeLcTime(std::span<const std::uint8_t, LcTime::kSize> in);
// Local calendar fields of a time (nothing when the C library cannot convert it), and back;
// the way back refuses fields that name no real day or time of day.
std::optional<LcTime> LcTimeFromSeconds(std::int64_t seconds);
std::optional<std::int64_t> LcTimeToSeconds(const LcTime& t);

// Search request, 156 bytes.
struct LcSearchRequest {
    static constexpr std::size_t kSize = 156;
    static constexpr std::size_t kNameField = 40;  // at most 39 characters and a terminator
    std::string deviceName;                        // 0
    std::uint32_t channel = 0;                     // 40: counted from 0
    std::uint32_t value44 = 1;                     // 44
    std::uint32_t typeMask = 0;                    // 48: 1 manual, 2 detection, 4 alarm, 8 timer, 0xFF all
    LcTime start;                                  // 60
    LcTime end;                                    // 72
    std::uint32_t value152 = 5;                    // 152
};
std::array<std::uint8_t, LcSearchRequest::kSize> EncodeSearchRequest(const LcSearchRequest& r);
LcSearchRequest DecodeSearchRequest(std::span<const std::uint8_t, LcSearchRequest::kSize> in);

// One found file as the search callback receives it, 332 bytes.
struct LcFoundFile {
    static constexpr std::size_t kSize = 332;
    static constexpr std::size_t kNameSize = 100;
    std::uint8_t fileType = 0;           // 44
    std::array<char, kNameSize> name{};  // 48, not always terminated
    std::uint32_t size = 0;              // 304
    LcTime start;                        // 308
    LcTime end;                          // 320
};
std::array<std::uint8_t, LcFoundFile::kSize> EncodeFoundFile(const LcFoundFile& f);
LcFoundFile DecodeFoundFile(std::span<const std::uint8_t, LcFoundFile::kSize> in);

}  // namespace kv::lc
