#include "hub/stores/SysParam.h"

#include <algorithm>

#include "hub/stores/StoreFile.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace kv {

namespace {

// A file far larger than the record is not a system parameter file; only its first bytes
// would be used, so nothing more is read.
constexpr std::size_t kReadLimit = 64 * 1024;

}  // namespace

_stSysParam DefaultSysParam(std::string_view programFolder) {
    _stSysParam p;
    p.packageSizeMB = 250;
    p.minFreeSpaceMB = _stSysParam::kMinFreeSpaceDefault;
    p.diskFullPolicy = 0;
    p.autoShutdownCopy = 1;
    p.recordWithSound = 1;
    p.logKeepDays = 12;
    p.ignoreAlarms = 1;
    p.sensorAlarmFullWindow = 0;
    p.logAlarms = 1;
    p.playAlarmSound = 0;
    p.motionAlarmRecord = 0;
    p.sensorAlarmRecord = 0;
    p.repeatAlarmSeconds = 2;
    p.alarmSoundSeconds = 4;
    p.alarmRecordSeconds = 12;
    CopyToField(p.recordDrives.data(), p.recordDrives.size(), "D");
    CopyToField(p.alarmWavePath.data(), p.alarmWavePath.size(), std::string(programFolder) + "ALARM.WAV");
    return p;
}

std::array<std::uint8_t, _stSysParam::kSize> EncodeSysParam(const _stSysParam& value) {
    return EncodeToArray(value);
}

_stSysParam DecodeSysParam(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, _stSysParam::kSize> image{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
    _stSysParam p;
    DecodeLayout<_stSysParam>(image, p);
    p.recordDrives.back() = '\0';
    p.alarmWavePath.back() = '\0';
    return p;
}

SysParamLoad LoadSysParamFile(const std::string& path, std::string_view programFolder, _stSysParam& out) {
    const StoreBytes read = ReadStoreFile(path, kReadLimit);
    if (read.result == StoreRead::kOk) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(read.bytes.data());
        out = DecodeSysParam({data, read.bytes.size()});
        if (read.bytes.size() != _stSysParam::kSize)
            LogLine("%s holds %zu bytes instead of %zu: %s", path.c_str(), read.bytes.size(),
                    _stSysParam::kSize,
                    read.bytes.size() < _stSysParam::kSize ? "the missing fields read as zero"
                                                           : "the bytes after the record are ignored");
        if (out.minFreeSpaceMB < _stSysParam::kMinFreeSpaceFloor)
            out.minFreeSpaceMB = _stSysParam::kMinFreeSpaceDefault;
        return SysParamLoad::kLoaded;
    }
    out = DefaultSysParam(programFolder);
    if (read.result != StoreRead::kMissing) {
        LogLine("%s is %s: the defaults are used and the file is kept", path.c_str(),
                DescribeStoreRead(read).c_str());
        return SysParamLoad::kUnreadable;
    }
    return SaveSysParamFile(path, out) ? SysParamLoad::kCreated : SysParamLoad::kNotSaved;
}

bool SaveSysParamFile(const std::string& path, const _stSysParam& value) {
    const auto bytes = EncodeSysParam(value);
    return WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace kv
