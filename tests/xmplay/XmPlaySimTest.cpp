// The XiongMai playback engine with the library stand-in against the in-process device
// simulator: a day's search lists the channel's recordings, playback draws video into a
// headless surface, a download writes a file that ffprobe accepts, and releasing an engine
// leaves the live sessions of the same library running.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>

#include "PlaySimKit.h"
#include "PlaySimTest.h"
#include "device/xiongmai/CXMPlayRemoteTime.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/netsdk/NetSdk.h"
#include "sdk/sim/SimServer.h"
#include "support/FoundRecords.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
using playsim::kDay;
using playsim::WaitFor;

namespace {

constexpr std::uint16_t kTimerType = 3;  // the family's codes
constexpr std::uint16_t kManualType = 4;

using Found = kvtest::FoundRecords;

// SetUp starts the simulated device xm-a with two kinds of recording. It builds the library on
// half the simulator's timeouts, with its search aimed at the simulator's search port. It gives
// the engine a 2500 ms find wait and routes found files into found_. The early return matters
// because a skipped or failed start leaves no server_ to ask for a port.
class XmPlaySimTest : public playsim::PlaySimTest {
protected:
    void SetUp() override {
        StartDevice(playsim::Device("xm-a", 5, "1234", 1, playsim::Recordings(kTimerType, kManualType)));
        if (IsSkipped() || HasFatalFailure()) return;
        kv::xm::NetSdk::Options o;
        o.timeouts = kv::sim::SimTimeouts{}.Scaled(0.5);
        o.search = kv::sim::SimEndpoint{"127.0.0.1", server_->SearchPort()};
        o.registry = &registry_;
        net_ = std::make_unique<kv::xm::NetSdk>(o);
        CXMPlayRemoteTime::Timing t;
        t.findWaitMs = 2500;
        engine_ = std::make_unique<CXMPlayRemoteTime>(*net_, t);
        engine_->SetFileCallback(&Found::Callback, &found_);
    }
    void TearDown() override {
        // The engine is built on *net_, so it is released first, and the device stops only after
        // both are gone.
        engine_.reset();
        net_.reset();
        StopDevice();
    }
    void LogIn() {
        // A fatal assertion here only leaves LogIn, so the calling test carries on. A login result
        // of 1 or more counts as success.
        ASSERT_GE(engine_->Login("admin", "1234", ep_.address.c_str(), ep_.controlPort, "xm-a"), 1);
    }
    std::vector<_stRemoteFileInfo> Search(int channel, int typeIndex) {
        // The callback appends, so the list is cleared before each search. The span covers the
        // 86400 seconds starting at kDay.
        found_.records.clear();
        EXPECT_EQ(engine_->FindFile(kDay, kDay + 86399, channel, typeIndex), 1);
        return found_.records;  // the search is synchronous
    }

    std::unique_ptr<kv::xm::NetSdk> net_;
    std::unique_ptr<CXMPlayRemoteTime> engine_;
    Found found_;
};

TEST_F(XmPlaySimTest, ADaysSearchListsTheChannelsRecordings) {
    LogIn();
    // Type index 0 lists both recordings of channel 1, index 1 lists only the one at 09:00, and
    // channel 2 has its own single recording. So a search keeps to its channel and, where asked,
    // to its type.
    const auto all = Search(1, 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].startTime, static_cast<std::uint32_t>(kDay + 8 * 3600));
    EXPECT_EQ(all[0].endTime, static_cast<std::uint32_t>(kDay + 8 * 3600 + 20));
    EXPECT_EQ(all[0].channel, 1);
    EXPECT_EQ(all[0].recordType, 0);  // the family's search leaves the type out
    EXPECT_EQ(std::string(all[0].fileName.data()), "ch01_20261214080000.h264");
    const auto manual = Search(1, 1);
    ASSERT_EQ(manual.size(), 1u);
    EXPECT_EQ(manual[0].startTime, static_cast<std::uint32_t>(kDay + 9 * 3600));
    const auto second = Search(2, 0);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].channel, 2);
}

TEST_F(XmPlaySimTest, FailedLoginIsReported) {
    // A wrong password gives -1, and without a login FindFile answers 0.
    EXPECT_EQ(engine_->Login("admin", "wrong", ep_.address.c_str(), ep_.controlPort, "xm-a"), -1);
    EXPECT_FALSE(engine_->LoggedIn());
    EXPECT_EQ(engine_->FindFile(kDay, kDay + 86399, 1, 0), 0);
}

