// kvdemohome: a ready home for trying Kelvane against the device simulator. It writes an
// "Orvik.ini" whose operator logs in automatically (local ROOT account) and a group file that
// lists every device of the simulator's world with all its channels, the first windows of the
// grid filled by turns from every device (channel 0 of each, then channel 1, ...), and record
// drive D on the folder "record/D" of the home, chosen on purpose on the system disk, so that
// recordings and snapshots work from the first start. Its system parameters take device alarms
// in (a new installation ignores them): an alarm adds its event row and its log record, a sensor
// alarm fills the grid with its window for 30 s, and the alarm wave (a beep written beside them)
// sounds for 4 s. Files that exist are left as they are.
//
//   kvdemohome --world FILE --home DIR [--windows N]
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "hub/stores/SysParam.h"
#include "sdk/sim/SimWorld.h"

namespace {

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool WriteNew(const std::filesystem::path& path, const std::string& text) {
    if (std::filesystem::exists(path)) {
        std::printf("kept %s\n", path.c_str());
        return true;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) return false;
    ::chmod(path.c_str(), 0600);  // the group file carries device passwords
    std::printf("wrote %s\n", path.c_str());
    return true;
}

// A 16-bit mono PCM wave of `seconds` of a 880 Hz tone broken into two beeps per second.
std::string BeepWave(int seconds) {
    constexpr std::uint32_t kRate = 8000;
    const std::uint32_t samples = kRate * static_cast<std::uint32_t>(seconds);
    std::string data;
    for (std::uint32_t i = 0; i < samples; ++i) {
        const bool on = (i % (kRate / 2)) < kRate / 4;
        const double phase = 2.0 * 3.14159265358979 * 880.0 * i / kRate;
        const auto v = static_cast<std::int16_t>(on ? 9000.0 * std::sin(phase) : 0.0);
        data += static_cast<char>(v & 0xFF);
        data += static_cast<char>((v >> 8) & 0xFF);
    }
    auto u32 = [](std::uint32_t v) {
        std::string b(4, '\0');
        for (int k = 0; k < 4; ++k) b[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
        return b;
    };
    auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(kRate) + u32(kRate * 2) + u16(2) + u16(16) + "data" + u32(static_cast<std::uint32_t>(data.size())) +
           data;
}

}  // namespace

int main(int argc, char** argv) {
    std::string world, home;
    int windows = 16;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--world"))
            world = argv[i + 1];
        else if (!std::strcmp(argv[i], "--home"))
            home = argv[i + 1];
        else if (!std::strcmp(argv[i], "--windows"))
            windows = std::atoi(argv[i + 1]);
    }
    if (world.empty() || home.empty() || windows < 0 || windows > 128) {
        std::fprintf(stderr, "usage: kvdemohome --world FILE --home DIR [--windows N]\n");
        return 2;
    }
    std::string error;
    const auto config = kv::sim::LoadWorldFile(world, std::time(nullptr), &error);
    if (!config) {
        std::fprintf(stderr, "kvdemohome: %s: %s\n", world.c_str(), error.c_str());
        return 1;
    }
    // Windows by turns: channel 0 of every device, then channel 1 of those that have one, ...
    std::map<std::pair<std::size_t, int>, int> placed;
    int next = 0;
    for (int channel = 0; next < windows; ++channel) {
        bool any = false;
        for (std::size_t d = 0; d < config->devices.size() && next < windows; ++d) {
            if (channel >= config->devices[d].channels) continue;
            placed[{d, channel}] = next++;
            any = true;
        }
        if (!any) break;
    }
    std::string group = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Group name=\"Simulator\">\n";
    int id = 1235;
    for (std::size_t d = 0; d < config->devices.size(); ++d) {
        const auto& dev = config->devices[d];
        group += "  <Device name=\"" + Escaped(dev.name) + "\" loginType=\"0\" deviceID=\"" +
                 std::to_string(id++) + "\" ip=\"" + dev.address + "\" controlPort=\"" +
                 std::to_string(dev.controlPort) + "\" mediaPort=\"" + std::to_string(dev.mediaPort) +
                 "\" userName=\"" + Escaped(dev.user) + "\" password=\"" + Escaped(dev.password) +
                 "\" chanCount=\"" + std::to_string(dev.channels) +
                 "\" loginNetMode=\"0\" devNumID=\"\" devSoftVer=\"\" factory=\"" +
                 std::to_string(dev.family) + "\">\n";
        for (int c = 0; c < dev.channels; ++c) {
            const auto it = placed.find({d, c});
            group += "    <Chann name=\"CH" + std::to_string(c + 1) + "\" chanNum=\"" + std::to_string(c) +
                     "\" preWndIndex=\"" + std::to_string(it == placed.end() ? -1 : it->second) +
                     "\" streamtype=\"0\"/>\n";
        }
        group += "  </Device>\n";
    }
    group += "</Group>\n";
    std::filesystem::create_directories(home);
    const std::filesystem::path drive = std::filesystem::absolute(home) / "record" / "D";
    std::error_code ec;
    std::filesystem::create_directories(drive, ec);
    const std::string ini =
        "[Login]\nbAutoLogin=1\nUserID=ROOT\nLoginType=1\ndatabase=1\nRegUser=1\nwinmode=16\n"
        "[RecordDrives]\nD=" +
        drive.lexically_normal().string() + "\nDFolder=1\n";
    if (!WriteNew(std::filesystem::path(home) / "Orvik.ini", ini)) return 1;
    if (!WriteNew(std::filesystem::path(home) / "group.dat", group)) return 1;
    const std::string folder = (std::filesystem::absolute(home) / "").lexically_normal().string();
    _stSysParam param = kv::DefaultSysParam(folder);
    param.ignoreAlarms = 0;
    param.sensorAlarmFullWindow = 1;
    param.logAlarms = 1;
    param.playAlarmSound = 1;
    const auto record = kv::EncodeSysParam(param);
    if (!WriteNew(std::filesystem::path(home) / "sysparam.dat", std::string(record.begin(), record.end()))) return 1;
    if (!WriteNew(std::filesystem::path(home) / "ALARM.WAV", BeepWave(1))) return 1;
    return 0;
}
