/*
 * Maps drive letters C to Z to absolute folders of this machine, and judges from the mount table,
 * statvfs and access checks whether each letter's folder may take recordings. FromIni fills the
 * table through Map, which normalises the letter and strips trailing slashes; ToNative and
 * ToLogical then translate paths both ways against that table. Kind asks the usable probe first
 * and the folder probe only for a chosen folder. IsUsable, Space and State all go through Kind, so
 * probes set by SetProbe or SetFolderProbe change every one of them. The constructor installs
 * IsWritableMount, StatSpace and IsWritableFolder as the defaults.
 */
#include "record/RecordDrives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Ini.h"
#include "record/DriveChoice.h"

namespace kv {
namespace {

// File systems that cannot hold recordings: read-only media and images, and the kernel's own.
bool UnfitFileSystem(const std::string& type) {
    return ReadOnlyMediumType(type) || KernelFileSystemType(type);
}

// The file system type mounted at exactly `path` (the last mount wins), or nothing.
std::optional<std::string> MountedType(const std::string& path) {
    // The comparison is on the exact string, so a trailing slash or an unresolved link never
    // matches; IsWritableMount passes the realpath result.
    for (const MountEntry& m : ReadMounts())
        if (m.point == path) return m.type;
    return std::nullopt;
}

// One component of a logical path: refusing empty, "." and ".." pieces, '/' and NUL keeps ToNative
// from building a path that climbs out of, or splits inside, the drive's folder. A backslash
// cannot reach here because ToNative splits at it.
bool ValidComponent(std::string_view c) {
    if (c.empty() || c == "." || c == "..") return false;
    for (char ch : c)
        if (ch == '/' || ch == '\0') return false;
    return true;
}

}  // namespace

// Upper-cases an ASCII lower-case letter, then accepts only 'C' to 'Z'. 'a' becomes 'A' and is
// still refused with 0, as are 'B', digits and any other byte. Every lookup goes through this, so
// 'd' and 'D' name the same entry.
char RecordDrives::NormalLetter(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter >= 'C' && letter <= 'Z' ? letter : 0;
}

// The defaults are the real file-system checks; tests replace them through SetProbe and
// SetFolderProbe.
RecordDrives::RecordDrives() {
    probe_.usable = &RecordDrives::IsWritableMount;
    probe_.space = &RecordDrives::StatSpace;
    folderProbe_ = &RecordDrives::IsWritableFolder;
}

RecordDrives RecordDrives::FromIni(const std::string& iniPath) {
    RecordDrives drives;
    CIni ini(iniPath);
    // Only one-character keys are letters; a "<letter>Folder" key is read through its letter, not
    // on its own. The flag counts only when its value is exactly 1, and a missing key reads as 0.
    // A key whose letter or folder Map refuses is dropped silently.
    for (const std::string& key : ini.GetKeyNames(kSection)) {
        if (key.size() != 1) continue;
        const bool chosen = ini.GetInt(kSection, key + kFolderKeySuffix, 0) == 1;
        drives.Map(key[0], ini.GetString(kSection, key), chosen);
    }
    return drives;
}

bool RecordDrives::Map(char letter, std::string folder, bool chosenFolder) {
    const char l = NormalLetter(letter);
    // A null result from NormalLetter, an empty folder or a relative one leaves the table
    // unchanged.
    if (!l || folder.empty() || folder[0] != '/') return false;
    // Trailing slashes go but a lone "/" stays: "/data/rec//" becomes "/data/rec". ToLogical's
    // prefix match relies on folders having no trailing slash.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // A second Map of the same letter replaces the earlier folder and flag.
    folders_[l] = Mapped{std::move(folder), chosenFolder};
    return true;
}

std::optional<std::string> RecordDrives::Folder(char letter) const {
    auto it = folders_.find(NormalLetter(letter));
    if (it == folders_.end()) return std::nullopt;
    return it->second.folder;
}

bool RecordDrives::ChosenFolder(char letter) const {
    auto it = folders_.find(NormalLetter(letter));
    return it != folders_.end() && it->second.chosenFolder;
}

// std::map keeps its keys sorted, so the letters come out in ascending order, each once.
std::vector<char> RecordDrives::Letters() const {
    std::vector<char> out;
    for (const auto& [l, m] : folders_)
        out.push_back(l);
    return out;
}

std::optional<std::string> RecordDrives::ToNative(std::string_view logical) const {
    // The logical form must begin with a letter, ':' and '\'; "D:" alone or "D:/x" is refused.
    if (logical.size() < 3 || logical[1] != ':' || logical[2] != '\\') return std::nullopt;
    const auto folder = Folder(logical[0]);
    if (!folder || !NormalLetter(logical[0])) return std::nullopt;
    // A root folder is held as empty so that joining with '/' cannot give "//". With folder "/",
    // "D:\a" gives "/a"; with "/data/rec", "D:\Record\Gate" gives "/data/rec/Record/Gate".
    std::string out = *folder == "/" ? std::string() : *folder;
    std::string_view rest = logical.substr(3);
    if (rest.empty()) return out.empty() ? std::string("/") : out;
    // Splits at each backslash. A doubled backslash yields an empty component and fails, and so
    // does a trailing backslash, because the piece after it is empty.
    while (true) {
        const std::size_t cut = rest.find('\\');
        const std::string_view part = rest.substr(0, cut);
        if (!ValidComponent(part)) return std::nullopt;
        out += '/';
        out += part;
        if (cut == std::string_view::npos) break;
        rest = rest.substr(cut + 1);
    }
    return out;
}

// Picks the letter whose folder is the longest prefix of `native` ending at a path boundary. Only
// a strictly longer match replaces the current one, so equal lengths keep the first letter in key
// order.
std::optional<std::string> RecordDrives::ToLogical(std::string_view native) const {
    char best = 0;
    std::size_t bestLen = 0;
    for (const auto& [l, m] : folders_) {
        const std::string& f = m.folder;
        // A root folder counts as length 0: it matches any absolute path, but any other matching
        // folder beats it.
        const std::size_t n = f == "/" ? 0 : f.size();
        if (native.substr(0, n) != std::string_view(f).substr(0, n)) continue;
        // The boundary check stops "/data/rec2/x" from matching folder "/data/rec", while the
        // folder itself matches because nothing follows it.
        if (native.size() > n && native[n] != '/') continue;
        if (!best || n > bestLen) {
            best = l;
            bestLen = n;
        }
    }
    if (!best) return std::nullopt;
    std::string out{best, ':', '\\'};
    std::string_view rest = native.substr(bestLen);
    bool first = true;
    // Runs of slashes are skipped, so "/data/rec//a/" becomes "D:\a". The folder itself gives
    // "D:\". A native name holding a backslash, or a "." or ".." component, has no logical form
    // and yields nothing.
    while (!rest.empty()) {
        if (rest[0] == '/') {
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t cut = rest.find('/');
        const std::string_view part = rest.substr(0, cut);
        if (part.find('\\') != std::string_view::npos || part == "." || part == "..") return std::nullopt;
        if (!first) out += '\\';
        out += part;
        first = false;
        if (cut == std::string_view::npos) break;
        // rest keeps the slash at cut, which the skip at the top of the loop then removes.
        rest = rest.substr(cut);
    }
    return out;
}

// The own-disk probe wins. The folder probe is asked only when that fails and the letter was
// marked chosen, so an unchosen folder on a shared disk stays None. A probe that is not set counts
// as a failed check.
DriveKind RecordDrives::Kind(char letter) const {
    auto it = folders_.find(NormalLetter(letter));
    if (it == folders_.end()) return DriveKind::None;
    const std::string& folder = it->second.folder;
    if (probe_.usable && probe_.usable(folder)) return DriveKind::OwnDisk;
    if (it->second.chosenFolder && folderProbe_ && folderProbe_(folder)) return DriveKind::SharedDisk;
    return DriveKind::None;
}

// Goes through IsUsable, so each call runs the probes again before asking the space probe; with
// the default probe that includes reading the mount table.
std::optional<DriveSpace> RecordDrives::Space(char letter) const {
    const auto folder = Folder(letter);
    if (!folder || !IsUsable(letter) || !probe_.space) return std::nullopt;
    return probe_.space(*folder);
}

// Skips the usability check: it answers for any mapped folder as long as the space probe succeeds.
std::optional<DriveSpace> RecordDrives::FolderSpace(char letter) const {
    const auto folder = Folder(letter);
    if (!folder || !probe_.space) return std::nullopt;
    return probe_.space(*folder);
}

// Checks run in order: unmapped, then usable (Full or Usable), then, for an unusable folder,
// whether it exists as a directory and whether it can be written. A usable letter whose space
// cannot be read counts as Usable. Free space equal to the minimum is already Full: with a
// 1000-byte minimum, 1000 free is Full and 1001 is Usable. The last step calls IsWritableFolder
// directly, not the folder probe.
DriveState RecordDrives::State(char letter, std::uint64_t minimumFreeBytes) const {
    const auto folder = Folder(letter);
    if (!folder) return DriveState::Unmapped;
    if (IsUsable(letter)) {
        const auto space = Space(letter);
        return space && space->freeBytes <= minimumFreeBytes ? DriveState::Full : DriveState::Usable;
    }
    struct stat st {};
    if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DriveState::Missing;
    return IsWritableFolder(*folder) ? DriveState::NotOwnDisk : DriveState::ReadOnly;
}

// An empty list, or one where every report is Unmapped, gives the single setup line. Otherwise
// each failing report adds two lines, its reason and "<letter>: <folder>", in the order given.
// Unmapped and Usable reports add nothing, so a mix lists only the mapped letters that fail.
std::vector<std::string> DriveProblemLines(const std::vector<DriveReport>& drives) {
    const bool anyMapped = std::any_of(drives.begin(), drives.end(),
                                       [](const DriveReport& d) { return d.state != DriveState::Unmapped; });
    if (!anyMapped) return {"no record drive is set up: choose one on the record disk page of the local settings"};
    std::vector<std::string> lines;
    for (const DriveReport& d : drives) {
        const char* reason = nullptr;
        switch (d.state) {
            case DriveState::Missing:
                reason = "the record drive's folder is not there";
                break;
            case DriveState::ReadOnly:
                reason = "the record drive's folder cannot be written";
                break;
            case DriveState::NotOwnDisk:
                reason = "the record drive's folder is no disk of its own and was not chosen as a record folder";
                break;
            case DriveState::Full:
                reason = "the record drive has no room above its minimum free space";
                break;
            case DriveState::Unmapped:
            case DriveState::Usable:
                break;
        }
        if (!reason) continue;
        lines.emplace_back(reason);
        lines.push_back(std::string(1, d.letter) + ": " + d.folder);
    }
    return lines;
}

// Resolves links first, so the mount lookup, the read-only flag and the access check all see the
// same real directory. Requiring the folder to be a mount point itself is what tells a mounted
// disk from an empty folder left on the system disk. X_OK is asked with W_OK because creating
// entries in a directory also needs search permission.
bool RecordDrives::IsWritableMount(const std::string& folder) {
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) return false;
    struct stat st {};
    if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const auto type = MountedType(resolved);
    if (!type || UnfitFileSystem(*type)) return false;
    struct statvfs vfs {};
    if (::statvfs(resolved, &vfs) != 0 || (vfs.f_flag & ST_RDONLY)) return false;
    return ::access(resolved, W_OK | X_OK) == 0;
}

// The same checks without the mount-table lookup, so any writable folder on a read-write file
// system passes.
bool RecordDrives::IsWritableFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) return false;
    struct stat st {};
    if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    struct statvfs vfs {};
    if (::statvfs(resolved, &vfs) != 0 || (vfs.f_flag & ST_RDONLY)) return false;
    return ::access(resolved, W_OK | X_OK) == 0;
}

// f_bavail counts the blocks free to an unprivileged process and f_blocks the whole file system,
// both in units of f_frsize. The cast widens before multiplying: 1,000,000 blocks of 4096 bytes
// gives 4,096,000,000.
std::optional<DriveSpace> RecordDrives::StatSpace(const std::string& folder) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
    DriveSpace s;
    s.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    s.totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return s;
}

// Creates each prefix that ends before a '/', then the whole path, with mode 0755 less the umask;
// EEXIST passes. For "/a/b" the prefixes are "", "/a" and "/a/b", and the empty one is skipped.
// The final stat confirms a directory, since EEXIST also comes back when a file holds the name.
bool MakeFolderChain(const std::string& nativeFolder) {
    if (nativeFolder.empty()) return false;
    std::string path;
    std::size_t pos = 0;
    while (pos <= nativeFolder.size()) {
        const std::size_t cut = nativeFolder.find('/', pos);
        const std::size_t end = cut == std::string::npos ? nativeFolder.size() : cut;
        path = nativeFolder.substr(0, end);
        if (!path.empty() && ::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (cut == std::string::npos) break;
        pos = cut + 1;
    }
    struct stat st {};
    return ::stat(nativeFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kv
