/*
 * Finishes recordings a crash left unfinished. RepairIndex walks the database's unfinished rows
 * and skips three kinds: rows whose drive field is not one usable letter, files still open, and
 * names that are not recordings. For each remaining row it either seals the file through SealFile
 * and updates the row, or deletes the row when the file is missing or shorter than a header.
 */
#include "record/RecordingRepair.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/Log.h"
#include "record/RecordFileName.h"
#include "record/RecordFileReader.h"
#include "record/RecordFileWriter.h"

namespace kv {

std::optional<RecordingRepair::Sealed> RecordingRepair::SealFile(const std::string& nativePath) {
    std::unique_ptr<RecordFileReader> reader = RecordFileReader::Open(nativePath);
    if (!reader) return std::nullopt;
    const _stRecordFileHeader h = reader->Header();  // a copy: the reader goes before the file is rewritten
    if (!reader->Unfinished() && !reader->Truncated()) return Sealed{h.dataLength, h.endTime};

    std::uint64_t dataEnd = reader->DataBegin();
    std::vector<_MapTime> index;
    for (const RecordPacketInfo& p : reader->Packets()) {
        // Key-packet offsets count from the data start and point at the packet's end: a key packet
        // at offset 1000 of 200 bytes, with data from 512, is indexed at 688.
        dataEnd = p.offset + p.size;
        if (p.key) index.push_back({p.time, static_cast<std::uint32_t>(dataEnd - reader->DataBegin())});
    }
    struct stat st {};
    const std::uint32_t written =
        ::stat(nativePath.c_str(), &st) == 0 ? static_cast<std::uint32_t>(st.st_mtime) : 0;
    // The end is the file's last modification time, never before its start; a failed stat gives 0,
    // so the start is used.
    const std::uint32_t end = std::max(h.startTime, written);
    const std::uint64_t length = dataEnd - reader->DataBegin();
    // The reader is closed before the writer reopens the same path.
    reader.reset();

    RecordFileWriter file;
    if (!file.Reopen(nativePath, h, length, std::move(index)) || !file.Finalize(end)) return std::nullopt;
    return Sealed{static_cast<std::uint32_t>(length), end};
}

RecordingRepair::Result RecordingRepair::RepairIndex(CRecordDatabase& database, const RecordDrives& drives,
                                                     const OpenRecordings& open) {
    Result result;
    for (const RecordIndexRow& row : database.UnfinishedRows()) {
        if (row.recDrive.size() != 1 || !drives.IsUsable(row.recDrive[0])) continue;
        if (open.Contains(row.allPatch) || !RecordFileName::IsRecordingName(row.allPatch)) continue;
        const auto native = drives.ToNative(row.allPatch);
        if (!native) continue;
        struct stat st {};
        if (::stat(native->c_str(), &st) != 0) {
            // Only a missing file removes the row; any other stat error leaves it for a later run.
            if (errno != ENOENT) continue;
            database.PushDelete(row.allPatch);
            ++result.removedRows;
            continue;
        }
        // A file that cannot be sealed but holds a whole header keeps its row as it is.
        const auto sealed = SealFile(*native);
        if (sealed) {
            database.PushUpdate(row.allPatch, sealed->endTime, sealed->dataLength);
            ++result.repaired;
        } else if (st.st_size < static_cast<off_t>(_stRecordFileHeader::kSize)) {
            // Killed before its header was whole: it holds no data.
            ::unlink(native->c_str());
            database.PushDelete(row.allPatch);
            ++result.removedRows;
        }
    }
    if (result.repaired || result.removedRows)
        LogLine(
            "record index: %zu unfinished recordings finished from their files, %zu rows without data "
            "removed",
            result.repaired, result.removedRows);
    return result;
}

}  // namespace kv
