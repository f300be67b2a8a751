// The Hikvision playback engine against a recording double of the library: the exact calls and
// arguments of each operation (channel numbers based on the device's first channel, record
// types, time records), the search thread and its end codes, download and backup progress,
// and the thread and library lifetimes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

#include "HikPlayMock.h"
#include "device/hik/CHikPlayRemoteTime.h"
#include "support/FoundRecords.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
using namespace kv::hik;
using hikplaytest::MockHikPlaySdk;
using Calls = std::vector<std::string>;

namespace {

// Drives CHikPlayRemoteTime against MockHikPlaySdk, which journals each library call as one text
// line. Each test empties the journal with Take, then compares the exact lines or counts them with
// Count. The fixture pins the zone to CST-8 so the times the engine formats and parses stay fixed,
// and it shortens the engine's poll waits so search and backup threads finish quickly. Answers are
// set on the mock's fields before the call that reads them, under the mock's mutex where an engine
// thread reads them. kDayEnd is the last second of the day that starts at kDayStart, so it prints
// as the next day's 07:59:59.
constexpr std::int64_t kDayStart = 1797206400;  // 2026-12-14 08:00:00 local
constexpr std::int64_t kDayEnd = kDayStart + 86399;

// Polls every millisecond until the limit, then checks once more so a condition that turns true
// right at the deadline still passes; the 5s default covers the engine's threads with their
// shortened waits.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

using Found = kvtest::FoundRecords;

// Builds one found-file record as the mock hands it out; the name is copied only up to the
// record's array size and cut beyond it, so a 120-character name loses its tail.
HikFindData File(const std::string& name, HikTime start, HikTime stop, std::uint32_t size,
                 std::uint8_t type) {
    HikFindData d;
    std::copy_n(name.begin(), std::min(name.size(), d.name.size()), d.name.begin());
    d.start = start;
    d.stop = stop;
    d.size = size;
    d.fileType = type;
    return d;
}

class HikPlayEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The zone is set before the engine exists, and tzset makes the C library reread it; under
        // CST-8 every kDayStart in a journal line prints as 08:00:00.
        tz_ = std::make_unique<kvtest::ScopedEnv>("TZ", "CST-8");
        tzset();
        CHikPlayRemoteTime::Timing t;
        // Short poll and error waits keep the thread tests well inside WaitFor's limit.
        t.searchPoll = 1ms;
        t.backupPoll = 2ms;
        t.backupErrorWait = 4ms;
        engine_ = std::make_unique<CHikPlayRemoteTime>(sdk_, t);
        // Found records land in found_, which the search tests count and inspect.
        engine_->SetFileCallback(&Found::Callback, &found_);
    }
    void TearDown() override {
        // The engine goes first so its destructor's stop, logout and cleanup calls still run under
        // the test zone; tzset after restoring TZ puts later tests back on the old zone.
        engine_.reset();
        tz_.reset();
        tzset();
    }
    void LogIn() {
        // The session must be 7, the id in every later journal line; Take drops the login calls so
        // each test sees only its own.
        ASSERT_EQ(engine_->Login("admin", "12345", "127.0.0.1", 8000, "hik"), 7);
        sdk_.Take();
    }
    void WaitSearchEnd() {
        ASSERT_TRUE(WaitFor([&] { return !engine_->Searching(); }));
    }

    std::unique_ptr<kvtest::ScopedEnv> tz_;
    MockHikPlaySdk sdk_;
    Found found_;
    std::unique_ptr<CHikPlayRemoteTime> engine_;
};

