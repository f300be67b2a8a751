// The LangChi remote playback engine against a recording mock of the player library: the order
// and the arguments of its calls (channels, whole-minute search windows, name cuts, type masks),
// found records delivered from the library's thread, and the mended faults (counted start and
// release, no calls with "no handle", failed downloads end the progress loop).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "RecordingPlayerSdk.h"
#include "device/langchi/CLangChiPlayRemoteTime.h"
#include "support/FoundRecords.h"
#include "support/TestUtil.h"
#include "support/UtcTestEnvironment.h"

using kv::lc::LcFoundFile;
using kv::lc::LcTime;
using Calls = std::vector<std::string>;

namespace {

// A whole hour, so offsets such as kT0 + 60 and kT0 + 1800 land on whole minutes in the expected
// strings.
constexpr std::int64_t kT0 = 1714557600;  // 2024-05-01 10:00:00 UTC

// Registered during static initialization, before any test runs; expectations such as kT0 + 1800
// for a 10:30 record rely on LcTime fields and seconds being converted in UTC.
const auto* const kPinUtc = kvtest::UtcTestEnvironment::Register();

using Found = kvtest::FoundRecords;

// Builds a found-file record; a name longer than the field fills the whole field, as the
// 120-character name below does.
LcFoundFile File(const std::string& name, LcTime start, LcTime end, std::uint32_t size, std::uint8_t type) {
    LcFoundFile f;
    std::copy_n(name.begin(), std::min(name.size(), f.name.size()), f.name.begin());
    f.start = start;
    f.end = end;
    f.size = size;
    f.fileType = type;
    return f;
}

class LangChiPlayEngineTest : public ::testing::Test {
protected:
    LangChiPlayEngineTest() {
        engine = std::make_unique<CLangChiPlayRemoteTime>(sdk);
        engine->SetFileCallback(&Found::Callback, &found);
    }
    // Login only stores its parameters and answers -1; the log is cleared so that each test sees
    // just the calls it makes next.
    void LoggedIn(const char* name = "dvr-lobby") {
        EXPECT_EQ(engine->Login("admin", "1234", "10.0.0.9", 5050, name), -1);
        sdk.log.Take();
    }
    // Decodes the 156-byte request that the mock kept from the last search.
    kv::lc::LcSearchRequest Request() {
        return kv::lc::DecodeSearchRequest(std::span<const std::uint8_t, 156>(sdk.lastRequest.data(), 156));
    }

