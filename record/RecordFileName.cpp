/*
 * Builds the logical paths of recordings and snapshots from a drive letter, a display name, a
 * channel and a local time, and splits such names back into their bracketed fields. Every builder
 * passes the name through SafeName and takes the date and time from DateToken and TimeToken. Names
 * made here therefore have the field shape that Split and WellFormed expect. Channel numbers in
 * paths are the index plus one, padded to two digits.
 */
#include "record/RecordFileName.h"

#include <cstdio>
#include <ctime>

#include "record/RecordType.h"

namespace kv {
namespace {

// Control bytes, DEL and characters a Windows file name cannot hold are refused, and so are the
// brackets Split uses as field delimiters. Bytes from 0x80 up pass, so UTF-8 names stay intact.
bool Unfit(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case '[':
        case ']':
            return true;
        default:
            return false;
    }
}

// n is the exact length wanted, or 0 for any length; an empty string always fails.
bool AllDigits(const std::string& s, std::size_t n) {
    if (s.size() != n && n != 0) return false;
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Division truncates toward zero, so a negative remainder is moved into the previous second: -1 ms
// gives secs -1 and ms 999.
RecordLocalTime RecordLocalTime::FromUnixMs(std::int64_t unixMs) {
    std::int64_t secs = unixMs / 1000;
    int ms = static_cast<int>(unixMs % 1000);
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&tt, &tm);
    RecordLocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = ms;
    return t;
}

// Checks only the first five fields; IsRecordingName also demands exactly five. The channel may
// have any number of digits.
bool RecordFileTokens::WellFormed() const {
    return fields.size() >= 5 && !fields[0].empty() && AllDigits(fields[1], 8) && AllDigits(fields[2], 9) &&
           AllDigits(fields[3], 0) && !fields[4].empty() && !tail.empty();
}

std::string RecordFileName::SafeName(std::string_view displayName) {
    std::string out(displayName);
    for (char& c : out)
        if (Unfit(static_cast<unsigned char>(c))) c = '_';
    // Windows drops trailing dots and blanks, and "." or ".." would name another folder.
    for (auto it = out.rbegin(); it != out.rend() && (*it == '.' || *it == ' '); ++it)
        *it = '_';
    // Characters are replaced, never removed, so only an empty display name is still empty here.
    // The trailing pass just before touches only the final run: "a.b.." becomes "a.b__" and ".."
    // becomes "__".
    if (out.empty()) out.push_back('_');
    return out;
}

std::string RecordFileName::DateToken(const RecordLocalTime& t) {
    char buf[32];
    // Each part is zero-padded: year 7 gives "0007", and month and day always take two digits.
    std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d", t.year, t.month, t.day);
    return buf;
}

std::string RecordFileName::TimeToken(const RecordLocalTime& t) {
    char buf[32];
    // 9:05:03.007 gives "090503007".
    std::snprintf(buf, sizeof buf, "%.2d%.2d%.2d%.3d", t.hour, t.minute, t.second, t.millisecond);
    return buf;
}

std::string RecordFileName::FolderPath(char drive, std::string_view displayName, int channelIndex,
                                       const RecordLocalTime& t) {
    const std::string name = SafeName(displayName);
    const std::string date = DateToken(t);
    // Room for the fixed parts; the name is the only unbounded field.
    std::string out(name.size() + 64, '\0');
    int n = std::snprintf(out.data(), out.size(), "%c:\\%s\\%s\\%.2d\\%s", drive, "Record", name.c_str(),
                          channelIndex + 1, date.c_str());
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string RecordFileName::FilePath(char drive, std::string_view displayName, int channelIndex,
                                     std::uint32_t type, const RecordLocalTime& t) {
    const std::string name = SafeName(displayName);
    const std::string date = DateToken(t);
    const std::string time = TimeToken(t);
    // The name appears twice, in the folder and in the first field, so the buffer counts it twice.
    std::string out(2 * name.size() + 128, '\0');
    // For channel index 0 and type word W, the file part reads
    // "[<name>][<date>][<time>][01][W].H264".
    int n = std::snprintf(out.data(), out.size(), "%c:\\%s\\%s\\%.2d\\%s\\[%s][%s][%s][%.2d][%s].%s", drive,
                          "Record", name.c_str(), channelIndex + 1, date.c_str(), name.c_str(), date.c_str(),
                          time.c_str(), channelIndex + 1, RecordTypeWord(type), "H264");
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string RecordFileName::SnapFilePath(char drive, std::string_view displayName, int channelIndex,
                                         std::string_view kindWord, const RecordLocalTime& t) {
    const std::string name = SafeName(displayName);
    const std::string date = DateToken(t);
    const std::string time = TimeToken(t);
    const std::string kind(kindWord);
    // A snapshot file name carries no display-name field, so the name is counted once and the kind
    // word is added.
    std::string out(name.size() + kind.size() + 128, '\0');
    int n = std::snprintf(out.data(), out.size(), "%c:\\%s\\%s\\%.2d\\%s\\[%s][%s][%.2d][%s].%s", drive,
                          "Snap", name.c_str(), channelIndex + 1, date.c_str(), date.c_str(), time.c_str(),
                          channelIndex + 1, kind.c_str(), "BMP");
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

bool RecordFileName::IsRecordingName(std::string_view nameOrPath) {
    // Only the part after the last slash of either kind is examined, and Split must then find no
    // text before its first '['.
    const std::size_t slash = nameOrPath.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? nameOrPath : nameOrPath.substr(slash + 1);
    const auto tokens = Split(name);
    if (!tokens || !tokens->folder.empty() || tokens->fields.size() != 5 || !tokens->WellFormed())
        return false;
    return tokens->tail == ".H264" && RecordTypeFromWord(tokens->TypeWord().c_str()) != 0;
}

std::optional<RecordFileTokens> RecordFileName::Split(std::string_view path) {
    // Fields are read only while each one starts right after the previous ']'. "[a][b].x" gives
    // fields a and b with tail ".x". "[a]x[b]" stops after a, and its tail "x[b]" is refused by
    // the bracket check. An unclosed '[' also gives nothing, and "[]" gives an empty field.
    const std::size_t first = path.find('[');
    if (first == std::string_view::npos) return std::nullopt;
    RecordFileTokens tokens;
    tokens.folder = std::string(path.substr(0, first));
    std::size_t pos = first;
    // Like splitting at both bracket characters and dropping the empty pieces between "][".
    while (pos < path.size() && path[pos] == '[') {
        const std::size_t close = path.find(']', pos + 1);
        if (close == std::string_view::npos) return std::nullopt;
        tokens.fields.emplace_back(path.substr(pos + 1, close - pos - 1));
        pos = close + 1;
    }
    tokens.tail = std::string(path.substr(pos));
    if (tokens.tail.find_first_of("[]") != std::string::npos) return std::nullopt;
    return tokens;
}

}  // namespace kv