TEST_F(HikPlayEngineTest, LoginReadsTheChannelConfigurationAndASecondLoginClosesTheFirst) {
    // The engine initializes the library when it is constructed, before any login.
    EXPECT_EQ(sdk_.Take(), Calls{"Init()"});
    EXPECT_EQ(engine_->Login("admin", "12345", "127.0.0.1", 8000, "hik"), 7);
    EXPECT_EQ(sdk_.Take(),
              (Calls{"Login_V30(127.0.0.1,8000,admin,12345,info)", "GetDVRConfig(7,1062,0,50792,zeroed)"}));
    EXPECT_EQ(engine_->FirstChannel(), 33u);
    EXPECT_TRUE(engine_->LoggedIn());
    sdk_.loginResult = 8;
    sdk_.firstChannel = 1;
    EXPECT_EQ(engine_->Login("admin", "12345", "127.0.0.1", 8000, "hik"), 8);
    // A second login logs the first session out before it asks for a new one.
    EXPECT_EQ(sdk_.Take(), (Calls{"Logout(7)", "Login_V30(127.0.0.1,8000,admin,12345,info)",
                                  "GetDVRConfig(8,1062,0,50792,zeroed)"}));
    EXPECT_EQ(engine_->FirstChannel(), 1u);
    // A device that does not answer with its configuration counts its channels from 1.
    sdk_.firstChannel = 0;
    engine_->Login("admin", "12345", "127.0.0.1", 8000, "hik");
    EXPECT_EQ(engine_->FirstChannel(), 1u);
    sdk_.firstChannel = 33;
    // When the configuration read fails, the mock's 33 is not used and the engine falls back to 1.
    sdk_.configResult = false;
    engine_->Login("admin", "12345", "127.0.0.1", 8000, "hik");
    EXPECT_EQ(engine_->FirstChannel(), 1u);
}

TEST_F(HikPlayEngineTest, FailedLoginIsReportedAndSearchesNothing) {
    sdk_.loginResult = -1;
    EXPECT_EQ(engine_->Login("admin", "bad", "127.0.0.1", 8000, "hik"), -1);
    EXPECT_FALSE(engine_->LoggedIn());
    // LoginSucceeded is read through the base dialog type, so the check covers the view the dialog
    // code uses.
    EXPECT_FALSE(static_cast<const CDlgPlayRemoteTime&>(*engine_).LoginSucceeded());
    EXPECT_EQ(engine_->SessionHandle(), -1);
    sdk_.Take();
    // FindFile still answers 1 without a session, yet it makes no library call, as the empty
    // journal at the end shows.
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 1, 0), 1);
    EXPECT_EQ(engine_->Logout(0), 0);
    EXPECT_EQ(sdk_.Take(), Calls{});
}

TEST_F(HikPlayEngineTest, LoginSucceededFollowsTheLibrarysAnswer) {
    // The library hands out sessions from 0; only a negative answer is a failed login.
    const std::pair<int, bool> cases[] = {{-1, false}, {0, true}, {3, true}, {-1, false}};
    const CDlgPlayRemoteTime& engine = *engine_;
    // The last case follows a success, so a failed login also clears an earlier good session.
    for (const auto& [result, expected] : cases) {
        sdk_.loginResult = result;
        engine_->Login("admin", "12345", "127.0.0.1", 8000, "hik");
        EXPECT_EQ(engine.LoginSucceeded(), expected) << result;
    }
    // A logout ends the session.
    sdk_.loginResult = 4;
    engine_->Login("admin", "12345", "127.0.0.1", 8000, "hik");
    engine_->Logout(0);
    EXPECT_FALSE(engine.LoginSucceeded());
}

TEST_F(HikPlayEngineTest, TheDialogsFirstChannelAddressesTheDevicesFirstChannelEverywhere) {
    LogIn();
    // A single no-file answer ends the search after one FindNextFile call and the close.
    sdk_.nextResults = {kFindNoFile};
    ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 1, 0), 1);
    WaitSearchEnd();
    // Dialog channels for search and playback count from 1, so channel 1 becomes device channel 33
    // (33 + 1 - 1); the download's channel counts from 0, so its 0 also becomes 33.
    engine_->PlayByTime(kDayStart, kDayStart + 600, 1, 9);
    // DownloadByTime answers the library's download handle, 60 from the mock, and the path gains
    // .avi because it does not end in a separator.
    EXPECT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 600, 0, "/tmp/clip"), 60);
    EXPECT_EQ(sdk_.Take(),
              (Calls{"FindFile_V40(7,ch=33,type=255,lock=255,2026-12-14 08:00:00,2026-12-15 07:59:59)",
                     "FindNextFile_V30(20)", "FindClose_V30(20)",
                     "PlayBackByTime_V40(7,ch=33,2026-12-14 08:00:00,2026-12-14 08:10:00,wnd=9)",
                     "PlayBackControl(40,1,0)", "PlayBackControl(40,9,0)", "PlayBackControl(40,11,32767)",
                     "GetFileByTime_V40(7,/tmp/clip.avi,ch=33,2026-12-14 08:00:00,2026-12-14 08:10:00)",
                     "PlayBackControl(60,1,0)"}));
    // The playback handle is kept under dialog channel 1, not under the device channel.
    EXPECT_EQ(engine_->PlaybackHandle(1), 40);
    EXPECT_TRUE(engine_->SoundOn());
}

