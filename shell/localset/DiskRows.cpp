#include "shell/localset/DiskRows.h"

#include <cstdio>
#include <cstring>

namespace kv {

std::vector<DriveRow> ReadDriveRows(const RecordDrives& drives) {
    std::vector<DriveRow> rows;
    for (char letter : drives.Letters()) {
        DriveRow r;
        r.letter = letter;
        r.folder = drives.Folder(letter).value_or("");
        r.kind = drives.Kind(letter);
        if (r.kind != DriveKind::None) r.space = drives.Space(letter);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string DriveSizeText(std::uint64_t bytes) {
    const auto mib = static_cast<std::uint32_t>(bytes >> 20);
    char text[32];
    if (mib >= 1024)
        std::snprintf(text, sizeof text, "%.2f GB", mib / 1024.0);
    else
        std::snprintf(text, sizeof text, "%d MB", static_cast<int>(mib));
    return text;
}

std::string StoredDriveLetters(const _stSysParam& p) {
    return std::string(p.recordDrives.data(), strnlen(p.recordDrives.data(), p.recordDrives.size()));
}

void StoreDriveLetters(_stSysParam& p, const std::string& letters) {
    p.recordDrives.fill('\0');
    std::memcpy(p.recordDrives.data(), letters.data(), std::min(letters.size(), p.recordDrives.size() - 1));
}

}  // namespace kv
