#pragma once
// The record disk page's rows: the letters of the record drive table with their folders, what
// each folder is and its space, and the ticked letters as the parameter block keeps them.
#include <optional>
#include <string>
#include <vector>

#include "hub/stores/SysParam.h"
#include "record/RecordDrives.h"

namespace kv {

struct DriveRow {
    char letter = 0;
    std::string folder;
    DriveKind kind = DriveKind::None;
    std::optional<DriveSpace> space;
};

// Every mapped letter in letter order; reads the file systems (not for the GUI thread).
std::vector<DriveRow> ReadDriveRows(const RecordDrives& drives);

// A size as the page shows it: "%.2f GB" from 1024 MiB on, else "%d MB" (MiB kept in 32 bits).
std::string DriveSizeText(std::uint64_t bytes);

// The stored record-drive letters (up to the first zero).
std::string StoredDriveLetters(const _stSysParam& p);
// Clears the 32-byte field and puts the letters in (at most 31, so a zero ends them).
void StoreDriveLetters(_stSysParam& p, const std::string& letters);

}  // namespace kv
