// The I8 remote playback engine against a recording mock of the library: the order and the
// arguments of its calls (channels, control codes, times, download arguments), the search
// thread's end codes, the found records, the backup monitor's states and the mended faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "RecordingI8PlaySdk.h"
#include "device/i8/CANNSPlayRemoteTime.h"
#include "support/FoundRecords.h"
#include "support/UtcTestEnvironment.h"
#include "tests/i8/RecordingI8NetSdk.h"

using namespace std::chrono_literals;
using kv::i8::I8FindData;
using kvtest::WaitFor;

namespace {

constexpr std::int64_t kT0 = 1714557600;  // 2024-05-01 10:00:00 UTC

// Registered during static initialization, before any test runs; the calendar times expected in
// the logged calls below are UTC readings of kT0.
const auto* const kPinUtc = kvtest::UtcTestEnvironment::Register();

using Found = kvtest::FoundRecords;

// Longer names are cut to the size of the name array, with no terminator added when they fill it;
// bytes past the copied name keep whatever I8FindData's default gives them.
I8FindData File(const std::string& name, kv::i8::I8Time start, kv::i8::I8Time stop, std::uint32_t size,
                std::uint8_t type) {
    I8FindData d;
    std::copy_n(name.begin(), std::min(name.size(), d.name.size()), d.name.begin());
    d.start = start;
    d.stop = stop;
    d.size = size;
    d.fileType = type;
    return d;
}

class I8PlayEngineTest : public ::testing::Test {
protected:
    // The play mock writes into net.log, so Calls() returns the calls of both libraries in one
    // order. Polls and waits of 1 ms keep the search and backup threads fast. The notice sink and
    // the file callback are set before any test body runs, and setting them makes no library call.
    I8PlayEngineTest() : play(net.log) {
        CANNSPlayRemoteTime::Timing t;
        t.searchPoll = 1ms;
        t.backupPoll = 1ms;
        t.backupErrorWait = 1ms;
        engine = std::make_unique<CANNSPlayRemoteTime>(net, play, t);
        engine->SetNoticeSink([this](const std::string& s) { notices.push_back(s); });
        engine->SetFileCallback(&Found::Callback, &found);
    }
    void LoggedIn() {
        // 7 is the mock's nextLogin; the Take() below drops the login calls so each test sees only
        // its own.
        ASSERT_EQ(engine->Login("admin", "1234", "10.0.0.5", 8670, "dvr"), 7);
        ASSERT_TRUE(engine->LoginSucceeded());
        net.log.Take();
    }
    void Playing(int channel) {
        // The last argument is passed through to PlayBackByTime; the handle the engine keeps must
        // be the play mock's playHandle.
        engine->PlayByTime(kT0, kT0 + 3600, channel, 99);
        ASSERT_EQ(engine->PlaybackHandle(channel), play.playHandle);
        net.log.Take();
    }
    std::vector<std::string> Calls() { return net.log.Take(); }
    // Waits for the search thread to end by itself.
    bool SearchEnded() {
        // The search thread is never stopped here; the test only gives it up to 10 s to finish by
        // itself.
        return WaitFor([&] { return !engine->Searching(); }, 10s);
    }

    kvtest::RecordingI8NetSdk net;
    kvtest::RecordingI8PlaySdk play;
    Found found;
    std::vector<std::string> notices;
    std::unique_ptr<CANNSPlayRemoteTime> engine;
};

TEST_F(I8PlayEngineTest, MakingTheEngineCallsNothingAndLoginLogsOutTheHeldSessionFirst) {
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(engine->LoggedIn());
    // Making the engine and setting its sinks logged nothing, as checked just above.
    EXPECT_EQ(engine->Login("admin", "1234", "10.0.0.5", 8670, "dvr"), 7);
    EXPECT_TRUE(engine->LoggedIn());
    net.nextLogin = 8;
    // A second Login logs out the held session 7 first, as the expected log shows.
    EXPECT_EQ(engine->Login("admin", "1234", "10.0.0.5", 8670, "dvr"), 8);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Login(10.0.0.5, 8670, admin, 1234)", "Logout(7)",
                                                 "Login(10.0.0.5, 8670, admin, 1234)"}));
    // Logout answers 1 while a session is held and 0 when none is, and the second call reaches the
    // library not at all.
    EXPECT_EQ(engine->Logout(0), 1);
    EXPECT_EQ(engine->Logout(0), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Logout(8)"}));
}

