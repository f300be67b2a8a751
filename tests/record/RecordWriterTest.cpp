// The recording writer through a host of its own: packets become files that the program's
// reader reads back whole and in order, split at the package size and at a change of drive,
// with index rows that match them; pre-record data; the last partial buffer at a stop; a disk
// that falls behind; a device that goes away; hostile names; drive choice. Run under the
// sanitizers too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "recorder/CRecordFile.h"
#include "record/RecordFileName.h"
#include "record/RecordType.h"
#include "recorder/StandaloneRecorderHost.h"
#include "record/RecordFileReader.h"
#include "record/support/RecorderTestKit.h"
#include "record/support/RecordingFixture.h"
#include "support/TestUtil.h"
#include "support/UtcTestEnvironment.h"

using namespace std::chrono_literals;

namespace {

const auto* const kPinUtc = kvtest::UtcTestEnvironment::Register();

constexpr std::uint64_t kMiB = 1048576;

class RecordWriterTest : public ::testing::Test {
protected:
    RecordWriterTest() {
        clock.SetWall(
            std::chrono::system_clock::time_point(std::chrono::seconds(1769850303)));  // 2026-01-31 09:05:03
        host = std::make_unique<kv::StandaloneRecorderHost>(clock, (home / "Orvik.db").string(), 3);
        for (char l : {'C', 'D', 'E', 'F'}) {
            std::filesystem::create_directories(home / std::string(1, l));
            host->MutableDrives().Map(l, (home / std::string(1, l)).string());
            free[l] = 100 * kMiB;
        }
        host->MutableDrives().SetProbe({[](const std::string& f) { return std::filesystem::is_directory(f); },
                                        [this](const std::string& f) -> std::optional<kv::DriveSpace> {
                                            std::function<void(char)> hook;
                                            std::lock_guard<std::mutex> l(freeMutex);
                                            std::swap(hook, onSpaceAsked);
                                            if (hook) hook(f.back());
                                            return kv::DriveSpace{free[f.back()], 1000 * kMiB};
                                        }});
        Settings(10, "DEF");
        device = &host->AddDevice(7, "Gate", "DVR-0001");
    }

    void Settings(std::uint64_t package, const std::string& letters, std::uint64_t minFree = 1) {
        kv::RecorderSettings s;
        s.packageSizeMB = package;
        s.minFreeSpaceMB = minFree;
        s.driveLetters = letters;
        host->SetSettings(s);
    }
    void SetFree(char letter, std::uint64_t bytes) {
        std::lock_guard<std::mutex> l(freeMutex);
        free[letter] = bytes;
    }

    // Feeds `count` numbered packets, one second of clock per `perSecond`.
    void Feed(CRecordFile& w, int count, int perSecond = 25) {
        for (int i = 0; i < count; ++i) {
            if (packets.Count() % static_cast<std::uint64_t>(perSecond) == 0) clock.Advance(1000ms);
            const auto p = packets.Next(Now());
            EXPECT_EQ(w.Write(p.data(), static_cast<std::uint32_t>(p.size()), 7), 1);
        }
    }
    // A 4 Mbit/s channel for `seconds`: 25 packets of 20000 bytes a second, the disk side
    // writing what is due after each second; `afterSecond` looks at the writer then.
    void FeedAtPace(CRecordFile& w, int seconds, const std::function<void(int)>& afterSecond = {}) {
        kvtest::NumberedPackets paced(20000);
        for (int second = 0; second < seconds; ++second) {
            for (int i = 0; i < 25; ++i) {
                const auto p = paced.Next(Now());
                EXPECT_EQ(w.Write(p.data(), static_cast<std::uint32_t>(p.size()), 7), 1);
            }
            clock.Advance(1000ms);
            host->Jobs().Drain(&w);
            if (afterSecond) afterSecond(second);
        }
    }
    std::int64_t NowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.WallNow().time_since_epoch()).count();
    }
    std::uint32_t Now() const {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch()).count());
    }
    std::vector<RecordIndexRow> Rows() {
        EXPECT_TRUE(host->Database().WaitIdle(10s));
        return host->Database().AllRows();
    }
    std::string Native(const std::string& logical) { return host->Drives().ToNative(logical).value_or(""); }

    // Reads every row's file and checks it against the row and the numbering; returns the
    // packet numbers of all files in row order.
    std::vector<std::int64_t> CheckRowsAndFiles(const std::vector<RecordIndexRow>& rows) {
        std::vector<std::int64_t> all;
        for (const auto& r : rows) {
            const auto f = kvtest::ReadRecording(Native(r.allPatch));
            EXPECT_TRUE(f.opened) << r.allPatch << ": " << f.error;
            EXPECT_EQ(f.damaged, 0u) << r.allPatch;
            EXPECT_EQ(f.incompleteTail, 0u) << r.allPatch;
            EXPECT_EQ(r.fileLen, std::to_string(f.dataLength)) << r.allPatch;
            EXPECT_EQ(r.time, f.start);
            EXPECT_EQ(r.endTime, f.end);
            if (f.indexEntries > 0) {
                EXPECT_TRUE(f.indexAgrees) << r.allPatch << " " << f.indexEntries << " entries";
            }
            EXPECT_EQ(f.fileSize, 512u + f.dataLength + 16u * f.indexEntries);
            all.insert(all.end(), f.numbers.begin(), f.numbers.end());
        }
        return all;
    }

    kvtest::TempDir home;
    kv::ManualClock clock;
    std::unique_ptr<kv::StandaloneRecorderHost> host;
    std::mutex freeMutex;
    std::function<void(char)> onSpaceAsked;  // called once, at the next question for room
    std::map<char, std::uint64_t> free;
    CDevice* device = nullptr;
    kvtest::NumberedPackets packets{40000};
};

