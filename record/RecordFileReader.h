#pragma once
// Read side of a recording file. Opening checks the header and walks the packet headers once to
// build the reader's own packet index, reading the data forward in large blocks through one
// buffer; the stored time index is read only when asked for (its offsets do not hold for split
// files). A data length of 0 (a file that was never finalised) means the data runs to the end
// of the file. Damaged stretches are skipped by scanning forward for the next packet start; a
// packet time far from both its neighbours is damage too and takes its predecessor's time.
// Reads are positional, so one reader may serve several threads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "record/MapTime.h"
#include "record/RecordFileHeader.h"

namespace kv {

struct RecordPacketInfo {
    std::uint64_t offset = 0;  // file offset of the packet's first byte
    std::uint32_t size = 0;    // whole packet
    std::uint32_t prefixSize = 0;
    std::uint32_t time = 0;  // seconds since 1970
    std::uint16_t subSecond = 0;
    std::uint8_t channel = 0;
    std::uint8_t frameType = 0;
    bool video = false;
    bool key = false;  // key packet by its frame header (type 7, byte 12 zero)

    std::uint64_t PayloadOffset() const { return offset + prefixSize; }
    std::uint32_t PayloadSize() const { return size - prefixSize; }
};

// How much of a file RecordFileReader::Open walks.
struct RecordOpenOptions {
    // Walk only the start of the data: stop right before the first key packet at least
    // `prefixSeconds` after the first packet (0: no such stop), or at least `prefixBytes` (0: no
    // limit) into the data (at four times that without a key packet). A player shows the first
    // pictures of such a prefix while the whole file is walked in the background; whole
    // seconds in it give the frame rate.
    std::uint32_t prefixSeconds = 0;
    std::uint64_t prefixBytes = 0;
    // Set from another thread: the walk ends where it is (a player closed while loading).
    const std::atomic<bool>* cancel = nullptr;
    // Walk a stretch in the middle of the data: begin at this offset (0: the data's start), and
    // stop right before the first key packet later than `untilTime` (0: no such stop).
    std::uint64_t from = 0;
    std::uint32_t untilTime = 0;
};

class RecordFileReader {
public:
    ~RecordFileReader();
    RecordFileReader(const RecordFileReader&) = delete;
    RecordFileReader& operator=(const RecordFileReader&) = delete;

    using OpenOptions = RecordOpenOptions;

    // nullptr with a reason in *error when the file cannot be read or is no recording file.
    static std::unique_ptr<RecordFileReader> Open(const std::string& path, std::string* error = nullptr,
                                                  const OpenOptions& options = {});
    // Only the header (for the start and end times of a file list), without walking the data.
    static std::optional<_stRecordFileHeader> ReadHeader(const std::string& path,
                                                         std::string* error = nullptr);

    const std::string& Path() const { return path_; }
    const _stRecordFileHeader& Header() const { return header_; }
    const std::vector<RecordPacketInfo>& Packets() const { return packets_; }
    // False when the walk stopped early (a prefix, or cancelled): Packets() are the first ones.
    bool Complete() const { return complete_; }
    // The time index stored after the data, read on the first call. Only entries that can be
    // one are kept: at most one per smallest key packet the data could hold, byte counts rising
    // within the data; the first entry that breaks this ends the index.
    const std::vector<_MapTime>& StoredIndex() const;
    // Whether the stored index agrees with the packets: a few entries, first to last, each
    // followed by a packet start (or the end of the data) whose time lies near the entry's.
    bool StoredIndexAgrees() const;
    // Whether the stored index may stand in for the walk: every byte after the data is a whole
    // entry, all entries are kept (rising, inside the data) and it agrees with the packets.
    bool StoredIndexUsable() const;

    std::uint64_t FileSize() const { return fileSize_; }
    std::uint64_t DataBegin() const { return _stRecordFileHeader::kSize; }
    std::uint64_t DataEnd() const { return dataEnd_; }
    // The header's data length is 0: the program ended while recording.
    bool Unfinished() const { return header_.dataLength == 0; }
    // The header's data length reaches past the end of the file.
    bool Truncated() const { return truncated_; }
    // Bytes of a last packet cut short by the end of the data (0 when the data ends cleanly).
    std::uint64_t IncompleteTail() const { return incompleteTail_; }
    // Stretches of bytes that were not packets, and their total size.
    std::size_t DamagedRegions() const { return damagedRegions_; }
    std::uint64_t SkippedBytes() const { return skippedBytes_; }
    // Bytes read from the file so far (a damaged file must not cost more than a few passes).
    std::uint64_t BytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }
    // Packets whose time lay far from both neighbours (a damaged field) and was replaced.
    std::size_t DamagedTimes() const { return damagedTimes_; }

    std::size_t VideoPacketCount() const { return videoCount_; }
    std::size_t AudioPacketCount() const { return packets_.size() - videoCount_; }

    // Whole packet i or its payload; false on a read error (the file shrank).
    bool ReadPacket(std::size_t i, std::vector<std::uint8_t>& out) const;
    bool ReadPayload(std::size_t i, std::vector<std::uint8_t>& out) const;
    bool ReadAt(std::uint64_t offset, void* dst, std::size_t n) const;

    // Reads the file forward through one reusable buffer of large blocks: a walk over packet
    // headers (or payload starts) costs one read per block instead of one or two per packet.
    class ForwardReader {
    public:
        static constexpr std::size_t kBlock = 256 * 1024;
        // Reads go no further than `end`.
        ForwardReader(const RecordFileReader& file, std::uint64_t end);
        // The bytes from `pos` on; *avail receives how many (at least min(want, end - pos)
        // unless the file cannot be read, then 0). `want` is at most kBlock.
        const std::uint8_t* At(std::uint64_t pos, std::size_t want, std::size_t* avail);
        // Offset of the next packet start in [from, end), or end.
        std::uint64_t FindPacketStart(std::uint64_t from);

    private:
        const RecordFileReader& file_;
        std::uint64_t end_;
        std::vector<std::uint8_t> buf_;
        std::uint64_t bufPos_ = 0;
        std::size_t bufLen_ = 0;
    };

private:
    RecordFileReader() = default;
    bool Load(std::string* error, const OpenOptions& options);
    void Walk(const OpenOptions& options);
    void MendTimes();
    void LoadStoredIndex() const;

    std::string path_;
    int fd_ = -1;
    _stRecordFileHeader header_;
    std::vector<RecordPacketInfo> packets_;
    mutable std::once_flag storedIndexOnce_;
    mutable std::vector<_MapTime> storedIndex_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t dataEnd_ = 0;
    bool truncated_ = false;
    bool complete_ = true;
    std::size_t damagedRegions_ = 0;
    std::uint64_t incompleteTail_ = 0;
    std::uint64_t skippedBytes_ = 0;
    std::size_t damagedTimes_ = 0;
    mutable std::atomic<std::uint64_t> bytesRead_{0};
    std::size_t videoCount_ = 0;
};

}  // namespace kv
