/*
 * Turns the record drive table and the list of mounts into the record disk page's rows, and
 * converts the ticked letters to and from the parameter block's fixed field. ReadDrivePage lists
 * the table's letters first, then each mount whose point is not already a mapped folder. Such a
 * mount is offered only when JudgeMount offers it and the writable check passes; every other mount
 * goes to the refused list with its verdict.
 */
#include "shell/localset/DiskRows.h"

#include <algorithm>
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
        r.chosenFolder = drives.ChosenFolder(letter);
        // The space is read only for letters whose kind is not None, so a letter of kind None has
        // no space.
        if (r.kind != DriveKind::None) r.space = drives.Space(letter);
        rows.push_back(std::move(r));
    }
    return rows;
}

DrivePageRows ReadDrivePage(const RecordDrives& drives, const std::vector<MountEntry>& mounts,
                            const std::function<bool(const std::string&)>& writable,
                            const std::function<std::optional<DriveSpace>(const std::string&)>& space) {
    DrivePageRows page;
    page.rows = ReadDriveRows(drives);
    const std::string root = RootDevice(mounts);
    for (const MountEntry& m : mounts) {
        // A disk the table maps already is its letter's row.
        if (std::any_of(page.rows.begin(), page.rows.end(), [&](const DriveRow& r) { return r.folder == m.point; }))
            continue;
        MountVerdict verdict = JudgeMount(m, root);
        // Without a writable callback no mount counts as writable, so every mount JudgeMount
        // offers is then refused as NotWritable.
        if (verdict == MountVerdict::Offered && !(writable && writable(m.point))) verdict = MountVerdict::NotWritable;
        if (verdict != MountVerdict::Offered) {
            page.refused.push_back({m.point, m.type, verdict});
            continue;
        }
        DriveRow r;
        r.folder = m.point;
        r.kind = DriveKind::OwnDisk;
        if (space) r.space = space(m.point);
        page.rows.push_back(std::move(r));
    }
    return page;
}

std::string DriveSizeText(std::uint64_t bytes) {
    // Bytes are shifted down to whole MiB and then cut to 32 bits. For example, 5368709120 bytes
    // gives 5120 MiB and "5.00 GB", while 536870912 bytes gives 512 MiB and "512 MB".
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
    // At most size minus one bytes are copied, so the last byte keeps the zero from fill and
    // StoredDriveLetters always finds an end.
    std::memcpy(p.recordDrives.data(), letters.data(), std::min(letters.size(), p.recordDrives.size() - 1));
}

}  // namespace kv
