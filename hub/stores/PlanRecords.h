#pragma once
// The records of the five plan stores ("record.dat", "timesnap.dat", "alarmrecord.dat",
// "contactrecord.dat", "snap.dat"): fixed-size, little-endian, back to back. The fields that
// held run-time pointers (the recorder, the next record of a chain) are written as 0 and
// ignored on reading; the stores keep those links outside the records.
#include <array>
#include <cstddef>
#include <cstdint>

#include "wire/LayoutCodec.h"

namespace kv::plan {

// A 4-byte field whose stored value means nothing: written 0, skipped on reading.
inline void PointerSlot(LayoutWriter& w, std::size_t offset) {
    w.Field(offset, std::uint32_t{0});
}
inline void PointerSlot(LayoutReader& r, std::size_t offset) {
    std::uint32_t ignored = 0;
    r.Field(offset, ignored);
}

}  // namespace kv::plan

// One daily time window: on flag, start h:m:s, end h:m:s. Weekday windows run Sunday (0) to
// Saturday (6).
struct _stTimeSegment {
    static constexpr std::size_t kSize = 8;
    std::uint8_t on = 0;
    std::uint8_t startHour = 0, startMinute = 0, startSecond = 0;
    std::uint8_t endHour = 0, endMinute = 0, endSecond = 0;
    std::uint8_t unused = 0;

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.on);
        io.Field(b + 1, v.startHour);
        io.Field(b + 2, v.startMinute);
        io.Field(b + 3, v.startSecond);
        io.Field(b + 4, v.endHour);
        io.Field(b + 5, v.endMinute);
        io.Field(b + 6, v.endSecond);
        io.Field(b + 7, v.unused);
    }
    bool operator==(const _stTimeSegment&) const = default;
};

// Timer recording of one device channel ("record.dat", 84 bytes).
struct _stDeviceRecordInfo {
    static constexpr std::size_t kSize = 84;
    std::uint32_t deviceId = 0;                // 0
    std::uint8_t channel = 0;                  // 4
    std::uint8_t recordOn = 0;                 // 5
    std::array<std::uint8_t, 6> unused6{};     // 6
    std::array<_stTimeSegment, 7> weekdays{};  // 12
    _stTimeSegment everyDay;                   // 68
    // 76 recorder, 80 next record: run time only

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.deviceId);
        io.Field(b + 4, v.channel);
        io.Field(b + 5, v.recordOn);
        io.Field(b + 6, v.unused6);
        io.Field(b + 12, v.weekdays);
        io.Record(b + 68, v.everyDay);
        kv::plan::PointerSlot(io, b + 76);
        kv::plan::PointerSlot(io, b + 80);
    }
    bool operator==(const _stDeviceRecordInfo&) const = default;
};

// Timed snapshots of one device channel ("timesnap.dat", 104 bytes).
struct _stDeviceTimeSnapInfo {
    static constexpr std::size_t kSize = 104;
    std::uint32_t deviceId = 0;                // 0
    std::uint8_t channel = 0;                  // 4
    std::uint8_t captureOn = 0;                // 5
    std::array<std::uint8_t, 2> unused6{};     // 6
    std::array<_stTimeSegment, 7> weekdays{};  // 8
    _stTimeSegment everyDay;                   // 64
    std::uint32_t intervalSeconds = 0;         // 72
    std::uint32_t countLimit = 0;              // 76
    std::uint32_t countLimitOn = 0;            // 80
    std::uint32_t taken = 0;                   // 84 pictures so far, kept in the file
    std::uint64_t lastCapture = 0;             // 88 i64 seconds since 1970, kept in the file
    // 96 next record: run time only
    std::array<std::uint8_t, 4> unused100{};  // 100

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.deviceId);
        io.Field(b + 4, v.channel);
        io.Field(b + 5, v.captureOn);
        io.Field(b + 6, v.unused6);
        io.Field(b + 8, v.weekdays);
        io.Record(b + 64, v.everyDay);
        io.Field(b + 72, v.intervalSeconds);
        io.Field(b + 76, v.countLimit);
        io.Field(b + 80, v.countLimitOn);
        io.Field(b + 84, v.taken);
        io.Field(b + 88, v.lastCapture);
        kv::plan::PointerSlot(io, b + 96);
        io.Field(b + 100, v.unused100);
    }
    bool operator==(const _stDeviceTimeSnapInfo&) const = default;
};