    kvtest::RecordingPlayerSdk sdk;
    Found found;
    std::unique_ptr<CLangChiPlayRemoteTime> engine;
};

TEST_F(LangChiPlayEngineTest, LibraryIsStartedOnceAndReleasedOnceAfterTheSearchIsClosed) {
    // The constructor starts the library once. Logout closes the held search without releasing,
    // and destruction closes the search opened since and then releases.
    EXPECT_EQ(sdk.log.Take(), (Calls{"Start(0)"}));
    LoggedIn();
    ASSERT_EQ(engine->FindFile(kT0, kT0 + 60, 1, 0), 1);
    sdk.log.Take();
    EXPECT_EQ(engine->Logout(0), 0);
    EXPECT_EQ(sdk.log.Take(), (Calls{"CloseSearch(11)"}));
    ASSERT_EQ(engine->FindFile(kT0, kT0 + 60, 1, 0), 1);
    sdk.log.Take();
    engine.reset();
    EXPECT_EQ(sdk.log.Take(), (Calls{"CloseSearch(11)", "Release"}));

    // An engine whose start failed releases nothing.
    sdk.startResult = 0;
    // With Start answering 0, only the start attempt is logged: neither logout nor destruction
    // calls the library.
    auto other = std::make_unique<CLangChiPlayRemoteTime>(sdk);
    EXPECT_FALSE(other->Started());
    other->Logout(0);
    other.reset();
    EXPECT_EQ(sdk.log.Take(), (Calls{"Start(0)"}));
}

TEST_F(LangChiPlayEngineTest, LoginKeepsTheParametersAndAnswersNoSession) {
    EXPECT_FALSE(engine->LoggedIn());
    EXPECT_FALSE(engine->LoginSucceeded());
    LoggedIn();
    EXPECT_TRUE(engine->LoggedIn());
    // The dialog asks through the base class whether it may search.
    EXPECT_TRUE(static_cast<CDlgPlayRemoteTime&>(*engine).LoginSucceeded());
    // Login opens no session, so the handle stays -1, and the search sends the stored address,
    // user, password and port. A second Login replaces them all, as the playback call shows.
    EXPECT_EQ(engine->SessionHandle(), -1);
    ASSERT_EQ(engine->FindFile(kT0, kT0 + 60, 1, 0), 1);
    EXPECT_EQ(sdk.log.Take(), (Calls{"SearchRecords(10.0.0.9, admin, 1234, cb, engine, 5050)"}));
    EXPECT_EQ(engine->Login("u2", "p2", "10.0.0.10", 6060, "n2"), -1);
    engine->PlayByTime(kT0, kT0 + 60, 1, 4);
    EXPECT_EQ(sdk.log.Take(),
              (Calls{"PlayByTime(10.0.0.10, u2, p2, 1, 2024-05-01 10:00:00, 2024-05-01 10:01:00, 4, "
                     "6060, 0, 0, 0)"}));
}

TEST_F(LangChiPlayEngineTest, SearchRequestCoversWholeMinutesWithTheTypeMask) {
    LoggedIn();
    const struct {
        int index;
        std::uint32_t mask;
    } cases[] = {{0, 0xFF}, {1, 1}, {2, 8}, {3, 4}, {4, 2}, {5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // The start is cut down to its minute and the end raised to the minute's last second, so
        // 10:15:30 becomes 10:15:00 and 10:20:10 becomes 10:20:59. Channel 3 is sent as 2.
        ASSERT_EQ(engine->FindFile(1714558530, 1714558810, 3, c.index), 1);  // 10:15:30 to 10:20:10
        const auto r = Request();
        EXPECT_EQ(r.typeMask, c.mask);
        EXPECT_EQ(r.channel, 2u);
        EXPECT_EQ(r.value44, 1u);
        EXPECT_EQ(r.value152, 5u);
        EXPECT_EQ(r.start, (LcTime{2024, 5, 1, 10, 15, 0}));
        EXPECT_EQ(r.end, (LcTime{2024, 5, 1, 10, 20, 59}));
        EXPECT_EQ(r.deviceName, "dvr-lobby");
    }
    EXPECT_EQ(engine->SearchChannel(), 3);
    // Each new search closed the one before.
    const auto calls = sdk.log.Take();
    // Six searches and five closes: each search after the first closed the one before, so the
    // second call is the first close.
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[1], "CloseSearch(11)");
    // Type 6 and channels 0 and 33 are refused; the single close shows that the first refusal
    // still closed the held search and the later ones found none to close.
    EXPECT_EQ(engine->FindFile(kT0, kT0 + 60, 3, 6), 0);
    EXPECT_EQ(engine->FindFile(kT0, kT0 + 60, 0, 0), 0);
    EXPECT_EQ(engine->FindFile(kT0, kT0 + 60, 33, 0), 0);
    EXPECT_EQ(sdk.log.Take(), (Calls{"CloseSearch(11)"}));
}

TEST_F(LangChiPlayEngineTest, SearchRequestBytesMatchTheTable) {
    LoggedIn();
    ASSERT_EQ(engine->FindFile(1714558530, 1714558810, 3, 2), 1);
    // The expected request as 156 bytes: a 40-byte name field, three words, eight zero bytes, two
    // 12-byte times, 68 zero bytes and a final word of 5.
    const std::string hex = std::string("6476722d6c6f626279") + std::string(31 * 2, '0') +
                            "  # device name \"dvr-lobby\"\n"
                            "02000000 01000000 08000000  # channel - 1, 1, timer mask\n"
                            "00000000 00000000\n"
                            "e8070000 05 01 0a 0f 00 000000  # 2024-05-01 10:15:00\n"
                            "e8070000 05 01 0a 14 3b 000000  # 2024-05-01 10:20:59\n" +
                            std::string(68 * 2, '0') + "\n05000000\n";
    const std::string golden = kvtest::FromHex(hex);
    ASSERT_EQ(golden.size(), 156u);
    EXPECT_EQ(std::string(sdk.lastRequest.begin(), sdk.lastRequest.end()), golden);
}

TEST_F(LangChiPlayEngineTest, LongDeviceNamesAreCutTo39Bytes) {
    const struct {
        std::string name;
        std::string sent;
    } cases[] = {
        {std::string(39, 'a'), std::string(39, 'a')},
        {std::string(40, 'b'), std::string(39, 'b')},
        {std::string(64, 'c'), std::string(39, 'c')},
        // A character is never cut in two: 13 three-byte characters fill 39 bytes, 14 do not fit.
        {std::string(14 * 3, '\0'), ""},
    };
    for (auto c : cases) {
        // A name of zeros marks the multi-byte case. It is rebuilt here as 42 bytes of three-byte
        // characters, and the 39 bytes that fit become the expected name.
        if (c.name[0] == '\0') {
            c.name.clear();
            for (int i = 0; i < 14; ++i)
                c.name += "\xe5\xbd\x95";
            for (int i = 0; i < 13; ++i)
                c.sent += "\xe5\xbd\x95";
        }
        LoggedIn(c.name.c_str());
        ASSERT_EQ(engine->FindFile(kT0, kT0 + 60, 1, 0), 1);
        EXPECT_EQ(Request().deviceName, c.sent);
        // Byte 39, the last of the 40-byte name field, is left 0 in each case.
        EXPECT_EQ(sdk.lastRequest[39], 0);
    }
}

TEST_F(LangChiPlayEngineTest, RefusedSearchReportsZeroAndKeepsNoConnection) {
    LoggedIn();
    sdk.searchResult = -1;
    // A negative answer keeps no search connection, so the next search has nothing to close and
    // logs only its own call.
    EXPECT_EQ(engine->FindFile(kT0, kT0 + 60, 1, 0), 0);
    EXPECT_EQ(engine->SearchConnection(), 0);
    sdk.searchResult = 12;
    EXPECT_EQ(engine->FindFile(kT0, kT0 + 60, 1, 0), 1);
    EXPECT_EQ(sdk.log.Take().size(), 2u) << "nothing closed after a refusal";
    EXPECT_EQ(engine->SearchConnection(), 12);
}

TEST_F(LangChiPlayEngineTest, FoundFilesFromTheLibrarysThreadBecomeRecords) {
    LoggedIn();
    ASSERT_EQ(engine->FindFile(kT0, kT0 + 3600, 5, 0), 1);
    // Delivered on another thread, as the library does. The record with hour 24 and the one with a
    // day past the month's end are dropped. The 120-character name is kept as its first 100
    // characters, and the half-hour span maps to kT0 and kT0 + 1800.
    std::thread library([&] {
        sdk.Deliver(
            File(std::string(120, 'x'), {2024, 5, 1, 10, 0, 0}, {2024, 5, 1, 10, 30, 0}, 5u << 20, 8));
        sdk.Deliver(File("bad", {2024, 5, 1, 24, 0, 0}, {2024, 5, 1, 10, 30, 0}, 1, 1));
        sdk.Deliver(File("apr", {2024, 4, 31, 0, 0, 0}, {2024, 5, 1, 10, 30, 0}, 1, 1));
        sdk.Deliver(File("ok", {2024, 5, 1, 10, 30, 0}, {2024, 5, 1, 10, 31, 0}, 7, 2));
    });
    library.join();
    ASSERT_EQ(found.Count(), 2u);
    const auto& r = found.records[0];
    EXPECT_EQ(std::string(r.fileName.data()), std::string(100, 'x'));
    EXPECT_EQ(r.channel, 5);
    EXPECT_EQ(r.recordType, 8);
    EXPECT_EQ(r.fileSize, 5u << 20);
    EXPECT_EQ(r.startTime, kT0);
    EXPECT_EQ(r.endTime, kT0 + 1800);
    // Each kept record is reported with the channel of the search, 5.
    EXPECT_EQ(found.channels, (std::vector<int>{5, 5}));
    EXPECT_EQ(found.records[1].recordType, 2);
}

TEST_F(LangChiPlayEngineTest, DestroyingTheEngineWaitsForTheLibrarysSearchThread) {
    LoggedIn();
    ASSERT_EQ(engine->FindFile(kT0, kT0 + 3600, 1, 0), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    // Delivers records without pause until CloseSearch stops and joins it, as a library ends its
    // own search thread inside that call.
    std::thread library([&] {
        while (!stop.load()) {
            sdk.Deliver(File("f", {2024, 5, 1, 10, 0, 0}, {2024, 5, 1, 10, 1, 0}, 1, 1));
            ++delivered;
        }
    });
    // The library ends its search thread before CloseSearch returns.
    sdk.onCloseSearch = [&] {
        stop = true;
        library.join();
    };
    ASSERT_TRUE(kvtest::WaitFor([&] { return delivered.load() > 3; }));
    // Destroying the engine must call CloseSearch, which joins the thread, and only then Release.
    engine.reset();
    EXPECT_FALSE(library.joinable());
    EXPECT_EQ(sdk.log.Take().back(), "Release");
}

TEST_F(LangChiPlayEngineTest, PlaybackSendsTheChannelAsReceivedAndStopClearsTheHandle) {
    LoggedIn();
    // A channel that never played calls nothing (its table entry is still -1).
    engine->Stop(2);
    engine->Fast(2);
    engine->Slow(2);
    EXPECT_EQ(engine->CapturePicture(2, "/tmp/a.bmp"), 0);
    EXPECT_EQ(engine->GetPlayPos(2), 0);
    EXPECT_TRUE(sdk.log.Take().empty());
    // Playback sends channel 2 as 2, while a search sends channel - 1. The mock answers with
    // handle 21, and the second Stop logs nothing because the first one cleared the handle.
    engine->PlayByTime(kT0 + 5, kT0 + 65, 2, 77);
    EXPECT_EQ(engine->PlaybackHandle(2), 21);
    engine->Fast(2);
    engine->Slow(2);
    EXPECT_EQ(engine->CapturePicture(2, "/tmp/a.bmp"), 1);
    EXPECT_EQ(engine->GetPlayPos(2), 45);
    engine->Stop(2);
    EXPECT_EQ(engine->PlaybackHandle(2), 0);
    engine->Stop(2);
    EXPECT_EQ(sdk.log.Take(), (Calls{"PlayByTime(10.0.0.9, admin, 1234, 2, 2024-05-01 10:00:05, 2024-05-01 "
                                     "10:01:05, 77, 5050, 0, 0, 0)",
                                     "Faster(21)", "Slower(21)", "CapturePicture(21, /tmp/a.bmp)",
                                     "PlayPosition(21)", "StopPlay(21)"}));
    // A playback still held is ended before a new one is opened on its channel.
    engine->PlayByTime(kT0, kT0 + 60, 2, 77);
    // The second start on channel 2 first stops handle 21, giving play, stop, play.
    engine->PlayByTime(kT0, kT0 + 60, 2, 77);
    const auto calls = sdk.log.Take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "StopPlay(21)");
    // A failed start stores "no playback".
    sdk.playResult = 0;
    // A start answered with 0 leaves handle 0, and Stop then makes no call, so only the play is
    // logged. Channels 0, 33 and -4 are refused without any call.
    engine->PlayByTime(kT0, kT0 + 60, 3, 77);
    EXPECT_EQ(engine->PlaybackHandle(3), 0);
    engine->Stop(3);
    EXPECT_EQ(sdk.log.Take().size(), 1u);
    for (int ch : {0, 33, -4})
        engine->PlayByTime(kT0, kT0 + 60, ch, 77);
    EXPECT_TRUE(sdk.log.Take().empty());
}

TEST_F(LangChiPlayEngineTest, PlayPositionIsTheLibrarysFractionInPercent) {
    LoggedIn();
    engine->PlayByTime(kT0, kT0 + 60, 1, 77);
    const struct {
        double fraction;
        int percent;
    } cases[] = {{0.0, 0}, {0.999, 99}, {1.0, 100}, {1.7, 100}, {-0.2, 0}, {0.5, 50}};
    for (const auto& c : cases) {
        sdk.playPosition = c.fraction;
        EXPECT_EQ(engine->GetPlayPos(1), c.percent) << c.fraction;
    }
}

TEST_F(LangChiPlayEngineTest, DownloadSendsTheListIndexAndEndsAtHundredOrOnFailure) {
    LoggedIn();
    EXPECT_EQ(engine->GetDownloadPos(0), -1);  // nothing was downloaded
    // The list index 0 is passed through as it stands, and the library's handle, 31, is returned.
    EXPECT_EQ(engine->DownloadByTime(kT0, kT0 + 90, 0, "/data/rec.264"), 31);
    EXPECT_EQ(sdk.log.Take(), (Calls{"DownloadByTime(10.0.0.9, admin, 1234, 0, 2024-05-01 10:00:00, "
                                     "2024-05-01 10:01:30, /data/rec.264, 5050, 0, 0, 0, 0)"}));
    // Positions are handed out in order. On reaching 100 the engine stops the download, so the
    // third question answers 100 without asking the library.
    sdk.downloadPositions = {20, 100};
    EXPECT_EQ(engine->GetDownloadPos(0), 20);
    EXPECT_EQ(engine->GetDownloadPos(0), 100);
    EXPECT_EQ(engine->GetDownloadPos(0), 100) << "the finished download stays finished";
    EXPECT_EQ(sdk.log.Take(), (Calls{"DownloadPosition(31)", "DownloadPosition(31)", "StopDownload(31)"}));
    // A running download is stopped before the next starts.
    ASSERT_EQ(engine->DownloadByTime(kT0, kT0 + 90, 1, "/data/a"), 31);
    sdk.downloadResult = 32;
    // The second download on channel 1 first stops the running handle 31.
    ASSERT_EQ(engine->DownloadByTime(kT0, kT0 + 90, 1, "/data/b"), 32);
    auto calls = sdk.log.Take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "StopDownload(31)");
    // A position below 0 is a failed download: it ends, and the progress loop with it.
    sdk.downloadPositions = {-1};
    EXPECT_EQ(engine->GetDownloadPos(1), -1);
    EXPECT_EQ(sdk.log.Take(), (Calls{"DownloadPosition(32)", "StopDownload(32)"}));
    // A position past 100 is a finished download too.
    sdk.downloadResult = 33;
    ASSERT_EQ(engine->DownloadByTime(kT0, kT0 + 90, 1, "/data/d"), 33);
    // A position of 130 is reported as 100.
    sdk.downloadPositions = {130};
    EXPECT_EQ(engine->GetDownloadPos(1), 100);
    sdk.log.Take();
    // A refused start answers -1, and so does every later progress question: a progress loop
    // that started anyway ends at once instead of polling a download that never was.
    sdk.downloadResult = -1;
    EXPECT_EQ(engine->DownloadByTime(kT0, kT0 + 90, 1, "/data/c"), -1);
    EXPECT_EQ(engine->GetDownloadPos(1), -1);
    EXPECT_EQ(engine->GetDownloadPos(1), -1);
    // Only the refused start is logged; neither progress question reaches the library.
    EXPECT_EQ(sdk.log.Take().size(), 1u);
}

