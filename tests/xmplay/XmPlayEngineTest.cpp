// The XiongMai playback engine against a recording double of the network library: the exact
// calls and arguments of each operation (channel numbers, record types, the shared speed level,
// name cuts), the synchronous search, download progress and the library's lifetime.
#include <gtest/gtest.h>

#include <utility>

#include "XmPlayMock.h"
#include "device/xiongmai/CXMPlayRemoteTime.h"
#include "support/FoundRecords.h"
#include "support/TestUtil.h"

using namespace kv::xm;
using xmplaytest::MockXmPlaySdk;
using Calls = std::vector<std::string>;

namespace {

constexpr std::int64_t kDayStart = 1797206400;  // 2026-12-14 08:00:00 local
constexpr std::int64_t kDayEnd = kDayStart + 86399;

using Found = kvtest::FoundRecords;

XmFileData File(int channel, const std::string& name, XmTime begin, XmTime end, int size) {
    XmFileData d;
    d.channel = channel;
    d.size = size;
    std::copy_n(name.begin(), std::min(name.size(), d.name.size()), d.name.begin());
    d.begin = begin;
    d.end = end;
    return d;
}

class XmPlayEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        tz_ = std::make_unique<kvtest::ScopedEnv>("TZ", "CST-8");
        tzset();
        engine_ = std::make_unique<CXMPlayRemoteTime>(sdk_);
        engine_->SetFileCallback(&Found::Callback, &found_);
    }
    void TearDown() override {
        engine_.reset();
        tz_.reset();
        tzset();
    }
    void LogIn() {
        ASSERT_EQ(engine_->Login("admin", "1234", "127.0.0.1", 34567, "xm"), 5);
        sdk_.Take();
    }
    std::unique_ptr<kvtest::ScopedEnv> tz_;
    MockXmPlaySdk sdk_;
    Found found_;
    std::unique_ptr<CXMPlayRemoteTime> engine_;
};

TEST_F(XmPlayEngineTest, LoginAndItsFailure) {
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 1, 0), 0);  // before any login: nothing is called
    EXPECT_EQ(sdk_.Take(), Calls{"Init(null,null)"});
    sdk_.loginResult = 0;
    EXPECT_EQ(engine_->Login("admin", "bad", "127.0.0.1", 34567, "xm"), -1);
    EXPECT_FALSE(engine_->LoggedIn());
    EXPECT_FALSE(static_cast<const CDlgPlayRemoteTime&>(*engine_).LoginSucceeded());
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 1, 0), 0);
    EXPECT_EQ(sdk_.Take(), Calls{"Login(127.0.0.1,34567,admin,bad,info,error,0)"});
    sdk_.loginResult = 5;
    EXPECT_EQ(engine_->Login("admin", "1234", "127.0.0.1", 34567, "xm"), 5);
    sdk_.loginResult = 6;
    EXPECT_EQ(engine_->Login("admin", "1234", "127.0.0.1", 34567, "xm"), 6);
    EXPECT_EQ(sdk_.Take(), (Calls{"Login(127.0.0.1,34567,admin,1234,info,error,0)", "Logout(5)",
                                  "Login(127.0.0.1,34567,admin,1234,info,error,0)"}));
}

TEST_F(XmPlayEngineTest, LoginSucceededFollowsTheLibrarysAnswer) {
    // The library counts 0 and below as a failed login.
    const std::pair<int, bool> cases[] = {{0, false}, {-1, false}, {5, true}, {0, false}, {1, true}};
    const CDlgPlayRemoteTime& engine = *engine_;
    for (const auto& [result, expected] : cases) {
        sdk_.loginResult = result;
        engine_->Login("admin", "1234", "127.0.0.1", 34567, "xm");
        EXPECT_EQ(engine.LoginSucceeded(), expected) << result;
    }
    engine_->Logout(0);
    EXPECT_FALSE(engine.LoginSucceeded());
}

