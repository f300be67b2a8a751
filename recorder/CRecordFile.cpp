#include "recorder/CRecordFile.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>

#include "device/PreRecordRing.h"
#include "platform/Log.h"
#include "platform/TextHelpers.h"
#include "platform/WorkerThread.h"
#include "record/MediaPacketHeader.h"
#include "record/RecordFileName.h"
#include "record/RecordType.h"
#include "record/StreamPictureSize.h"
#include "wire/MediaPacket.h"

namespace {

bool IsAlarmType(int type) {
    return type == RECORD_TYPE_MOTION || type == RECORD_TYPE_ALARM || type == RECORD_TYPE_VIDEO_LOSS;
}

std::string FolderOf(const std::string& path, char separator) {
    const std::size_t cut = path.rfind(separator);
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

CRecordFile::CRecordFile(int deviceId, int channel, std::string deviceName, kv::IRecorderHost& host)
    : deviceId_(deviceId), channel_(channel), deviceName_(deviceName.substr(0, 47)), host_(host) {
    SetJobName("record " + deviceName_ + " " + std::to_string(deviceId) + "/" + std::to_string(channel + 1));
}

CRecordFile::~CRecordFile() {
    Stop();
    // A run the pool still holds must end before the writer goes.
    host_.DrainJob(this);
    DiskTurnHold w(diskTurn_);
    Drain();
    FinishFile();
    host_.RecorderGone(static_cast<const RecorderJob*>(this));
}

std::int64_t CRecordFile::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               host_.GetClock().WallNow().time_since_epoch())
        .count();
}

std::uint64_t CRecordFile::NowSeconds() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(host_.GetClock().WallNow().time_since_epoch())
            .count());
}

bool CRecordFile::DiskTurn::Acquire(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(m_);
    if (!cv_.wait_for(l, limit, [&] { return !busy_; })) return false;
    busy_ = true;
    return true;
}

void CRecordFile::DiskTurn::Acquire() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return !busy_; });
    busy_ = true;
}

void CRecordFile::DiskTurn::Release() {
    {
        std::lock_guard<std::mutex> l(m_);
        busy_ = false;
    }
    cv_.notify_one();
}

// --- stream side ---

void CRecordFile::BufferFree::operator()(std::uint8_t* p) const {
    std::free(p);
}

namespace {

std::atomic<std::uint64_t> buffersMade{0};

}  // namespace

std::uint64_t CRecordFile::BuffersMade() {
    return buffersMade.load(std::memory_order_relaxed);
}

CRecordFile::Buffer CRecordFile::AllocateBuffer() {
    buffersMade.fetch_add(1, std::memory_order_relaxed);
    constexpr std::size_t kHugePage = 2u << 20;
    constexpr std::size_t kSize = kLeadRoom + kBufferSize;
    constexpr std::size_t kHuge = kSize / kHugePage * kHugePage;
    auto* p = static_cast<std::uint8_t*>(
        std::aligned_alloc(kHugePage, (kSize + kHugePage - 1) / kHugePage * kHugePage));
    if (!p) throw std::bad_alloc();
    ::madvise(p, kHuge, MADV_HUGEPAGE);
    // The last bytes are touched only by a full buffer whose data lies late: small pages, not a
    // second huge page zeroed for them.
    ::madvise(p + kHuge, kSize - kHuge, MADV_NOHUGEPAGE);
    return Buffer(p);
}