std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

TEST_F(RecordWriterTest, PacketsBecomeFilesSplitAtThePackageSizeWithMatchingRows) {
    Settings(4, "DEF");  // files end at 3 MiB of data or more: two buffers each
    {
        CRecordFile w(7, 1, "10.0.0.7", *host);
        w.Start(RECORD_TYPE_SCHEDULE);
        Feed(w, 400, 75);  // about 15.3 MiB at 24 Mbit/s: buffers fill before they are old
        w.Stop();
    }
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    const std::uint64_t packet = kvtest::NumberedPackets(40000).Next(0).size();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].recDrive, "D");
        EXPECT_EQ(rows[i].recordType, "SCH");
        EXPECT_EQ(rows[i].chanId, 2);
        EXPECT_EQ(rows[i].severName, "Gate");
        // Two buffers of whole packets each, the last file what was left at the stop.
        const std::uint64_t length = std::stoull(rows[i].fileLen);
        if (i < 3) {
            EXPECT_GE(length, 4 * kMiB - 2 * packet) << i;
            EXPECT_LE(length, 4 * kMiB) << i;
        }
        total += length;
        EXPECT_EQ(rows[i].patch, "D:\\Record\\Gate\\02\\20260131");
        EXPECT_TRUE(kv::RecordFileName::IsRecordingName(rows[i].allPatch)) << rows[i].allPatch;
    }
    EXPECT_EQ(total, 400 * packet);
    EXPECT_EQ(CheckRowsAndFiles(rows), Range(0, 400)) << "no packet lost, doubled or torn across files";
    for (const auto& r : rows)
        EXPECT_GE(kvtest::ReadRecording(Native(r.allPatch)).indexEntries, 3u) << "a key frame every second";
    EXPECT_TRUE(host->Events().empty()) << "timer recordings make no event rows";
}

TEST_F(RecordWriterTest, StopWritesThePartialBufferAndAStoppedWriterTakesNothing) {
    CRecordFile w(7, 0, "x", *host);
    const auto p = packets.Next(Now());
    EXPECT_EQ(w.Write(p.data(), static_cast<std::uint32_t>(p.size()), 7), 0) << "not started";
    w.Start(RECORD_TYPE_MANUAL);
    const std::int64_t began = Now();
    Feed(w, 10);
    clock.Advance(3000ms);
    w.Stop();
    EXPECT_FALSE(w.IsStarted());
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].recordType, "MAN");
    // The file opened only at the stop, but it is named and timed by its first packet, and it
    // ends at its last packet, not at the stop 3 s later.
    EXPECT_EQ(rows[0].time, began);
    EXPECT_EQ(rows[0].endTime, began);
    EXPECT_NE(rows[0].allPatch.find("[090503000]"), std::string::npos) << rows[0].allPatch;
    EXPECT_EQ(CheckRowsAndFiles(rows), Range(1, 11));

    // The same writer records again into a new file.
    clock.Advance(5000ms);
    w.Start(RECORD_TYPE_MANUAL);
    Feed(w, 3);
    w.Stop();
    rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].allPatch, rows[1].allPatch);
}

