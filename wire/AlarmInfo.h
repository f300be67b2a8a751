#pragma once
// The 24-byte alarm record that adapters send as the text of message 0x403.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>

enum AlarmKind : std::uint8_t {
    ALARM_KIND_OTHER = 0,
    ALARM_KIND_VIDEO_LOSS = 1,
    ALARM_KIND_SENSOR = 2,
    ALARM_KIND_MOTION = 3,
};

struct AlarmInfo {
    static constexpr std::size_t kSize = 24;

    std::uint32_t deviceId = 0;                // 0
    std::uint8_t channel = 0;                  // 4
    std::array<std::uint8_t, 3> reserved5{};   // 5
    std::uint16_t year = 0;                    // 8
    std::uint8_t month = 0;                    // 10
    std::uint8_t day = 0;                      // 11
    std::uint8_t hour = 0;                     // 12
    std::uint8_t minute = 0;                   // 13
    std::uint8_t second = 0;                   // 14
    std::uint8_t kind = ALARM_KIND_OTHER;      // 15
    std::array<std::uint8_t, 8> reserved16{};  // 16

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.deviceId);
        io.Field(b + 4, v.channel);
        io.Field(b + 5, v.reserved5);
        io.Field(b + 8, v.year);
        io.Field(b + 10, v.month);
        io.Field(b + 11, v.day);
        io.Field(b + 12, v.hour);
        io.Field(b + 13, v.minute);
        io.Field(b + 14, v.second);
        io.Field(b + 15, v.kind);
        io.Field(b + 16, v.reserved16);
    }

    // An alarm of the given kind on a 0-based channel, stamped with a local time (null: no time).
    static AlarmInfo Make(std::uint32_t deviceId, std::uint8_t kind, const std::tm* localTime,
                          std::uint8_t channel = 0);
    // An alarm that arrived at `at`, stamped with the computer's local time of that moment.
    static AlarmInfo Arrived(std::uint32_t deviceId, std::uint8_t kind, std::uint8_t channel,
                             std::chrono::system_clock::time_point at);
    bool operator==(const AlarmInfo&) const = default;
};

namespace kv {

std::array<std::uint8_t, AlarmInfo::kSize> EncodeAlarmInfo(const AlarmInfo& info);
// Nothing when the message text is shorter than the record.
std::optional<AlarmInfo> DecodeAlarmInfo(std::span<const std::uint8_t> text);

}  // namespace kv
