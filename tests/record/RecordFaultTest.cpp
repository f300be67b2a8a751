// Recording through faults of the disk, on small file systems of its own: a drive that fills
// up mid-recording, a recording folder removed under the writer, a drive unmounted under it.
// In each case every file left reads back up to its last whole packet, no index row claims
// data that is not there, and the index still opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "recorder/CRecordFile.h"
#include "record/RecordType.h"
#include "recorder/RecordingRepair.h"
#include "recorder/StandaloneRecorderHost.h"
#include "record/support/RecorderTestKit.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1048576;

class RecordFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
        host = std::make_unique<kv::StandaloneRecorderHost>(kv::Clock::System(), (home / "Orvik.db").string(),
                                                            2);
        host->MutableDrives().Map('D', disk.Folder());
        host->SetSettings({100, 0, "D"});
        host->AddDevice(3, "Yard");
    }

    void Feed(CRecordFile& w, int count) {
        for (int i = 0; i < count; ++i) {
            const auto p = packets.Next(1769850303);
            w.Write(p.data(), static_cast<std::uint32_t>(p.size()), 3);
        }
        host->Jobs().Drain(&w);
    }

    // Every row's file reads back and holds what the row says; returns the packet numbers of
    // all rows' files in row order.
    std::vector<std::int64_t> CheckRows() {
        EXPECT_TRUE(host->Database().WaitIdle(10s));
        std::vector<std::int64_t> all;
        for (const auto& r : host->Database().AllRows()) {
            const auto native = host->Drives().ToNative(r.allPatch).value_or("");
            EXPECT_TRUE(fs::exists(native)) << "a row without its file: " << r.allPatch;
            const auto f = kvtest::ReadRecording(native);
            EXPECT_TRUE(f.opened) << r.allPatch << ": " << f.error;
            EXPECT_EQ(f.damaged, 0u) << r.allPatch;
            EXPECT_EQ(r.fileLen, std::to_string(f.dataLength)) << r.allPatch;
            EXPECT_LE(512u + f.dataLength, f.fileSize) << "the header claims no more than the file holds";
            all.insert(all.end(), f.numbers.begin(), f.numbers.end());
        }
        return all;
    }

    kvtest::ScratchMount disk{8};
    kvtest::TempDir home;
    std::unique_ptr<kv::StandaloneRecorderHost> host;
    kvtest::NumberedPackets packets{30000};
};

bool Contiguous(const std::vector<std::int64_t>& v, std::int64_t from) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] != from + static_cast<std::int64_t>(i)) return false;
    return true;
}