TEST_F(RecordWriterTest, AtALowBitRateDataReachesTheFileOnceItIsTheFlushAgeOld) {
    // 25 small packets a second (about 0.2 Mbit/s) would fill a buffer only after minutes.
    static_assert(CRecordFile::kFlushAge == 2s);
    kvtest::NumberedPackets slow(1000);
    CRecordFile w(7, 0, "x", *host);
    w.Start(RECORD_TYPE_SCHEDULE);
    for (int second = 0; second < 6; ++second) {
        for (int i = 0; i < 25; ++i) {
            const auto p = slow.Next(Now());
            ASSERT_EQ(w.Write(p.data(), static_cast<std::uint32_t>(p.size()), 7), 1);
        }
        clock.Advance(1000ms);
    }
    // Still recording, no stop: every packet at least two seconds older than the last one is
    // in the file (a kill now loses only the last two seconds).
    std::vector<std::int64_t> onDisk;
    bool reached = false;
    for (const auto limit = std::chrono::steady_clock::now() + 10s;
         !reached && std::chrono::steady_clock::now() < limit; std::this_thread::sleep_for(10ms)) {
        const std::string path = w.CurrentPath();
        onDisk = path.empty() ? std::vector<std::int64_t>{} : kvtest::ReadRecording(Native(path)).numbers;
        reached = onDisk.size() >= 100;
    }
    EXPECT_TRUE(reached) << onDisk.size() << " packets in the file";
    EXPECT_EQ(
        std::vector<std::int64_t>(onDisk.begin(), onDisk.begin() + std::min<std::size_t>(100, onDisk.size())),
        Range(0, 100));
    w.Stop();
    EXPECT_EQ(CheckRowsAndFiles(Rows()), Range(0, 150));
}

TEST_F(RecordWriterTest, BuffersExistOnlyWhileRecording) {
    // A writer per channel of every plan exists all the time; only recording ones hold memory.
    std::vector<std::unique_ptr<CRecordFile>> idle;
    for (int c = 0; c < 16; ++c) {
        idle.push_back(std::make_unique<CRecordFile>(7, c, "x", *host));
        EXPECT_EQ(idle.back()->GetStats().buffersHeld, 0u);
    }
    CRecordFile& w = *idle[0];
    for (int round = 0; round < 2; ++round) {
        w.Start(RECORD_TYPE_SCHEDULE);
        EXPECT_EQ(w.GetStats().buffersHeld, 1u) << "the buffer being filled";
        Feed(w, 200);  // several buffers
        host->Jobs().Drain(&w);
        EXPECT_GE(w.GetStats().buffersHeld, 1u);
        EXPECT_LE(w.GetStats().buffersHeld, 3u) << "the active buffer and two kept for reuse";
        w.Stop();
        host->Jobs().Drain(&w);
        EXPECT_EQ(w.GetStats().buffersHeld, 0u) << "round " << round;
    }
    for (const auto& other : idle)
        EXPECT_EQ(other->GetStats().buffersHeld, 0u);
}

TEST_F(RecordWriterTest, ALoneRecordingStartedAgainAndItsNextFilesTakeNoNewBuffers) {
    // An alarm channel records a while, stops, and records again: each start took fresh buffers
    // (their huge pages zeroed at the first touch) when nothing else recorded.
    Settings(2, "DEF");
    CRecordFile w(7, 0, "x", *host);
    w.Start(RECORD_TYPE_SCHEDULE);
    FeedAtPace(w, 6);
    w.Stop();
    const std::uint64_t made = CRecordFile::BuffersMade();
    for (int round = 0; round < 4; ++round) {
        w.Start(RECORD_TYPE_SCHEDULE);
        FeedAtPace(w, 6);
        w.Stop();
        EXPECT_EQ(w.GetStats().buffersHeld, 0u) << "round " << round;
        EXPECT_GE(CRecordFile::SpareBufferCount(), 1u) << "round " << round;
    }
    EXPECT_EQ(CRecordFile::BuffersMade(), made);
    EXPECT_GE(w.GetStats().filesOpened, 10u) << "a file of 1 MB every 2 s";
    EXPECT_EQ(w.GetStats().bytesDropped, 0u);
}

