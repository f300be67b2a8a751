#include "hub/stores/SettingsFile.h"

#include "hub/stores/StoreFile.h"
#include "platform/AtomicFile.h"
#include "platform/IniSalvage.h"
#include "platform/Log.h"

namespace kv {

namespace {

// Far above any settings file the program writes; a larger one is left alone as it is.
constexpr std::size_t kMaxSettingsBytes = 4 * 1024 * 1024;

}  // namespace

SettingsFileCheck CheckSettingsFile(const std::string& path) {
    SettingsFileCheck check;
    const StoreBytes read = ReadStoreFile(path, kMaxSettingsBytes);
    if (read.result != StoreRead::kOk) return check;
    const IniSalvage salvage = SalvageIniText(read.bytes);
    // The program never leaves its settings empty: an empty file was cut to nothing, and would
    // start the platform login with no platform settings. Nothing salvaged writes no new file,
    // which would be set aside again at the next start, over the first one.
    if (!salvage.damaged && !read.bytes.empty()) return check;
    check.damaged = true;
    const std::string bad = SetAsideDamagedStore(path);
    if (bad.empty()) {
        check.detail = path + " is damaged and cannot be renamed; " + std::to_string(salvage.keys) +
                       " setting(s) could be read, the others take their defaults";
    } else if (!salvage.text.empty() && !WriteFileAtomic(path, salvage.text)) {
        check.detail = path + " is damaged; it was renamed to " + bad +
                       " and the settings take their defaults (a new file cannot be written)";
    } else {
        check.detail = path + " is damaged; it was renamed to " + bad + ", " + std::to_string(salvage.keys) +
                       " setting(s) could be read and the others take their defaults";
    }
    LogLine("settings: %s", check.detail.c_str());
    return check;
}

}  // namespace kv