// On tmpfs every write goes through the page cache; on ext4 the writer writes whole blocks
// past it, and the direct write that meets the full disk hands the rest to the page cache.
TEST_F(RecordFaultTest, ADriveThatFillsUpKeepsAFileOfWholePacketsAndATrueRow) {
    for (const auto kind : {kvtest::ScratchMount::Kind::Tmpfs, kvtest::ScratchMount::Kind::Ext4}) {
        const bool ext4 = kind == kvtest::ScratchMount::Kind::Ext4;
        SCOPED_TRACE(ext4 ? "ext4" : "tmpfs");
        kvtest::ScratchMount drive(ext4 ? 12 : 8, kind);
        if (!drive.Mounted()) {
            ASSERT_TRUE(ext4) << drive.Reason();  // a tmpfs mounted in SetUp
            std::printf("ext4 case left out: %s\n", drive.Reason().c_str());
            continue;
        }
        kvtest::TempDir otherHome;
        host = std::make_unique<kv::StandaloneRecorderHost>(kv::Clock::System(),
                                                            (otherHome / "Orvik.db").string(), 2);
        host->MutableDrives().Map('D', drive.Folder());
        host->SetSettings({100, 0, "D"});
        host->AddDevice(3, "Yard");
        packets = kvtest::NumberedPackets(30000);
        // Other data, deleted after the fill to give the drive room again.
        const fs::path filler = fs::path(drive.Folder()) / "other.bin";
        kvtest::WriteFile(filler, std::string(256 * 1024, 'o'));
        {
            CRecordFile w(3, 0, "x", *host);
            w.Start(RECORD_TYPE_SCHEDULE);
            Feed(w, 400);  // 12 MiB for a drive of 8 (tmpfs) or 12 MiB less the file system's own
            w.Stop();
            const auto stats = w.GetStats();
            EXPECT_EQ(stats.writeErrors, 1u);
            EXPECT_GT(stats.bytesDropped, 0u);
            ASSERT_TRUE(host->Database().WaitIdle(10s)) << "the index worker has the file's row";
            const auto rows = host->Database().AllRows();
            ASSERT_EQ(rows.size(), 1u) << "the full drive is not used again";
            const auto numbers = CheckRows();
            EXPECT_GT(numbers.size(), 200u);
            EXPECT_TRUE(Contiguous(numbers, 0)) << "whole packets from the first on";
            const auto f = kvtest::ReadRecording(host->Drives().ToNative(rows[0].allPatch).value());
            EXPECT_GT(f.end, 0u);
            if (ext4) {
                // The last block may have had room for the index: whole entries right after the
                // data, or none.
                EXPECT_EQ(f.fileSize, 512u + f.dataLength + 16u * f.indexEntries);
            } else {
                EXPECT_EQ(f.indexEntries, 0u) << "no room was left for the index: the file ends with its data";
                EXPECT_EQ(f.dataLength, 0u) << "left unfinished for the repair";
                EXPECT_EQ(rows[0].fileLen, "0");
            }
            EXPECT_EQ(host->LostWriters(), (std::vector<const void*>{static_cast<const RecorderJob*>(&w)}))
                << "the only drive failed: the recording is lost, once";

            // Room again: the repair seals the file, and its key frames can be found.
            fs::remove(filler);
            kv::RecordingRepair::RepairIndex(host->Database(), host->Drives(), host->OpenFiles());
            ASSERT_TRUE(host->Database().WaitIdle(10s));
            const auto sealed = kvtest::ReadRecording(host->Drives().ToNative(rows[0].allPatch).value());
            EXPECT_GT(sealed.indexEntries, 0u) << "the key-frame index was added";
            EXPECT_GT(sealed.dataLength, 0u);
            EXPECT_EQ(sealed.fileSize, 512u + sealed.dataLength + 16u * sealed.indexEntries);
            EXPECT_TRUE(Contiguous(CheckRows(), 0)) << "the row follows the sealed file";
        }
        host.reset();
    }
}

// A write fails on D while E has room: the packets that did not reach D's file whole continue in
// a file on E, so nothing is lost and the operator is not told of a loss. When no other drive
// has room, the loss is reported.
TEST_F(RecordFaultTest, AFailedWriteMovesTheRestToTheNextDriveWithRoom) {
    for (const bool secondHasRoom : {true, false}) {
        SCOPED_TRACE(secondHasRoom ? "E has room" : "E is full");
        kvtest::ScratchMount second(secondHasRoom ? 64 : 1);
        if (!second.Mounted()) GTEST_SKIP() << second.Reason();
        kvtest::TempDir otherHome;
        host = std::make_unique<kv::StandaloneRecorderHost>(kv::Clock::System(),
                                                            (otherHome / "Orvik.db").string(), 2);
        kvtest::ScratchMount first(8);
        ASSERT_TRUE(first.Mounted());
        host->MutableDrives().Map('D', first.Folder());
        host->MutableDrives().Map('E', second.Folder());
        // E is usable but has no room beyond the minimum when it is full.
        host->SetSettings({100, secondHasRoom ? 0u : 2u, "DE"});
        host->AddDevice(3, "Yard");
        packets = kvtest::NumberedPackets(30000);
        {
            CRecordFile w(3, 0, "x", *host);
            w.Start(RECORD_TYPE_SCHEDULE);
            Feed(w, 400);  // 12 MiB: D takes about 8
            w.Stop();
            const auto stats = w.GetStats();
            EXPECT_EQ(stats.writeErrors, 1u);
            const auto numbers = CheckRows();
            if (secondHasRoom) {
                EXPECT_EQ(stats.bytesDropped, 0u);
                EXPECT_EQ(host->Database().AllRows().size(), 2u) << "a file on D, then one on E";
                EXPECT_EQ(numbers.size(), 400u);
                EXPECT_TRUE(Contiguous(numbers, 0)) << "every packet, in order, across the two files";
                EXPECT_TRUE(host->LostWriters().empty());
            } else {
                EXPECT_GT(stats.bytesDropped, 0u);
                EXPECT_EQ(host->LostWriters(),
                          (std::vector<const void*>{static_cast<const RecorderJob*>(&w)}));
            }
        }
        host.reset();
    }
}