TEST_F(RecordWriterTest, KeptBuffersGoBackToTheSystemOnceNoWriterTakesThem) {
    struct Restore {
        ~Restore() { CRecordFile::SetSpareLife(CRecordFile::kSpareLife); }
    } restore;
    // Waits until the pool has given every buffer back (its life shortened to nothing).
    const auto emptied = [] {
        CRecordFile::SetSpareLife(1ms);
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (CRecordFile::SpareBufferCount() > 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(5ms);
        CRecordFile::SetSpareLife(CRecordFile::kSpareLife);
        return CRecordFile::SpareBufferCount() == 0;
    };
    ASSERT_TRUE(emptied()) << "the buffers earlier recordings left";
    std::vector<std::unique_ptr<CRecordFile>> writers;
    for (int c = 0; c < 3; ++c) {
        writers.push_back(std::make_unique<CRecordFile>(7, c, "x", *host));
        writers.back()->Start(RECORD_TYPE_SCHEDULE);
    }
    for (auto& w : writers)
        Feed(*w, 200);
    for (auto& w : writers) {
        w->Stop();
        host->Jobs().Drain(w.get());
        EXPECT_EQ(w->GetStats().buffersHeld, 0u);
    }
    EXPECT_GE(CRecordFile::SpareBufferCount(), 3u) << "kept for the next recording";
    EXPECT_LE(CRecordFile::SpareBufferCount(), 3 * (CRecordFile::kMaxQueuedChunks + 1));
    EXPECT_TRUE(emptied());
    // The next recording takes buffers from the system again, and keeps them.
    const std::uint64_t made = CRecordFile::BuffersMade();
    writers[0]->Start(RECORD_TYPE_SCHEDULE);
    Feed(*writers[0], 10);
    writers[0]->Stop();
    host->Jobs().Drain(writers[0].get());
    EXPECT_GT(CRecordFile::BuffersMade(), made);
    EXPECT_GE(CRecordFile::SpareBufferCount(), 1u);
}

TEST_F(RecordWriterTest, AChannelAtItsPaceKeepsTwoBuffersWhateverItsRunsBorrowed) {
    // A 4 Mbit/s channel goes to the disk by age (about 1 MB every 2 s): it needs the buffer
    // being filled and the one being written. The memory a run borrows for its direct writes is
    // shared by all channels, not kept by each (2 MiB more per channel, zeroed at first touch).
    CRecordFile w(7, 0, "x", *host);
    w.Start(RECORD_TYPE_SCHEDULE);
    FeedAtPace(w, 9,
               [&](int second) { EXPECT_LE(w.GetStats().buffersHeld, 2u) << "after second " << second; });
    w.Stop();
    EXPECT_EQ(CheckRowsAndFiles(Rows()), Range(0, 225));
}

TEST_F(RecordWriterTest, AtItsPaceAChannelsBuffersLieInLineWithItsFilesAndGoToTheDiskUncopied) {
    // Each buffer's data lies in memory where its bytes fall in the file's blocks, so direct
    // writes take them from the buffer itself. Only the buffers filled before their file opened
    // (the first one or two of a file) are moved once; the rest are not copied again.
    Settings(10, "DEF");
    CRecordFile w(7, 0, "x", *host);
    w.Start(RECORD_TYPE_SCHEDULE);
    FeedAtPace(w, 60);
    w.Stop();
    EXPECT_EQ(CheckRowsAndFiles(Rows()), Range(0, 1500));
    const auto stats = w.GetStats();
    EXPECT_GE(stats.filesOpened, 3u);
    EXPECT_LE(stats.bytesMoved, stats.filesOpened * 2 * CRecordFile::kBufferSize);
    EXPECT_LE(stats.bytesMoved * 3, stats.bytesWritten) << "moved " << stats.bytesMoved;
    kv::RecordFileWriter probe;
    ASSERT_TRUE(probe.Open((home / "probe").string(), _stRecordFileHeader{}, true, true));
    if (probe.IsDirect()) {
        EXPECT_GE(stats.bytesDirect * 10, stats.bytesWritten * 9) << "direct " << stats.bytesDirect;
    } else {
        std::printf("the file system of %s takes no direct writes: page cache only\n", home.str().c_str());
    }
}

TEST_F(RecordWriterTest, PreRecordDataLeadsTheFirstFileOfEachAlarmButOnlyTheFirstTimerStart) {
    kvtest::NumberedPackets before(4000);
    for (int i = 0; i < 30; ++i) {
        const auto p = before.Next(Now());
        device->PutPreRecordPacket(0, p.data(), static_cast<std::uint32_t>(p.size()), NowMs());
    }
    // The data callback puts the packet into the ring before it hands it to the writer.
    const auto feedOne = [&](CRecordFile& w) {
        const auto p = before.Next(Now());
        device->PutPreRecordPacket(0, p.data(), static_cast<std::uint32_t>(p.size()), NowMs());
        w.Write(p.data(), static_cast<std::uint32_t>(p.size()), 7);
    };
    CRecordFile alarm(7, 0, "x", *host);
    CRecordFile timer(7, 0, "x", *host);
    alarm.Start(RECORD_TYPE_ALARM);
    alarm.Start(RECORD_TYPE_MOTION);
    EXPECT_EQ(alarm.RecordType(), RECORD_TYPE_ALARM) << "a second start keeps the first type";
    feedOne(alarm);  // packet 30
    alarm.Stop();
    timer.Start(RECORD_TYPE_SCHEDULE);
    feedOne(timer);  // 31
    timer.Stop();
    clock.Advance(2000ms);
    alarm.Start(RECORD_TYPE_ALARM);
    feedOne(alarm);  // 32
    alarm.Stop();
    timer.Start(RECORD_TYPE_SCHEDULE);
    feedOne(timer);  // 33
    timer.Stop();

    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    std::map<std::string, std::vector<std::int64_t>> got;
    for (const auto& r : rows)
        got[r.allPatch] = kvtest::ReadRecording(Native(r.allPatch)).numbers;
    // The ring keeps from its oldest key frame (packet 25 of a group of 25 that began at 0 is
    // the newest key frame; the whole ring fits, so it starts at 0).
    EXPECT_EQ(got[rows[0].allPatch], Range(0, 31)) << "alarm: the seconds before, then its packet, once";
    EXPECT_EQ(got[rows[1].allPatch], Range(0, 32)) << "timer's first start takes the ring too";
    EXPECT_EQ(got[rows[2].allPatch], Range(0, 33)) << "the alarm takes the ring again";
    EXPECT_EQ(got[rows[3].allPatch], std::vector<std::int64_t>{33}) << "the timer does not";
    const auto events = host->Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "2026-01-31 09:05:03|Gate CH01-alarm record|1|" + rows[0].allPatch + "|1769850303");
}