namespace {

// Written buffers of all writers: at the real pace a buffer taken from the system costs more CPU
// (its huge page zeroed at the first touch, milliseconds in a VM) than filling and writing it, so a
// recording that starts again, or a file after a file, takes one the writers already touched.
// The pool holds at most a queue's worth per writer that recorded at once lately, and a buffer
// nobody took for its life goes back to the system: the memory a disk that fell behind
// borrowed, and all of it a while after the last recording stops.
class SpareBuffers {
public:
    using Buffer = std::unique_ptr<std::uint8_t[], CRecordFile::BufferFree>;
    static SpareBuffers& Instance() {
        // Never destroyed: a writer may go after the statics.
        static SpareBuffers* const pool = new SpareBuffers;
        return *pool;
    }
    Buffer Take() {
        std::lock_guard<std::mutex> l(m_);
        if (free_.empty()) return nullptr;
        // The newest: the oldest are the ones that go back once nobody needs them.
        Buffer b = std::move(free_.back().buffer);
        free_.pop_back();
        return b;
    }
    void Give(Buffer b) {
        if (!b) return;
        std::lock_guard<std::mutex> l(m_);
        if (free_.size() >= std::max(recording_, peak_) * (CRecordFile::kMaxQueuedChunks + 1)) return;
        free_.push_back({std::move(b), std::chrono::steady_clock::now() + life_});
        if (!releaser_.Running()) releaser_.Start([this](kv::WorkerThread&) { ReleaseLoop(); });
        cv_.notify_one();
    }
    void Recording(bool started) {
        std::lock_guard<std::mutex> l(m_);
        if (started) {
            // The most writers that recorded at once since the pool was last idle.
            peak_ = recording_ == 0 ? 1 : std::max(peak_, recording_ + 1);
            ++recording_;
        } else {
            --recording_;
        }
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> l(m_);
        return free_.size();
    }
    void SetLife(std::chrono::milliseconds life) {
        std::lock_guard<std::mutex> l(m_);
        life_ = life;
        // Buffers given before keep their time; a shorter life applies to them too.
        const auto latest = std::chrono::steady_clock::now() + life;
        for (Kept& k : free_)
            k.until = std::min(k.until, latest);
        cv_.notify_one();
    }

private:
    struct Kept {
        Buffer buffer;
        std::chrono::steady_clock::time_point until;
    };
    void ReleaseLoop() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            if (free_.empty()) {
                cv_.wait(l);
                continue;
            }
            const auto until =
                std::min_element(free_.begin(), free_.end(),
                                 [](const Kept& a, const Kept& b) { return a.until < b.until; })
                    ->until;
            if (std::chrono::steady_clock::now() < until) {
                cv_.wait_until(l, until);
                continue;
            }
            std::vector<Buffer> expired;
            const auto now = std::chrono::steady_clock::now();
            for (auto it = free_.begin(); it != free_.end();) {
                if (it->until <= now) {
                    expired.push_back(std::move(it->buffer));
                    it = free_.erase(it);
                } else {
                    ++it;
                }
            }
            // Unmapped outside the lock: a writer taking a buffer does not wait for it.
            l.unlock();
            expired.clear();
            l.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Kept> free_;
    std::size_t recording_ = 0;
    std::size_t peak_ = 0;
    std::chrono::milliseconds life_{CRecordFile::kSpareLife};
    // Started with the first buffer kept; it never ends, as the pool never goes.
    kv::WorkerThread releaser_{"spare-buffers"};
};

}  // namespace

std::size_t CRecordFile::SpareBufferCount() {
    return SpareBuffers::Instance().Count();
}

void CRecordFile::SetSpareLife(std::chrono::milliseconds life) {
    SpareBuffers::Instance().SetLife(life);
}

CRecordFile::Buffer CRecordFile::NewBufferLocked() {
    if (!spare_.empty()) {
        Buffer b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }
    if (Buffer b = SpareBuffers::Instance().Take()) return b;
    return AllocateBuffer();
}

std::size_t CRecordFile::LeadLocked(std::uint64_t base) const {
    return lineBlock_ ? static_cast<std::size_t>((base + lineShift_) % lineBlock_) : 0;
}

void CRecordFile::Start(int type) {
    std::lock_guard<std::mutex> l(stateMutex_);
    if (started_.load()) return;
    type_.store(type);
    startedMs_.store(NowMs());
    SpareBuffers::Instance().Recording(true);
    active_ = DataChunk(NewBufferLocked(), streamOffset_);
    started_.store(true);
}

void CRecordFile::SetStartedFlags(bool started, bool stoppedForFullDisk) {
    if (started && !started_.load()) Start(type_.load());
    if (!started && started_.load()) Stop();
    stoppedForFullDisk_.store(stoppedForFullDisk);
}

void CRecordFile::QueueActiveLocked() {
    const std::uint64_t next = active_.base + active_.size;
    full_.push_back(std::move(active_));
    queued_.store(full_.size(), std::memory_order_relaxed);
    if (full_.size() > stats_.maxQueued) stats_.maxQueued = full_.size();
    active_ = DataChunk(NewBufferLocked(), next);
}

