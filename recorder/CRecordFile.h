#pragma once
// The recording writer of one device channel. The stream thread hands it every packet of the
// channel while it is started (Write); the writer only copies them into 2 MiB buffers. Each
// full buffer waits in the writer's queue and a job-pool worker writes it (Run): the first one
// opens a recording file on the current record drive (its index row is inserted then), files
// are finalised at the package size and when the current record drive changes (the row is
// updated then), and Stop writes what is left, the last partial buffer included.
//
// No full buffer is ever dropped to make room: the queue holds up to kMaxQueuedChunks; only when
// the disk has fallen that far behind are whole packets refused (counted and logged), so a file
// never holds a torn packet. A buffer is also written once it is kFlushAge old. A writer holds
// buffers only while recording; written ones go to a pool the writers share (kSpareLife).
// Write errors (a full disk, an I/O error, a drive that went away) finalise what reached the
// file, keep the index row true to the file, and the next buffer looks for a drive again.
//
// Threads: Write on the device's stream thread; Run on a pool worker (one at a time, the pool
// runs a job's hand-overs in order); Start, Stop and SetStartedFlags on the plan, recycler,
// alarm and GUI threads. The destructor waits until the pool holds no run of the writer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hub/jobs/RecorderJob.h"
#include "recorder/IRecorderHost.h"
#include "record/RecordFileWriter.h"
#include "record/StreamPictureSize.h"

class CRecordFile : public RecorderJob {
public:
    static constexpr std::size_t kBufferSize = 2097152;
    // Room before a buffer's data, so that it can lie in memory where its bytes lie in their
    // file's blocks of direct writes (at most 64 KiB): the disk then takes the blocks straight
    // from the buffer, without a second copy.
    static constexpr std::size_t kLeadRoom = 65536;
    static constexpr std::uint64_t kBytesPerMB = 1048576;
    // Full buffers that may wait for the disk: 16 MiB, half a minute of a 4 Mbit/s stream.
    static constexpr std::size_t kMaxQueuedChunks = 8;
    static constexpr std::chrono::milliseconds kStopWait{1000};
    // A buffer whose first packet is this old goes to the disk as it stands, and each run of
    // the disk side ends with the data on the disk: a crash or a power cut loses at most this
    // much of a channel, whatever its bit rate.
    static constexpr std::chrono::seconds kFlushAge{2};
    // A buffer kept for the writers' next ones goes back to the system when none took it for
    // this long: a recording that starts again within it, or the next file, touches no new page.
    static constexpr std::chrono::seconds kSpareLife{60};
    // A drive on which a write failed is not chosen again for this long.
    static constexpr std::chrono::seconds kFailedDrivePause{10};
    // Milliseconds tried after the opening time when a file of that name exists.
    static constexpr int kNameAttempts = 1000;
    // Data dropped this long while a drive could still make room (the recycler's turn) counts as
    // lost; with no usable drive at all it counts at once.
    static constexpr std::chrono::seconds kRoomGrace{30};

    struct Stats {
        std::uint64_t filesOpened = 0;
        std::uint64_t filesFinalised = 0;
        std::uint64_t bytesWritten = 0;    // stream bytes that reached files
        std::uint64_t bytesDropped = 0;    // stream bytes of buffers no file could take
        std::uint64_t packetsRefused = 0;  // packets refused while the queue was full
        std::uint64_t writeErrors = 0;
        std::uint64_t bytesDirect = 0;  // stream bytes that went to the disk past the page cache
        // Stream bytes moved inside their buffer before the disk took them: a buffer filled for
        // where the data would have lain in the file before the file changed.
        std::uint64_t bytesMoved = 0;
        std::size_t maxQueued = 0;    // most full buffers that waited at once
        std::size_t buffersHeld = 0;  // buffers the writer holds now (none unless recording)
    };

    // `deviceName` is the text the plan gives (at most 47 characters kept); file names use the
    // device's display name at the time a file opens.
    CRecordFile(int deviceId, int channel, std::string deviceName, kv::IRecorderHost& host);
    ~CRecordFile() override;