TEST_F(I8PlayEngineTest, RefusedLoginIsToldApartAndSearchStartsNothing) {
    net.ok = false;
    // The mock's 0 on a refused login comes back from the engine as -1.
    EXPECT_EQ(engine->Login("admin", "bad", "10.0.0.5", 8670, "dvr"), -1);
    EXPECT_FALSE(engine->LoggedIn());
    // The refusal is checked through the CDlgPlayRemoteTime base as well as through the engine.
    EXPECT_FALSE(static_cast<CDlgPlayRemoteTime&>(*engine).LoginSucceeded());
    Calls();
    // FindFile still answers 1 without a session, but no search is started and nothing is logged.
    EXPECT_EQ(engine->FindFile(kT0, kT0 + 3600, 1, 0), 1);
    engine->PlayByTime(kT0, kT0 + 60, 1, 5);
    EXPECT_EQ(engine->DownloadByTime(kT0, kT0 + 60, 0, "/tmp/x"), -1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(engine->Searching());
}

TEST_F(I8PlayEngineTest, SearchConditionCarriesChannelAsReceivedAndTheTypeCode) {
    LoggedIn();
    const struct {
        int index;
        std::uint32_t code;
    } cases[] = {{0, 0xFF}, {1, 6}, {2, 0}, {3, 2}, {4, 1}, {5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // An empty script makes the first FindNextFile answer the end code, so each search ends
        // after one poll.
        play.Script({}, kv::i8::kFindNoMore);
        ASSERT_EQ(engine->FindFile(kT0, kT0 + 3600, 3, c.index), 1);
        ASSERT_TRUE(SearchEnded());
        // The condition is decoded from the 96-byte buffer the play mock kept from its last
        // FindFile.
        const auto cond = kv::i8::DecodeFileCond(std::span<const std::uint8_t, 96>(play.lastCond.data(), 96));
        // The channel is written as received: 3 stays 3.
        EXPECT_EQ(cond.channel, 3u);
        EXPECT_EQ(cond.fileType, c.code);
        // The lock state and the card-number flag are fixed, whatever the type index.
        EXPECT_EQ(cond.lockState, 0xFFu);
        EXPECT_EQ(cond.useCardNo, 0u);
        EXPECT_EQ(cond.start, (kv::i8::I8Time{2024, 5, 1, 10, 0, 0}));
        EXPECT_EQ(cond.stop, (kv::i8::I8Time{2024, 5, 1, 11, 0, 0}));
        EXPECT_EQ(Calls(),
                  (std::vector<std::string>{"FindFile(7)", "FindNextFile(21, 1003)", "FindClose(21)"}));
    }
    // A choice outside the dialog's list, or a channel outside the table, asks nothing.
    EXPECT_EQ(engine->FindFile(kT0, kT0 + 3600, 3, 6), 0);
    EXPECT_EQ(engine->FindFile(kT0, kT0 + 3600, 0, 0), 0);
    // Channel 0 and channel 33 are both outside the accepted 1 to 32.
    EXPECT_EQ(engine->FindFile(kT0, kT0 + 3600, 33, 0), 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(I8PlayEngineTest, SearchEndCodesEndTheThreadAndCloseTheSearch) {
    LoggedIn();
    const kv::i8::I8Time a{2024, 5, 1, 10, 0, 0}, b{2024, 5, 1, 10, 30, 0};
    const struct {
        std::vector<int> results;
        std::size_t records;
    } cases[] = {
        {{1002, 1002, 1000, 1003}, 1}, {{1000, 1000, 1003}, 2}, {{1001}, 0}, {{1000, 1004}, 1}, {{-1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.results));
        // found keeps every record across the cases, so only the growth during this case is
        // compared.
        const std::size_t before = found.Count();
        play.Script(c.results, kv::i8::kFindNoMore, {File("a", a, b, 1, 0), File("b", a, b, 2, 0)});
        ASSERT_EQ(engine->FindFile(kT0, kT0 + 3600, 1, 0), 1);
        ASSERT_TRUE(SearchEnded());
        EXPECT_EQ(found.Count() - before, c.records);
        const auto calls = Calls();
        ASSERT_FALSE(calls.empty());
        // However the search ended, FindClose is the last call.
        EXPECT_EQ(calls.back(), "FindClose(21)");
        // A second FindFile right after the end must be accepted, so the running flag has been
        // cleared.
        EXPECT_EQ(engine->FindFile(kT0, kT0 + 3600, 1, 0), 1) << "ready for the next search";
        ASSERT_TRUE(SearchEnded());
        Calls();
    }
}

TEST_F(I8PlayEngineTest, FoundRecordsCarryTheSearchChannelAndSkipImpossibleTimes) {
    LoggedIn();
    const std::string longName(120, 'n');
    // Only the first file is valid: month 13 and 30 February must be dropped, not handed to the
    // callback.
    play.Script({1000, 1000, 1000, 1003}, kv::i8::kFindNoMore,
                {File(longName, {2024, 5, 1, 10, 0, 0}, {2024, 5, 1, 10, 59, 59}, 3u << 20, 6),
                 File("bad", {2024, 13, 1, 10, 0, 0}, {2024, 5, 1, 10, 59, 59}, 1, 0),
                 File("feb", {2024, 2, 30, 0, 0, 0}, {2024, 3, 1, 0, 0, 0}, 1, 0)});
    ASSERT_EQ(engine->FindFile(kT0, kT0 + 3600, 4, 1), 1);
    ASSERT_TRUE(SearchEnded());
    ASSERT_EQ(found.Count(), 1u);
    const _stRemoteFileInfo& r = found.records[0];
    // The 120-character name comes out as 100 characters.
    EXPECT_EQ(std::string(r.fileName.data()), std::string(100, 'n'));
    EXPECT_EQ(r.channel, 4);
    EXPECT_EQ(r.recordType, 6);
    EXPECT_EQ(r.startTime, kT0);
    // A stop at 10:59:59 gives kT0 + 3599.
    EXPECT_EQ(r.endTime, kT0 + 3599);
    EXPECT_EQ(r.fileSize, 3u << 20);
    // The callback is handed the search channel, which the engine also keeps as SearchChannel().
    EXPECT_EQ(found.channels[0], 4);
    EXPECT_EQ(engine->SearchChannel(), 4);
}

TEST_F(I8PlayEngineTest, SecondSearchWhileOneRunsStartsNothing) {
    LoggedIn();
    // kFindSearching keeps the thread polling until something stops it.
    play.Script({}, kv::i8::kFindSearching);
    ASSERT_EQ(engine->FindFile(kT0, kT0 + 3600, 1, 0), 1);
    // Waiting for a first poll makes sure the search is really running before the second FindFile.
    ASSERT_TRUE(WaitFor([&] { return play.FindNextCalls() > 0; }));
    // The refused second search still answers 1 and logs nothing.
    EXPECT_EQ(engine->FindFile(kT0, kT0 + 3600, 2, 0), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FindFile(7)"}));
    // Logging out cancels the running search and closes it before the session.
    EXPECT_EQ(engine->Logout(0), 1);
    EXPECT_FALSE(engine->Searching());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FindClose(21)", "Logout(7)"}));
}

TEST_F(I8PlayEngineTest, DestroyingTheEngineJoinsItsRunningSearch) {
    LoggedIn();
    play.Script({}, kv::i8::kFindSearching);
    ASSERT_EQ(engine->FindFile(kT0, kT0 + 3600, 1, 0), 1);
    // More than two polls shows the thread is looping before the engine is destroyed.
    ASSERT_TRUE(WaitFor([&] { return play.FindNextCalls() > 2; }));
    engine.reset();
    const int calls = play.FindNextCalls();
    // The destructor closes the search before it logs out the session.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FindFile(7)", "FindClose(21)", "Logout(7)"}));
    // An unchanged count after the reset proves the thread was joined and no longer polls.
    EXPECT_EQ(play.FindNextCalls(), calls);
}

TEST_F(I8PlayEngineTest, PlaybackStartsWithSoundAtFullVolumeAndAPlayingChannelSeeks) {
    LoggedIn();
    engine->PlayByTime(kT0, kT0 + 600, 2, 99);
    // A start is PlayBackByTime followed by three controls: start, sound on, and a volume of
    // 32767.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "PlayBackByTime(7, 2, 2024-05-01 10:00:00, 2024-05-01 10:10:00, 99)",
                           "PlayBackControl(31, 1, 0, 0, 0, 0)",
                           "PlayBackControl(31, 9, 0, 0, 0, 0)",
                           "PlayBackControl(31, 11, 32767, 4, 0, 0)",
                       }));
    EXPECT_TRUE(engine->SoundOn());
    EXPECT_EQ(engine->PlaybackHandle(2), 31);
    // On a channel already playing, a new PlayByTime only seeks with control 26 to the new start.
    engine->PlayByTime(kT0 + 120, kT0 + 600, 2, 99);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"PlayBackControl(31, 26, 2024-05-01 10:02:00, 24, 0, 0)"}));
    EXPECT_TRUE(notices.empty());
    // Making control 26 fail turns a seek into one notice with the engine's text.
    play.failCodes = {26};
    engine->PlayByTime(kT0 + 120, kT0 + 600, 2, 99);
    EXPECT_EQ(notices, (std::vector<std::string>{CANNSPlayRemoteTime::kSeekFailedText}));
}

