#pragma once
// What the system parameter page edits, as the operator sees it, and its checks: the numbers
// as typed, checked in a fixed order, then written into the parameter block.
#include <array>
#include <cstdint>
#include <string>

#include "hub/stores/SysParam.h"

namespace kv {

// The page's number edits, in the order they are checked.
enum SysParamNumber : int {
    kPackageSize,        // MB, 10 to 300
    kMinFreeSpace,       // MB, at least 2000
    kLogDays,            // 10 to 99
    kRepeatedAlarm,      // seconds, 1 to 3600
    kAlarmSoundLength,   // seconds, 1 to 600
    kAlarmRecordLength,  // seconds, 10 to 3600 (an edit the page does not show)
    kSysParamNumbers
};

struct SysParamForm {
    std::array<std::string, kSysParamNumbers> numbers;
    std::uint8_t diskFullPolicy = 0;
    bool autoShutdown = false, autoStartup = false;
    int shutdownDay = 0, startupDay = 0;  // 0 every day, 1 Sunday .. 7 Saturday
    std::uint32_t shutdownTime = 0, startupTime = 0;
    int displayScale = 0;
    bool ignoreAlarms = false, sensorAlarmFullWindow = false, logAlarms = false, playAlarmSound = false;
    bool recordWithSound = false, motionAlarmRecord = false, sensorAlarmRecord = false;
    std::string alarmSoundFile;
};

SysParamForm FormFromSysParam(const _stSysParam& p);

struct SysParamVerdict {
    enum Kind { kOk, kNotANumber, kOutOfRange, kPathTooLong } kind = kOk;
    int number = -1;  // the edit at fault (SysParamNumber) for the number faults
};

// Checks the numbers in their order and the sound file's length (255 bytes and its zero); on
// success writes every field the page edits into `p`, the rest of `p` untouched. A sensor alarm
// shown full screen wins over ignoring alarms.
SysParamVerdict ApplySysParamForm(const SysParamForm& form, _stSysParam& p);

}  // namespace kv
