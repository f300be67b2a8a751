#pragma once
// Recordings that a crash, a kill or a power cut left unfinished: their header says no length
// and no end, no time index follows their data, and their index row says FileLen "0" and
// EndTime = Time. At start they are finished from what the file itself holds, so Player and the
// recycler see what is on the disk.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "record/CRecordDatabase.h"
#include "recorder/IRecorderHost.h"
#include "record/RecordDrives.h"

namespace kv {

class RecordingRepair {
public:
    struct Sealed {
        std::uint32_t dataLength = 0;
        std::uint32_t endTime = 0;
        std::uint32_t startTime = 0;
    };
    // Finishes the file in place when it is unfinished: cut after its last whole packet, the
    // key-packet index appended, the header rewritten with the data length and the time of its
    // last write. A finished file is left as it is. Nothing when it holds no whole header.
    static std::optional<Sealed> SealFile(const std::string& nativePath);

    struct Result {
        std::size_t repaired = 0;     // rows set from their file
        std::size_t removedRows = 0;  // rows whose file is gone or held nothing
    };
    // Every row of FileLen "0" on a usable drive whose file is not being written: its file is
    // sealed and its row updated (or removed, when the file is gone or holds no header).
    static Result RepairIndex(CRecordDatabase& database, const RecordDrives& drives,
                              const OpenRecordings& open);

    // Calls visit for every file named as a recording in the Record folder of each usable drive
    // (D-Y) that is not being written, with its logical path; links are not followed. False when
    // stopped() ended the walk.
    using FileVisit = std::function<void(char letter, const std::string& native, const std::string& logical,
                                         const struct stat& st)>;
    static bool ForEachRecordingFile(const RecordDrives& drives, const OpenRecordings& open,
                                     const std::function<bool()>& stopped, const FileVisit& visit);
    // The row of a recording file from its name: folder, device, drive and type; no channel.
    static RecordIndexRow RowFromName(char letter, const std::string& logical);

    // Recording files last written before `before` that have no row (a kill came between the
    // file and its row): each is sealed and gets its row from what it holds. Returns the count.
    static std::size_t IndexFilesWithoutRow(CRecordDatabase& database, const RecordDrives& drives,
                                            const OpenRecordings& open, const struct timespec& before);
};

}  // namespace kv
