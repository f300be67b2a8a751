#pragma once
// The log viewer's rows without widgets: one day file read newest record first and shown in
// one of three views (login, alarm, link log), and the sort by a column.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alarm/LogRecord.h"

namespace kv::alarm {

enum class LogView { Login = 0, Alarm = 1, Link = 2 };

struct LogViewRow {
    std::string columns[6];                   // number, time, name, channel, content, remark
    std::optional<std::uint32_t> background;  // 0xRRGGBB
};

struct LogViewPage {
    bool read = false;                      // false: the file could not be read (the list stays empty)
    std::optional<std::string> nameHeader;  // column 2's header when a row is shown
    std::vector<LogViewRow> rows;
};

using Translate = std::function<std::string(const char*)>;

// The records of `view` in `records` (oldest first, as the file holds them), newest first.
LogViewPage MakeLogView(const std::vector<LogRecord>& records, LogView view, const Translate& tr);
// Every text the content column can show, translated, each once.
std::vector<std::string> LogContentTexts(const Translate& tr);
// The day file at `path` read and shown in `view`.
LogViewPage LoadLogView(const std::string& path, LogView view, const Translate& tr);

// Orders the rows by the texts of `column`, compared byte by byte, largest first; the number
// column stays where it is, so numbers keep counting from the top.
void SortLogRows(std::vector<LogViewRow>& rows, int column);

// The names of the "*.log" files in `folder`, in name order.
std::vector<std::string> ListLogFiles(const std::string& folder);
// A tree item keeps at most this much of a file's name less its ".log".
inline constexpr std::size_t kMaxDayName = 11;
// The tree's day names: each "*.log" file's name less ".log", cut at kMaxDayName characters.
std::vector<std::string> ListLogDays(const std::string& folder);

}  // namespace kv::alarm
