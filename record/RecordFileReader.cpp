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

std::unique_ptr<RecordFileReader> RecordFileReader::Open(const std::string& path, std::string* error,
                                                         const OpenOptions& options) {
    std::unique_ptr<RecordFileReader> r(new RecordFileReader());
    r->path_ = path;
    if (!r->Load(error, options)) return nullptr;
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
        bytesRead_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool RecordFileReader::Load(std::string* error, const OpenOptions& options) {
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
    }
    // The walk reads the data once from start to end.
    ::posix_fadvise(fd_, static_cast<off_t>(DataBegin()), static_cast<off_t>(dataEnd_ - DataBegin()),
                    POSIX_FADV_SEQUENTIAL);
    Walk(options);
    MendTimes();
    return true;
}

const std::vector<_MapTime>& RecordFileReader::StoredIndex() const {
    std::call_once(storedIndexOnce_, [this] { LoadStoredIndex(); });
    return storedIndex_;
}

void RecordFileReader::LoadStoredIndex() const {
    // Only a finalised file whose data ends inside it has an index, and the writer puts
    // nothing but whole entries after the data.
    if (header_.dataLength == 0 || truncated_) return;
    const std::uint64_t tail = fileSize_ - dataEnd_;
    if (tail % _MapTime::kSize != 0) return;
    // One entry per key packet at most: a wrong data length must not make the rest of the
    // file an index of any size.
    const std::uint64_t most = header_.dataLength / MediaPacketHeader::kMinVideoBytes;
    const std::uint64_t count = std::min<std::uint64_t>(tail / _MapTime::kSize, most);
    ForwardReader in(*this, dataEnd_ + count * _MapTime::kSize);
    std::uint64_t lastCount = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::size_t avail = 0;
        const std::uint8_t* p = in.At(dataEnd_ + i * _MapTime::kSize, _MapTime::kSize, &avail);
        if (avail < _MapTime::kSize) break;
        const _MapTime m = _MapTime::Decode(p);
        if (m.byteCount <= lastCount || m.byteCount > header_.dataLength) break;
        lastCount = m.byteCount;
        storedIndex_.push_back(m);
    }
}

bool RecordFileReader::StoredIndexAgrees() const {
    const std::vector<_MapTime>& index = StoredIndex();
    if (index.empty()) return false;
    // Device clocks and the recorder's clock differ a little; a wrong entry is far off.
    constexpr std::uint64_t kSlackSeconds = 10;
    const std::size_t checks[] = {0, index.size() / 2, index.size() - 1};
    for (std::size_t k : checks) {
        const std::uint64_t after = DataBegin() + index[k].byteCount;
        if (after == dataEnd_) continue;
        std::uint8_t head[MediaPacketHeader::kParseBytes];
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, dataEnd_ - after));
        MediaPacketHeader h;
        if (!ReadAt(after, head, n) || MediaPacketHeader::Parse(head, n, h) != MediaPacketHeader::Result::Ok)
            return false;
        const std::uint64_t t = h.time;
        if (t + kSlackSeconds < index[k].time || t > index[k].time + kSlackSeconds) return false;
    }
    return true;
}

bool RecordFileReader::StoredIndexUsable() const {
    const std::vector<_MapTime>& index = StoredIndex();
    return !index.empty() && index.size() * _MapTime::kSize == fileSize_ - dataEnd_ && StoredIndexAgrees();
}

RecordFileReader::ForwardReader::ForwardReader(const RecordFileReader& file, std::uint64_t end)
    : file_(file), end_(std::min(end, file.FileSize())) {}

const std::uint8_t* RecordFileReader::ForwardReader::At(std::uint64_t pos, std::size_t want,
                                                        std::size_t* avail) {
    *avail = 0;
    if (pos >= end_) return nullptr;
    want = static_cast<std::size_t>(std::min<std::uint64_t>(std::min(want, kBlock), end_ - pos));
    if (pos < bufPos_ || pos + want > bufPos_ + bufLen_) {
        // Refill from pos: the walk only goes forward, so every byte is read about once.
        if (buf_.empty()) buf_.resize(kBlock);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end_ - pos));
        bufPos_ = pos;
        bufLen_ = file_.ReadAt(pos, buf_.data(), n) ? n : 0;
        if (bufLen_ == 0) return nullptr;
    }
    const std::size_t at = static_cast<std::size_t>(pos - bufPos_);
    *avail = bufLen_ - at;
    return buf_.data() + at;
}