TEST_F(I8PlayEngineTest, FailedStartsLeaveTheChannelIdle) {
    LoggedIn();
    play.failCodes = {9};
    engine->PlayByTime(kT0, kT0 + 600, 1, 99);
    EXPECT_FALSE(engine->SoundOn());
    // The three calls are PlayBackByTime and controls 1 and 9; the volume control is skipped.
    EXPECT_EQ(Calls().size(), 3u) << "no volume without sound";
    play.failCodes = {1};
    engine->PlayByTime(kT0, kT0 + 600, 3, 99);
    EXPECT_EQ(engine->PlaybackHandle(3), -1);
    auto calls = Calls();
    // When control 1 fails, the started playback is stopped and the channel gets no handle.
    EXPECT_EQ(calls.back(), "StopPlayBack(31)");
    play.playHandle = -1;
    play.failCodes = {};
    engine->PlayByTime(kT0, kT0 + 600, 4, 99);
    EXPECT_EQ(engine->PlaybackHandle(4), -1);
    // A failed PlayBackByTime is the only call made.
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(I8PlayEngineTest, ChannelsOutsideTheTableAreRefusedWithoutACall) {
    LoggedIn();
    // Each control is tried on each refused channel; none of them may reach the library.
    for (int ch : {-1, 0, 33, 1000}) {
        engine->PlayByTime(kT0, kT0 + 600, ch, 99);
        engine->Fast(ch);
        engine->PauseResume(ch);
        EXPECT_EQ(engine->GetPlayPos(ch), 0);
        EXPECT_EQ(engine->CapturePicture(ch, "/tmp/p.bmp"), 0);
    }
    EXPECT_TRUE(Calls().empty());
    // 32 is the top channel accepted.
    engine->PlayByTime(kT0, kT0 + 600, 32, 99);
    EXPECT_EQ(engine->PlaybackHandle(32), 31);
}

TEST_F(I8PlayEngineTest, ControlsUseTheLibrarysCodes) {
    LoggedIn();
    Playing(1);
    engine->Slow(1);
    engine->Fast(1);
    engine->PauseResume(1);
    EXPECT_TRUE(engine->Paused());
    engine->PauseResume(1);
    EXPECT_FALSE(engine->Paused());
    engine->ToggleSound(1);
    EXPECT_FALSE(engine->SoundOn());
    EXPECT_EQ(engine->CapturePicture(1, "/tmp/p.bmp"), 1);
    // 37 is what the play mock answers for both questions.
    EXPECT_EQ(engine->GetOsdTime(1), 37);
    EXPECT_EQ(engine->GetPlayPos(1), 37);
    engine->SeekByTime(kT0 + 1800, 1, 50);
    // The codes follow from the call order: 6 slow, 5 fast, 3 pause, 4 resume, 10 sound toggle.
    // SeekByTime asks for the position before seeking, which gives the second GetPlayBackPos, and
    // its last argument does not appear in the log.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "PlayBackControl(31, 6, 0, 0, 0, 0)",
                           "PlayBackControl(31, 5, 0, 0, 0, 0)",
                           "PlayBackControl(31, 3, 0, 0, 0, 0)",
                           "PlayBackControl(31, 4, 0, 0, 0, 0)",
                           "PlayBackControl(31, 10, 0, 0, 0, 0)",
                           "PlayBackCaptureFile(31, /tmp/p.bmp)",
                           "GetPlayBackOsdTime(31)",
                           "GetPlayBackPos(31)",
                           "GetPlayBackPos(31)",
                           "PlayBackControl(31, 26, 2024-05-01 10:30:00, 24, 0, 0)",
                       }));
    // A failed pause leaves the flag.
    play.failCodes = {3};
    engine->PauseResume(1);
    // The pause failed, so the flag stays false.
    EXPECT_FALSE(engine->Paused());
}