TEST_F(XmPlayEngineTest, SearchAsksForAHundredFilesOfTheLibrarysChannel) {
    LogIn();
    const auto find = [](int type) {
        return "FindFile(5,ch=2,type=" + std::to_string(type) +
               ",2026-12-14 08:00:00,2026-12-15 07:59:59,name=,wnd=0,100,5000)";
    };
    // "All" asks type by type (timer, manual, detection, alarm), then for the rest.
    ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 3, 0), 1);
    EXPECT_EQ(sdk_.Take(), (Calls{find(3), find(4), find(2), find(1), find(0)}));
    const int types[] = {0, 4, 3, 1, 2, 1};
    for (int index = 1; index < 6; ++index) {
        ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 3, index), 1);
        EXPECT_EQ(sdk_.Take(), Calls{find(types[index])});
    }
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 3, 6), 0);
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 0, 0), 0);
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 33, 0), 0);
    EXPECT_EQ(sdk_.Take(), Calls{});
}

TEST_F(XmPlayEngineTest, FoundFilesAreHandedOutBeforeTheSearchReturns) {
    LogIn();
    sdk_.files = {File(2, std::string(108, 'a'), {2026, 12, 14, 8, 0, 0}, {2026, 12, 14, 8, 10, 0}, 4096),
                  File(2, "bad", {2026, 12, 14, 25, 0, 0}, {2026, 12, 14, 8, 10, 0}, 1),  // hour 25: skipped
                  File(2, "b.h264", {2026, 12, 14, 9, 0, 0}, {2026, 12, 14, 9, 0, 30}, 77)};
    ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 3, 1), 1);
    ASSERT_EQ(found_.records.size(), 2u);
    const _stRemoteFileInfo& a = found_.records[0];
    EXPECT_EQ(std::string(a.fileName.data()), std::string(100, 'a'));  // the name is cut to 100 bytes
    EXPECT_EQ(a.channel, 3);  // reported under the dialog's number, which plays it
    EXPECT_EQ(a.recordType, 4);  // the type searched: manual
    EXPECT_EQ(a.startTime, static_cast<std::uint32_t>(kDayStart));
    EXPECT_EQ(a.endTime, static_cast<std::uint32_t>(kDayStart + 600));
    EXPECT_EQ(a.fileSize, 4096u);
    EXPECT_EQ(found_.records[1].fileSize, 77u);
    EXPECT_EQ(found_.channels, (std::vector<int>{3, 3}));
}

// The library's files carry no type: each is labelled by the search that found it, once; what
// only the search of every type finds stays of no type (0).
TEST_F(XmPlayEngineTest, AllLabelsEachFileByTheTypeWhoseSearchFoundIt) {
    LogIn();
    const auto timer = File(2, "t.h264", {2026, 12, 14, 8, 0, 0}, {2026, 12, 14, 8, 10, 0}, 1);
    const auto manual = File(2, "m.h264", {2026, 12, 14, 9, 0, 0}, {2026, 12, 14, 9, 1, 0}, 1);
    const auto odd = File(2, "o.h264", {2026, 12, 14, 10, 0, 0}, {2026, 12, 14, 10, 1, 0}, 1);
    sdk_.filesByType = {{3, {timer}}, {4, {manual, timer}}, {0, {timer, manual, odd}}};
    ASSERT_EQ(engine_->FindFile(kDayStart, kDayEnd, 3, 0), 1);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& r : found_.records)
        got.emplace_back(r.fileName.data(), r.recordType);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"t.h264", 3}, {"m.h264", 4}, {"o.h264", 0}}));
    // One type refused: the search is refused, not half answered.
    found_.Take();
    sdk_.findResult = 0;
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 3, 0), 0);
}