// Every kind of recording of a slow stream (2 pictures a second, a key picture every 4 s) and
// a fast one (25 a second, every second) that ran for a minute before the start: the file
// begins at most kSpan before the start, at the oldest key picture inside that span, and its
// header, its index row and its time index tell the times of the pictures it holds; the
// header names the stream's picture size.
TEST_F(RecordWriterTest, PreRecordIsASpanOfTimeAndTheFileTellsThePicturesTimesAndSize) {
    struct Stream {
        const char* name;
        int fps;
        int gop;  // pictures
    };
    const Stream streams[] = {{"slow", 2, 8}, {"fast", 25, 25}};
    const int types[] = {RECORD_TYPE_MANUAL, RECORD_TYPE_SCHEDULE, RECORD_TYPE_ALARM, RECORD_TYPE_MOTION};
    const std::int64_t span = kv::PreRecordRing::kSpan.count();
    Settings(300, "DEF");  // one file a recording
    for (const Stream& stream : streams) {
        kvtest::ClipSpec spec;
        spec.width = 704;
        spec.height = 576;
        spec.fps = stream.fps;
        spec.gop = stream.gop;
        spec.frames = 2 * stream.gop;
        const auto& clip = kvtest::CachedClip(spec);
        for (int type : types) {
            SCOPED_TRACE(std::string(stream.name) + " stream, " + kv::RecordTypeWord(static_cast<std::uint32_t>(type)));
            std::size_t unit = 0;
            // One picture: into the ring (the data callback does that first), then the writer.
            const auto picture = [&](CRecordFile* w) {
                clock.Advance(std::chrono::milliseconds(1000 / stream.fps));
                const auto& u = clip[unit++ % clip.size()];
                const auto p = kvtest::VideoPacket(std::vector<std::uint8_t>(u.bytes.begin(), u.bytes.end()), Now(), u.key);
                device->PutPreRecordPacket(0, p.data(), static_cast<std::uint32_t>(p.size()), NowMs());
                if (w) w->Write(p.data(), static_cast<std::uint32_t>(p.size()), 7);
            };
            for (int i = 0; i < 60 * stream.fps; ++i)
                picture(nullptr);
            CRecordFile w(7, 0, "Gate", *host);
            const std::int64_t startMs = NowMs();
            w.Start(type);
            for (int i = 0; i < 10 * stream.fps; ++i)
                picture(&w);
            w.Stop();

            const auto rows = Rows();
            ASSERT_FALSE(rows.empty());
            const RecordIndexRow row = rows.back();
            auto reader = kv::RecordFileReader::Open(Native(row.allPatch));
            ASSERT_TRUE(reader);
            const auto& packets = reader->Packets();
            ASSERT_FALSE(packets.empty());
            const auto& h = reader->Header();
            const std::int64_t first = packets.front().time, last = packets.back().time;
            const std::int64_t s0 = startMs / 1000;
            std::printf("%s %s: pictures %+lld..%+lld s, header %+lld..%+lld s, row %+lld..%+lld s, %ux%u\n",
                        stream.name, kv::RecordTypeWord(static_cast<std::uint32_t>(type)),
                        static_cast<long long>(first - s0), static_cast<long long>(last - s0),
                        static_cast<long long>(h.startTime - s0), static_cast<long long>(h.endTime - s0),
                        static_cast<long long>(row.time - s0), static_cast<long long>(row.endTime - s0), h.width,
                        h.height);
            EXPECT_TRUE(packets.front().key) << "it begins with a key picture";
            // At most the span before the start, and less than a group short of it.
            EXPECT_GE(first * 1000, (startMs - span) / 1000 * 1000) << "first picture " << first - startMs / 1000 << " s";
            EXPECT_LT(first * 1000, startMs - span + 1000LL * stream.gop / stream.fps + 1000)
                << "first picture " << first - startMs / 1000 << " s";
            EXPECT_EQ(h.startTime, first) << "header start against its first picture";
            EXPECT_EQ(h.endTime, last) << "header end against its last picture";
            EXPECT_EQ(row.time, h.startTime);
            EXPECT_EQ(row.endTime, h.endTime);
            EXPECT_EQ(h.width, 704);
            EXPECT_EQ(h.height, 576);
            // Each index entry names the second of the key picture that ends at its byte count.
            std::map<std::uint64_t, std::uint32_t> keyEnds;
            for (const auto& p : packets)
                if (p.key) keyEnds[p.offset + p.size - reader->DataBegin()] = p.time;
            ASSERT_FALSE(reader->StoredIndex().empty());
            for (const auto& e : reader->StoredIndex()) {
                ASSERT_TRUE(keyEnds.count(e.byteCount)) << e.byteCount;
                EXPECT_EQ(e.time, keyEnds[e.byteCount]);
            }
            // An alarm's row in the event list tells the alarm's moment and plays from there, not
            // from the seconds before it.
            if (type == RECORD_TYPE_ALARM || type == RECORD_TYPE_MOTION) {
                const auto events = host->Events();
                ASSERT_FALSE(events.empty());
                const auto t = kv::RecordLocalTime::FromUnixMs(startMs);
                char when[32];
                std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                              t.minute, t.second);
                EXPECT_EQ(events.back(),
                          std::string(when) + "|Gate CH01-" +
                              (type == RECORD_TYPE_ALARM ? "alarm record" : "motion detection record") +
                              "|1|" + row.allPatch + "|" + std::to_string(startMs / 1000));
            }
        }
    }
}

