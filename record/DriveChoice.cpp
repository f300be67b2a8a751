/*
 * Turns the text of /proc/self/mountinfo into mount entries and sorts each mount into a verdict
 * that decides whether the record disk page offers it. ParseMountInfo reads the device and mount
 * point from the fields before " - " and the type and super options after it, keeping only the
 * last mount of each point. ReadMounts feeds it this process's file. JudgeMount tests the mount in
 * a fixed order, using the root device that RootDevice finds, and the first test that matches
 * decides the verdict.
 */
#include "record/DriveChoice.h"

#include <fstream>
#include <sstream>

namespace kv {
namespace {

// mountinfo writes blanks, tabs, line ends and backslashes in paths as octal escapes.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape is a backslash and three octal digits, the first no higher than 3 so the value
        // fits a byte; "\040" gives 0*64+4*8+0 = 32, a blank. A backslash of any other shape is
        // copied as it is.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool HasOption(const std::string& options, std::string_view option) {
    std::istringstream in(options);
    std::string one;
    // Only an exact comma-separated entry matches, so "ro" does not match "errors=remount-ro".
    while (std::getline(in, one, ','))
        if (one == option) return true;
    return false;
}

bool Under(std::string_view point, std::string_view folder) {
    // The '/' test keeps "/runner" from counting as under "/run".
    return point == folder || (point.size() > folder.size() && point.substr(0, folder.size()) == folder &&
                               point[folder.size()] == '/');
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> out;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // The head is read for its first six fields only, so any optional fields before the
        // separator are ignored.
        const std::size_t sep = line.find(" - ");
        if (sep == std::string::npos) continue;
        std::istringstream head(line.substr(0, sep));
        std::string id, parent, device, root, point, options;
        if (!(head >> id >> parent >> device >> root >> point >> options)) continue;
        std::istringstream tail(line.substr(sep + 3));
        std::string type, source, superOptions;
        // A line with no type is skipped; a missing source or super options leave the string
        // empty, which never holds "ro".
        if (!(tail >> type)) continue;
        tail >> source >> superOptions;
        MountEntry m;
        m.device = device;
        m.point = Unescape(point);
        m.type = type;
        m.readOnly = HasOption(options, "ro") || HasOption(superOptions, "ro");
        // The later mount hides the earlier one at the same point, so the earlier entry is dropped
        // and the new one is appended at the end.
        std::erase_if(out, [&](const MountEntry& e) { return e.point == m.point; });
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<MountEntry> ReadMounts() {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

bool ReadOnlyMediumType(std::string_view type) {
    static const char* const kMedia[] = {"iso9660", "udf", "squashfs", "erofs", "cramfs"};
    for (const char* t : kMedia)
        if (type == t) return true;
    return false;
}

bool KernelFileSystemType(std::string_view type) {
    static const char* const kKernel[] = {
        "proc",     "sysfs",     "devtmpfs",    "devpts",   "cgroup",   "cgroup2",    "debugfs",
        "tracefs",  "pstore",    "bpf",         "securityfs", "configfs", "mqueue",   "autofs",
        "fusectl",  "efivarfs",  "hugetlbfs",   "binfmt_misc", "nsfs",    "rpc_pipefs", "nfsd",
        "selinuxfs"};
    for (const char* t : kKernel)
        if (type == t) return true;
    return false;
}

std::string RootDevice(const std::vector<MountEntry>& mounts) {
    for (const MountEntry& m : mounts)
        if (m.point == "/") return m.device;
    return {};
}

MountVerdict JudgeMount(const MountEntry& m, std::string_view rootDevice) {
    if (KernelFileSystemType(m.type)) return MountVerdict::KernelFileSystem;
    if (ReadOnlyMediumType(m.type)) return MountVerdict::ReadOnlyMedium;
    // Kernel and read-only media types are tested first, so they win even at "/". Any other mount
    // of the root's device counts as the system disk; with rootDevice empty, only "/" itself does.
    if (m.point == "/" || (!rootDevice.empty() && m.device == rootDevice)) return MountVerdict::SystemDisk;
    if (m.type == "tmpfs" || m.type == "ramfs") return MountVerdict::Memory;
    // Removable disks show up under /run/media (udisks); everything else under these folders
    // belongs to the system.
    if (!Under(m.point, "/run/media")) {
        static const char* const kUnder[] = {"/boot", "/efi", "/proc", "/sys", "/dev", "/run", "/snap",
                                             "/usr",  "/var", "/etc",  "/opt", "/bin", "/lib"};
        for (const char* f : kUnder)
            if (Under(m.point, f)) return MountVerdict::SystemFolder;
        // Only /home and /root themselves are refused; a mount below them, such as /home/x/disk,
        // goes on to the read-only test.
        if (m.point == "/home" || m.point == "/root") return MountVerdict::SystemFolder;
    }
    // Read-only is tested last, so a read-only system mount keeps its system verdict.
    if (m.readOnly) return MountVerdict::ReadOnlyMount;
    return MountVerdict::Offered;
}

const char* MountVerdictText(MountVerdict verdict) {
    switch (verdict) {
        case MountVerdict::Offered: return "offered";
        case MountVerdict::SystemDisk: return "the system disk (choose a folder on it instead)";
        case MountVerdict::SystemFolder: return "a folder of the system";
        case MountVerdict::KernelFileSystem: return "not a disk";
        case MountVerdict::ReadOnlyMedium: return "a disc or image that cannot be written";
        case MountVerdict::ReadOnlyMount: return "mounted read-only";
        case MountVerdict::Memory: return "kept in memory, lost at power off";
        case MountVerdict::NotWritable: return "this program may not write into it";
    }
    return "";
}

char FreeDriveLetter(std::string_view taken) {
    // With taken "DEF" the result is 'G'; letters in taken outside D to Y change nothing.
    for (char l = 'D'; l <= 'Y'; ++l)
        if (taken.find(l) == std::string_view::npos) return l;
    return 0;
}

}  // namespace kv
