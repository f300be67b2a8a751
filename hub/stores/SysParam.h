#pragma once
// The main program's local options for recording, disk use, alarms and the log: one 344-byte
// little-endian record, the whole of "sysparam.dat" (no header, no version). Player reads the
// same file and never writes it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "wire/LayoutCodec.h"

struct _stSysParam {
    static constexpr std::size_t kSize = 344;
    // Loading raises a smaller minimum free space to kMinFreeSpaceDefault.
    static constexpr std::uint64_t kMinFreeSpaceFloor = 2000;
    static constexpr std::uint64_t kMinFreeSpaceDefault = 2048;

    std::uint64_t packageSizeMB = 0;           // 0   (i64) file size at which a recording is split
    std::uint64_t minFreeSpaceMB = 0;          // 8   (i64, read as unsigned) a drive is usable above it
    std::uint8_t diskFullPolicy = 0;           // 16  0 delete the oldest, 1 stop recording
    std::uint8_t autoShutdownCopy = 0;         // 17  second copy of autoShutdown
    std::uint8_t recordWithSound = 0;          // 18
    std::uint8_t logKeepDays = 0;              // 19
    std::uint8_t ignoreAlarms = 0;             // 20
    std::uint8_t sensorAlarmFullWindow = 0;    // 21
    std::uint8_t logAlarms = 0;                // 22
    std::uint8_t playAlarmSound = 0;           // 23
    std::uint8_t motionAlarmRecord = 0;        // 24  stored only
    std::uint8_t sensorAlarmRecord = 0;        // 25  stored only
    std::uint16_t repeatAlarmSeconds = 0;      // 26  stored only
    std::uint16_t alarmSoundSeconds = 0;       // 28
    std::uint16_t alarmRecordSeconds = 0;      // 30  stored only
    std::uint8_t recordDriveIndex = 0;         // 32  index into recordDrives, changed at run time
    std::uint8_t displayScale = 0;             // 33  0 fill, 1 4:3, 2 16:9
    std::array<std::uint8_t, 4> reserved34{};  // 34
    std::array<char, 32> recordDrives{};       // 38  drive letters, zero-terminated
    std::uint8_t shutdownDay = 0;              // 70  (i8) stored only
    std::uint8_t startupDay = 0;               // 71  (i8) stored only
    std::uint8_t autoShutdown = 0;             // 72  (i8) stored only
    std::uint8_t autoStartup = 0;              // 73  (i8) stored only
    std::array<std::uint8_t, 2> padding74{};   // 74
    std::uint32_t shutdownTime = 0;            // 76  stored only
    std::uint32_t startupTime = 0;             // 80  stored only
    std::array<char, 256> alarmWavePath{};     // 84  full path of the alarm wave, zero-terminated
    std::array<std::uint8_t, 4> padding340{};  // 340

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.packageSizeMB);
        io.Field(b + 8, v.minFreeSpaceMB);
        io.Field(b + 16, v.diskFullPolicy);
        io.Field(b + 17, v.autoShutdownCopy);
        io.Field(b + 18, v.recordWithSound);
        io.Field(b + 19, v.logKeepDays);
        io.Field(b + 20, v.ignoreAlarms);
        io.Field(b + 21, v.sensorAlarmFullWindow);
        io.Field(b + 22, v.logAlarms);
        io.Field(b + 23, v.playAlarmSound);
        io.Field(b + 24, v.motionAlarmRecord);
        io.Field(b + 25, v.sensorAlarmRecord);
        io.Field(b + 26, v.repeatAlarmSeconds);
        io.Field(b + 28, v.alarmSoundSeconds);
        io.Field(b + 30, v.alarmRecordSeconds);
        io.Field(b + 32, v.recordDriveIndex);
        io.Field(b + 33, v.displayScale);
        io.Field(b + 34, v.reserved34);
        io.Field(b + 38, v.recordDrives);
        io.Field(b + 70, v.shutdownDay);
        io.Field(b + 71, v.startupDay);
        io.Field(b + 72, v.autoShutdown);
        io.Field(b + 73, v.autoStartup);
        io.Field(b + 74, v.padding74);
        io.Field(b + 76, v.shutdownTime);
        io.Field(b + 80, v.startupTime);
        io.Field(b + 84, v.alarmWavePath);
        io.Field(b + 340, v.padding340);
    }
    bool operator==(const _stSysParam&) const = default;
};

namespace kv {

// The record a first start writes: the defaults of every field, the drive "D" and the alarm
// wave "ALARM.WAV" in the program folder (`programFolder` ends with '/').
_stSysParam DefaultSysParam(std::string_view programFolder);

std::array<std::uint8_t, _stSysParam::kSize> EncodeSysParam(const _stSysParam& value);
// The leading bytes of a record (fewer fill only their length, the rest stays zero; bytes beyond
// the record are ignored). The two text fields always end with a zero.
_stSysParam DecodeSysParam(std::span<const std::uint8_t> bytes);

enum class SysParamLoad {
    kLoaded,      // the file was read
    kCreated,     // there was none: the defaults were written
    kNotSaved,    // there was none and the defaults could not be written
    kUnreadable,  // the file exists but cannot be read (or set aside): defaults in memory, the file kept
    kRefused,     // not a system parameter file: renamed to *.bad, the defaults written as for none
};

// Why these bytes are not a record the program writes (not exactly 344 bytes, a switch other
// than 0 or 1, a choice out of its range, a text without its end); empty when they are one.
std::string SysParamProblem(std::span<const std::uint8_t> bytes);

// LoadSysParam of the hub: reads "sysparam.dat" into `out`, or writes the defaults when the
// file does not exist. A minimum free space below 2000 reads as 2048 (the file keeps its value).
// `detail` gets what went wrong and what runs instead when the file was refused or unreadable.
SysParamLoad LoadSysParamFile(const std::string& path, std::string_view programFolder, _stSysParam& out,
                              std::string* detail = nullptr);
// Replaces the file atomically; false (the file left as it was) when it cannot be written.
bool SaveSysParamFile(const std::string& path, const _stSysParam& value);

}  // namespace kv
