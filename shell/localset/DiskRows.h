#pragma once
// The record disk page's rows: the letters of the record drive table with their folders, what
// each folder is and its space, and the ticked letters as the parameter block keeps them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hub/stores/SysParam.h"
#include "record/DriveChoice.h"
#include "record/RecordDrives.h"

namespace kv {

struct DriveRow {
    char letter = 0;  // 0: a disk of this machine that the table does not hold yet
    std::string folder;
    DriveKind kind = DriveKind::None;
    bool chosenFolder = false;  // a folder chosen on the system disk
    std::optional<DriveSpace> space;
};

// A mounted file system the page does not offer, and why.
struct RefusedMount {
    std::string point;
    std::string type;
    MountVerdict verdict = MountVerdict::KernelFileSystem;
};

struct DrivePageRows {
    std::vector<DriveRow> rows;  // the table's letters in letter order, then the disks it lacks
    std::vector<RefusedMount> refused;
};

// Every mapped letter in letter order; reads the file systems (not for the GUI thread).
std::vector<DriveRow> ReadDriveRows(const RecordDrives& drives);
// The mapped letters and, after them, every mounted disk of its own that the table does not
// map yet (in mount order), with the mounts that are not offered and why. `writable` and `space`
// judge a mount's folder (not for the GUI thread with the real checks).
DrivePageRows ReadDrivePage(const RecordDrives& drives, const std::vector<MountEntry>& mounts,
                            const std::function<bool(const std::string&)>& writable,
                            const std::function<std::optional<DriveSpace>(const std::string&)>& space);

// A size as the page shows it: "%.2f GB" from 1024 MiB on, else "%d MB" (MiB kept in 32 bits).
std::string DriveSizeText(std::uint64_t bytes);

// The stored record-drive letters (up to the first zero).
std::string StoredDriveLetters(const _stSysParam& p);
// Clears the 32-byte field and puts the letters in (at most 31, so a zero ends them).
void StoreDriveLetters(_stSysParam& p, const std::string& letters);

}  // namespace kv