TEST_F(XmPlaySimTest, PlaybackByTimeShowsVideoInTheWindow) {
    LogIn();
    const auto rec = Search(1, 0).at(0);
    // PlaybackHandle is read back by the channel the found recording reports, here 1.
    engine_->PlayByTime(rec.startTime, rec.endTime, rec.channel, window_);
    const int h = engine_->PlaybackHandle(rec.channel);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(surface_->WaitForPresentCount(5, 15s));
    EXPECT_TRUE(WaitFor([&] { return engine_->GetPlayPos(1) > 0; }));
    // Two Fast calls leave the speed level at 2, and each PauseResume flips the paused state.
    engine_->Fast(1);
    engine_->Fast(1);
    EXPECT_EQ(engine_->SpeedLevel(), 2);
    engine_->PauseResume(1);
    EXPECT_TRUE(engine_->Paused());
    engine_->PauseResume(1);
    EXPECT_FALSE(engine_->Paused());
    kvtest::TempDir out;
    const std::string bmp = (out.path() / "snap.bmp").string();
    EXPECT_EQ(engine_->CapturePicture(1, bmp.c_str()), 1);
    EXPECT_EQ(kvtest::ReadFile(bmp).substr(0, 2), "BM");
    // A seek starts the channel again from the new time and video goes on.
    engine_->SeekByTime(rec.startTime + 10, 1, 50);
    ASSERT_GT(engine_->PlaybackHandle(1), 0);
    EXPECT_NE(engine_->PlaybackHandle(1), h);
    // The count is taken after the seek, so only frames presented since then can satisfy the wait.
    const auto before = surface_->PresentCount();
    EXPECT_TRUE(surface_->WaitForPresentCount(before + 3, 15s));
    engine_->Stop(1);
    EXPECT_EQ(engine_->PlaybackHandle(1), -1);
}

TEST_F(XmPlaySimTest, DownloadWritesAFileThatFfprobeAccepts) {
    if (!playsim::HaveFfprobe()) GTEST_SKIP() << "ffprobe is needed to judge the file";
    LogIn();
    kvtest::TempDir out;
    const std::int64_t start = kDay + 9 * 3600;
    // Given a folder, the engine names the file itself. Channel 0 appears as CH01, followed by the
    // start and end times, six seconds apart.
    ASSERT_GT(engine_->DownloadByTime(start, start + 6, 0, out.str().c_str()), 0);
    // A download position of 100 marks a finished download.
    EXPECT_EQ(kvtest::WaitForDownloadEnd(*engine_, 0, 15s), 100);
    const auto file = out.path() / "CH01_20261214170000_20261214170006.h264";
    ASSERT_TRUE(std::filesystem::exists(file));
    // Only the finished file is left in the folder, no temporary one.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(out.path()), std::filesystem::directory_iterator()),
        1);
    EXPECT_EQ(playsim::ProbeVideoCodec(file), "h264");
    // The path as given is the file itself when it names one.
    const auto named = out.path() / "named.h264";
    ASSERT_GT(engine_->DownloadByTime(start, start + 6, 0, named.string().c_str()), 0);
    EXPECT_EQ(kvtest::WaitForDownloadEnd(*engine_, 0, 15s), 100);
    EXPECT_EQ(playsim::ProbeVideoCodec(named), "h264");
    // A span without recordings is refused at its start.
    EXPECT_EQ(engine_->DownloadByTime(kDay + 12 * 3600, kDay + 12 * 3600 + 60, 0, out.str().c_str()), -1);
    EXPECT_EQ(engine_->GetDownloadPos(0), -1);
}

// The data callback is a plain function pointer given a null user pointer, so the count lives in a
// global atomic. The callback can bump it while the test reads it.
std::atomic<int> liveItems{0};
int CountItems(int, const kv::xm::XmStreamItem*, void*) {
    ++liveItems;
    return -1;
}

TEST_F(XmPlaySimTest, ReleasingAnEngineLeavesALiveSessionRunning) {
    // The device side of the program: the family's library object keeps the library started.
    ASSERT_TRUE(net_->Init(nullptr, nullptr));
    std::array<std::uint8_t, kv::xm::XmLoginInfo::kSize> info{};
    int error = 0;
    const int login =
        net_->Login(ep_.address.c_str(), ep_.controlPort, "admin", "1234", info.data(), &error, 0);
    ASSERT_GT(login, 0);
    const auto client = kv::xm::EncodeClientInfo({0, 0});
    const int play = net_->RealPlay(login, client.data());
    ASSERT_GT(play, 0);
    ASSERT_TRUE(net_->SetRealDataCallback(play, &CountItems, nullptr));
    ASSERT_TRUE(WaitFor([] { return liveItems.load() > 2; }));
    LogIn();
    // The direct Init and the engine's login count as two users. Releasing the engine must drop
    // only one of them and leave the live session, whose items keep arriving.
    EXPECT_EQ(net_->Users(), 2);
    engine_.reset();
    EXPECT_EQ(net_->Users(), 1);
    EXPECT_EQ(net_->Sessions(), 1);
    const int before = liveItems.load();
    EXPECT_TRUE(WaitFor([&] { return liveItems.load() > before + 2; }));
    // The live side is torn down in reverse order of setup: callback, stream, login, then the
    // library.
    EXPECT_TRUE(net_->DelRealDataCallback(play, &CountItems, nullptr));
    EXPECT_TRUE(net_->StopRealPlay(play, 0));
    EXPECT_TRUE(net_->Logout(login));
    EXPECT_TRUE(net_->Cleanup());
}

}  // namespace