// Recording of one device channel on its alarms ("alarmrecord.dat", 40 bytes).
struct _stDeviceAlarmRecordInfo {
    static constexpr std::size_t kSize = 40;
    std::uint32_t deviceId = 0;              // 0
    std::uint8_t channel = 0;                // 4
    std::uint8_t onMotion = 0;               // 5
    std::array<std::uint8_t, 2> unused6{};   // 6
    std::uint32_t sensorMask = 0;            // 8  bit n: alarm sensor n + 1
    std::uint32_t recordSeconds = 0;         // 12
    std::array<std::uint8_t, 4> unused16{};  // 16
    // 20 recorder: run time only
    std::uint64_t startTime = 0;  // 24 i64 start of the running recording
    // 32 next record: run time only
    std::array<std::uint8_t, 4> unused36{};  // 36

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.deviceId);
        io.Field(b + 4, v.channel);
        io.Field(b + 5, v.onMotion);
        io.Field(b + 6, v.unused6);
        io.Field(b + 8, v.sensorMask);
        io.Field(b + 12, v.recordSeconds);
        io.Field(b + 16, v.unused16);
        kv::plan::PointerSlot(io, b + 20);
        io.Field(b + 24, v.startTime);
        kv::plan::PointerSlot(io, b + 32);
        io.Field(b + 36, v.unused36);
    }
    bool operator==(const _stDeviceAlarmRecordInfo&) const = default;
};

// One linkage rule: an alarm of the source channel records the target channel
// ("contactrecord.dat", 40 bytes).
struct _stDeviceContactRecordInfo {
    static constexpr std::size_t kSize = 40;
    std::uint32_t sourceDeviceId = 0;        // 0
    std::uint32_t sourceChannel = 0;         // 4
    std::uint32_t targetDeviceId = 0;        // 8
    std::uint32_t targetChannel = 0;         // 12
    std::uint8_t linkOn = 0;                 // 16
    std::array<std::uint8_t, 3> unused17{};  // 17
    std::uint32_t recordSeconds = 0;         // 20
    std::uint64_t startTime = 0;             // 24 i64 start of the running recording
    // 32 recorder: run time only
    std::uint32_t alarmType = 0;  // 36

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.sourceDeviceId);
        io.Field(b + 4, v.sourceChannel);
        io.Field(b + 8, v.targetDeviceId);
        io.Field(b + 12, v.targetChannel);
        io.Field(b + 16, v.linkOn);
        io.Field(b + 17, v.unused17);
        io.Field(b + 20, v.recordSeconds);
        io.Field(b + 24, v.startTime);
        kv::plan::PointerSlot(io, b + 32);
        io.Field(b + 36, v.alarmType);
    }
    bool operator==(const _stDeviceContactRecordInfo&) const = default;
};

// Capture of one device channel on its alarms ("snap.dat", 20 bytes).
struct _stDeviceSnapInfo {
    static constexpr std::size_t kSize = 20;
    std::uint32_t deviceId = 0;              // 0
    std::uint8_t channel = 0;                // 4
    std::uint8_t onMotion = 0;               // 5
    std::array<std::uint8_t, 2> unused6{};   // 6
    std::uint32_t sensorMask = 0;            // 8
    std::array<std::uint8_t, 4> unused12{};  // 12
    // 16 next record: run time only

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.deviceId);
        io.Field(b + 4, v.channel);
        io.Field(b + 5, v.onMotion);
        io.Field(b + 6, v.unused6);
        io.Field(b + 8, v.sensorMask);
        io.Field(b + 12, v.unused12);
        kv::plan::PointerSlot(io, b + 16);
    }
    bool operator==(const _stDeviceSnapInfo&) const = default;
};

namespace kv {

// True when the time lies strictly between the segment's start and end, compared as the texts
// "hhmmss" (so a segment that crosses midnight never matches, nor do its exact end points).
// The segment's on flag is not looked at.
bool IsInTimeSegment(const _stTimeSegment& segment, int hour, int minute, int second);

}  // namespace kv
