#pragma once
// Write side of the recording file layout: the header with start = end time and length 0 at
// open, the stream data appended as it comes (in whole packets or in arbitrary chunks), and at
// finalising the time index after the data and the header rewritten with the end time and the
// data length. Keeping the key-packet index is part of the layout, so it lives here too.
//
// Where the file system tells how direct writes must be aligned, the whole blocks of the data
// may go straight from memory to the disk (O_DIRECT) past the page cache: the bytes before the
// first whole block and after the last one go through the page cache as before, so the two
// never share a page and every byte handed over is in the file when WriteData returns. The
// blocks go straight from the caller's memory, so the caller lays its data out in line with the
// file (NextDataPhase); data that does not line up, and everything after a direct write failed,
// goes through the page cache.
#include <cstdint>
#include <string>
#include <vector>

#include "record/MapTime.h"
#include "record/RecordFileHeader.h"

namespace kv {

class RecordFileWriter {
public:
    RecordFileWriter() = default;
    ~RecordFileWriter();  // closes without finalising (the file stays "unfinished")
    RecordFileWriter(const RecordFileWriter&) = delete;
    RecordFileWriter& operator=(const RecordFileWriter&) = delete;

    // Creates (or empties) the file and writes the header with end = start time and length 0.
    // `exclusive`: fails with EEXIST instead of emptying a file that exists.
    // `direct`: whole blocks of data are written past the page cache where the file system allows.
    bool Open(const std::string& path, const _stRecordFileHeader& header, bool exclusive = false,
              bool direct = false);
    bool IsOpen() const { return fd_ >= 0; }
    // Whether whole blocks go past the page cache now.
    bool IsDirect() const { return directFd_ >= 0; }
    // What offsets, lengths and memory of direct writes align to; 0 when none are made.
    std::size_t DirectBlock() const { return IsDirect() ? blockSize_ : 0; }
    // Where in a block the next data byte lands in the file (0 without direct writes): data at
    // an address with this remainder modulo DirectBlock() goes to the disk without a copy.
    std::size_t NextDataPhase() const;
    // Data bytes that went to the disk past the page cache.
    std::uint64_t DirectBytes() const { return directBytes_; }
    // Takes up an existing file left unfinished, to finalise it: cut after `dataBytes` of data,
    // with `index` as its time index and `header` as its header.
    bool Reopen(const std::string& path, const _stRecordFileHeader& header, std::uint64_t dataBytes,
                std::vector<_MapTime> index);

    // Counts a packet handed to the recording; a key packet adds an index entry stamped with
    // `receivedAt` (seconds since 1970). Call it once per packet, before or after writing it.
    void NotePacket(const std::uint8_t* packet, std::size_t size, std::uint64_t receivedAt);
    // Appends raw stream bytes; packets may be split across calls. On a failed write (a full
    // disk, an I/O error) the bytes that did reach the file still count as data and errno
    // tells why.
    bool WriteData(const std::uint8_t* data, std::size_t size);
    // An index entry made elsewhere (a writer that counts its stream across files).
    void AddIndexEntry(const _MapTime& entry) { index_.push_back(entry); }
    // NotePacket + WriteData.
    bool AppendPacket(const std::uint8_t* packet, std::size_t size, std::uint64_t receivedAt);

    // Puts the data written so far on the disk (a power cut keeps it) and lets its cached
    // pages go, but for the one the data ends in; false on an error.
    bool Sync();

    // Writes the index, rewrites the header with `endTime` and the data length, and closes.
    // When the index cannot be appended (the disk is full) the file is cut back to the end of
    // its data, so it stays a valid file without an index; false then, and when the header
    // could not be rewritten.
    bool Finalize(std::uint32_t endTime);
    // The picture size the header gets when the file is finalised.
    void SetPictureSize(std::uint16_t width, std::uint16_t height) {
        header_.width = width;
        header_.height = height;
    }
    std::uint16_t PictureWidth() const { return header_.width; }
    // Whether `path` still names the open file (it was not removed or replaced, and the file
    // system it lies on is still mounted there).
    bool SameFileAt(const std::string& path) const;
    // Closes as it stands, leaving the header of an unfinished file.
    void Close();

    std::uint64_t DataBytes() const { return dataBytes_; }
    std::uint32_t StreamByteCount() const { return streamCount_; }
    const std::vector<_MapTime>& Index() const { return index_; }
    const std::string& Path() const { return path_; }

private:
    // Writes at `offset` through `fd` until done or an error; *written (when given) receives the
    // bytes that reached the file.
    static bool WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset,
                           std::size_t* written);
    // Opens the second, direct descriptor when the file system gives its alignment.
    void OpenDirect();
    void CloseDirect();
    // WriteData with whole blocks past the page cache; false when a direct write failed (the
    // file then holds exactly `*written` more bytes, and the direct descriptor is closed).
    bool WriteDirect(const std::uint8_t* data, std::size_t size, std::size_t* written);

    std::string path_;
    int fd_ = -1;
    int directFd_ = -1;        // the same file opened with O_DIRECT
    std::size_t blockSize_ = 0;  // what offsets, lengths and memory of direct writes align to
    std::uint64_t directBytes_ = 0;
    std::uint64_t releasedTo_ = 0;  // the file's pages before it have left the page cache
    _stRecordFileHeader header_;
    std::uint64_t dataBytes_ = 0;
    std::uint32_t streamCount_ = 0;
    std::vector<_MapTime> index_;
};

}  // namespace kv
