#pragma once
// The daily log: one binary file per UTC day in the program folder ("2024-03-07.log"), to
// which alarm, login/logout and connect/disconnect records are appended. The hub view's
// WriteAlarmLog, WriteLoginLog and WriteLinkLog look up the device or user and call this.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "alarm/LogRecord.h"
#include "platform/Clock.h"

class CDailyLog {
public:
    // `folder` is the program folder with a trailing '/'; empty means GetAppDirectory().
    explicit CDailyLog(std::string folder = {}, kv::Clock& clock = kv::Clock::System());

    // "%04d-%02d-%02d.log" of the UTC date of `utcSeconds`: the file is named by the UTC date,
    // not the local one.
    static std::string DayFileName(std::int64_t utcSeconds);
    std::string DayFilePath(std::int64_t utcSeconds) const;

    // One alarm record; the kind byte is stored as the device reported it.
    bool WriteAlarm(std::string_view deviceName, std::string_view address, std::uint8_t channel,
                    std::uint8_t kind);
    // One login (channel 1) or logout (channel 0) record of the operator; address stays empty.
    bool WriteLogin(std::string_view userName, std::uint8_t channel, std::uint8_t kind = LOG_KIND_LOGIN);
    // A connect record (kind 9) when `connected` is 1, else a disconnect record (kind 10).
    bool WriteLink(std::string_view deviceName, std::string_view address, std::uint8_t channel,
                   int connected);

    // Stamps the record with the clock's current time and appends it to that moment's day
    // file in one write of exactly 120 bytes, under the process-wide daily-log lock. A file
    // that cannot be opened or written loses the record (false); a partial write is taken
    // back so records stay on 120-byte boundaries.
    bool Append(LogRecord record);

    // The whole records of a day file, oldest first. A size that is not a multiple of 120 is
    // read from the end: the odd bytes at the front are ignored. False when it cannot be read.
    static bool ReadDayFile(const std::string& path, std::vector<LogRecord>& out);

private:
    std::string Folder() const;

    std::string folder_;
    kv::Clock& clock_;
};
