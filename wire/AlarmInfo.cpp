/*
 * Builds the 24-byte alarm record from a device, kind, channel and a local time, and converts it
 * to and from bytes through its Layout with LayoutCodec.
 */
#include "wire/AlarmInfo.h"

#include "wire/LayoutCodec.h"

AlarmInfo AlarmInfo::Make(std::uint32_t deviceId, std::uint8_t kind, const std::tm* t, std::uint8_t channel) {
    AlarmInfo a;
    a.deviceId = deviceId;
    a.channel = channel;
    a.kind = kind;
    if (t) {
        // std::tm counts years from 1900 and months from 0, so these become a full year and a
        // 1-based month. A null time leaves the date and time fields at zero.
        a.year = static_cast<std::uint16_t>(t->tm_year + 1900);
        a.month = static_cast<std::uint8_t>(t->tm_mon + 1);
        a.day = static_cast<std::uint8_t>(t->tm_mday);
        a.hour = static_cast<std::uint8_t>(t->tm_hour);
        a.minute = static_cast<std::uint8_t>(t->tm_min);
        a.second = static_cast<std::uint8_t>(t->tm_sec);
    }
    return a;
}

AlarmInfo AlarmInfo::Arrived(std::uint32_t deviceId, std::uint8_t kind, std::uint8_t channel,
                             std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    // localtime_r converts the time into the computer's local time zone.
    localtime_r(&seconds, &local);
    return Make(deviceId, kind, &local, channel);
}

namespace kv {

std::array<std::uint8_t, AlarmInfo::kSize> EncodeAlarmInfo(const AlarmInfo& info) {
    return EncodeToArray(info);
}

std::optional<AlarmInfo> DecodeAlarmInfo(std::span<const std::uint8_t> text) {
    AlarmInfo a;
    // Fails, and gives nothing, when DecodeLayout rejects the text.
    if (!DecodeLayout(text, a)) return std::nullopt;
    return a;
}

}  // namespace kv