    void Start(int type) override;
    // Writes what the writer holds and finalises the file (waiting at most kStopWait for a
    // buffer being written; the job finishes the rest then). The argument is not used.
    void Stop() override;
    void SetStartedFlags(bool started, bool stoppedForFullDisk) override;
    bool StoppedForFullDisk() const override { return stoppedForFullDisk_.load(); }
    bool IsStarted() const override { return started_.load(); }
    bool DriveAvailable() const override;
    void SetRecordType(int type) override { type_.store(type); }
    int RecordType() const { return type_.load(); }
    int Write(const std::uint8_t* packet, std::uint32_t length, int deviceId) override;
    void Run(std::uintptr_t data) override;

    int DeviceId() const { return deviceId_; }
    int Channel() const { return channel_; }
    Stats GetStats() const;
    // Full buffers waiting for the disk now (no lock: a feeder that must not be refused asks it).
    std::size_t QueuedBuffers() const { return queued_.load(std::memory_order_relaxed); }
    // The logical path of the file being written, empty when none is open.
    std::string CurrentPath() const;

    // (public for the buffers kept between writers)
    struct BufferFree {
        void operator()(std::uint8_t* p) const;
    };
    // A buffer (kLeadRoom + kBufferSize bytes) is one huge page and a few small ones where the
    // system allows it: filling a fresh buffer then takes one page fault instead of 512.
    using Buffer = std::unique_ptr<std::uint8_t[], BufferFree>;
    static Buffer AllocateBuffer();
    // Buffers taken from the system by all writers since the program started. Each costs a
    // page fault and the zeroing of its memory; the writers reuse theirs, across files and
    // recordings, while the pool keeps them.
    static std::uint64_t BuffersMade();
    // Buffers the shared pool keeps now for the writers' next ones.
    static std::size_t SpareBufferCount();
    // How long a kept buffer waits for a writer before it goes back (kSpareLife; tests shorten
    // it). Applies to the buffers kept already too when it is shorter.
    static void SetSpareLife(std::chrono::milliseconds life);

private:
    struct Chunk {
        Buffer data;
        std::size_t lead = 0;  // where its first byte lies in `data` (below kLeadRoom)
        std::size_t size = 0;
        std::uint64_t base = 0;    // stream offset of its first byte
        bool closeMarker = false;  // finalise the file here (a stop)
        // When its first packet came (ms since 1970): a file opened for it is named and timed
        // by this moment.
        std::int64_t firstMs = 0;
        std::int64_t lastMs = 0;  // when its last packet came
        // When it took its first packet (pre-record packets came before): its age for kFlushAge.
        std::int64_t filledFromMs = 0;
        std::uint8_t* Bytes() const { return data.get() + lead; }
    };
    static Chunk DataChunk(Buffer data, std::uint64_t base) {
        Chunk c;
        c.data = std::move(data);
        c.base = base;
        return c;
    }
    static Chunk CloseMarker(std::uint64_t base) {
        Chunk c;
        c.base = base;
        c.closeMarker = true;
        return c;
    }
    struct KeyEntry {
        std::uint64_t time;
        std::uint64_t end;  // stream offset right after the key packet
    };

    // --- stream side, under stateMutex_ ---
    // `atMs`: when the packet came (earlier than `nowMs` for pre-record packets).
    bool AppendLocked(const std::uint8_t* p, std::size_t n, std::int64_t nowMs, std::int64_t atMs,
                      bool* queued);
    void TakePreRecordLocked(const std::uint8_t* packet, std::size_t n, std::int64_t nowMs, bool* queued);
    Buffer NewBufferLocked();
    // A buffer the writer is done with: kept for its next ones or given to the shared pool.
    void KeepSpareLocked(Buffer b);
    void QueueActiveLocked();
    // Where a buffer's first byte goes when it begins at stream offset `base`: in line with the
    // blocks of the file the data goes to, as far as the disk side told.
    std::size_t LeadLocked(std::uint64_t base) const;