bool CRecordFile::AppendLocked(const std::uint8_t* p, std::size_t n, std::int64_t nowMs, std::int64_t atMs,
                               bool* queued) {
    if (n == 0 || n > kBufferSize) return false;
    if (!active_.data) active_ = DataChunk(NewBufferLocked(), streamOffset_);
    const std::size_t space = kBufferSize - active_.size;
    if (n >= space && full_.size() >= kMaxQueuedChunks) {
        // The disk is far behind: refuse the whole packet rather than drop a buffer.
        ++stats_.packetsRefused;
        if (!refusingLogged_) {
            refusingLogged_ = true;
            kv::LogLine("recording %d/%d: %zu buffers wait for the disk; packets are refused", deviceId_,
                        channel_ + 1, full_.size());
        }
        return false;
    }
    refusingLogged_ = false;
    // A buffer holds whole packets only, so that a file split after any buffer ends on a
    // packet's end and the next file begins with a packet.
    const bool old = active_.size > 0 &&
                     nowMs - active_.filledFromMs >= std::chrono::milliseconds(kFlushAge).count() &&
                     full_.size() < kMaxQueuedChunks;
    if (n > space || old) {
        QueueActiveLocked();
        *queued = true;
    }
    if (active_.size == 0) {
        active_.firstMs = atMs;
        active_.filledFromMs = nowMs;
        active_.lead = LeadLocked(active_.base);
    }
    active_.lastMs = atMs;
    std::memcpy(active_.Bytes() + active_.size, p, n);
    active_.size += n;
    streamOffset_ += n;
    if (kv::IsKeyFramePacket({p, n}))
        keys_.push_back({static_cast<std::uint64_t>(atMs / 1000), streamOffset_});
    if (active_.size == kBufferSize) {
        QueueActiveLocked();
        *queued = true;
    }
    return true;
}

void CRecordFile::TakePreRecordLocked(const std::uint8_t* packet, std::size_t n, std::int64_t nowMs,
                                      bool* queued) {
    CDevice::CallbackGuard device = host_.FindDevice(deviceId_);
    if (!device) return;
    // The seconds before the start, at most, from a key frame, each packet with the moment it
    // came: the file's times are those of its first and last pictures.
    device->Ring().TakeSince(channel_, nowMs - kv::PreRecordRing::kSpan.count(),
                             [&](std::span<const std::uint8_t> p, std::int64_t atMs, bool newest) {
                                 // The ring already holds the packet being written: it must not
                                 // be written twice.
                                 if (newest && p.size() == n && std::memcmp(p.data(), packet, n) == 0)
                                     return false;
                                 return AppendLocked(p.data(), p.size(), nowMs, atMs, queued);
                             });
}

void CRecordFile::KeepSpareLocked(Buffer b) {
    if (!b) return;
    // Two kept for the writer's next buffers; the others go to the shared pool.
    if (started_.load() && spare_.size() < 2)
        spare_.push_back(std::move(b));
    else
        SpareBuffers::Instance().Give(std::move(b));
}

int CRecordFile::Write(const std::uint8_t* packet, std::uint32_t length, int /*deviceId*/) {
    bool queued = false;
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        if (!started_.load()) return 0;
        if (!packet || length == 0) return 1;
        const std::int64_t now = NowMs();
        if (!preRecordTaken_) {
            TakePreRecordLocked(packet, length, now, &queued);
            preRecordTaken_ = true;
        }
        AppendLocked(packet, length, now, now, &queued);
    }
    // Outside the writer's lock: the pool takes its own.
    if (queued) host_.RunJob(this);
    return 1;
}

void CRecordFile::Stop() {
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        // An alarm recording takes the seconds before the alarm again at its next start.
        if (IsAlarmType(type_.load())) preRecordTaken_ = false;
        if (!started_.load()) return;
        started_.store(false);
        if (active_.data && active_.size > 0) full_.push_back(std::move(active_));
        if (active_.data) SpareBuffers::Instance().Give(std::move(active_.data));
        SpareBuffers::Instance().Recording(false);
        active_ = Chunk{};
        full_.push_back(CloseMarker(streamOffset_));
        queued_.store(full_.size(), std::memory_order_relaxed);
    }
    if (diskTurn_.Acquire(kStopWait)) {
        Drain();
        diskTurn_.Release();
    } else {
        // A buffer is still being written: the pool's run finishes the file after it.
        kv::LogLine("recording %d/%d: the disk is slow; the file is finished by the job", deviceId_,
                    channel_ + 1);
        host_.RunJob(this);
    }
}

// --- disk side ---

