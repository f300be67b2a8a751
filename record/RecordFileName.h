#pragma once
// Where a recording file lies and how it is named. Paths are built in their logical form
// ("X:\Record\Gate\01\20261214\[Gate][20261214][090503007][01][MAN].H264"); the record drive
// table turns them into folders of this machine only where files are touched.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A broken-down local time with milliseconds, as it goes into names.
struct RecordLocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    // Local time (the process's time zone) of a moment given in milliseconds since 1970 UTC.
    static RecordLocalTime FromUnixMs(std::int64_t unixMs);
};

// The pieces of a recording file name, split at '[' and ']'.
struct RecordFileTokens {
    std::string folder;               // everything before the first '['
    std::vector<std::string> fields;  // the bracketed fields in order (device, date, time, channel, type...)
    std::string tail;                 // what follows the last ']' (".H264")

    const std::string& Device() const { return fields.at(0); }
    const std::string& Date() const { return fields.at(1); }
    const std::string& Time() const { return fields.at(2); }
    const std::string& Channel() const { return fields.at(3); }
    const std::string& TypeWord() const { return fields.at(4); }
    // Five fields with an eight-digit date, a nine-digit time, a numeric channel and a tail.
    bool WellFormed() const;
};

class RecordFileName {
public:
    // The display name made fit for a file or folder name: characters a Windows file name
    // cannot hold, control characters and the brackets that delimit the name's fields become
    // '_', as do trailing dots and blanks; an empty name becomes "_". Nothing can reach
    // outside its folder.
    static std::string SafeName(std::string_view displayName);

    // "%c:\Record\%s\%.2d\%s": drive, safe name, channel index + 1, date "%.4d%.2d%.2d".
    static std::string FolderPath(char drive, std::string_view displayName, int channelIndex,
                                  const RecordLocalTime& t);
    // FolderPath + "\[%s][%s][%s][%.2d][%s].H264".
    static std::string FilePath(char drive, std::string_view displayName, int channelIndex,
                                std::uint32_t type, const RecordLocalTime& t);

    // A snapshot picture: "%c:\Snap\%s\%.2d\%s\[%s][%s][%.2d][%s].BMP" from the drive, the safe
    // name, channel index + 1, the date, the date and time tokens, the channel again and the
    // kind word ("MAN" by hand, "MON" timed and on alarms).
    static std::string SnapFilePath(char drive, std::string_view displayName, int channelIndex,
                                    std::string_view kindWord, const RecordLocalTime& t);

    static std::string DateToken(const RecordLocalTime& t);  // "yyyymmdd"
    static std::string TimeToken(const RecordLocalTime& t);  // "hhmmssmmm"

    // Whether a file name (or path) is one of our recording files: five fields as
    // WellFormed() asks, a type word of ours and the extension ".H264".
    static bool IsRecordingName(std::string_view nameOrPath);

    // Splits a full path or a bare name; nullopt when it holds no bracketed field.
    static std::optional<RecordFileTokens> Split(std::string_view path);
};

}  // namespace kv