    // --- disk side, under diskTurn_ ---
    void Drain();
    void WriteChunk(Chunk& chunk);
    // Moves the chunk's data in its buffer to where the open file's direct writes take it
    // without a copy, and tells the stream side where the next buffers' data goes.
    void LineUpWithFile(Chunk& chunk);
    // Where the whole packets of the chunk's first `reached` bytes end.
    static std::size_t WholePacketsEnd(const Chunk& chunk, std::size_t reached);
    bool OpenFile(const Chunk& first);
    // Gives the open file's header the stream's picture size once a key packet tells it.
    void NotePictureSize(const Chunk& chunk);
    static std::optional<kv::StreamPictureSize> PictureSizeIn(const Chunk& chunk);
    // Finalises (or, when it vanished, forgets) the open file and updates its index row.
    void FinishFile();
    // The drive of a new file (it becomes the current one); 0 when no drive can take one.
    char ChooseDrive();
    bool DriveHasSpace(char letter, std::uint64_t minFreeMB);
    enum class DriveOffer { Room, RoomLater, None };
    // What the record drive letters offer a new file now: room, room once the recycler deletes
    // old recordings, or nothing. `skipFailed`: drives where a write failed lately count as none.
    DriveOffer OfferedDrives(bool skipFailed) const;
    // A chunk found no file: tells the host once the recording counts as lost.
    void NoteDropped();
    void ReportLost();
    // On a folder of a shared disk the file ends before the disk's minimum free space is used.
    bool SharedDiskLow(char letter, std::uint64_t minFreeMB) const;
    static bool OnSharedDisk(const kv::RecordDrives& drives, char letter);
    std::uint64_t NowSeconds() const;
    std::int64_t NowMs() const;

    const int deviceId_;
    const int channel_;
    const std::string deviceName_;
    kv::IRecorderHost& host_;

    std::atomic<int> type_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> stoppedForFullDisk_{false};
    std::atomic<std::int64_t> startedMs_{0};  // when the recording was started (the alarm's moment)

    mutable std::mutex stateMutex_;
    bool preRecordTaken_ = false;
    Chunk active_;
    std::deque<Chunk> full_;
    std::atomic<std::size_t> queued_{0};  // full_.size(), for QueuedBuffers
    std::vector<Buffer> spare_;
    std::uint64_t streamOffset_ = 0;  // bytes taken since the start
    // The open file's direct-write block (0: none) and the phase in it of stream offset 0, as
    // the disk side last wrote: a new buffer's data is laid out by them.
    std::size_t lineBlock_ = 0;
    std::size_t lineShift_ = 0;
    std::deque<KeyEntry> keys_;
    Stats stats_;
    bool refusingLogged_ = false;
    std::string currentPath_;  // copy of filePath_ for other threads

    // The disk side runs on one thread at a time (a pool run, or a stop or the destructor).
    // A flag under a mutex rather than a timed mutex: a stop waits for it a bounded time.
    class DiskTurn {
    public:
        bool Acquire(std::chrono::milliseconds limit);  // false after the limit
        void Acquire();
        void Release();

    private:
        std::mutex m_;
        std::condition_variable cv_;
        bool busy_ = false;
    };
    struct DiskTurnHold {
        explicit DiskTurnHold(DiskTurn& t) : turn(t) { turn.Acquire(); }
        ~DiskTurnHold() { turn.Release(); }
        DiskTurn& turn;
    };
    DiskTurn diskTurn_;
    kv::RecordFileWriter file_;
    std::string filePath_;    // logical
    std::string fileNative_;  // where it lies on this machine
    std::uint64_t fileBase_ = 0;
    std::int64_t fileLastMs_ = 0;  // when the file's last packet came
    int fileDriveIndex_ = 0;
    // The open file lies in a folder chosen on a shared disk: found when it opened, since its
    // drive cannot change under it while its path still names it (a disk mounted or taken
    // away there hides the file, and the file ends).
    bool fileOnSharedDisk_ = false;
    bool noDriveLogged_ = false;
    bool lostReported_ = false;
    std::optional<std::chrono::steady_clock::time_point> droppingSince_;
    std::map<char, std::chrono::steady_clock::time_point> failedDrives_;
};
