#include "record/RecordFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "record/MediaPacketHeader.h"

namespace kv {

RecordFileReader::~RecordFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<RecordFileReader> RecordFileReader::Open(const std::string& path, std::string* error) {
    std::unique_ptr<RecordFileReader> r(new RecordFileReader());
    r->path_ = path;
    if (!r->Load(error)) return nullptr;
    return r;
}

std::optional<_stRecordFileHeader> RecordFileReader::ReadHeader(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::uint8_t head[_stRecordFileHeader::kSize];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    auto h = _stRecordFileHeader::Decode(head, got);
    if (!h && error) *error = "no recording file header in " + path;
    return h;
}

bool RecordFileReader::ReadAt(std::uint64_t offset, void* dst, std::size_t n) const {
    auto* p = static_cast<std::uint8_t*>(dst);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool RecordFileReader::Load(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return fail("cannot open " + path_ + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file: " + path_);
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    if (fileSize_ < _stRecordFileHeader::kSize) return fail("too short for a recording file header");
    std::uint8_t head[_stRecordFileHeader::kSize];
    if (!ReadAt(0, head, sizeof head)) return fail("cannot read the header");
    auto decoded = _stRecordFileHeader::Decode(head, sizeof head);
    if (!decoded) return fail("no recording file (magic KLYIPCFH missing)");
    header_ = *decoded;

    const std::uint64_t afterHeader = fileSize_ - _stRecordFileHeader::kSize;
    if (header_.dataLength == 0) {
        dataEnd_ = fileSize_;
    } else if (header_.dataLength > afterHeader) {
        truncated_ = true;
        dataEnd_ = fileSize_;
    } else {
        dataEnd_ = _stRecordFileHeader::kSize + header_.dataLength;
        const std::uint64_t count = (fileSize_ - dataEnd_) / _MapTime::kSize;
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(count * _MapTime::kSize));
        if (!raw.empty() && ReadAt(dataEnd_, raw.data(), raw.size())) {
            storedIndex_.reserve(static_cast<std::size_t>(count));
            for (std::size_t i = 0; i < count; ++i)
                storedIndex_.push_back(_MapTime::Decode(&raw[i * _MapTime::kSize]));
        }
    }
    Walk();
    return true;
}

std::uint64_t RecordFileReader::FindMagicFrom(std::uint64_t from) const {
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<std::uint8_t> buf(kChunk);
    while (from + MediaPacketHeader::kMagicSize <= dataEnd_) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, dataEnd_ - from));
        if (!ReadAt(from, buf.data(), n)) return dataEnd_;
        const std::size_t hit = MediaPacketHeader::FindMagic(buf.data(), n);
        if (hit < n) return from + hit;
        if (n < kChunk) break;
        // Keep the bytes that might begin a start cut by the chunk's end.
        from += n - (MediaPacketHeader::kMagicSize - 1);
    }
    return dataEnd_;
}

void RecordFileReader::Walk() {
    std::uint64_t pos = DataBegin();
    std::uint8_t head[MediaPacketHeader::kParseBytes];
    // Where the previous accepted packet began; a start found inside it means it was cut short.
    bool havePrev = false;
    std::uint64_t prevStart = 0;

    auto skipTo = [&](std::uint64_t from, std::uint64_t to) {
        ++damagedRegions_;
        skippedBytes_ += to - from;
    };

    while (pos < dataEnd_) {
        const std::size_t avail =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, dataEnd_ - pos));
        MediaPacketHeader h;
        MediaPacketHeader::Result res = MediaPacketHeader::Result::Invalid;
        if (ReadAt(pos, head, avail)) res = MediaPacketHeader::Parse(head, avail, h);
        if (res == MediaPacketHeader::Result::Ok && pos + h.TotalSize() > dataEnd_)
            res = MediaPacketHeader::Result::NeedMore;

        if (res != MediaPacketHeader::Result::Ok) {
            // Either garbage at pos, or the previous packet's length was wrong. Prefer a start
            // inside the previous packet: then the previous one was cut short and is dropped.
            if (havePrev && res == MediaPacketHeader::Result::Invalid) {
                const std::uint64_t inner = FindMagicFrom(prevStart + 1);
                if (inner < pos) {
                    if (packets_.back().video) --videoCount_;
                    packets_.pop_back();
                    skipTo(prevStart, inner);
                    havePrev = false;
                    pos = inner;
                    continue;
                }
            }
            const std::uint64_t next = FindMagicFrom(pos + 1);
            if (res == MediaPacketHeader::Result::NeedMore && next == dataEnd_) {
                // A packet start cut by the end of the data: the file was still being written
                // (or copied short); not damage in between.
                incompleteTail_ = dataEnd_ - pos;
                break;
            }
            skipTo(pos, next);
            havePrev = false;
            pos = next;
            continue;
        }

        RecordPacketInfo info;
        info.offset = pos;
        info.size = static_cast<std::uint32_t>(h.TotalSize());
        info.prefixSize = static_cast<std::uint32_t>(h.prefixSize);
        info.time = h.time;
        info.subSecond = h.subSecond;
        info.channel = h.channel;
        info.frameType = h.frameType;
        info.video = h.video;
        info.key = h.IsKey();
        packets_.push_back(info);
        if (info.video) ++videoCount_;
        havePrev = true;
        prevStart = pos;
        pos += h.TotalSize();
    }
}

bool RecordFileReader::ReadPacket(std::size_t i, std::vector<std::uint8_t>& out) const {
    if (i >= packets_.size()) return false;
    const RecordPacketInfo& p = packets_[i];
    out.resize(p.size);
    return ReadAt(p.offset, out.data(), p.size);
}

bool RecordFileReader::ReadPayload(std::size_t i, std::vector<std::uint8_t>& out) const {
    if (i >= packets_.size()) return false;
    const RecordPacketInfo& p = packets_[i];
    out.resize(p.PayloadSize());
    return p.PayloadSize() == 0 || ReadAt(p.PayloadOffset(), out.data(), p.PayloadSize());
}

}  // namespace kv
