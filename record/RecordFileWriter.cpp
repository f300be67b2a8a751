#include "record/RecordFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include "wire/MediaPacket.h"

namespace kv {

RecordFileWriter::~RecordFileWriter() {
    Close();
}

void RecordFileWriter::Close() {
    CloseDirect();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RecordFileWriter::CloseDirect() {
    if (directFd_ >= 0) ::close(directFd_);
    directFd_ = -1;
}

void RecordFileWriter::OpenDirect() {
    struct statx sx {};
    if (::statx(fd_, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) != 0 ||
        !(sx.stx_mask & STATX_DIOALIGN) || sx.stx_dio_offset_align == 0 || sx.stx_dio_mem_align == 0)
        return;  // no direct writes here (tmpfs, network file systems, older kernels)
    // Whole pages and whole file system blocks: a direct write then never shares a page with the
    // bytes written through the page cache, nor a block the file system would have to zero.
    std::size_t block = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (const std::size_t a : {static_cast<std::size_t>(sx.stx_dio_offset_align),
                                static_cast<std::size_t>(sx.stx_dio_mem_align),
                                static_cast<std::size_t>(sx.stx_blksize)})
        block = std::max(block, a);
    if ((block & (block - 1)) != 0 || block > 65536) return;
    // The same file, not whatever the path names by now.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    directFd_ = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    blockSize_ = block;
}

bool RecordFileWriter::WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset,
                                  std::size_t* written) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written) *written = done;
    return ok;
}

bool RecordFileWriter::Open(const std::string& path, const _stRecordFileHeader& header, bool exclusive,
                            bool direct) {
    Close();
    path_ = path;
    header_ = header;
    header_.endTime = header_.startTime;
    header_.dataLength = 0;
    dataBytes_ = 0;
    directBytes_ = 0;
    releasedTo_ = 0;
    streamCount_ = 0;
    index_.clear();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0644);
    if (fd_ < 0) return false;
    const auto bytes = header_.Encode();
    if (!WriteAllAt(fd_, bytes.data(), bytes.size(), 0, nullptr)) {
        Close();
        return false;
    }
    if (direct) OpenDirect();
    return true;
}

bool RecordFileWriter::Reopen(const std::string& path, const _stRecordFileHeader& header,
                              std::uint64_t dataBytes, std::vector<_MapTime> index) {
    Close();
    path_ = path;
    header_ = header;
    dataBytes_ = dataBytes;
    directBytes_ = 0;
    releasedTo_ = 0;
    streamCount_ = 0;
    index_ = std::move(index);
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) return false;
    if (::ftruncate(fd_, static_cast<off_t>(_stRecordFileHeader::kSize + dataBytes)) != 0) {
        Close();
        return false;
    }
    return true;
}

void RecordFileWriter::NotePacket(const std::uint8_t* packet, std::size_t size, std::uint64_t receivedAt) {
    streamCount_ += static_cast<std::uint32_t>(size);
    if (IsKeyFramePacket({packet, size})) index_.push_back(_MapTime{receivedAt, streamCount_});
}

std::size_t RecordFileWriter::NextDataPhase() const {
    return IsDirect() ? (_stRecordFileHeader::kSize + dataBytes_) % blockSize_ : 0;
}

bool RecordFileWriter::WriteData(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0) return false;
    std::size_t written = 0;
    if (IsDirect() && reinterpret_cast<std::uintptr_t>(data) % blockSize_ == NextDataPhase()) {
        if (WriteDirect(data, size, &written)) {
            dataBytes_ += written;
            return true;
        }
        // What the direct writes did not place goes through the page cache, which reports a
        // full disk byte by byte.
        dataBytes_ += written;
        data += written;
        size -= written;
        written = 0;
    }
    const std::uint64_t end = _stRecordFileHeader::kSize + dataBytes_;
    const bool ok = WriteAllAt(fd_, data, size, end, &written);
    dataBytes_ += written;
    return ok;
}