TEST_F(RecordWriterTest, ADriveChangeFinishesTheFileInHandAndTheNextBufferGoesToTheNewDrive) {
    Settings(100, "DEF");
    CRecordFile w(7, 0, "x", *host);
    w.Start(RECORD_TYPE_SCHEDULE);
    Feed(w, 60);  // a bit more than one buffer: a file on D
    ASSERT_TRUE(host->Database().WaitIdle(10s));
    host->Jobs().Drain(&w);
    host->SetCurrentDriveIndex(2);  // the recycler moved on to F
    Feed(w, 60);
    host->Jobs().Drain(&w);
    Feed(w, 60);
    w.Stop();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].recDrive, "D");
    EXPECT_GT(std::stoull(rows[0].fileLen), 2 * kMiB) << "the buffer written when the change came stays on D";
    EXPECT_EQ(rows[1].recDrive, "F");
    EXPECT_EQ(CheckRowsAndFiles(rows), Range(0, 180));
}

// The recycler moves the current drive on while a writer is asking its drive for room: the
// writer's file opens where it looked, but the move stands and the next file goes to the new drive.
TEST_F(RecordWriterTest, ADriveMoveWhileAWriterChoosesItsDriveIsNotUndone) {
    Settings(100, "DEF");
    host->SetCurrentDriveIndex(0);
    onSpaceAsked = [this](char) { host->SetCurrentDriveIndex(2); };
    CRecordFile w(7, 0, "x", *host);
    w.Start(RECORD_TYPE_SCHEDULE);
    Feed(w, 60);
    host->Jobs().Drain(&w);
    EXPECT_EQ(host->CurrentDriveIndex(), 2) << "the writer wrote back the drive it had read";
    Feed(w, 60);
    host->Jobs().Drain(&w);
    w.Stop();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].recDrive, "D");
    EXPECT_EQ(rows[1].recDrive, "F");
    EXPECT_EQ(CheckRowsAndFiles(rows), Range(0, 120));
}

