// The Hikvision playback engine with the library stand-in against the in-process device
// simulator: a day's search lists the channel's recordings, playback draws video into a
// headless surface, a download writes an AVI file that ffprobe accepts, a backup is watched to
// its end, and releasing an engine leaves a live device of the same library running.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "FakeHub.h"
#include "PlaySimKit.h"
#include "PlaySimTest.h"
#include "device/hik/CHikDevice.h"
#include "device/hik/CHikPlayRemoteTime.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/hcnetsdk/HcNetSdk.h"
#include "sdk/sim/SimServer.h"
#include "support/FoundRecords.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
using playsim::kDay;
using playsim::WaitFor;

namespace {

using Found = kvtest::FoundRecords;

// SetUp starts a simulated device, builds the library with halved time-outs and null audio, and
// gives the engine short poll intervals so waits stay brief. Found files are collected in found_.
class HikPlaySimTest : public playsim::PlaySimTest {
protected:
    void SetUp() override {
        StartDevice(playsim::Device("hik-a", 6, "12345", 33, playsim::Recordings(0, 6)));
        // StartDevice may skip the test or fail fatally. Returning here keeps the library and
        // engine from being built without a device.
        if (IsSkipped() || HasFatalFailure()) return;
        kv::hik::HcNetSdk::Options o;
        o.timeouts = kv::sim::SimTimeouts{}.Scaled(0.5);
        o.audioInput = "null";
        o.audioOutput = "null";
        o.registry = &registry_;
        sdk_ = std::make_unique<kv::hik::HcNetSdk>(o);
        CHikPlayRemoteTime::Timing t;
        t.searchPoll = 1ms;
        t.backupPoll = 10ms;
        t.backupErrorWait = 10ms;
        // The engine keeps a reference to sdk_, so sdk_ must outlive it; TearDown therefore resets
        // the engine first.
        engine_ = std::make_unique<CHikPlayRemoteTime>(*sdk_, t);
        engine_->SetFileCallback(&Found::Callback, &found_);
    }
    void TearDown() override {
        engine_.reset();
        sdk_.reset();
        StopDevice();
    }
    // A failed ASSERT here only leaves this helper; the calling test carries on.
    void LogIn() {
        ASSERT_GE(engine_->Login("admin", "12345", ep_.address.c_str(), ep_.controlPort, "hik-a"), 1);
    }
    // Searches from kDay to kDay + 86399, the whole day with its last second inclusive, and waits
    // for the search to end. Draining found_ means each call returns only its own results.
    std::vector<_stRemoteFileInfo> Search(int channel, int typeIndex) {
        EXPECT_EQ(engine_->FindFile(kDay, kDay + 86399, channel, typeIndex), 1);
        EXPECT_TRUE(WaitFor([&] { return !engine_->Searching(); }));
        return found_.Take();
    }

    std::unique_ptr<kv::hik::HcNetSdk> sdk_;
    std::unique_ptr<CHikPlayRemoteTime> engine_;
    Found found_;
};

// Type index 0 lists both channel-1 recordings; index 1 keeps only the 9:00 one, and channel 2 has
// its own single recording.
TEST_F(HikPlaySimTest, ADaysSearchListsTheChannelsRecordings) {
    LogIn();
    EXPECT_EQ(engine_->FirstChannel(), 33u);
    const auto all = Search(1, 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].startTime, static_cast<std::uint32_t>(kDay + 8 * 3600));
    EXPECT_EQ(all[0].endTime, static_cast<std::uint32_t>(kDay + 8 * 3600 + 20));
    EXPECT_EQ(all[0].channel, 1);
    EXPECT_EQ(all[0].recordType, 0);
    EXPECT_EQ(std::string(all[0].fileName.data()), "ch01_20261214080000.h264");
    EXPECT_GT(all[0].fileSize, 0u);
    EXPECT_EQ(all[1].recordType, 6);
    // "Manual recording" finds the manual one only; the second channel has its own.
    const auto manual = Search(1, 1);
    ASSERT_EQ(manual.size(), 1u);
    EXPECT_EQ(manual[0].startTime, static_cast<std::uint32_t>(kDay + 9 * 3600));
    const auto second = Search(2, 0);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].channel, 2);
}

// Stall keeps the device from answering, so the search is still running when the engine is
// destroyed. Destruction must finish within 5 s, deliver no records and leave the library with an
// init count of 0.
TEST_F(HikPlaySimTest, AnEngineDestroyedDuringASearchCancelsItWithinTheReplyTime) {
    LogIn();
    ASSERT_TRUE(server_->Stall("hik-a", 300ms));  // the device sits on the question
    ASSERT_EQ(engine_->FindFile(kDay, kDay + 86399, 1, 0), 1);
    EXPECT_TRUE(engine_->Searching());
    const auto begin = std::chrono::steady_clock::now();
    engine_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);  // the stand-in's reply time-out is 2.5 s
    EXPECT_TRUE(found_.Take().empty());
    EXPECT_EQ(sdk_->InitCount(), 0);
}

// After a refused login, FindFile still answers 1 but starts no search, and the device holds no
// session.
TEST_F(HikPlaySimTest, FailedLoginIsReported) {
    EXPECT_EQ(engine_->Login("admin", "wrong", ep_.address.c_str(), ep_.controlPort, "hik-a"), -1);
    EXPECT_FALSE(engine_->LoggedIn());
    EXPECT_EQ(engine_->FindFile(kDay, kDay + 86399, 1, 0), 1);
    EXPECT_FALSE(engine_->Searching());
    EXPECT_EQ(server_->Sessions("hik-a"), 0);
}

