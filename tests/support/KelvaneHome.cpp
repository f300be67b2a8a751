/*
 * Implements the test home: it makes the private runtime folder, builds the environment map for
 * Kelvane as a child, writes the record-drive and group-file text, and reads back the program's
 * debug log. DebugLogOf joins the log files in name order, and ShutdownLogOf cuts that text at the
 * last shut-down start.
 */
#include "support/KelvaneHome.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <thread>

namespace kvtest {

KelvaneHome::KelvaneHome() {
    // chmod runs after create_directories because the folder is made with modes reduced by the
    // process umask; 0700 leaves access to the owner only.
    std::filesystem::create_directories(runtime / "run");
    ::chmod((runtime / "run").c_str(), 0700);
}

std::map<std::string, std::string> KelvaneHome::KelvaneEnv(
    const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env = {
        {"KELVANE_HOME", home.str()},      {"XDG_RUNTIME_DIR", (runtime / "run").string()},
        {"XDG_CONFIG_HOME", config.str()}, {"KELVANE_MSGBOX", "auto"},
        {"KELVANE_CONTROL", "1"},          {"KELVANE_TIME_SCALE", "0.1"},
        {"KV_SIM_TIMEOUT_SCALE", "0.2"},
        // The shut-down's watchdog at 30 s: on a machine loaded four times over an orderly end
        // has taken longer than the 5.9 s an operator's machine gets. Tests of the watchdog
        // set their own.
        {"KELVANE_WATCHDOG_MS", "30000"}};
    // Entries of `extra` are assigned over the defaults, so a test can replace any of them.
    for (const auto& [name, value] : extra)
        env[name] = value;
    return env;
}

std::string KelvaneHome::RecordDriveIni() const {
    return RecordDriveIniFor(home.path());
}

// pred is checked at least once, even with a zero limit, and not again after the last sleep.
// Example: with limit 250 ms it is checked at about 0, 100 and 200 ms.
bool KelvaneHome::Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Writes one Chann element per shown pair, named "c<channel>", with the window as preWndIndex and
// stream type 0. The simulator's family number goes into factory.
std::string GroupDevice(const std::string& name, int id, const DevsimDevice& sim, const std::string& user,
                        const std::string& password, int channelCount,
                        const std::vector<ShownChannel>& shown) {
    std::string xml = "<Device name=\"" + name + "\" loginType=\"0\" deviceID=\"" + std::to_string(id) +
                      "\" ip=\"" + sim.address + "\" controlPort=\"" + std::to_string(sim.controlPort) +
                      "\" mediaPort=\"" + std::to_string(sim.mediaPort) + "\" userName=\"" + user +
                      "\" password=\"" + password + "\" chanCount=\"" + std::to_string(channelCount) +
                      "\" loginNetMode=\"0\" devNumID=\"\" devSoftVer=\"\" factory=\"" +
                      std::to_string(sim.family) + "\">";
    for (const auto& [channel, window] : shown)
        xml += "<Chann name=\"c" + std::to_string(channel) + "\" chanNum=\"" + std::to_string(channel) +
               "\" preWndIndex=\"" + std::to_string(window) + "\" streamtype=\"0\"/>";
    return xml + "</Device>";
}

std::string KelvaneHome::ShutdownLog() const {
    return ShutdownLogOf(home.path());
}

// The error_code form makes a missing "log" folder give "" instead of throwing. Sorting is needed
// because directory_iterator yields no set order.
std::string DebugLogOf(const std::filesystem::path& home) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home / "log", ec))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files)
        all += ReadFile(f);
    return all;
}

std::string ShutdownLogOf(const std::filesystem::path& home) {
    const std::string all = DebugLogOf(home);
    const auto begun = all.rfind("shut-down begins");
    if (begun == std::string::npos) return all;
    // Backs up to the start of the line that holds the last "shut-down begins", so that line's
    // leading text is kept. Example: "a\nT shut-down begins\nb" gives "T shut-down begins\nb".
    const auto line = all.rfind('\n', begun);
    return all.substr(line == std::string::npos ? 0 : line + 1);
}

}  // namespace kvtest