TEST_F(XmPlayEngineTest, AFailedOrEmptySearchDeliversNothingAndACountAboveAHundredIsBounded) {
    LogIn();
    sdk_.files = {File(0, "a", {2026, 12, 14, 8, 0, 0}, {2026, 12, 14, 8, 1, 0}, 1)};
    sdk_.findResult = 0;  // the library refused the search (a lost session): told, not "none found"
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 1, 0), 0);
    EXPECT_TRUE(found_.records.empty());
    sdk_.findResult = 1;
    sdk_.countOverride = 0;
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 1, 0), 1);
    EXPECT_TRUE(found_.records.empty());
    sdk_.files.assign(100, File(0, "a", {2026, 12, 14, 8, 0, 0}, {2026, 12, 14, 8, 1, 0}, 1));
    sdk_.countOverride = 150;  // a library that claims more than the array holds
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 1, 0), 1);
    EXPECT_EQ(found_.records.size(), 100u);
    // A file on a channel the dialog cannot play (outside 1-32 once counted from 1) is skipped.
    found_.Take();
    sdk_.countOverride = -1;
    sdk_.files = {File(-1, "neg", {2026, 12, 14, 8, 0, 0}, {2026, 12, 14, 8, 1, 0}, 1),
                  File(32, "ch33", {2026, 12, 14, 8, 0, 0}, {2026, 12, 14, 8, 1, 0}, 1),
                  File(31, "ch32", {2026, 12, 14, 8, 0, 0}, {2026, 12, 14, 8, 1, 0}, 1)};
    EXPECT_EQ(engine_->FindFile(kDayStart, kDayEnd, 32, 0), 1);
    ASSERT_EQ(found_.records.size(), 1u);
    EXPECT_EQ(std::string(found_.records[0].fileName.data()), "ch32");
    EXPECT_EQ(found_.records[0].channel, 32);
}

// The library takes each level as the whole speed, so the speed played is the last level sent
// in its direction, and the normal speed is level 0.
TEST_F(XmPlayEngineTest, OneSpeedLevelCyclesThroughBothDirectionsAndLevelZeroIsTheNormalSpeed) {
    LogIn();
    engine_->PlayByTime(kDayStart, kDayStart + 600, 1, 9);
    sdk_.Take();
    engine_->Fast(1);
    engine_->Fast(1);
    engine_->Fast(1);
    engine_->Slow(1);
    EXPECT_EQ(engine_->PlaySpeedLevel(), -4);
    engine_->Fast(1);
    EXPECT_EQ(sdk_.Take(),
              (Calls{"PlayBackControl(30,3,1)", "PlayBackControl(30,3,2)", "PlayBackControl(30,3,3)",
                     "PlayBackControl(30,4,4)", "PlayBackControl(30,3,1)"}));
    EXPECT_EQ(engine_->SpeedLevel(), 1);
    EXPECT_EQ(engine_->PlaySpeedLevel(), 1);

    // Back to the normal speed; the next step starts from it.
    engine_->NormalSpeed(1);
    EXPECT_EQ(engine_->PlaySpeedLevel(), 0);
    engine_->Slow(1);
    EXPECT_EQ(sdk_.Take(), (Calls{"PlayBackControl(30,3,0)", "PlayBackControl(30,4,1)"}));
    EXPECT_EQ(engine_->PlaySpeedLevel(), -1);
}

TEST_F(XmPlayEngineTest, PlaybackOfTheDialogsChannelGoesToTheLibrarysChannel) {
    LogIn();
    engine_->PlayByTime(kDayStart, kDayStart + 600, 3, 9);
    engine_->PlayByTime(kDayStart + 60, kDayStart + 600, 3, 9);  // plays already: left as it is
    EXPECT_EQ(engine_->PlaybackHandle(3), 30);
    engine_->PauseResume(3);
    engine_->PauseResume(3);
    EXPECT_EQ(engine_->CapturePicture(3, "/tmp/x.bmp"), 1);
    engine_->ToggleSound(3);
    engine_->ToggleSound(3);
    EXPECT_EQ(engine_->GetPlayPos(3), 42);
    engine_->Stop(3);
    EXPECT_EQ(
        sdk_.Take(),
        (Calls{
            "PlayBackByTime(5,ch=2,type=0,2026-12-14 08:00:00,2026-12-14 08:10:00,name=,wnd=9,null,user,null,"
            "user)",
            "PlayBackControl(30,0,0)", "PlayBackControl(30,1,0)", "CatchPicture(30,/tmp/x.bmp)",
            "OpenSound(30)", "CloseSound(30)", "GetPlayPos(30)", "StopPlayBack(30)"}));
    EXPECT_EQ(engine_->PlaybackHandle(3), -1);
    // Idle channels and channels outside the table reach nothing.
    engine_->PauseResume(3);
    engine_->Fast(3);
    engine_->ToggleSound(3);
    engine_->PlayByTime(kDayStart, kDayStart + 600, 0, 9);
    engine_->PlayByTime(kDayStart, kDayStart + 600, 33, 9);
    EXPECT_EQ(engine_->GetPlayPos(3), 0);
    EXPECT_EQ(sdk_.Take(), Calls{});
}

