/*
 * Chooses and caches the program's home folder and finds files relative to it. GetAppDirectory
 * picks the home once under gHomeMutex: KELVANE_HOME if set, else the executable's folder if
 * writable, else the XDG data folder plus "kelvane/". It creates the folder and logs any note
 * after unlocking. FindAsset looks in the home first, then beside the executable.
 */
#include "platform/AppPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/Log.h"

namespace {

std::mutex gHomeMutex;
// The chosen home, always ending in '/'; empty until first chosen or after ResetAppDirectoryCache.
std::optional<std::string> gHome;

std::string WithSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

std::string ExecutablePath() {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink does not null-terminate, and a result filling the whole buffer may be cut short, so
    // it counts as failure and yields an empty path.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string UserHome() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// Per the XDG base directory rules, a relative value is ignored.
std::string XdgDataHome() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') return WithSlash(x);
    return UserHome() + "/.local/share/";
}

bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Chooses the home folder; `note` receives a line to log once the folder lock is released
// (the debug log itself lives in the program folder, so logging under the lock could deadlock).
std::string ChooseHome(std::string& note) {
    if (const char* env = std::getenv("KELVANE_HOME"); env && *env) {
        // A relative value is taken against the start folder once, so later chdir calls
        // cannot move the home.
        if (env[0] == '/') return WithSlash(env);
        std::string cwd(4096, '\0');
        if (::getcwd(cwd.data(), cwd.size())) return WithSlash(std::string(cwd.c_str()) + "/" + env);
        return WithSlash(env);
    }
    const std::string exe = kv::ExecutableFolder();
    // ExecutableFolder already ends in '/', and an empty result (readlink failed) skips to the XDG
    // folder.
    if (!exe.empty() && ::access(exe.c_str(), W_OK) == 0) return exe;
    const std::string data = XdgDataHome() + "kelvane/";
    note = "program folder " + exe + " is not writable - using " + data;
    return data;
}

}  // namespace

std::string GetAppDirectory() {
    std::string note;
    std::string home;
    {
        std::lock_guard<std::mutex> l(gHomeMutex);
        if (!gHome) {
            gHome = ChooseHome(note);
            // The trailing '/' is cut for MakeDirs; if creation fails the home stays cached and
            // only a note is logged.
            if (!kv::MakeDirs(gHome->substr(0, gHome->size() - 1)))
                note += (note.empty() ? "" : "; ") + ("cannot create the program folder " + *gHome);
        }
        home = *gHome;
    }
    // Logged outside the lock because the log lives under the home folder.
    if (!note.empty()) kv::LogLine("%s", note.c_str());
    return home;
}

namespace kv {

std::string ExecutableFolder() {
    const std::string exe = ExecutablePath();
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return exe.substr(0, slash + 1);
}

std::string ExecutableName() {
    const std::string exe = ExecutablePath();
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

std::string NativePath(std::string_view windowsStyle) {
    std::string p(windowsStyle);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

std::string FindAsset(std::string_view relative) {
    std::string rel = NativePath(relative);
    // Leading slashes are dropped so the path appends to a folder, e.g. "\\img\\a.png" becomes
    // "img/a.png".
    rel.erase(0, rel.find_first_not_of('/'));
    const std::string inHome = GetAppDirectory() + rel;
    if (Exists(inHome)) return inHome;
    const std::string exe = ExecutableFolder();
    if (!exe.empty() && Exists(exe + rel)) return exe + rel;
    // Found nowhere, the home path is returned anyway.
    return inHome;
}

void ResetAppDirectoryCache() {
    std::lock_guard<std::mutex> l(gHomeMutex);
    // The next GetAppDirectory call chooses again, rereading the environment.
    gHome.reset();
}

}  // namespace kv