void CRecordFile::Run(std::uintptr_t) {
    DiskTurnHold w(diskTurn_);
    Drain();
}

void CRecordFile::Drain() {
    bool wrote = false;
    for (;;) {
        Chunk c;
        {
            std::lock_guard<std::mutex> l(stateMutex_);
            if (full_.empty()) {
                // A writer holds buffers only while it records; the pool keeps them a while.
                if (!started_.load()) {
                    for (Buffer& b : spare_)
                        SpareBuffers::Instance().Give(std::move(b));
                    spare_.clear();
                }
                break;
            }
            c = std::move(full_.front());
            full_.pop_front();
            queued_.store(full_.size(), std::memory_order_relaxed);
        }
        if (c.closeMarker) {
            FinishFile();
        } else {
            WriteChunk(c);
            wrote = true;
        }
        std::lock_guard<std::mutex> l(stateMutex_);
        KeepSpareLocked(std::move(c.data));
    }
    // Once per run, not per buffer: a disk that falls behind gets fewer, larger syncs.
    if (wrote && file_.IsOpen()) file_.Sync();
}

void CRecordFile::LineUpWithFile(Chunk& c) {
    const std::size_t block = file_.DirectBlock();
    std::size_t shift = 0;
    if (block > 0) {
        // The buffer begins on a huge page, so the place in the buffer is the place in memory.
        const std::size_t phase = file_.NextDataPhase();
        if (c.lead % block != phase) {
            std::memmove(c.data.get() + phase, c.Bytes(), c.size);
            c.lead = phase;
            std::lock_guard<std::mutex> l(stateMutex_);
            stats_.bytesMoved += c.size;
        }
        // Stream offset `base` of this file lies at phase (base + shift) % block.
        shift = static_cast<std::size_t>((phase + block - c.base % block) % block);
    }
    std::lock_guard<std::mutex> l(stateMutex_);
    lineBlock_ = block;
    lineShift_ = shift;
}

void CRecordFile::WriteChunk(Chunk& c) {
    if (!file_.IsOpen() && !OpenFile(c)) {
        {
            std::lock_guard<std::mutex> l(stateMutex_);
            stats_.bytesDropped += c.size;
            while (!keys_.empty() && keys_.front().end <= c.base + c.size)
                keys_.pop_front();
        }
        NoteDropped();
        return;
    }
    LineUpWithFile(c);
    const std::uint64_t before = file_.DataBytes();
    const std::uint64_t directBefore = file_.DirectBytes();
    const bool ok = file_.WriteData(c.Bytes(), c.size);
    const int error = errno;
    if (file_.DataBytes() > before) {
        fileLastMs_ = std::max(fileLastMs_, c.lastMs);
        if (file_.PictureWidth() == 0) NotePictureSize(c);
    }
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        stats_.bytesWritten += file_.DataBytes() - before;
        stats_.bytesDirect += file_.DirectBytes() - directBefore;
        if (!ok) {
            ++stats_.writeErrors;
            stats_.bytesDropped += c.size - (file_.DataBytes() - before);
        }
    }
    const kv::RecorderSettings settings = host_.Settings();
    if (!ok) {
        kv::LogLine("recording %s: writing failed after %llu bytes of data (%s); the file is finished there",
                    filePath_.c_str(), static_cast<unsigned long long>(file_.DataBytes()),
                    std::strerror(error));
        if (!filePath_.empty())
            failedDrives_[filePath_[0]] = std::chrono::steady_clock::now() + kFailedDrivePause;
        const std::size_t reached = static_cast<std::size_t>(file_.DataBytes() - before);
        FinishFile();
        // The packets that did not reach the file whole go to the next drive with room, as
        // after a full drive; a drive that fails too is skipped the same way, so this ends.
        const std::size_t from = WholePacketsEnd(c, reached);
        if (from < c.size && OfferedDrives(true) == DriveOffer::Room) {
            Buffer spare;
            {
                std::lock_guard<std::mutex> l(stateMutex_);
                spare = NewBufferLocked();
            }
            Chunk rest = DataChunk(std::move(spare), c.base + from);
            std::memcpy(rest.Bytes(), c.Bytes() + from, c.size - from);
            rest.size = c.size - from;
            rest.firstMs = c.firstMs;
            rest.lastMs = c.lastMs;
            {
                // Not dropped after all, unless the next drive drops them too.
                std::lock_guard<std::mutex> l(stateMutex_);
                stats_.bytesDropped -= c.size - reached;
            }
            WriteChunk(rest);
            std::lock_guard<std::mutex> l(stateMutex_);
            KeepSpareLocked(std::move(rest.data));
            return;
        }
        if (OfferedDrives(true) == DriveOffer::None) ReportLost();
        return;
    }
    if (!file_.SameFileAt(fileNative_)) {
        FinishFile();
        if (OfferedDrives(true) == DriveOffer::None) ReportLost();
        return;
    }
    if (SharedDiskLow(filePath_[0], settings.minFreeSpaceMB)) {
        kv::LogLine("recording %s ends: its shared disk is down to the minimum free space",
                    filePath_.c_str());
        FinishFile();
        return;
    }
    // The recycler (or another writer) chose another drive: the next buffer opens a file there.
    if (host_.CurrentDriveIndex() != fileDriveIndex_) {
        FinishFile();
        return;
    }
    const std::uint64_t package = settings.packageSizeMB > 0 ? settings.packageSizeMB : 1;
    if (file_.DataBytes() >= (package - 1) * kBytesPerMB) FinishFile();
}

