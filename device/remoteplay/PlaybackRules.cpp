/*
 * Pure functions behind the playback dialog's widgets, with no state kept between calls. They
 * bound speed steps and slider positions, turn found records into sorted, de-duplicated list rows
 * with type, time and size texts, check and widen search spans, judge whether a stopped playback
 * reached its end, and put folders and server lists in one form.
 */
#include "device/remoteplay/PlaybackRules.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <tuple>
#include <utility>

#include "device/remoteplay/RemoteRecordType.h"

namespace kv::remote {

// The step moves by one. At 4 a press answers {4, false}, so the caller keeps the speed and sends
// no command.
SpeedChange FastStep(int step) {
    if (step + 1 > kMaxSpeedStep) return {kMaxSpeedStep, false};
    return {step + 1, true};
}

// The mirror of FastStep: from -4 the answer is {-4, false}.
SpeedChange SlowStep(int step) {
    if (step - 1 < kMinSpeedStep) return {kMinSpeedStep, false};
    return {step - 1, true};
}

// The arithmetic is in 64 bits and rounds toward begin. With begin 1000, end 1099 and percent 50
// it gives 1000 + 50*99/100 = 1049.
std::int64_t SliderTime(std::int64_t begin, std::int64_t end, int percent) {
    percent = std::clamp(percent, 0, 100);
    return begin + percent * (end - begin) / 100;
}

// The inverse of SliderTime, also rounding down. With begin 1000, end 1100 and time 1055 it gives
// 55. Times outside the span give 0 or 100, and the end <= begin test keeps the division from
// dividing by zero.
int SliderPercent(std::int64_t begin, std::int64_t end, std::int64_t time) {
    if (end <= begin) return 0;
    const std::int64_t t = std::clamp(time, begin, end);
    return static_cast<int>((t - begin) * 100 / (end - begin));
}

const char* EngineRecordTypeText(std::uint8_t type) {
    switch (type) {
        case 0:
            return "Timer Recording";
        case 1:
            return "detection alarm";
        case 2:
            return "sensor alarm";
        case 3:
            return "video loss linkage record";
        case 6:
            return "Manual recording";
        default:
            return "unknown type";
    }
}

const char* RecordTypeText(int deviceType, std::uint8_t code) {
    constexpr int kLangChi = 2, kXiongMai = 5;
    if (deviceType != kLangChi && deviceType != kXiongMai) return EngineRecordTypeText(code);
    // Any other device type uses the engine numbering. For these two, the code is matched against
    // that column's codes of the search choices.
    const RecordTypeColumn column = deviceType == kLangChi ? RecordTypeColumn::LangChi : RecordTypeColumn::XiongMai;
    // The choices (index, text) that name one type each; linkage shares the alarm code.
    static const std::pair<int, const char*> kChoices[] = {
        {2, "Timer Recording"}, {1, "Manual recording"}, {4, "detection alarm"}, {5, "sensor alarm"}};
    // The choices are tried in order and the first whose code equals this one wins. In the LangChi
    // column, code 8 is index 2's code and reads "Timer Recording".
    for (const auto& [index, text] : kChoices)
        if (VendorRecordType(column, index) == code) return text;
    return "unknown type";
}

// This is integer division by one MiB: 3,000,000 bytes show as "2M", and anything under 1 MiB as
// "0M".
std::string RecordSizeText(std::uint32_t bytes) {
    return std::to_string(bytes / 1048576u) + "M";
}

std::vector<RecordRow> BuildRecordRows(std::vector<_stRemoteFileInfo> records, int deviceType) {
    auto key = [](const _stRemoteFileInfo& r) {
        return std::make_tuple(r.startTime, r.endTime, r.channel, r.recordType);
    };
    // The sort key is start, end, channel and type, so that std::unique sees duplicates side by
    // side. stable_sort keeps the reported order among equal keys, and unique keeps the first of
    // each run, whatever its name or size.
    std::stable_sort(records.begin(), records.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
    records.erase(std::unique(records.begin(), records.end(),
                              [&](const auto& a, const auto& b) { return key(a) == key(b); }),
                  records.end());
    std::vector<RecordRow> rows;
    rows.reserve(records.size());
    // Each row carries a copy of its whole record beside the display texts.
    for (const auto& r : records)
        rows.push_back({RecordTypeText(deviceType, r.recordType), LocalTimeText(r.startTime),
                        LocalTimeText(r.endTime), RecordSizeText(r.fileSize), r});
    return rows;
}

std::optional<std::string> SearchSpanProblem(std::int64_t begin, std::int64_t end) {
    if (end < begin) return std::string("Begin time cannot be later than end time!");
    return std::nullopt;
}

SearchSpan QuerySpan(int queryType, std::int64_t begin, std::int64_t end) {
    // For "all" the chosen times are ignored. Any other queryType value, not only kQueryByTime,
    // uses begin and end as given.
    if (queryType == kQueryAll) return {kAllRecordsBegin, kAllRecordsEnd};
    return {begin, end};
}

bool PlaybackReachedEnd(std::optional<std::int64_t> lastPictureMs, std::int64_t recordEnd, int percent) {
    // With a picture time, the percent is not consulted. lastPictureMs 997000 becomes 997 s, and
    // with record end 1000, 997 + 3 >= 1000 holds. The milliseconds are dropped before the
    // comparison.
    if (lastPictureMs) return *lastPictureMs / 1000 + kEndSlackSeconds >= recordEnd;
    return percent >= 99;
}

std::string DownloadFolderText(std::string folder) {
    // The empty check must come first, because back() on an empty string is undefined. "C:\rec"
    // becomes "C:/rec/", and "C:/rec/" stays as it is.
    if (folder.empty()) return folder;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::vector<std::string> ServerAddresses(const std::vector<std::string>& deviceAddresses) {
    std::vector<std::string> out;
    // A linear search keeps first-seen order and exact string equality. The cost grows with the
    // square of the list length.
    for (const auto& a : deviceAddresses)
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    return out;
}

}  // namespace kv::remote