TEST_F(RecordWriterTest, TheDriveWalkGoesForwardFromTheCurrentDriveOnly) {
    Settings(100, "DcEF", 10);
    struct Case {
        int index;
        std::map<char, std::uint64_t> freeBytes;
        const char* drive;  // nullptr: no file
        int indexAfter;
    } cases[] = {
        {1, {{'D', 50 * kMiB}, {'C', 0}, {'E', 0}, {'F', 50 * kMiB}}, "F", 3},
        {0, {{'D', 10 * kMiB}, {'C', 11 * kMiB}, {'E', 0}, {'F', 0}}, "C", 1},
        {3, {{'D', 50 * kMiB}, {'C', 0}, {'E', 0}, {'F', 10 * kMiB}}, nullptr, 3},
        {4, {{'D', 50 * kMiB}}, nullptr, 4},
    };
    for (const auto& c : cases) {
        for (const auto& [l, b] : c.freeBytes)
            SetFree(l, b);
        host->SetCurrentDriveIndex(c.index);
        CRecordFile w(7, 0, "x", *host);
        w.Start(RECORD_TYPE_MANUAL);
        Feed(w, 5);
        w.Stop();
        EXPECT_EQ(host->CurrentDriveIndex(), c.indexAfter) << c.index;
        EXPECT_EQ(w.CurrentPath(), "");
        const auto stats = w.GetStats();
        EXPECT_EQ(stats.filesOpened, c.drive ? 1u : 0u) << c.index;
        if (!c.drive) {
            EXPECT_GT(stats.bytesDropped, 0u);
        } else {
            const auto rows = Rows();
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back().recDrive, c.drive) << c.index;
        }
    }
}

TEST_F(RecordWriterTest, ADiskThatFallsBehindLosesNoBufferAndPacketsAreRefusedWhole) {
    CRecordFile w(7, 0, "x", *host);
    w.Start(RECORD_TYPE_SCHEDULE);
    host->HoldJobs(true);  // nothing reaches the disk for now
    Feed(w, 500);          // about 19 MiB: more than the writer may hold
    const auto held = w.GetStats();
    EXPECT_EQ(held.maxQueued, CRecordFile::kMaxQueuedChunks);
    EXPECT_GT(held.packetsRefused, 0u);
    host->HoldJobs(false);
    host->Jobs().Drain(&w);
    Feed(w, 50);
    w.Stop();
    const auto stats = w.GetStats();
    EXPECT_EQ(stats.bytesDropped, 0u);
    const auto numbers = CheckRowsAndFiles(Rows());
    // Whole packets only: the refused ones are missing as a block, everything else is there.
    const std::int64_t accepted = 500 - static_cast<std::int64_t>(held.packetsRefused);
    std::vector<std::int64_t> expected = Range(0, accepted);
    const auto tail = Range(500, 550);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(numbers, expected);
}