TEST_F(HikPlayEngineTest, RecordTypeChoicesBecomeTheLibrarysFileTypes) {
    LogIn();
    // Indexed by the record-type choice: index 0 searches type 0xFF, and both 3 and 5 map to 2;
    // dialog channel 2 is device channel 34.
    const std::uint32_t types[] = {0xFF, 6, 0, 2, 1, 2};
    for (int index = 0; index < 6; ++index) {
        ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 2, index), 1);
        WaitSearchEnd();
        const Calls calls = sdk_.Take();
        ASSERT_FALSE(calls.empty());
        EXPECT_NE(calls[0].find("ch=34,type=" + std::to_string(types[index]) + ","), std::string::npos)
            << calls[0];
    }
    // A refused search (any negative answer) starts no thread.
    for (const int refused : {-1, -2}) {
        // Both -1 and -2 count as refused: FindFile still answers 1, but only the start call is
        // journalled, with no next or close call.
        sdk_.findResult = refused;
        ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 2, 0), 1);
        EXPECT_FALSE(engine_->Searching());
        const Calls calls = sdk_.Take();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].rfind("FindFile_V40(", 0), 0u);
    }
    sdk_.findResult = 20;
    // Choices and channels outside the dialog's range search nothing.
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 1, 6), 0);
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 0, 0), 0);
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 33, 0), 0);
    EXPECT_EQ(sdk_.Take(), Calls{});
}

TEST_F(HikPlayEngineTest, SearchEndCodes) {
    LogIn();
    const HikFindData file = File("ch01_a.h264", {2026, 12, 14, 8, 0, 0}, {2026, 12, 14, 8, 10, 0}, 5000, 6);
    struct Case {
        std::deque<int> answers;
        std::size_t records;
        int nextCalls;
    };
    // Each case lists the FindNextFile answers in order, how many records reach the callback, and
    // how many FindNextFile calls are made. A searching answer polls again and each file answer
    // hands out one record. No-more, no-file, failed, -1 or an unknown code such as 1234 ends the
    // loop.
    const Case cases[] = {
        {{kFindSearching, kFindSearching, kFindFile, kFindFile, kFindNoMore}, 2, 5},
        {{kFindNoFile}, 0, 1},
        {{kFindFile, kFindFailed}, 1, 2},
        {{kFindFile, -1}, 1, 2},
        {{kFindSearching, 1234}, 0, 2},
    };
    for (const auto& c : cases) {
        {
            // The search thread reads these fields, so they are set under the mock's mutex.
            std::lock_guard l(sdk_.m);
            sdk_.nextResults = c.answers;
            sdk_.files = {file, file};
        }
        const std::size_t before = found_.Count();
        ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 3, 0), 1);
        WaitSearchEnd();
        EXPECT_EQ(found_.Count() - before, c.records);
        EXPECT_EQ(sdk_.Count("FindNextFile_V30(20)"), c.nextCalls);
        EXPECT_EQ(sdk_.Count("FindClose_V30(20)"), 1);  // and the engine is ready for the next search
        sdk_.Take();
    }
}

