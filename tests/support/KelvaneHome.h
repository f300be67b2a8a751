#pragma once
// What an end-to-end test needs to start Kelvane as a child: private folders for its program
// folder, runtime and settings (and for the device simulator's output), the environment that
// points Kelvane at them, the "Orvik.ini" lines that log ROOT in at start, and the group file's
// element for a simulator device.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/DevsimProcess.h"
#include "support/TestUtil.h"

namespace kvtest {

// "[Login]" of "Orvik.ini": ROOT logs in at start with the local user list.
inline constexpr char kAutoLoginIni[] =
    "[Login]\nbAutoLogin=1\nUserID=ROOT\nLoginType=1\ndatabase=1\nRegUser=1\n";

// "[RecordDrives]" of "Orvik.ini" as the run command's home has it: drive D on the folder
// "record/D" of `home` (made here), chosen on purpose on the system disk.
inline std::string RecordDriveIniFor(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "record/D");
    return "[RecordDrives]\nD=" + (home / "record/D").string() + "\nDFolder=1\n";
}

// The folders, made on construction and removed with the object. runtime/"run" is private
// (0700), as a runtime folder must be.
class KelvaneHome {
public:
    KelvaneHome();

    // Kelvane's environment: the program folder `home`, runtime/"run" and `config`, the control
    // socket on, every message box answered, plan passes at a tenth of their period and the
    // simulator's time-outs scaled down, the shut-down's watchdog at 30 s. `extra` adds entries (the Qt platform, ...) or replaces
    // these.
    std::map<std::string, std::string> KelvaneEnv(const std::map<std::string, std::string>& extra) const;

    // "[RecordDrives]" of "Orvik.ini" as the run command's home has it: drive D on the folder
    // "record/D" of the home (made here), chosen on purpose on the system disk.
    std::string RecordDriveIni() const;
    std::filesystem::path RecordDriveFolder() const { return home / "record/D"; }

    // Polls the running program every 100 ms until pred() holds; false after `limit`.
    static bool Eventually(const std::function<bool()>& pred,
                           std::chrono::milliseconds limit = std::chrono::seconds(30));

    // The program's debug log (every file of "log", in name order) from its last "shut-down
    // begins" line on, or all of it when it never began one: what a failed end prints.
    std::string ShutdownLog() const;

    TempDir home, runtime, config, sim;
};

// The same for any program folder.
std::string ShutdownLogOf(const std::filesystem::path& home);
// The whole debug log of a program folder: every file of "log", in name order ("" when none).
std::string DebugLogOf(const std::filesystem::path& home);

// A channel of a group-file device shown in a window of the grid: channel number, window.
using ShownChannel = std::pair<int, int>;

// A "<Device>" element of "group.dat" for a simulator device (its address, ports and family),
// with its channels "c<n>" that are shown in windows (main stream).
std::string GroupDevice(const std::string& name, int id, const DevsimDevice& sim, const std::string& user,
                        const std::string& password, int channelCount,
                        const std::vector<ShownChannel>& shown);

}  // namespace kvtest