TEST_F(RecordWriterTest, ARecordingWhoseDeviceIsRemovedIsStillFinalised) {
    CRecordFile w(7, 0, "x", *host);
    w.Start(RECORD_TYPE_SCHEDULE);
    Feed(w, 60);
    host->Jobs().Drain(&w);
    host->RemoveDevice(7);
    Feed(w, 20);
    w.Stop();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(CheckRowsAndFiles(rows), Range(0, 80));
    EXPECT_EQ(kvtest::ReadRecording(Native(rows[0].allPatch)).end, Now());
}

TEST_F(RecordWriterTest, HostileDeviceNamesStayInsideTheirFolders) {
    const char* names[] = {"..", "../../etc", "a/b\\c", ".", "   ", "[x]][", "CON:"};
    int id = 100;
    for (const char* name : names) {
        host->AddDevice(id, name);
        CRecordFile w(id, 0, "x", *host);
        w.Start(RECORD_TYPE_MANUAL);
        const auto p = packets.Next(Now());
        w.Write(p.data(), static_cast<std::uint32_t>(p.size()), id);
        w.Stop();
        ++id;
    }
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), std::size(names));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].severName, names[i]) << "the index keeps the name itself";
        const std::string native = Native(rows[i].allPatch);
        ASSERT_FALSE(native.empty()) << rows[i].allPatch;
        const auto canonical = std::filesystem::weakly_canonical(native).string();
        EXPECT_EQ(canonical.rfind((home / "D/Record/").string(), 0), 0u) << canonical;
        EXPECT_TRUE(kv::RecordFileName::IsRecordingName(rows[i].allPatch)) << rows[i].allPatch;
        EXPECT_TRUE(kvtest::ReadRecording(native).opened);
    }
}

TEST_F(RecordWriterTest, WritersGoWhileTheirBuffersAreStillQueued) {
    for (int round = 0; round < 20; ++round) {
        auto w = std::make_unique<CRecordFile>(7, round % 4, "x", *host);
        w->Start(RECORD_TYPE_SCHEDULE);
        std::thread feeder([&] { Feed(*w, 120); });
        feeder.join();
        w.reset();  // stops, and waits for the pool's runs of it
    }
    const auto rows = Rows();
    EXPECT_EQ(rows.size(), 20u);
    for (const auto& r : rows) {
        const auto f = kvtest::ReadRecording(Native(r.allPatch));
        EXPECT_EQ(f.numbers.size(), 120u);
    }
}

TEST_F(RecordWriterTest, TheFilesOfAFixedFeedKeepTheirBytes) {
    // Pinned from the writer as it copied each packet into its own heap buffer: faster buffer
    // handling must leave every byte of every file (header, data, time index) as it was. (Pinned
    // again when the header's picture size became the stream's: 0 x 0 for these packets, which
    // carry no parameter set.)
    Settings(4, "DEF");
    {
        CRecordFile w(7, 1, "10.0.0.7", *host);
        w.Start(RECORD_TYPE_SCHEDULE);
        Feed(w, 400, 75);
        w.Stop();
    }
    const auto rows = Rows();
    std::vector<std::string> got;
    for (const auto& r : rows) {
        std::ifstream in(Native(r.allPatch), std::ios::binary);
        std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
        std::uint64_t size = 0;
        for (char c; in.get(c); ++size) {
            // The end time (bytes 164..167) is when the disk side finished the file.
            if (size >= 164 && size < 168) c = 0;
            hash = (hash ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
        }
        char line[64];
        std::snprintf(line, sizeof line, "%llu %016llx", static_cast<unsigned long long>(size),
                      static_cast<unsigned long long>(hash));
        got.push_back(line);
    }
    const std::vector<std::string> pinned = {"4164544 d896d7fe6d5aff36", "4164528 2165884e44940367",
                                             "4164528 e40bd2b7ba14d0d0", "3523904 bbbf95e6443e66e9"};
    EXPECT_EQ(got, pinned) << "size and FNV-1a of each file, in row order";
}

}  // namespace