TEST_F(I8PlayEngineTest, StopEndsSavingSoundAndPlaybackAndClearsTheFlags) {
    LoggedIn();
    Playing(2);
    engine->SetSavePathChooser([](const std::string& def) { return "/tmp/" + def; });
    engine->ToggleSaveFile(2);
    engine->PauseResume(2);
    Calls();
    engine->Stop(2);
    // Stop ends saving, turns the sound off with control 10 and then stops playback; the paused
    // state is not resumed first.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"StopPlayBackSave(31)",
                                                 "PlayBackControl(31, 10, 0, 0, 0, 0)", "StopPlayBack(31)"}));
    EXPECT_EQ(engine->PlaybackHandle(2), -1);
    EXPECT_FALSE(engine->Paused());
    EXPECT_FALSE(engine->SoundOn());
    engine->Stop(2);
    // A second Stop on an idle channel makes no call.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(I8PlayEngineTest, DownloadAsksForTheListIndexPlusOneAndEndsAtHundred) {
    LoggedIn();
    // List index 0 is sent as channel 1; the start is followed by control 1 on the download handle
    // 41.
    EXPECT_EQ(engine->DownloadByTime(kT0, kT0 + 60, 0, "/data/out.dat"), 41);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{
                  "GetFileByTimeV3(7, 1, 2024-05-01 10:00:00, 2024-05-01 10:01:00, /data/out.dat, 3, 688)",
                  "PlayBackControl(41, 1, 0, 0, 0, 0)",
              }));
    EXPECT_TRUE(engine->Downloading());
    // While a download runs, a new one is refused with -1 and no call.
    EXPECT_EQ(engine->DownloadByTime(kT0, kT0 + 60, 0, "/data/out.dat"), -1);
    EXPECT_TRUE(Calls().empty());
    play.downloadPositions = {40, 100};
    EXPECT_EQ(engine->GetDownloadPos(0), 40);
    // Reaching 100 stops the download once and clears Downloading.
    EXPECT_EQ(engine->GetDownloadPos(0), 100);
    EXPECT_FALSE(engine->Downloading());
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"GetDownloadPos(41)", "GetDownloadPos(41)", "StopGetFile(41)"}));
    EXPECT_EQ(engine->GetDownloadPos(0), 100) << "the finished download stays finished";
    EXPECT_EQ(engine->DownloadByTime(kT0, kT0 + 60, 2, "/data/out2.dat"), 41);
    // Index 2 is sent as channel 3.
    EXPECT_EQ(Calls().front().substr(0, 21), "GetFileByTimeV3(7, 3,");
    // After StopDownload a new download is taken at once.
    EXPECT_EQ(engine->StopDownload(2), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"StopGetFile(41)"}));
    EXPECT_EQ(engine->DownloadByTime(kT0, kT0 + 60, 2, "/data/out2.dat"), 41);
}