TEST_F(XmPlayEngineTest, ARefusedPlaybackKeepsNoHandleAndFailedControlsChangeNothing) {
    LogIn();
    sdk_.playResult = 0;
    engine_->PlayByTime(kDayStart, kDayStart + 600, 1, 9);
    EXPECT_EQ(engine_->PlaybackHandle(1), -1);
    engine_->Stop(1);
    EXPECT_EQ(sdk_.Take().size(), 1u);  // the refused start only
    sdk_.playResult = 30;
    sdk_.controlResult = false;
    sdk_.soundResult = false;
    engine_->PlayByTime(kDayStart, kDayStart + 600, 1, 9);
    engine_->PauseResume(1);
    engine_->ToggleSound(1);
    EXPECT_FALSE(engine_->Paused());
    EXPECT_FALSE(engine_->SoundOn());
}

TEST_F(XmPlayEngineTest, SeekStartsTheChannelAgainFromTheNewTime) {
    LogIn();
    engine_->PlayByTime(kDayStart, kDayStart + 600, 2, 9);
    sdk_.Take();
    engine_->SeekByTime(kDayStart + 300, 2, 50);
    EXPECT_EQ(
        sdk_.Take(),
        (Calls{
            "StopPlayBack(30)",
            "PlayBackByTime(5,ch=1,type=0,2026-12-14 08:05:00,2026-12-14 08:10:00,name=,wnd=9,null,user,null,"
            "user)"}));
    EXPECT_EQ(engine_->PlaybackHandle(2), 31);
    engine_->SeekByTime(kDayStart + 300, 5, 50);  // nothing plays there
    EXPECT_EQ(sdk_.Take(), Calls{});
}

TEST_F(XmPlayEngineTest, DownloadProgressEndsOnceAndAFailedStartEndsTheLoop) {
    LogIn();
    sdk_.downloadPos = {20, 100};
    ASSERT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 60, 0, "/data/clips/"), 50);
    EXPECT_EQ(engine_->GetDownloadPos(0), 20);
    EXPECT_EQ(engine_->GetDownloadPos(0), 100);
    EXPECT_EQ(engine_->GetDownloadPos(0), 100);
    EXPECT_EQ(sdk_.Take(),
              (Calls{"GetFileByTime(5,ch=0,type=0,2026-12-14 08:00:00,2026-12-14 08:01:00,name=,wnd=0,"
                     "/data/clips/,0,null,null,0)",
                     "GetDownloadPos(50)", "GetDownloadPos(50)", "StopGetFile(50)"}));
    // A second download replaces a running one.
    sdk_.downloadPos = {5, -1};
    ASSERT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 60, 1, "/data/a.h264"), 50);
    ASSERT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 60, 1, "/data/b.h264"), 50);
    const Calls calls = sdk_.Take();
    EXPECT_EQ(calls[1], "StopGetFile(50)");
    EXPECT_EQ(engine_->GetDownloadPos(1), 5);
    EXPECT_EQ(engine_->GetDownloadPos(1), -1);  // the library reports a failure: the loop ends
    EXPECT_EQ(engine_->GetDownloadPos(1), -1);
    sdk_.downloadResult = 0;
    EXPECT_EQ(engine_->DownloadByTime(kDayStart, kDayStart + 60, 1, "/data/c.h264"), -1);
    EXPECT_EQ(engine_->GetDownloadPos(1), -1);
    EXPECT_EQ(engine_->StopDownload(1), 0);
}

TEST_F(XmPlayEngineTest, DestructionStopsEverythingAndReleasesTheLibraryOnce) {
    LogIn();
    engine_->PlayByTime(kDayStart, kDayStart + 600, 1, 9);
    engine_->DownloadByTime(kDayStart, kDayStart + 60, 0, "/data/a.h264");
    sdk_.Take();
    engine_.reset();
    EXPECT_EQ(sdk_.Take(), (Calls{"StopPlayBack(30)", "StopGetFile(50)", "Logout(5)", "Cleanup()"}));
}

}  // namespace
