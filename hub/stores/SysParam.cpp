/*
 * Builds, encodes, checks, loads and saves the fixed 344-byte system parameter record through the
 * LayoutCodec helpers. Loading reads at most 64 KiB and decodes the bytes only when
 * SysParamProblem finds nothing wrong; otherwise the defaults are used. A missing file gets the
 * defaults written. A refused file is renamed aside and replaced by the defaults, and an
 * unreadable one is left as it is. Saving writes the whole record in one atomic replace.
 */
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
    // The folder is prepended as given: "/opt/kv/" gives "/opt/kv/ALARM.WAV".
    CopyToField(p.alarmWavePath.data(), p.alarmWavePath.size(), std::string(programFolder) + "ALARM.WAV");
    return p;
}

std::array<std::uint8_t, _stSysParam::kSize> EncodeSysParam(const _stSysParam& value) {
    return EncodeToArray(value);
}

_stSysParam DecodeSysParam(std::span<const std::uint8_t> bytes) {
    // At most 344 bytes are copied into a zeroed image, so short input leaves the tail zero and
    // extra bytes are ignored.
    std::array<std::uint8_t, _stSysParam::kSize> image{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
    _stSysParam p;
    DecodeLayout<_stSysParam>(image, p);
    // The last byte of each text field is forced to zero, so both end even when the input did not.
    p.recordDrives.back() = '\0';
    p.alarmWavePath.back() = '\0';
    return p;
}

std::string SysParamProblem(std::span<const std::uint8_t> bytes) {
    // The exact size test keeps every fixed offset read below within the span.
    if (bytes.size() != _stSysParam::kSize)
        return "it holds " + std::to_string(bytes.size()) + " bytes instead of " +
               std::to_string(_stSysParam::kSize);
    // The check boxes of the settings pages, stored as 0 or 1.
    for (std::size_t offset : {17, 18, 20, 21, 22, 23, 24, 25, 72, 73})
        if (bytes[offset] > 1)
            return "the switch at byte " + std::to_string(offset) + " is " + std::to_string(bytes[offset]);
    if (bytes[16] > 1) return "the full-disk choice is " + std::to_string(bytes[16]);
    if (bytes[33] > 2) return "the display proportion is " + std::to_string(bytes[33]);
    // Values 0 through 30 pass.
    if (bytes[32] >= 31) return "the record drive index is " + std::to_string(bytes[32]);
    // True when a zero byte lies inside the field. The spans 38+32 and 84+256 end at bytes 70 and
    // 340, inside the record.
    const auto ends = [&](std::size_t offset, std::size_t size) {
        return std::find(bytes.begin() + offset, bytes.begin() + offset + size, 0) !=
               bytes.begin() + offset + size;
    };
    if (!ends(38, 32)) return "the record drive letters have no end";
    if (!ends(84, 256)) return "the alarm wave path has no end";
    return {};
}

SysParamLoad LoadSysParamFile(const std::string& path, std::string_view programFolder, _stSysParam& out,
                              std::string* detail) {
    const StoreBytes read = ReadStoreFile(path, kReadLimit);
    const auto* data = reinterpret_cast<const std::uint8_t*>(read.bytes.data());
    // `why` holds the problem found in a read file, "too large (N bytes)" for an oversized one,
    // and is empty for a missing or unreadable file.
    const std::string why = read.result == StoreRead::kOk         ? SysParamProblem({data, read.bytes.size()})
                            : read.result == StoreRead::kTooLarge ? DescribeStoreRead(read)
                                                                  : std::string();
    if (read.result == StoreRead::kOk && why.empty()) {
        out = DecodeSysParam({data, read.bytes.size()});
        // A value of 1999 becomes 2048 and 2000 is kept. The change stays in memory and is not
        // written back.
        if (out.minFreeSpaceMB < _stSysParam::kMinFreeSpaceFloor)
            out.minFreeSpaceMB = _stSysParam::kMinFreeSpaceDefault;
        return SysParamLoad::kLoaded;
    }
    out = DefaultSysParam(programFolder);
    std::string text;
    SysParamLoad result = SysParamLoad::kUnreadable;
    if (!why.empty()) {
        const std::string bad = SetAsideDamagedStore(path);
        if (!bad.empty()) {
            // kRefused is returned only when the defaults are written after the rename; a failed
            // write gives kUnreadable.
            result = SaveSysParamFile(path, out) ? SysParamLoad::kRefused : SysParamLoad::kUnreadable;
            text = path + " is not a system parameter file (" + why + "); it was renamed to " + bad +
                   " and the default system parameters are used";
        } else {
            text = path + " is not a system parameter file (" + why +
                   ") and cannot be renamed; the default system parameters are used and the file is kept";
        }
    } else if (read.result != StoreRead::kMissing) {
        text = path + " is " + DescribeStoreRead(read) +
               "; the default system parameters are used and the file is kept";
    } else {
        // A missing file is neither logged nor reported through `detail`.
        return SaveSysParamFile(path, out) ? SysParamLoad::kCreated : SysParamLoad::kNotSaved;
    }
    LogLine("system parameters: %s", text.c_str());
    // `detail` is set only on the logged paths; otherwise it keeps what the caller put there.
    if (detail) *detail = text;
    return result;
}

bool SaveSysParamFile(const std::string& path, const _stSysParam& value) {
    // The whole 344-byte record is always written, replacing the file in one step.
    const auto bytes = EncodeSysParam(value);
    return WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace kv
