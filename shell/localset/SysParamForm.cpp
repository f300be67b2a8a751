/*
 * Converts between the parameter block and the system parameter page's form. FormFromSysParam
 * turns the numbers into text and the flag bytes into bools. ApplySysParamForm first parses all
 * six numbers, then checks their ranges, then the sound file's length, and writes into the block
 * only after every check has passed, so a refused form leaves the block untouched.
 */
#include "shell/localset/SysParamForm.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace kv {
namespace {

struct Range {
    long long min, max;
};
// Inclusive bounds, indexed by SysParamNumber; the minimum free space has no upper bound below the
// int32 maximum.
constexpr Range kRanges[kSysParamNumbers] = {
    {10, 300}, {2000, std::numeric_limits<std::int32_t>::max()}, {10, 99}, {1, 3600}, {1, 600}, {10, 3600}};

// Only spaces are trimmed, and one leading '+' is skipped because from_chars does not accept it.
// The whole remaining text must parse: " +42 " gives 42, while "4 2" fails because parsing stops
// at the inner space, and an empty or all-space text fails.
bool ParseInt(const std::string& text, long long& out) {
    std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
    if (b == std::string::npos) return false;
    const char* first = text.data() + b;
    const char* last = text.data() + e + 1;
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last;
}

}  // namespace

SysParamForm FormFromSysParam(const _stSysParam& p) {
    SysParamForm f;
    // The sizes come from the low 32 bits of their fields, as signed numbers.
    f.numbers[kPackageSize] = std::to_string(static_cast<std::int32_t>(p.packageSizeMB & 0xFFFFFFFFu));
    // For example, a field holding 0x100000064 shows as "100", and 0xFFFFFFFF shows as "-1".
    f.numbers[kMinFreeSpace] = std::to_string(static_cast<std::int32_t>(p.minFreeSpaceMB & 0xFFFFFFFFu));
    f.numbers[kLogDays] = std::to_string(p.logKeepDays);
    f.numbers[kRepeatedAlarm] = std::to_string(p.repeatAlarmSeconds);
    f.numbers[kAlarmSoundLength] = std::to_string(p.alarmSoundSeconds);
    f.numbers[kAlarmRecordLength] = std::to_string(p.alarmRecordSeconds);
    f.diskFullPolicy = p.diskFullPolicy;
    f.autoShutdown = p.autoShutdown != 0;
    f.autoStartup = p.autoStartup != 0;
    f.shutdownDay = static_cast<std::int8_t>(p.shutdownDay);
    f.startupDay = static_cast<std::int8_t>(p.startupDay);
    f.shutdownTime = p.shutdownTime;
    f.startupTime = p.startupTime;
    f.displayScale = p.displayScale;
    f.ignoreAlarms = p.ignoreAlarms != 0;
    f.sensorAlarmFullWindow = p.sensorAlarmFullWindow != 0;
    f.logAlarms = p.logAlarms != 0;
    f.playAlarmSound = p.playAlarmSound != 0;
    f.recordWithSound = p.recordWithSound != 0;
    f.motionAlarmRecord = p.motionAlarmRecord != 0;
    f.sensorAlarmRecord = p.sensorAlarmRecord != 0;
    f.alarmSoundFile =
        std::string(p.alarmWavePath.data(), strnlen(p.alarmWavePath.data(), p.alarmWavePath.size()));
    return f;
}

SysParamVerdict ApplySysParamForm(const SysParamForm& f, _stSysParam& p) {
    long long v[kSysParamNumbers] = {};
    // The first pass rejects unparsable text or values outside int32 for every edit before any
    // range is checked. So with a package size of "5" and log days of "x", the verdict is
    // kNotANumber for kLogDays, not kOutOfRange for the package size.
    for (int i = 0; i < kSysParamNumbers; ++i)
        if (!ParseInt(f.numbers[i], v[i]) || v[i] < std::numeric_limits<std::int32_t>::min() ||
            v[i] > std::numeric_limits<std::int32_t>::max())
            return {SysParamVerdict::kNotANumber, i};
    for (int i = 0; i < kSysParamNumbers; ++i)
        if (v[i] < kRanges[i].min || v[i] > kRanges[i].max) return {SysParamVerdict::kOutOfRange, i};
    // The field must keep one byte for the terminating zero, so a text as long as the field is
    // refused.
    if (f.alarmSoundFile.size() >= p.alarmWavePath.size()) return {SysParamVerdict::kPathTooLong, -1};

    // 32-bit values sign-extended into the 64-bit fields.
    p.packageSizeMB = static_cast<std::uint64_t>(static_cast<std::int64_t>(v[kPackageSize]));
    p.minFreeSpaceMB = static_cast<std::uint64_t>(static_cast<std::int64_t>(v[kMinFreeSpace]));
    p.diskFullPolicy = f.diskFullPolicy;
    // Both shutdown bytes always get the same value.
    p.autoShutdown = p.autoShutdownCopy = f.autoShutdown ? 1 : 0;
    p.autoStartup = f.autoStartup ? 1 : 0;
    p.shutdownDay = static_cast<std::uint8_t>(f.shutdownDay);
    p.startupDay = static_cast<std::uint8_t>(f.startupDay);
    p.shutdownTime = f.shutdownTime;
    p.startupTime = f.startupTime;
    // The ranges checked above keep these values within the field widths: 99 fits in 8 bits and
    // 3600 fits in 16 bits.
    p.logKeepDays = static_cast<std::uint8_t>(v[kLogDays]);
    p.displayScale = static_cast<std::uint8_t>(f.displayScale);
    p.ignoreAlarms = f.ignoreAlarms && !f.sensorAlarmFullWindow ? 1 : 0;
    p.sensorAlarmFullWindow = f.sensorAlarmFullWindow ? 1 : 0;
    p.logAlarms = f.logAlarms ? 1 : 0;
    p.playAlarmSound = f.playAlarmSound ? 1 : 0;
    p.recordWithSound = f.recordWithSound ? 1 : 0;
    p.motionAlarmRecord = f.motionAlarmRecord ? 1 : 0;
    p.sensorAlarmRecord = f.sensorAlarmRecord ? 1 : 0;
    p.repeatAlarmSeconds = static_cast<std::uint16_t>(v[kRepeatedAlarm]);
    p.alarmSoundSeconds = static_cast<std::uint16_t>(v[kAlarmSoundLength]);
    p.alarmRecordSeconds = static_cast<std::uint16_t>(v[kAlarmRecordLength]);
    // The text and its zero; bytes after them stay as read.
    std::memcpy(p.alarmWavePath.data(), f.alarmSoundFile.data(), f.alarmSoundFile.size());
    // The index is below the field size because of the length check above.
    p.alarmWavePath[f.alarmSoundFile.size()] = '\0';
    return {};
}

}  // namespace kv