TEST_F(LangChiPlayEngineTest, PauseSeekSoundSaveBackupAndStopDownloadChangeNothing) {
    LoggedIn();
    engine->PlayByTime(kT0, kT0 + 60, 1, 77);
    ASSERT_EQ(engine->DownloadByTime(kT0, kT0 + 60, 0, "/data/a"), 31);
    sdk.log.Take();
    // None of these reaches a library function, and the playback handle and pause state stay as
    // they were; StopDownload answers -1.
    engine->PauseResume(1);
    engine->SeekByTime(kT0 + 30, 1, 50);
    engine->ToggleSound(1);
    engine->ToggleSaveFile(1);
    engine->BackupByTime();
    EXPECT_EQ(engine->GetOsdTime(1), 0);
    EXPECT_EQ(engine->StopDownload(0), -1);
    EXPECT_TRUE(sdk.log.Take().empty());
    EXPECT_FALSE(engine->Paused());
    EXPECT_EQ(engine->PlaybackHandle(1), 21);
}

TEST_F(LangChiPlayEngineTest, FoundFileBytesMatchTheTable) {
    // A 332-byte found-file record: the type word at offset 44, a 100-byte name from offset 48,
    // 156 zero bytes, the size word at 304 and two 12-byte times at 308 and 320.
    const std::string hex = std::string(44 * 2, '0') + "04 000000  # file type\n" + "612e323634" +
                            std::string(95 * 2, '0') + "  # name \"a.264\"\n" + std::string(156 * 2, '0') +
                            "\n00001000  # size 1 MiB\n"
                            "e8070000 05 01 0a 00 00 000000  # start\n"
                            "e8070000 05 01 0a 3b 3b 000000  # end\n";
    const std::string golden = kvtest::FromHex(hex);
    ASSERT_EQ(golden.size(), LcFoundFile::kSize);
    const auto f = kv::lc::DecodeFoundFile(
        std::span<const std::uint8_t, 332>(reinterpret_cast<const std::uint8_t*>(golden.data()), 332));
    EXPECT_EQ(f.fileType, 4);
    EXPECT_EQ(std::string(f.name.data()), "a.264");
    EXPECT_EQ(f.size, 1u << 20);
    EXPECT_EQ(f.start, (LcTime{2024, 5, 1, 10, 0, 0}));
    EXPECT_EQ(f.end, (LcTime{2024, 5, 1, 10, 59, 59}));
    // Encoding the decoded record gives back the same 332 bytes, so no field is lost either way.
    const auto back = kv::lc::EncodeFoundFile(f);
    EXPECT_EQ(std::string(back.begin(), back.end()), golden);
}

}  // namespace