bool RecordFileWriter::WriteDirect(const std::uint8_t* data, std::size_t size, std::size_t* written) {
    *written = 0;
    std::uint64_t at = _stRecordFileHeader::kSize + dataBytes_;
    // Up to the next block boundary through the page cache (it completes the page the last call
    // began), the whole blocks after it directly, the rest through the page cache again.
    const std::size_t head = std::min<std::size_t>(size, (blockSize_ - at % blockSize_) % blockSize_);
    std::size_t done = 0;
    if (head > 0) {
        const bool ok = WriteAllAt(fd_, data, head, at, &done);
        *written = done;
        if (!ok) {
            CloseDirect();
            return false;
        }
        at += head;
    }
    // The data lines up with the file, so past the head its whole blocks lie on block
    // boundaries of memory too.
    const std::size_t blocks = (size - *written) / blockSize_ * blockSize_;
    if (blocks > 0) {
        const bool ok = WriteAllAt(directFd_, data + *written, blocks, at, &done);
        // A direct write that stops short has placed whole blocks at most; the rest is written
        // again through the page cache.
        done = done / blockSize_ * blockSize_;
        *written += done;
        directBytes_ += done;
        at += done;
        if (!ok || done < blocks) {
            CloseDirect();
            return false;
        }
    }
    if (*written < size) {
        const bool ok = WriteAllAt(fd_, data + *written, size - *written, at, &done);
        *written += done;
        if (!ok) {
            CloseDirect();
            return false;
        }
    }
    return true;
}

bool RecordFileWriter::AppendPacket(const std::uint8_t* packet, std::size_t size, std::uint64_t receivedAt) {
    if (fd_ < 0) return false;
    NotePacket(packet, size, receivedAt);
    return WriteData(packet, size);
}

bool RecordFileWriter::Sync() {
    if (fd_ < 0 || ::fdatasync(fd_) != 0) return false;
    // The synced pages are clean: let them go at once, so the next writes reuse the memory
    // just freed instead of taking pages the system has not touched for long (a copy into
    // those costs several times more). A reader of the file meanwhile reads it from the disk.
    // The page the data ends in stays: the next write completes it, and without it that write
    // would first read the page back from the disk. Pages let go before are not looked up again.
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t whole = (_stRecordFileHeader::kSize + dataBytes_) / page * page;
    if (whole > releasedTo_) {
        ::posix_fadvise(fd_, static_cast<off_t>(releasedTo_), static_cast<off_t>(whole - releasedTo_),
                        POSIX_FADV_DONTNEED);
        releasedTo_ = whole;
    }
    return true;
}

bool RecordFileWriter::Finalize(std::uint32_t endTime) {
    if (fd_ < 0) return false;
    bool ok = true;
    // A length the header cannot hold is stored as 0: readers then take the data to the end
    // of the file, so the index must not follow it.
    const bool fits = dataBytes_ <= std::numeric_limits<std::uint32_t>::max();
    if (!fits) index_.clear();
    // The index follows the data, wherever a failed write left the file's end.
    const off_t dataEnd = static_cast<off_t>(_stRecordFileHeader::kSize + dataBytes_);
    std::vector<std::uint8_t> entries;
    for (const _MapTime& m : index_) {
        const auto bytes = m.Encode();
        entries.insert(entries.end(), bytes.begin(), bytes.end());
    }
    const bool indexed =
        WriteAllAt(fd_, entries.data(), entries.size(), static_cast<std::uint64_t>(dataEnd), nullptr);
    if (!indexed) {
        ok = false;
        const int saved = errno;
        if (::ftruncate(fd_, dataEnd) != 0) ok = false;
        errno = saved;
    }
    header_.endTime = endTime;
    // Without its index (a full drive) the file stays unfinished: the repair of the index rows
    // seals it, index and all, once its drive has room again or at the next start.
    header_.dataLength = fits && indexed ? static_cast<std::uint32_t>(dataBytes_) : 0;
    const auto head = header_.Encode();
    const bool headed = ::pwrite(fd_, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    ok = headed && ::fsync(fd_) == 0 && ok;
    Close();
    index_.clear();
    streamCount_ = 0;
    return ok;
}

bool RecordFileWriter::SameFileAt(const std::string& path) const {
    if (fd_ < 0) return false;
    struct stat open {
    }, named{};
    if (::fstat(fd_, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino && open.st_nlink > 0;
}

}  // namespace kv
