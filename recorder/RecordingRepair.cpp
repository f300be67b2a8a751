/*
 * Finishes recordings that a crash left unfinished, using what their files hold, and brings the
 * record index in line with the disk. SealFile reads a file and, when it is unfinished or
 * truncated, rewrites it to end after its last whole packet. RepairIndex runs SealFile for each
 * unfinished row and then updates or deletes that row. IndexFilesWithoutRow walks the drives
 * through ForEachRecordingFile and queues a row, built by RowFromName, for each older file the
 * index lacks. Index changes are only queued on the database here, and paths in OpenRecordings are
 * skipped in both passes, so a live writer's file is never rewritten.
 */
#include "recorder/RecordingRepair.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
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
    // A file that is neither unfinished nor truncated is reported straight from its header and is
    // not touched.
    if (!reader->Unfinished() && !reader->Truncated()) return Sealed{h.dataLength, h.endTime, h.startTime};

    // Starting at the data's beginning means a file with no whole packet gets a length of 0.
    std::uint64_t dataEnd = reader->DataBegin();
    std::vector<_MapTime> index;
    for (const RecordPacketInfo& p : reader->Packets()) {
        dataEnd = p.offset + p.size;
        // Each key packet's entry holds its time and the offset just past it, counted from the
        // data start: with data at 100 and a key packet at 100 of size 40, the entry is 40.
        if (p.key) index.push_back({p.time, static_cast<std::uint32_t>(dataEnd - reader->DataBegin())});
    }
    struct stat st {};
    const std::uint32_t written =
        ::stat(nativePath.c_str(), &st) == 0 ? static_cast<std::uint32_t>(st.st_mtime) : 0;
    // The end is the file's last write time, but never before its start; when stat fails, written
    // is 0 and the end becomes startTime.
    const std::uint32_t end = std::max(h.startTime, written);
    const std::uint64_t length = dataEnd - reader->DataBegin();
    // The reader is let go here, before the writer reopens the same file.
    reader.reset();

    RecordFileWriter file;
    if (!file.Reopen(nativePath, h, length, std::move(index)) || !file.Finalize(end)) return std::nullopt;
    return Sealed{static_cast<std::uint32_t>(length), end, h.startTime};
}

RecordingRepair::Result RecordingRepair::RepairIndex(CRecordDatabase& database, const RecordDrives& drives,
                                                     const OpenRecordings& open) {
    Result result;
    for (const RecordIndexRow& row : database.UnfinishedRows()) {
        // Rows without a single usable drive letter are left as they are for a later run.
        if (row.recDrive.size() != 1 || !drives.IsUsable(row.recDrive[0])) continue;
        if (open.Contains(row.allPatch) || !RecordFileName::IsRecordingName(row.allPatch)) continue;
        const auto native = drives.ToNative(row.allPatch);
        if (!native) continue;
        struct stat st {};
        if (::stat(native->c_str(), &st) != 0) {
            // Only a file that is surely gone drops its row; any other stat error leaves the row
            // alone, so a failing drive does not lose recordings.
            if (errno != ENOENT) continue;
            database.PushDelete(row.allPatch);
            ++result.removedRows;
            continue;
        }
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

bool RecordingRepair::ForEachRecordingFile(const RecordDrives& drives, const OpenRecordings& open,
                                           const std::function<bool()>& stopped, const FileVisit& visit) {
    namespace fs = std::filesystem;
    // Each letter maps to a logical root such as "E:\Record" for 'E'.
    for (char letter = 'D'; letter <= 'Y'; ++letter) {
        if (!drives.IsUsable(letter)) continue;
        const std::string logicalRoot = std::string{letter, ':', '\\'} + "Record";
        const auto root = drives.ToNative(logicalRoot);
        std::error_code ec;
        // A drive without a native mapping or a Record folder is skipped; error codes keep the
        // walk from throwing.
        if (!root || !fs::is_directory(*root, ec)) continue;
        // Links are not followed: nothing outside the drive's Record folder is indexed.
        fs::recursive_directory_iterator it(*root, fs::directory_options::skip_permission_denied, ec);
        // An iteration error ends the walk of that drive only, and the next letter is tried.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (stopped && stopped()) return false;
            const fs::path& path = it->path();
            const std::string name = path.filename().string();
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                // Folders whose name starts with '.' are listed but not entered.
                if (!name.empty() && name[0] == '.') it.disable_recursion_pending();
                continue;
            }
            if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
            if (!RecordFileName::IsRecordingName(name)) continue;
            const auto logical = drives.ToLogical(path.string());
            if (!logical || open.Contains(*logical)) continue;
            struct stat st {};
            // lstat gives the entry's own times and size, not those of any link target.
            if (::lstat(path.c_str(), &st) != 0) continue;
            visit(letter, path.string(), *logical, st);
        }
    }
    return true;
}

RecordIndexRow RecordingRepair::RowFromName(char letter, const std::string& logical) {
    RecordIndexRow row;
    row.allPatch = logical;
    // The folder is everything before the last backslash, so "D:\Record\a\f" gives "D:\Record\a";
    // with no backslash, both the folder and the name are the whole path.
    row.patch = logical.substr(0, logical.rfind('\\'));
    row.recDrive = std::string(1, letter);
    // Device and type are set only when the name splits; otherwise they stay empty.
    if (const auto tokens = RecordFileName::Split(logical.substr(logical.rfind('\\') + 1))) {
        row.severName = tokens->Device();
        row.recordType = tokens->TypeWord();
    }
    return row;
}

std::size_t RecordingRepair::IndexFilesWithoutRow(CRecordDatabase& database, const RecordDrives& drives,
                                                  const OpenRecordings& open, const struct timespec& before) {
    std::set<std::string> indexed;
    // Every indexed path counts, finished or not, so RepairIndex's rows are not added twice.
    for (RecordIndexRow& row : database.AllRows())
        indexed.insert(std::move(row.allPatch));
    std::size_t added = 0;
    ForEachRecordingFile(
        drives, open, nullptr,
        [&](char letter, const std::string& native, const std::string& logical, const struct stat& st) {
            // Files of this run are the writers' own, whatever their row's state.
            if (indexed.count(logical) || st.st_mtim.tv_sec > before.tv_sec ||
                (st.st_mtim.tv_sec == before.tv_sec && st.st_mtim.tv_nsec >= before.tv_nsec))
                return;
            const auto sealed = SealFile(native);
            // A file that cannot be sealed gets no row.
            if (!sealed) return;
            OPEARTIONDATABASE op;
            op.operation = OPEARTIONDATABASE::kInsertIfAbsent;
            op.row = RowFromName(letter, logical);
            op.row.time = sealed->startTime;
            op.row.endTime = sealed->endTime;
            op.row.fileLen = std::to_string(sealed->dataLength);
            database.PushOperation(std::move(op));
            ++added;
        });
    if (added) LogLine("record index: %zu recordings without a row indexed from their files", added);
    return added;
}

}  // namespace kv
