#pragma once
// Read side of a recording file. Opening checks the header and walks the packet headers once to
// build the reader's own packet index; the stored time index is read for information only (its
// offsets do not hold for split files). A data length of 0 (a file that was never finalised)
// means the data runs to the end of the file. Damaged stretches are skipped by searching for
// the next packet start. Reads are positional, so one reader may serve several threads.
#include <cstdint>
#include <memory>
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

class RecordFileReader {
public:
    ~RecordFileReader();
    RecordFileReader(const RecordFileReader&) = delete;
    RecordFileReader& operator=(const RecordFileReader&) = delete;

    // nullptr with a reason in *error when the file cannot be read or is no recording file.
    static std::unique_ptr<RecordFileReader> Open(const std::string& path, std::string* error = nullptr);
    // Only the header (for the start and end times of a file list), without walking the data.
    static std::optional<_stRecordFileHeader> ReadHeader(const std::string& path,
                                                         std::string* error = nullptr);

    const std::string& Path() const { return path_; }
    const _stRecordFileHeader& Header() const { return header_; }
    const std::vector<RecordPacketInfo>& Packets() const { return packets_; }
    const std::vector<_MapTime>& StoredIndex() const { return storedIndex_; }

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

    std::size_t VideoPacketCount() const { return videoCount_; }
    std::size_t AudioPacketCount() const { return packets_.size() - videoCount_; }

    // Whole packet i or its payload; false on a read error (the file shrank).
    bool ReadPacket(std::size_t i, std::vector<std::uint8_t>& out) const;
    bool ReadPayload(std::size_t i, std::vector<std::uint8_t>& out) const;
    bool ReadAt(std::uint64_t offset, void* dst, std::size_t n) const;

private:
    RecordFileReader() = default;
    bool Load(std::string* error);
    void Walk();
    // Offset of the next packet start in [from, dataEnd_), or dataEnd_.
    std::uint64_t FindMagicFrom(std::uint64_t from) const;

    std::string path_;
    int fd_ = -1;
    _stRecordFileHeader header_;
    std::vector<RecordPacketInfo> packets_;
    std::vector<_MapTime> storedIndex_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t dataEnd_ = 0;
    bool truncated_ = false;
    std::size_t damagedRegions_ = 0;
    std::uint64_t incompleteTail_ = 0;
    std::uint64_t skippedBytes_ = 0;
    std::size_t videoCount_ = 0;
};

}  // namespace kv