void CRecordFile::NotePictureSize(const Chunk& c) {
    if (const auto size = PictureSizeIn(c))
        file_.SetPictureSize(static_cast<std::uint16_t>(size->width), static_cast<std::uint16_t>(size->height));
}

std::optional<kv::StreamPictureSize> CRecordFile::PictureSizeIn(const Chunk& c) {
    std::size_t at = 0;
    while (at < c.size) {
        kv::MediaPacketHeader h;
        if (kv::MediaPacketHeader::Parse(c.Bytes() + at, c.size - at, h) !=
                kv::MediaPacketHeader::Result::Ok ||
            at + h.TotalSize() > c.size)
            return std::nullopt;
        if (h.IsKey()) {
            if (const auto size = kv::StreamPictureSize::FromPacket(c.Bytes() + at, h.TotalSize()))
                return size;
        }
        at += h.TotalSize();
    }
    return std::nullopt;
}

std::size_t CRecordFile::WholePacketsEnd(const Chunk& c, std::size_t reached) {
    std::size_t at = 0;
    while (at < c.size) {
        kv::MediaPacketHeader h;
        if (kv::MediaPacketHeader::Parse(c.Bytes() + at, c.size - at, h) !=
                kv::MediaPacketHeader::Result::Ok ||
            at + h.TotalSize() > reached)
            break;
        at += h.TotalSize();
    }
    return at;
}

bool CRecordFile::DriveHasSpace(char letter, std::uint64_t minFreeMB) {
    const char l = kv::RecordDrives::NormalLetter(letter);
    if (!l) return false;
    auto failed = failedDrives_.find(l);
    if (failed != failedDrives_.end()) {
        if (std::chrono::steady_clock::now() < failed->second) return false;
        failedDrives_.erase(failed);
    }
    const auto space = host_.Drives().Space(l);
    return space && space->freeBytes > minFreeMB * kBytesPerMB;
}

CRecordFile::DriveOffer CRecordFile::OfferedDrives(bool skipFailed) const {
    const kv::RecorderSettings settings = host_.Settings();
    const std::uint64_t minimum = settings.minFreeSpaceMB * kBytesPerMB;
    const auto now = std::chrono::steady_clock::now();
    DriveOffer offer = DriveOffer::None;
    for (char c : settings.driveLetters) {
        const char l = kv::RecordDrives::NormalLetter(c);
        if (!l) continue;
        if (skipFailed) {
            auto failed = failedDrives_.find(l);
            if (failed != failedDrives_.end() && now < failed->second) continue;
        }
        const auto space = host_.Drives().Space(l);
        if (!space) continue;
        if (space->freeBytes > minimum) return DriveOffer::Room;
        // A drive no larger than the minimum never gets room.
        if (space->totalBytes > minimum) offer = DriveOffer::RoomLater;
    }
    return offer;
}

bool CRecordFile::DriveAvailable() const {
    return OfferedDrives(false) != DriveOffer::None;
}

void CRecordFile::NoteDropped() {
    if (lostReported_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!droppingSince_) droppingSince_ = now;
    const DriveOffer offer = OfferedDrives(true);
    if (offer == DriveOffer::None || now - *droppingSince_ >= kRoomGrace) ReportLost();
}