TEST_F(HikPlayEngineTest, FoundFilesBecomeRecordsOfTheSearchChannel) {
    LogIn();
    const std::string longName(120, 'x');
    {
        std::lock_guard l(sdk_.m);
        sdk_.nextResults = {kFindFile, kFindFile, kFindFile, kFindNoMore};
        // Record times are read as CST-8 local time, so 08:00 on the 14th becomes kDayStart and
        // 08:10 becomes kDayStart + 600.
        sdk_.files = {File(longName, {2026, 12, 14, 8, 0, 0}, {2026, 12, 14, 8, 10, 0}, 0x123456, 1),
                      // A device with a broken clock: month 13 is no time; the file is skipped.
                      File("bad", {2026, 13, 14, 8, 0, 0}, {2026, 12, 14, 8, 10, 0}, 1, 0),
                      File("ch05_b.h264", {2026, 12, 14, 9, 0, 0}, {2026, 12, 14, 9, 30, 0}, 77, 6)};
    }
    ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 5, 0), 1);
    WaitSearchEnd();
    ASSERT_EQ(found_.Count(), 2u);
    const _stRemoteFileInfo& a = found_.records[0];
    EXPECT_EQ(std::string(a.fileName.data()), std::string(100, 'x'));  // the first 100 bytes
    EXPECT_EQ(a.channel, 5);
    EXPECT_EQ(a.recordType, 1);
    EXPECT_EQ(a.startTime, static_cast<std::uint32_t>(kDayStart));
    EXPECT_EQ(a.endTime, static_cast<std::uint32_t>(kDayStart + 600));
    EXPECT_EQ(a.fileSize, 0x123456u);
    EXPECT_EQ(std::string(found_.records[1].fileName.data()), "ch05_b.h264");
    EXPECT_EQ(found_.records[1].recordType, 6);
    // Each record is reported with the search's dialog channel, 5, and SearchChannel still holds
    // it after the search ends.
    EXPECT_EQ(found_.channels, (std::vector<int>{5, 5}));
    EXPECT_EQ(engine_->SearchChannel(), 5);
}

TEST_F(HikPlayEngineTest, ASecondSearchWhileOneRunsStartsNothingAndDestructionCancelsIt) {
    LogIn();
    {
        std::lock_guard l(sdk_.m);
        // An endless run of searching answers keeps the thread alive until something cancels it.
        sdk_.nextResults = std::deque<int>(100000, kFindSearching);
    }
    ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 1, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return sdk_.Count("FindNextFile_V30") > 2; }));
    // While a search runs, a second FindFile answers 1 but makes no further FindFile_V40 call.
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 2, 0), 1);
    EXPECT_EQ(sdk_.Count("FindFile_V40"), 1);
    EXPECT_TRUE(engine_->Searching());
    engine_.reset();  // must not leave the thread on freed fields
    const Calls calls = sdk_.Take();
    // Destruction closes the search before it logs out and releases the library; the journal lines
    // before these are the search's polls.
    const Calls tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (Calls{"FindClose_V30(20)", "Logout(7)", "Cleanup()"}));
}

TEST_F(HikPlayEngineTest, LogoutEndsARunningSearchBeforeTheSession) {
    LogIn();
    {
        std::lock_guard l(sdk_.m);
        sdk_.nextResults = std::deque<int>(100000, kFindSearching);
    }
    ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 1, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return sdk_.Count("FindNextFile_V30") > 0; }));
    // Logout answers 1 and closes the search first, so the search handle is never used after its
    // session ends.
    EXPECT_EQ(engine_->Logout(0), 1);
    EXPECT_FALSE(engine_->Searching());
    const Calls calls = sdk_.Take();
    EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"FindClose_V30(20)", "Logout(7)"}));
}

