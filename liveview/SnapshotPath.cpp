/*
 * Builds a snapshot file path from a sanitised device name, a 1-based channel and a local time
 * with milliseconds. Also finds a record drive's folder from the program's ini file, with a
 * default under the program folder.
 */
#include "liveview/SnapshotPath.h"

#include <chrono>
#include <cstdio>

#include "platform/Ini.h"

namespace kv {

std::string SafePathComponent(const std::string& name, const std::string& fallback) {
    std::string out;
    // Bytes are read as unsigned, so UTF-8 bytes of 0x80 and above pass unchanged.
    for (unsigned char c : name) {
        const bool bad = c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                         c == '"' || c == '<' || c == '>' || c == '|';
        out += bad ? '_' : static_cast<char>(c);
    }
    // Stripping leading dots turns "." and ".." into an empty string, and then into the fallback.
    std::size_t begin = out.find_first_not_of(". ");
    out = begin == std::string::npos ? std::string() : out.substr(begin);
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    constexpr std::size_t kMax = 64;
    if (out.size() > kMax) {
        std::size_t cut = kMax;
        // Back to the first byte of a character.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out.empty() ? fallback : out;
}

SnapshotTime SnapshotTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The milliseconds come from the same clock reading as the seconds.
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

std::string SnapshotPath(const std::string& driveFolder, const std::string& deviceName, int deviceId,
                         int channel, const SnapshotTime& t) {
    char date[16], time[16], ch[8];
    // The remainders bound each field's digits so the 16-byte buffers fit. Month 3 and day 5 print
    // as "03" and "05".
    std::snprintf(date, sizeof date, "%.4d%.2d%.2d", t.year % 10000, t.month % 100, t.day % 100);
    std::snprintf(time, sizeof time, "%.2d%.2d%.2d%.3d", t.hour % 100, t.minute % 100, t.second % 100,
                  t.millisecond % 1000);
    // Channels are 0-based, so channel 0 prints as "01".
    std::snprintf(ch, sizeof ch, "%.2d", (channel + 1) % 1000);
    std::string folder = driveFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    const std::string device = SafePathComponent(deviceName, "dev" + std::to_string(deviceId));
    return folder + "Snap/" + device + "/" + ch + "/" + date + "/[" + date + "][" + time + "][" + ch +
           "][MAN].BMP";
}

std::string RecordDriveFolder(const std::string& programFolder, char letter) {
    const std::string key(1, letter);
    // The key is the drive letter; the empty default sends an unset key to the program-folder
    // path.
    std::string folder = CIni(programFolder + "Orvik.ini").GetString("RecordDrives", key.c_str(), "");
    if (folder.empty()) folder = programFolder + "record/" + key;
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace kv