TEST_F(I8PlayEngineTest, FailedDownloadsEndTheProgressLoop) {
    LoggedIn();
    play.downloadHandle = -1;
    // A download handle of -1 fails the start, and the position then reads -1.
    EXPECT_EQ(engine->DownloadByTime(kT0, kT0 + 60, 0, "/data/out.dat"), -1);
    EXPECT_FALSE(engine->Downloading());
    EXPECT_EQ(engine->GetDownloadPos(0), -1);
    play.downloadHandle = 41;
    play.failCodes = {1};
    EXPECT_EQ(engine->DownloadByTime(kT0, kT0 + 60, 0, "/data/out.dat"), -1);
    // When control 1 fails, the opened download is stopped and -1 returned.
    EXPECT_EQ(Calls().back(), "StopGetFile(41)");
    play.failCodes = {};
    ASSERT_EQ(engine->DownloadByTime(kT0, kT0 + 60, 0, "/data/out.dat"), 41);
    play.downloadPositions = {-1};
    // A position of -1 also ends the download, with one StopGetFile; the next GetDownloadPos
    // answers -1 without a call.
    EXPECT_EQ(engine->GetDownloadPos(0), -1);
    EXPECT_FALSE(engine->Downloading());
    EXPECT_EQ(Calls().back(), "StopGetFile(41)");
    EXPECT_EQ(engine->GetDownloadPos(0), -1);
    EXPECT_TRUE(Calls().empty());
    for (int ch : {-1, 32})
        EXPECT_EQ(engine->DownloadByTime(kT0, kT0 + 60, ch, "/data/out.dat"), -1);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(I8PlayEngineTest, BackupMonitorReactsToEachState) {
    const struct {
        std::vector<std::uint32_t> states;
        int last;
    } cases[] = {
        {{0, 50, 100}, 100}, {{300, 301, 400}, 400}, {{500}, 500}, {{10, 501}, 501}, {{7, 250, 100}, 100},
    };
    LoggedIn();
    engine->SetBackupSpan(2, kT0, kT0 + 7200);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.states));
        play.backupStates.assign(c.states.begin(), c.states.end());
        engine->BackupByTime();
        ASSERT_TRUE(WaitFor([&] { return !engine->BackingUp(); }));
        // The state kept is the one that ended the monitor.
        EXPECT_EQ(engine->BackupState(), c.last);
        const auto calls = Calls();
        EXPECT_EQ(calls.front(), "BackupByTime(7)");
        EXPECT_EQ(calls.back(), "StopBackup(51)");
        // Each run stops its backup handle exactly once.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "StopBackup(51)"), 1);
    }
    // The condition is decoded from the 88-byte buffer of the last run; every run sent the same
    // span.
    const auto cond = kv::i8::DecodeBackupCond(std::span<const std::uint8_t, 88>(play.lastBackup.data(), 88));
    EXPECT_EQ(cond.channel, 2u);
    EXPECT_EQ(cond.start, (kv::i8::I8Time{2024, 5, 1, 10, 0, 0}));
    EXPECT_EQ(cond.stop, (kv::i8::I8Time{2024, 5, 1, 12, 0, 0}));
    EXPECT_EQ(cond.disk, "D");
}

