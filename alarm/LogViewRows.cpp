/*
 * Turns the records of one day file into the rows of the log viewer's three views. MakeLogView
 * walks the records from last to first, keeps those InView admits, and fills each row's columns
 * through TimeText and ContentOf, passing every content text through the caller's translator.
 * LoadLogView reads the file and hands its records to MakeLogView. SortLogRows reorders a page's
 * rows, and ListLogFiles and ListLogDays give the folder's day files and the names the tree shows
 * for them.
 */
#include "alarm/LogViewRows.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "alarm/CDailyLog.h"

namespace kv::alarm {

namespace {

// Connected rows take the dialog's own grey (205, 205, 207), so among link rows only disconnects
// stand out, in green.
constexpr std::uint32_t kConnectColour = 0xCDCDCF;
constexpr std::uint32_t kDisconnectColour = 0x00FF00;

std::string TimeText(std::uint32_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // localtime_r is the POSIX form that fills the caller's tm; the hour is padded with a blank,
    // not a zero.
    localtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%4d-%02d-%02d %2d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

const char* AlarmContent(std::uint8_t kind) {
    switch (kind) {
        case LOG_KIND_VIDEO_LOSS:
            return "video loss";
        case LOG_KIND_SENSOR_ALARM:
            return "sensor alarm";
        case LOG_KIND_MOTION:
            return "detection alarm";
        case LOG_KIND_OPERATE_ERROR:
            return "operate error";
        case LOG_KIND_INIT_ERROR:
            return "initialize error";
        case LOG_KIND_SERVICE_ERROR:
            return "start service error";
        default:
            return "unknown error";
    }
}

// The content column's text of a record, before translation.
const char* ContentOf(std::uint8_t kind, std::uint8_t channel) {
    switch (kind) {
        case LOG_KIND_LOGIN:
            // For login records the channel byte carries the direction: 1 is a login, any other
            // value a logout.
            return channel == 1 ? "system login" : "system logout";
        case LOG_KIND_CONNECTED:
            return "device connect";
        case LOG_KIND_DISCONNECTED:
            return "device disconnect";
        default:
            return AlarmContent(kind);
    }
}

// Each kind falls in exactly one view: login kinds in Login, the two link kinds in Link, and every
// other kind, named or not, in Alarm.
bool InView(std::uint8_t kind, LogView view) {
    const bool link = kind == LOG_KIND_CONNECTED || kind == LOG_KIND_DISCONNECTED;
    switch (view) {
        case LogView::Login:
            return kind == LOG_KIND_LOGIN;
        case LogView::Link:
            return link;
        case LogView::Alarm:
            return !link && kind != LOG_KIND_LOGIN;
    }
    return false;
}

}  // namespace

LogViewPage MakeLogView(const std::vector<LogRecord>& records, LogView view, const Translate& tr) {
    LogViewPage page;
    // A page built here is always marked read, even with no rows; only LoadLogView's failed read
    // returns the default page with read false.
    page.read = true;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const LogRecord& r = *it;
        if (!InView(r.kind, view)) continue;
        LogViewRow row;
        // The number is the row's place in the page, from 0 at the newest record: with five
        // matching records the newest gets "0" and the oldest "4".
        row.columns[0] = std::to_string(page.rows.size());
        row.columns[1] = TimeText(r.time);
        row.columns[2] = r.name;
        row.columns[4] = tr(ContentOf(r.kind, r.channel));
        if (view != LogView::Login) {
            // Channels are shown counted from 1, so a stored channel of 0 reads as the translated
            // "channel" followed by "1"; login rows leave this column and the remark empty.
            row.columns[3] = tr("channel") + std::to_string(r.channel + 1);
            row.columns[5] = r.address;
            if (view == LogView::Link)
                row.background = r.kind == LOG_KIND_CONNECTED ? kConnectColour : kDisconnectColour;
        }
        page.rows.push_back(std::move(row));
    }
    // An empty view gives no header, so the viewer keeps the one it had.
    if (!page.rows.empty()) page.nameHeader = tr(view == LogView::Login ? "operator" : "device name");
    return page;
}

std::vector<std::string> LogContentTexts(const Translate& tr) {
    std::vector<std::string> texts;
    // Kinds past the last named one read as kind 0 does.
    for (int kind = LOG_KIND_NONE; kind <= LOG_KIND_DISCONNECTED; ++kind)
        for (std::uint8_t channel : {0, 1}) {
            // Both channel values are tried because the login text depends on it; other kinds give
            // the same text twice, and the search below drops the repeat.
            std::string text = tr(ContentOf(static_cast<std::uint8_t>(kind), channel));
            if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
        }
    return texts;
}

LogViewPage LoadLogView(const std::string& path, LogView view, const Translate& tr) {
    std::vector<LogRecord> records;
    if (!CDailyLog::ReadDayFile(path, records)) return {};
    return MakeLogView(records, view, tr);
}

void SortLogRows(std::vector<LogViewRow>& rows, int column) {
    if (column < 0 || column > 5) return;
    // The number column is saved in its current top-to-bottom order and written back by position
    // after sorting.
    std::vector<std::string> numbers;
    numbers.reserve(rows.size());
    for (const LogViewRow& r : rows)
        numbers.push_back(r.columns[0]);
    std::stable_sort(rows.begin(), rows.end(), [column](const LogViewRow& a, const LogViewRow& b) {
        // Texts compare as strings, so sorting by column 0 puts "9" above "10"; stable_sort keeps
        // equal rows in their previous order.
        return a.columns[column] > b.columns[column];
    });
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].columns[0] = numbers[i];
}

std::vector<std::string> ListLogFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // The error-code form yields no entries for a folder that cannot be opened instead of
    // throwing, so the list is empty.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // A name must be longer than the suffix, so a file named just ".log" is skipped, as are
        // directories.
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".log") != 0 || !e.is_regular_file(ec)) continue;
        files.push_back(name);
    }
    // In name order, as the day files' own file system lists them.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ListLogDays(const std::string& folder) {
    std::vector<std::string> days;
    for (const std::string& name : ListLogFiles(folder))
        days.push_back(name.substr(0, std::min<std::size_t>(name.size() - 4, kMaxDayName)));
    return days;
}

}  // namespace kv::alarm