TEST_F(HikPlayEngineTest, PlaybackControls) {
    LogIn();
    engine_->PlayByTime(kDayStart, kDayStart + 600, 2, 9);
    // A PlayByTime on a channel that is already playing seeks with PlayBackControl_V40 to the new
    // start, 08:01:00, instead of opening a second playback.
    engine_->PlayByTime(kDayStart + 60, kDayStart + 600, 2, 9);  // plays already: seeks to the start
    engine_->PauseResume(2);
    engine_->PauseResume(2);
    engine_->Fast(2);
    engine_->Slow(2);
    // SeekByTime journals the same V40 seek, here kDayStart + 300 as 08:05:00; the 50 does not
    // appear in the journal line.
    engine_->SeekByTime(kDayStart + 300, 2, 50);
    EXPECT_EQ(engine_->CapturePicture(2, "/tmp/p.bmp"), 1);
    EXPECT_EQ(engine_->GetOsdTime(2), 1);
    EXPECT_EQ(engine_->GetPlayPos(2), 42);
    engine_->ToggleSound(2);
    engine_->ToggleSound(2);
    // Sound is on again after the second toggle, so Stop journals the control the first toggle
    // used, then StopPlayBack, and drops the handle.
    engine_->Stop(2);
    EXPECT_EQ(
        sdk_.Take(),
        (Calls{"PlayBackByTime_V40(7,ch=34,2026-12-14 08:00:00,2026-12-14 08:10:00,wnd=9)",
               "PlayBackControl(40,1,0)", "PlayBackControl(40,9,0)", "PlayBackControl(40,11,32767)",
               "PlayBackControl_V40(40,26,2026-12-14 08:01:00,24)", "PlayBackControl(40,3,0)",
               "PlayBackControl(40,4,0)", "PlayBackControl(40,5,0)", "PlayBackControl(40,6,0)",
               "PlayBackControl_V40(40,26,2026-12-14 08:05:00,24)", "PlayBackCaptureFile(40,/tmp/p.bmp)",
               "GetPlayBackOsdTime(40)", "GetPlayBackPos(40)", "PlayBackControl(40,10,0)",
               "PlayBackControl(40,9,0)", "PlayBackControl(40,10,0)", "StopPlayBack(40)"}));
    // After Stop the channel holds no handle, and its sound and pause flags are cleared.
    EXPECT_EQ(engine_->PlaybackHandle(2), -1);
    EXPECT_FALSE(engine_->SoundOn());
    EXPECT_FALSE(engine_->Paused());
    // Idle channels and channels outside the table reach nothing.
    engine_->Fast(2);
    engine_->Slow(3);
    engine_->PauseResume(4);
    engine_->PlayByTime(kDayStart, kDayStart + 600, 33, 9);
    engine_->PlayByTime(kDayStart, kDayStart + 600, -1, 9);
    // GetPlayPos on an idle channel answers 0 without a library call.
    EXPECT_EQ(engine_->GetPlayPos(2), 0);
    EXPECT_EQ(sdk_.Take(), Calls{});
}

TEST_F(HikPlayEngineTest, FailedControlsLeaveTheStateAsItWas) {
    LogIn();
    {
        std::lock_guard l(sdk_.m);
        // Only these two control codes fail; every other control still succeeds.
        sdk_.controlResults[kPlayStartAudio] = false;
        sdk_.controlResults[kPlayPause] = false;
    }
    engine_->PlayByTime(kDayStart, kDayStart + 600, 1, 9);
    // The start's sound control failed, so SoundOn stays false.
    EXPECT_FALSE(engine_->SoundOn());
    engine_->PauseResume(1);
    EXPECT_FALSE(engine_->Paused());
    std::vector<std::string> notices;
    // A failed seek sends the engine's fixed text to the sink once.
    engine_->SetNoticeSink([&](const std::string& t) { notices.push_back(t); });
    {
        std::lock_guard l(sdk_.m);
        sdk_.seekResult = false;
    }
    engine_->SeekByTime(kDayStart + 10, 1, 2);
    EXPECT_EQ(notices, std::vector<std::string>{CHikPlayRemoteTime::kSeekFailedText});
    // A playback that does not start keeps no handle.
    {
        std::lock_guard l(sdk_.m);
        // Now the start control itself fails on a fresh channel, so the engine stops the new
        // handle, 41 from the mock, and keeps none.
        sdk_.controlResults[kPlayStart] = false;
    }
    sdk_.Take();
    engine_->PlayByTime(kDayStart, kDayStart + 600, 3, 9);
    EXPECT_EQ(engine_->PlaybackHandle(3), -1);
    EXPECT_EQ(sdk_.Take(), (Calls{"PlayBackByTime_V40(7,ch=35,2026-12-14 08:00:00,2026-12-14 08:10:00,wnd=9)",
                                  "PlayBackControl(41,1,0)", "StopPlayBack(41)"}));
}