TEST_F(RecordFaultTest, ARecordingFolderRemovedUnderTheWriterLosesItsRowAndRecordingGoesOn) {
    CRecordFile w(3, 0, "x", *host);
    w.Start(RECORD_TYPE_SCHEDULE);
    Feed(w, 150);  // two buffers on the disk
    ASSERT_TRUE(host->Database().WaitIdle(10s));
    ASSERT_EQ(host->Database().AllRows().size(), 1u);
    fs::remove_all(disk.Folder() + "/Record");
    Feed(w, 150);
    w.Stop();
    const auto numbers = CheckRows();
    const auto rows = host->Database().AllRows();
    ASSERT_EQ(rows.size(), 1u) << "the removed file's row went; the new file has one";
    ASSERT_FALSE(numbers.empty());
    EXPECT_TRUE(Contiguous(numbers, numbers.front()));
    EXPECT_EQ(numbers.back(), 299);
    EXPECT_TRUE(host->LostWriters().empty()) << "the drive is still there: nothing is lost for good";
}

TEST_F(RecordFaultTest, ADriveUnmountedUnderTheWriterLeavesNoRowAndNothingOnTheSystemDisk) {
    CRecordFile w(3, 0, "x", *host);
    w.Start(RECORD_TYPE_SCHEDULE);
    Feed(w, 80);
    disk.Unmount();  // lazily: the open file lives on, detached
    Feed(w, 150);
    w.Stop();
    CheckRows();
    EXPECT_TRUE(host->Database().AllRows().empty());
    EXPECT_TRUE(kvtest::RecordingFilesUnder(disk.Folder()).empty()) << "the empty mount folder stays empty";
    EXPECT_GT(w.GetStats().bytesDropped, 0u);
    EXPECT_EQ(host->LostWriters(), (std::vector<const void*>{static_cast<const RecorderJob*>(&w)}));
}

// A folder chosen on a disk shared with other files: a recording is begun only where such a
// folder (or a disk of its own) is, its file ends before the disk's minimum free space is used,
// and the disk never fills.
TEST_F(RecordFaultTest, AChosenFolderOfASharedDiskRecordsButNeverEatsTheMinimumFreeSpace) {
    const std::string folder = disk.Folder() + "/kelvane";
    fs::create_directories(folder);
    host->MutableDrives() = kv::RecordDrives();
    host->MutableDrives().Map('D', folder);
    host->SetSettings({100, 4, "D"});
    {
        CRecordFile plain(3, 0, "x", *host);
        EXPECT_FALSE(plain.DriveAvailable()) << "an unchosen folder of a shared disk is no drive";
    }
    host->MutableDrives().Map('D', folder, true);
    CRecordFile w(3, 0, "x", *host);
    EXPECT_TRUE(w.DriveAvailable());
    w.Start(RECORD_TYPE_MANUAL);
    Feed(w, 400);  // 12 MiB for an 8 MiB disk that keeps 4 MiB free
    const auto space = host->Drives().Space('D');
    ASSERT_TRUE(space);
    EXPECT_GE(space->freeBytes, 2 * kMiB) << "at most one buffer below the minimum";
    EXPECT_EQ(w.GetStats().writeErrors, 0u) << "the disk never filled";
    EXPECT_GT(w.GetStats().bytesDropped, 0u);
    EXPECT_TRUE(host->LostWriters().empty()) << "the recycler can still make room: not lost yet";
    w.Stop();
    const auto numbers = CheckRows();
    ASSERT_EQ(host->Database().AllRows().size(), 1u);
    EXPECT_TRUE(Contiguous(numbers, 0));
    EXPECT_GT(numbers.size(), 50u);
}

// The chosen folder goes away mid-recording: the recording is lost at once, and reported once.
TEST_F(RecordFaultTest, AChosenFolderThatGoesMidRecordingIsReportedLostOnce) {
    const std::string folder = disk.Folder() + "/kelvane";
    fs::create_directories(folder);
    host->MutableDrives() = kv::RecordDrives();
    host->MutableDrives().Map('D', folder, true);
    CRecordFile w(3, 0, "x", *host);
    w.Start(RECORD_TYPE_MANUAL);
    Feed(w, 150);
    ASSERT_TRUE(host->LostWriters().empty());
    fs::remove_all(folder);
    Feed(w, 300);
    EXPECT_EQ(host->LostWriters(), (std::vector<const void*>{static_cast<const RecorderJob*>(&w)}));
    EXPECT_FALSE(w.DriveAvailable());
    w.Stop();
    EXPECT_FALSE(fs::exists(folder)) << "nothing is made where the folder was";
}

}  // namespace