void CRecordFile::ReportLost() {
    if (lostReported_ || !started_.load()) return;
    lostReported_ = true;
    kv::LogLine("recording %d/%d: no record drive takes its data; the operator is told", deviceId_,
                channel_ + 1);
    host_.RecordingLost(deviceId_, channel_, type_.load(), static_cast<const RecorderJob*>(this));
}

bool CRecordFile::OnSharedDisk(const kv::RecordDrives& drives, char letter) {
    return drives.ChosenFolder(letter) && drives.Kind(letter) == kv::DriveKind::SharedDisk;
}

bool CRecordFile::SharedDiskLow(char letter, std::uint64_t minFreeMB) const {
    // Asked after every buffer: the kind of drive is the one found when the file opened (the
    // mount table is read then, not per buffer).
    if (!fileOnSharedDisk_) return false;
    const auto space = host_.Drives().FolderSpace(letter);
    return !space || space->freeBytes <= minFreeMB * kBytesPerMB;
}

char CRecordFile::ChooseDrive() {
    const kv::RecorderSettings settings = host_.Settings();
    const std::string& letters = settings.driveLetters;
    // From the current drive to the end of the list, never back to earlier letters. The shared
    // index is written only when this writer moves past a full drive: writing back the index it
    // read would undo a move the recycler (or another writer) made in between.
    const int current = host_.CurrentDriveIndex();
    for (int i = current; i >= 0 && i < static_cast<int>(letters.size()); ++i) {
        if (!DriveHasSpace(letters[static_cast<std::size_t>(i)], settings.minFreeSpaceMB)) continue;
        if (i != current) host_.SetCurrentDriveIndex(i);
        fileDriveIndex_ = i;
        return kv::RecordDrives::NormalLetter(letters[static_cast<std::size_t>(i)]);
    }
    return 0;
}

bool CRecordFile::OpenFile(const Chunk& first) {
    const char letter = ChooseDrive();
    if (!letter) {
        if (!noDriveLogged_) {
            noDriveLogged_ = true;
            kv::LogLine(
                "recording %d/%d: no record drive has more than the minimum free space; data is dropped",
                deviceId_, channel_ + 1);
        }
        return false;
    }
    // The file is named and timed by its first data, not by the moment the buffer is written:
    // at a low bit rate the first buffer fills long after the recording began.
    std::int64_t nowMs = first.firstMs > 0 ? first.firstMs : NowMs();
    const int type = type_.load();
    _stRecordFileHeader header;
    std::string name;
    {
        // The device is needed for the name and the header only; a device that has gone
        // gets no new file.
        CDevice::CallbackGuard device = host_.FindDevice(deviceId_);
        if (!device) return false;
        name = device->Stored().GetName();
        header.infoByte120 = device->GetInfoBlock().At(120);
        header.infoByte121 = device->GetInfoBlock().At(121);
        header.devNumId = device->DevNumIdCopy().substr(0, _stRecordFileHeader::kDevNumSize);
    }
    // The stream's own picture size; 0 x 0 until a key packet of the file tells it.
    const auto size = PictureSizeIn(first);
    header.width = size ? static_cast<std::uint16_t>(size->width) : 0;
    header.height = size ? static_cast<std::uint16_t>(size->height) : 0;
    // Two files of a channel opened within one millisecond would have one name: the later one
    // takes the next free millisecond instead of emptying the other.
    std::string logical;
    std::optional<std::string> native;
    bool opened = false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++nowMs) {
        header.startTime = static_cast<std::uint32_t>(nowMs / 1000);
        logical = kv::RecordFileName::FilePath(letter, name, channel_, static_cast<std::uint32_t>(type),
                                               kv::RecordLocalTime::FromUnixMs(nowMs));
        native = host_.Drives().ToNative(logical);
        if (!native) return false;
        if (attempt == 0 && !kv::MakeFolderChain(FolderOf(*native, '/'))) break;
        opened = file_.Open(*native, header, true, true);
        if (opened || errno != EEXIST) break;
    }
    if (!opened) {
        kv::LogLine("recording %s cannot be created: %s", logical.c_str(), std::strerror(errno));
        failedDrives_[letter] = std::chrono::steady_clock::now() + kFailedDrivePause;
        return false;
    }
    const std::uint32_t start = header.startTime;
    fileLastMs_ = 0;
    noDriveLogged_ = false;
    droppingSince_.reset();
    filePath_ = logical;
    fileNative_ = *native;
    fileBase_ = first.base;
    fileOnSharedDisk_ = OnSharedDisk(host_.Drives(), letter);
    host_.OpenFiles().Add(logical);
    // Told once the file is among the open ones: whoever sees the mark come back finds it written.
    if (lostReported_)
        host_.RecordingResumed(deviceId_, channel_, type, static_cast<const RecorderJob*>(this));
    lostReported_ = false;
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        currentPath_ = logical;
        ++stats_.filesOpened;
    }
    RecordIndexRow row;
    row.allPatch = logical;
    row.patch = FolderOf(logical, '\\');
    row.severName = name;
    row.recDrive = std::string(1, letter);
    row.time = start;
    row.endTime = start;
    row.fileLen = "0";
    row.recordType = kv::RecordTypeWord(static_cast<std::uint32_t>(type));
    row.chanId = channel_ + 1;
    host_.PushIndexOperation({OPEARTIONDATABASE::kInsert, row});
    if (IsAlarmType(type)) {
        // The row tells the alarm's moment and plays from there: the file begins with the
        // seconds before it (a later file of the recording, with its own start).
        const std::int64_t momentMs = std::max(startedMs_.load(), first.firstMs);
        const kv::RecordLocalTime local = kv::RecordLocalTime::FromUnixMs(momentMs);
        char when[32];
        std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", local.year, local.month, local.day,
                      local.hour, local.minute, local.second);
        const std::string description = ChannelEventText(
            name, channel_, host_.Translate(kv::RecordTypeText(static_cast<std::uint32_t>(type))));
        host_.AddEvent(when, description,
                       kv::EventFileInfo{kv::EventFileInfo::kRecording, logical, momentMs / 1000});
    }
    return true;
}