TEST_F(HikPlayEngineTest, DownloadProgressEndsOnceAndAFailedStartEndsTheLoop) {
    LogIn();
    {
        std::lock_guard l(sdk_.m);
        sdk_.downloadPos = {0, 30, 100};
    }
    ASSERT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 60, 1, "/tmp/x"), 60);
    EXPECT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 60, 1, "/tmp/y"), -1);  // one at a time
    EXPECT_EQ(engine_->GetDownloadPos(1), 0);
    EXPECT_EQ(engine_->GetDownloadPos(1), 30);
    EXPECT_EQ(engine_->GetDownloadPos(1), 100);
    EXPECT_EQ(engine_->GetDownloadPos(1), 100);  // finished: the library is not asked again
    // Reaching 100 stops the download once with StopGetFile, and later polls answer the kept 100.
    EXPECT_EQ(sdk_.Take(),
              (Calls{"GetFileByTime_V40(7,/tmp/x.avi,ch=34,2026-12-14 08:00:00,2026-12-14 08:01:00)",
                     "PlayBackControl(60,1,0)", "GetDownloadPos(60)", "GetDownloadPos(60)",
                     "GetDownloadPos(60)", "StopGetFile(60)"}));
    // A new download is accepted; a negative position ends it as failed.
    {
        std::lock_guard l(sdk_.m);
        sdk_.downloadPos = {12, -1};
    }
    // The finished download freed its slot, so a new one on the same path is accepted.
    ASSERT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 60, 1, "/tmp/x"), 60);
    EXPECT_EQ(engine_->GetDownloadPos(1), 12);
    // A negative position ends the download as failed, and later polls keep answering -1.
    EXPECT_EQ(engine_->GetDownloadPos(1), -1);
    EXPECT_EQ(engine_->GetDownloadPos(1), -1);
    sdk_.Take();
    // A refused start answers -1 and leaves nothing to poll.
    {
        std::lock_guard l(sdk_.m);
        sdk_.downloadResult = -1;
    }
    EXPECT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 60, 1, "/tmp/x"), -1);
    EXPECT_EQ(engine_->GetDownloadPos(1), -1);
    // Nothing was started, so StopDownload answers 0.
    EXPECT_EQ(engine_->StopDownload(1), 0);
    EXPECT_EQ(sdk_.Count("GetDownloadPos"), 0);
}

TEST_F(HikPlayEngineTest, StopDownloadStopsARunningDownload) {
    LogIn();
    ASSERT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 60, 0, "/tmp/x"), 60);
    // A stop answers 1 the first time and 0 once nothing runs, and it frees the slot for a new
    // download.
    EXPECT_EQ(engine_->StopDownload(0), 1);
    EXPECT_EQ(engine_->StopDownload(0), 0);
    const Calls calls = sdk_.Take();
    EXPECT_EQ(calls.back(), "StopGetFile(60)");
    EXPECT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 60, 0, "/tmp/x"), 60);
}

TEST_F(HikPlayEngineTest, DownloadFileNames) {
    // A path without a trailing separator only gains .avi. A path ending in a separator gets a
    // generated name: the channel counted from 1 in two digits, then the local start and end
    // times, so channel 2 gives CH03.
    EXPECT_EQ(CHikPlayRemoteTime::DownloadFileName("/data/clip", 0, kDayStart, kDayStart + 60),
              "/data/clip.avi");
    EXPECT_EQ(CHikPlayRemoteTime::DownloadFileName("/data/", 2, kDayStart, kDayStart + 60),
              "/data/CH03_20261214080000_20261214080100.avi");
    // A name may be at most 255 characters: 251 plus .avi fits exactly, while 252 gives an empty
    // name.
    EXPECT_EQ(CHikPlayRemoteTime::DownloadFileName(std::string(252, 'a'), 0, kDayStart, kDayStart), "");
    EXPECT_EQ(CHikPlayRemoteTime::DownloadFileName(std::string(251, 'a'), 0, kDayStart, kDayStart).size(),
              255u);
}