TEST_F(I8PlayEngineTest, SecondBackupCallStopsTheRunningOne) {
    LoggedIn();
    engine->SetBackupSpan(1, kT0, kT0 + 60);
    engine->BackupByTime();  // the progress question keeps failing: the state stays 0
    ASSERT_TRUE(engine->BackingUp());
    engine->BackupByTime();
    // The second call stops the running backup and starts no new one.
    EXPECT_FALSE(engine->BackingUp());
    const auto calls = Calls();
    EXPECT_EQ(calls.front(), "BackupByTime(7)");
    EXPECT_EQ(calls.back(), "StopBackup(51)");
}

TEST_F(I8PlayEngineTest, NullCallbackKeepsThePairSetBefore) {
    LoggedIn();
    // A null pair is ignored, so the records still reach the Found callback set in the
    // constructor.
    engine->SetFileCallback(nullptr, nullptr);
    play.Script({1000, 1003}, kv::i8::kFindNoMore,
                {File("a", {2024, 5, 1, 10, 0, 0}, {2024, 5, 1, 10, 1, 0}, 1, 0)});
    ASSERT_EQ(engine->FindFile(kT0, kT0 + 3600, 1, 0), 1);
    ASSERT_TRUE(SearchEnded());
    EXPECT_EQ(found.Count(), 1u);
}

}  // namespace