void CRecordFile::FinishFile() {
    if (!file_.IsOpen()) return;
    const std::uint64_t length = file_.DataBytes();
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        // The key packets that end inside this file; those of data no file took are dropped.
        while (!keys_.empty() && keys_.front().end <= fileBase_ + length) {
            const KeyEntry e = keys_.front();
            keys_.pop_front();
            if (e.end > fileBase_)
                file_.AddIndexEntry({e.time, static_cast<std::uint32_t>(e.end - fileBase_)});
        }
    }
    const bool present = file_.SameFileAt(fileNative_);
    // The end is the last picture's time: the file may be finished seconds after it came (the
    // flush age, a disk that is behind).
    const std::uint32_t end =
        static_cast<std::uint32_t>(fileLastMs_ > 0 ? fileLastMs_ / 1000 : NowSeconds());
    const bool finalised = file_.Finalize(end);
    if (!present) {
        // Removed, or its disk went away: no row may claim it.
        kv::LogLine("recording %s is no longer on its drive; its index row is removed", filePath_.c_str());
        OPEARTIONDATABASE op;
        op.operation = OPEARTIONDATABASE::kDelete;
        op.row.allPatch = filePath_;
        host_.PushIndexOperation(std::move(op));
    } else {
        if (!finalised)
            kv::LogLine(
                "recording %s: finishing it met an error (%s); %llu bytes of data are kept and "
                "it is sealed once its drive has room",
                filePath_.c_str(), std::strerror(errno), static_cast<unsigned long long>(length));
        OPEARTIONDATABASE op;
        op.operation = OPEARTIONDATABASE::kUpdate;
        op.row.allPatch = filePath_;
        op.row.endTime = end;
        // A file that could not be finished keeps the row of an unfinished one: the repair finds
        // it by that and adds what is missing (its key-frame index).
        op.row.fileLen = finalised ? std::to_string(length) : "0";
        host_.PushIndexOperation(std::move(op));
    }
    host_.OpenFiles().Remove(filePath_);
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        currentPath_.clear();
        ++stats_.filesFinalised;
    }
    filePath_.clear();
    fileNative_.clear();
}

CRecordFile::Stats CRecordFile::GetStats() const {
    std::lock_guard<std::mutex> l(stateMutex_);
    Stats s = stats_;
    s.buffersHeld = spare_.size() + (active_.data ? 1 : 0);
    for (const Chunk& c : full_)
        s.buffersHeld += c.data ? 1 : 0;
    return s;
}

std::string CRecordFile::CurrentPath() const {
    std::lock_guard<std::mutex> l(stateMutex_);
    return currentPath_;
}