TEST_F(HikPlayEngineTest, BackupIsWatchedToTheEnd) {
    LogIn();
    {
        std::lock_guard l(sdk_.m);
        // The monitor reads these states in turn; 100 ends the watch, and the earlier ones keep it
        // polling.
        sdk_.backupStates = {300, 10, 55, 99, 100};
    }
    // SetBackupSpan takes the device channel as it is, 34, not a dialog channel.
    engine_->SetBackupSpan(34, kDayStart, kDayStart + 3600);
    engine_->BackupByTime();
    EXPECT_TRUE(WaitFor([&] { return !engine_->BackingUp(); }));
    EXPECT_EQ(engine_->BackupState(), 100);
    engine_.reset();
    const Calls calls = sdk_.Take();
    ASSERT_GE(calls.size(), 7u);
    EXPECT_EQ(calls[0], "BackupByTime(7,ch=34,2026-12-14 08:00:00,2026-12-14 09:00:00,disk=D)");
    // Five progress polls, one per state, then one StopBackup when 100 arrives; the count below
    // shows destruction does not stop the backup again.
    EXPECT_EQ(Calls(calls.begin() + 1, calls.begin() + 7),
              (Calls{"GetBackupProgress(80)", "GetBackupProgress(80)", "GetBackupProgress(80)",
                     "GetBackupProgress(80)", "GetBackupProgress(80)", "StopBackup(80)"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "StopBackup(80)"), 1);
}

TEST_F(HikPlayEngineTest, BackupTogglesOffAndADiskErrorStopsIt) {
    LogIn();
    {
        std::lock_guard l(sdk_.m);
        sdk_.backupStates = std::deque<std::uint32_t>(100000, 20);
    }
    engine_->SetBackupSpan(33, kDayStart, kDayStart + 60);
    engine_->BackupByTime();
    ASSERT_TRUE(WaitFor([&] { return sdk_.Count("GetBackupProgress") > 1; }));
    engine_->BackupByTime();  // the second press stops it
    EXPECT_FALSE(engine_->BackingUp());
    EXPECT_EQ(sdk_.Take().back(), "StopBackup(80)");
    {
        std::lock_guard l(sdk_.m);
        // State 501 ends the watch at once and is kept as BackupState.
        sdk_.backupStates = {501};
    }
    engine_->BackupByTime();
    EXPECT_TRUE(WaitFor([&] { return !engine_->BackingUp(); }));
    EXPECT_EQ(engine_->BackupState(), 501);
    EXPECT_EQ(sdk_.Take().back(), "StopBackup(80)");
    // Destroying the engine while a backup runs joins the monitor.
    {
        std::lock_guard l(sdk_.m);
        sdk_.backupStates = std::deque<std::uint32_t>(100000, 20);
    }
    engine_->BackupByTime();
    ASSERT_TRUE(engine_->BackingUp());
    // Destruction stops the running backup and joins its monitor before the logout and the library
    // release.
    engine_.reset();
    const Calls calls = sdk_.Take();
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()), (Calls{"StopBackup(80)", "Logout(7)", "Cleanup()"}));
}

TEST_F(HikPlayEngineTest, SaveFileAsksForAPathAndStops) {
    LogIn();
    engine_->PlayByTime(kDayStart, kDayStart + 600, 1, 9);
    sdk_.Take();
    engine_->ToggleSaveFile(1);  // no chooser: nothing
    std::string offered;
    engine_->SetSavePathChooser([&](const std::string& name) {
        offered = name;
        return std::string("/tmp/saved.mp4");
    });
    engine_->ToggleSaveFile(1);
    engine_->ToggleSaveFile(1);
    // The chooser is offered the default name SavefileByTime.mp4, and its answer becomes the save
    // path.
    EXPECT_EQ(offered, "SavefileByTime.mp4");
    EXPECT_EQ(sdk_.Take(), (Calls{"PlayBackSaveData(40,/tmp/saved.mp4)", "StopPlayBackSave(40)"}));
}

TEST_F(HikPlayEngineTest, DestructionStopsPlaybackLogsOutAndReleasesTheLibraryOnce) {
    LogIn();
    engine_->PlayByTime(kDayStart, kDayStart + 600, 1, 9);
    sdk_.Take();
    engine_.reset();
    // Destruction journals the control that the sound toggle sends, then stops the playback, logs
    // out and releases the library, each exactly once.
    EXPECT_EQ(sdk_.Take(), (Calls{"PlayBackControl(40,10,0)", "StopPlayBack(40)", "Logout(7)", "Cleanup()"}));
}

}  // namespace
