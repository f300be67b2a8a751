#pragma once
// Recordings that a crash, a kill or a power cut left unfinished: their header says no length
// and no end, no time index follows their data, and their index row says FileLen "0" and
// EndTime = Time. At start they are finished from what the file itself holds, so Player and the
// recycler see what is on the disk.
#include <cstdint>
#include <optional>
#include <string>

#include "record/CRecordDatabase.h"
#include "record/IRecorderHost.h"
#include "record/RecordDrives.h"

namespace kv {

class RecordingRepair {
public:
    struct Sealed {
        std::uint32_t dataLength = 0;
        std::uint32_t endTime = 0;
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
};

}  // namespace kv
