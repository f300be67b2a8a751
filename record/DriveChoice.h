#pragma once
// Which file systems of this machine the record disk page offers as record drives, why it
// leaves the others out, and which letter a new drive takes. Pure rules over the lines of
// /proc/self/mountinfo; reading the file and judging writability is left to the caller.
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct MountEntry {
    std::string device;  // "major:minor" of the mounted file system
    std::string point;   // where it is mounted, unescaped
    std::string type;    // file system type ("ext4", "nfs", "fuse.sshfs", ...)
    bool readOnly = false;
};

// The mounts of a mountinfo text in its order; a later mount at the same point hides the
// earlier one, so only the last mount of each point is kept. Lines that do not parse are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The mounts of this process (/proc/self/mountinfo); empty when it cannot be read.
std::vector<MountEntry> ReadMounts();

enum class MountVerdict {
    Offered,           // a disk of its own that can take recordings
    SystemDisk,        // the file system of "/" (a folder on it is chosen explicitly instead)
    SystemFolder,      // mounted on a folder the system itself uses (/boot, /run, /var, ...)
    KernelFileSystem,  // proc, sysfs, cgroup and the like
    ReadOnlyMedium,    // a CD, DVD or image (iso9660, udf, squashfs, ...)
    ReadOnlyMount,     // mounted read-only
    Memory,            // tmpfs or ramfs: lost at power off
    NotWritable,       // this program may not write into it (the caller's check)
};

// How the page judges a mount, given the device of the root file system ("major:minor").
MountVerdict JudgeMount(const MountEntry& mount, std::string_view rootDevice);
// The device of the mount at "/", or empty.
std::string RootDevice(const std::vector<MountEntry>& mounts);
// File systems that can never hold recordings: read-only media and the kernel's own.
bool ReadOnlyMediumType(std::string_view type);
bool KernelFileSystemType(std::string_view type);

// The words the page shows for a verdict (untranslated; the page translates them).
const char* MountVerdictText(MountVerdict verdict);

// The letter a new record drive takes: the first of D to Y that `taken` does not hold (C and Z
// are left alone: the first-start scan walks D to Y only); 0 when all are taken.
char FreeDriveLetter(std::string_view taken);

}  // namespace kv
