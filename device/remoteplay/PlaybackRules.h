#pragma once
// The remote playback dialog's rules without widgets: the speed steps of the fast and slow
// buttons, the play slider's mapping to a record's time span, the rows of the record list, the
// search span check and the download folder's form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/remoteplay/RemoteFileInfo.h"
#include "platform/TextHelpers.h"

namespace kv::remote {

// The speed step a button press leaves and whether the step is sent to the device; a press
// beyond the ends (4 and -4) keeps the end and sends nothing.
struct SpeedChange {
    int step = 1;
    bool send = false;
};
inline constexpr int kMaxSpeedStep = 4;
inline constexpr int kMinSpeedStep = -4;
SpeedChange FastStep(int step);
SpeedChange SlowStep(int step);

// The time a play slider position (percent, clamped to 0..100) stands for in [begin, end].
std::int64_t SliderTime(std::int64_t begin, std::int64_t end, int percent);
// The slider position of a time in [begin, end], clamped; 0 for an empty span.
int SliderPercent(std::int64_t begin, std::int64_t end, std::int64_t time);

// The list's text of an engine's record type.
const char* EngineRecordTypeText(std::uint8_t type);
// The list's text of a record type as the engine of a device type reports it: LangChi (2) and
// XiongMai (5) report their own file-type codes, the others the engines' numbers above. A code
// gets the text of the search choice that finds it, so that a search by type gives the rows
// that "all" lists with that type.
const char* RecordTypeText(int deviceType, std::uint8_t code);
// "%dM": whole MiB, rounded down.
std::string RecordSizeText(std::uint32_t bytes);
// The record list's times are LocalTimeText (platform/TextHelpers.h).
using ::LocalTimeText;

struct RecordRow {
    std::string type, start, end, size;  // source texts, translated where shown
    _stRemoteFileInfo record;
};
// The rows of the found records of a device type: earliest first, a record reported twice (the
// same channel, start, end and type) listed once.
std::vector<RecordRow> BuildRecordRows(std::vector<_stRemoteFileInfo> records, int deviceType);

// Why a search cannot start ("Begin time cannot be later than end time!"), or nothing; equal
// times are a valid span.
std::optional<std::string> SearchSpanProblem(std::int64_t begin, std::int64_t end);

// What a search covers by the "query type" choice: "all" (0) every recording the device can
// hold (2000-01-01 to 2037-12-31, UTC, within every family's time fields), "by time" (1) the
// chosen begin and end.
struct SearchSpan {
    std::int64_t begin = 0, end = 0;
};
inline constexpr int kQueryAll = 0;
inline constexpr int kQueryByTime = 1;
inline constexpr std::int64_t kAllRecordsBegin = 946684800;   // 2000-01-01 00:00:00
inline constexpr std::int64_t kAllRecordsEnd = 2145916799;    // 2037-12-31 23:59:59
SearchSpan QuerySpan(int queryType, std::int64_t begin, std::int64_t end);

// Whether a playback whose pictures stopped had reached its record's end: the last picture's
// own time (ms, where the engine tells it) within kEndSlackSeconds of the end, else the
// engine's percent at 99 or more. An engine reports 100 also for a transfer that broke off.
inline constexpr std::int64_t kEndSlackSeconds = 3;
bool PlaybackReachedEnd(std::optional<std::int64_t> lastPictureMs, std::int64_t recordEnd, int percent);

// A chosen folder as it is kept and handed on: backslashes as "/", ending in "/"; empty stays
// empty (nothing chosen).
std::string DownloadFolderText(std::string folder);

// The server list: each address once, in the order the devices come; the addresses compare
// whole, so 127.0.0.1 and 127.0.0.11 are two servers.
std::vector<std::string> ServerAddresses(const std::vector<std::string>& deviceAddresses);

}  // namespace kv::remote