std::uint64_t RecordFileReader::ForwardReader::FindPacketStart(std::uint64_t from) {
    while (from + MediaPacketHeader::kMagicSize <= end_) {
        std::size_t n = 0;
        const std::uint8_t* p = At(from, MediaPacketHeader::kMagicSize, &n);
        if (n < MediaPacketHeader::kMagicSize) break;
        const std::size_t hit = MediaPacketHeader::FindMagic(p, n);
        if (hit < n) return from + hit;
        // Keep the bytes that might begin a start cut by the buffer's end.
        from += n - (MediaPacketHeader::kMagicSize - 1);
    }
    return end_;
}

void RecordFileReader::Walk(const OpenOptions& options) {
    ForwardReader in(*this, dataEnd_);
    std::uint64_t pos = std::clamp(options.from, DataBegin(), dataEnd_);
    const std::uint64_t begin = pos;
    // Where the previous accepted packet began; a start found inside it means it was cut short.
    bool havePrev = false;
    std::uint64_t prevStart = 0;

    auto skipTo = [&](std::uint64_t from, std::uint64_t to) {
        ++damagedRegions_;
        skippedBytes_ += to - from;
    };

    while (pos < dataEnd_) {
        // Past the size limit the part still ends before a key packet (whole groups, so its
        // pictures keep their order when the whole file replaces it); a stretch without key
        // packets ends at four times the limit wherever it is.
        if ((options.prefixBytes && pos - begin >= 4 * options.prefixBytes) ||
            (options.cancel && packets_.size() % 256 == 0 &&
             options.cancel->load(std::memory_order_relaxed))) {
            complete_ = false;
            break;
        }
        std::size_t avail = 0;
        const std::uint8_t* head = in.At(pos, MediaPacketHeader::kParseBytes, &avail);
        avail = std::min(avail, MediaPacketHeader::kParseBytes);
        MediaPacketHeader h;
        MediaPacketHeader::Result res = MediaPacketHeader::Result::Invalid;
        if (head) res = MediaPacketHeader::Parse(head, avail, h);
        if (res == MediaPacketHeader::Result::Ok && pos + h.TotalSize() > dataEnd_)
            res = MediaPacketHeader::Result::NeedMore;

        if (res != MediaPacketHeader::Result::Ok) {
            // Either garbage at pos, or the previous packet's length was wrong. Prefer a start
            // inside the previous packet: then the previous one was cut short and is dropped.
            // (The scan goes back at most one packet, so the walk stays linear.)
            if (havePrev && res == MediaPacketHeader::Result::Invalid) {
                const std::uint64_t inner = in.FindPacketStart(prevStart + 1);
                if (inner < pos) {
                    if (packets_.back().video) --videoCount_;
                    packets_.pop_back();
                    skipTo(prevStart, inner);
                    havePrev = false;
                    pos = inner;
                    continue;
                }
            }
            const std::uint64_t next = in.FindPacketStart(pos + 1);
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

        if (h.IsKey() && !packets_.empty() &&
            ((options.prefixSeconds &&
              h.time >= static_cast<std::uint64_t>(packets_.front().time) + options.prefixSeconds) ||
             (options.untilTime && h.time > options.untilTime) ||
             (options.prefixBytes && pos - begin >= options.prefixBytes))) {
            complete_ = false;
            break;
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

void RecordFileReader::MendTimes() {
    // Packets of one recording follow each other within seconds; a gap in the recording moves
    // every later packet, while one damaged byte of a time moves a single packet by minutes to
    // decades. Seeking relies on the times, so such a packet takes its predecessor's time.
    constexpr std::uint32_t kMaxJump = 60;
    auto near = [](std::uint32_t a, std::uint32_t b) { return (a > b ? a - b : b - a) <= kMaxJump; };
    const std::size_t n = packets_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t t = packets_[i].time;
        std::optional<std::uint32_t> good;  // the time the neighbours agree on
        if (i == 0) {
            // Only the next two can vouch for the first.
            if (n >= 3 && near(packets_[1].time, packets_[2].time)) good = packets_[1].time;
        } else {
            const std::uint32_t before = packets_[i - 1].time;  // already mended
            // One of the next two packets must agree with the predecessor (so two damaged
            // times in a row are still found); the last packet has the two before it instead.
            for (std::size_t j = i + 1; j < std::min(n, i + 3) && !good; ++j)
                if (near(before, packets_[j].time)) good = before;
            if (i + 1 == n && i >= 2 && near(packets_[i - 2].time, before)) good = before;
        }
        const bool damaged = good && !near(t, *good);
        if (!damaged) continue;
        packets_[i].time = *good;
        ++damagedTimes_;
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