// Plays the first record into the window and waits for five presented frames. It then toggles
// pause twice and writes a snapshot whose file starts with "BM"; Stop returns the handle to -1.
TEST_F(HikPlaySimTest, PlaybackByTimeShowsVideoInTheWindow) {
    LogIn();
    const auto rec = Search(1, 0).at(0);
    engine_->PlayByTime(rec.startTime, rec.endTime, rec.channel, window_);
    ASSERT_NE(engine_->PlaybackHandle(1), -1);
    ASSERT_TRUE(surface_->WaitForPresentCount(5, 15s));
    EXPECT_TRUE(WaitFor([&] { return engine_->GetPlayPos(1) > 0; }));
    EXPECT_EQ(engine_->GetOsdTime(1), 1);
    engine_->PauseResume(1);
    EXPECT_TRUE(engine_->Paused());
    engine_->PauseResume(1);
    EXPECT_FALSE(engine_->Paused());
    engine_->Fast(1);
    engine_->SeekByTime(rec.startTime + 10, 1, 50);
    kvtest::TempDir out;
    const std::string bmp = (out.path() / "snap.bmp").string();
    EXPECT_EQ(engine_->CapturePicture(1, bmp.c_str()), 1);
    EXPECT_EQ(kvtest::ReadFile(bmp).substr(0, 2), "BM");
    engine_->Stop(1);
    EXPECT_EQ(engine_->PlaybackHandle(1), -1);
}

// Downloads six seconds from 9:00 and polls until the position reaches 100 or goes negative. Every
// polled value is kept to check the progress never decreases.
TEST_F(HikPlaySimTest, DownloadWritesAnAviFileThatFfprobeAccepts) {
    if (!playsim::HaveFfprobe()) GTEST_SKIP() << "ffprobe is needed to judge the file";
    LogIn();
    kvtest::TempDir out;
    const std::int64_t start = kDay + 9 * 3600;
    const int h = engine_->DownloadByTime(start, start + 6, 0, out.str().c_str());
    ASSERT_GE(h, 0);
    int pos = 0;
    std::vector<int> seen;
    ASSERT_TRUE(WaitFor([&] {
        pos = engine_->GetDownloadPos(0);
        seen.push_back(pos);
        return pos >= 100 || pos < 0;
    }));
    EXPECT_EQ(pos, 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const auto file = out.path() / "CH01_20261214170000_20261214170006.avi";
    ASSERT_TRUE(std::filesystem::exists(file));
    // Only the finished file is left in the folder, no temporary one.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(out.path()), std::filesystem::directory_iterator()),
        1);
    EXPECT_EQ(playsim::ProbeVideoCodec(file), "h264");
    // A span without recordings is refused at its start and ends the progress at once.
    EXPECT_EQ(engine_->DownloadByTime(kDay + 12 * 3600, kDay + 12 * 3600 + 60, 0, out.str().c_str()), -1);
    EXPECT_EQ(engine_->GetDownloadPos(0), -1);
}

// The sink pushes under m, and the test locks the same m before reading states.
TEST_F(HikPlaySimTest, BackupReportsProgressToTheEnd) {
    LogIn();
    std::mutex m;
    std::vector<int> states;
    engine_->SetBackupProgressSink([&](int state) {
        std::lock_guard l(m);
        states.push_back(state);
    });
    // Covers channel 33 from 8:00 for 20 seconds.
    engine_->SetBackupSpan(33, kDay + 8 * 3600, kDay + 8 * 3600 + 20);
    engine_->BackupByTime();
    ASSERT_TRUE(engine_->BackingUp());
    ASSERT_TRUE(WaitFor([&] { return !engine_->BackingUp(); }));
    EXPECT_EQ(engine_->BackupState(), 100);
    {
        std::lock_guard l(m);
        ASSERT_GE(states.size(), 2u);
        EXPECT_EQ(states.back(), 100);
        // Progress must rise monotonically, end at 100 and pass through at least one value
        // strictly between 0 and 100.
        EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
        EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](int s) { return s > 0 && s < 100; }));
        states.clear();
    }
    // A span the device holds nothing of ends with the library's "no records" state.
    engine_->SetBackupSpan(33, kDay + 12 * 3600, kDay + 12 * 3600 + 20);
    engine_->BackupByTime();
    ASSERT_TRUE(WaitFor([&] { return !engine_->BackingUp(); }));
    EXPECT_EQ(engine_->BackupState(), static_cast<int>(kv::hik::kBackupNoRecords));
}

// A live device on the same library logs in and shows frames before the engine logs in, raising
// the init count to 2. Releasing the engine must lower it to 1, leave the device's one session in
// place, and let three more frames be presented.
TEST_F(HikPlaySimTest, ReleasingAnEngineLeavesALiveDeviceRunning) {
    kvtest::FakeHub hub;
    CHikDevice dev(*sdk_);
    dev.SetDeviceId(61);
    dev.SetAddress(ep_.address.c_str());
    dev.SetControlPort(ep_.controlPort);
    dev.SetUserName("admin");
    dev.SetPassword("12345");
    dev.SetChannelCount(2);
    hub.Attach(dev);
    ASSERT_EQ(dev.Login(), 1);
    ASSERT_EQ(dev.StartRealPlay(0, window_, 0, 0), 1);
    ASSERT_TRUE(surface_->WaitForPresentCount(2, 15s));
    LogIn();
    EXPECT_EQ(sdk_->InitCount(), 2);
    engine_.reset();
    EXPECT_EQ(sdk_->InitCount(), 1);
    EXPECT_EQ(sdk_->Sessions(), 1);  // the device's session is untouched
    const auto before = surface_->PresentCount();
    EXPECT_TRUE(surface_->WaitForPresentCount(before + 3, 15s));
    EXPECT_EQ(dev.StopRealPlay(0), 1);
    EXPECT_EQ(dev.Logout(1), 1);
}

}  // namespace
