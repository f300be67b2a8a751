// The I8 remote playback engine against the device simulator, through the stand-in library:
// a day's search lists the stored recordings, playback by time draws into a headless window,
// a download writes a file that ffprobe reads, and a device-side backup reports its progress to
// the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "VendorSimTest.h"
#include "VendorTestKit.h"
#include "device/i8/CANNSPlayRemoteTime.h"
#include "media/HeadlessSurface.h"
#include "sdk/i8netsdk/I8NetSdk.h"
#include "sdk/sim/SimServer.h"
#include "support/FoundRecords.h"
#include "support/TestUtil.h"
#include "support/UtcTestEnvironment.h"

using namespace std::chrono_literals;
using kvtest::WaitFor;

namespace {

// kRec is 08:00 of the test day, which the download test spells 20261214080000 in its file name.
constexpr std::int64_t kDay = 1797206400;  // 2026-12-14 00:00:00 UTC
constexpr std::int64_t kRec = kDay + 8 * 3600;

// Setting this namespace-scope constant calls Register during static initialisation, before any
// test runs.
const auto* const kPinUtc = kvtest::UtcTestEnvironment::Register();

using Found = kvtest::FoundRecords;

class I8PlaySimTest : public kvtest::VendorSimTest {
protected:
    void SetUp() override {
        kv::sim::DeviceConfig d;
        d.name = "i8-nvr";
        d.family = 3;
        d.user = "admin";
        d.password = "1234";
        // Recording fields: channel index (0 is the dialog's channel 1), record type (0 timer, 6
        // manual, 1 motion, going by the searches below), start second and length in seconds. The
        // kDay - 3600 entry falls on the previous day, so day searches never find it.
        kvtest::StreamClip(d, 2);
        // Channel 1 of the dialog: a timer recording and a manual one, and one of the day
        // before; channel 2: a motion one and a long timer one.
        d.recordings = {{0, 0, kRec, 8},
                        {0, 6, kRec + 600, 6},
                        {1, 1, kRec + 60, 4},
                        {0, 0, kDay - 3600, 5},
                        {1, 0, kRec + 3600, 1800}};
        kv::sim::WorldConfig world;
        world.devices = {d};
        StartWorld(world);
        // If the world could not start, the test is skipped or has already failed. The rest of
        // setup is left out, so `sdk` stays null and TearDown skips its checks.
        if (IsSkipped() || HasFatalFailure()) return;

        kv::i8::I8NetSdk::Options so;
        so.session = Session();
        sdk = std::make_unique<kv::i8::I8NetSdk>(so);
        sdk->I8_NET_DVR_Init();  // as the family's library object does at program start

        // Millisecond polls keep the search and backup waits short.
        CANNSPlayRemoteTime::Timing t;
        t.searchPoll = 1ms;
        t.backupPoll = 5ms;
        t.backupErrorWait = 5ms;
        // The same library object fills both library parameters of the engine.
        engine = std::make_unique<CANNSPlayRemoteTime>(*sdk, *sdk, t);
        // Every record the engine reports goes through Found::Callback into `found`, and Search
        // later takes the records from there.
        engine->SetFileCallback(&Found::Callback, &found);
        const auto ep = server->Endpoint("i8-nvr");
        ASSERT_TRUE(ep);
        ASSERT_GT(engine->Login("admin", "1234", ep->address.c_str(), ep->controlPort, "i8-nvr"), 0);
        ASSERT_TRUE(engine->LoggedIn());
    }
    // The engine is reset first so it can close what it opened. Only then does the library's count
    // of open transfers and sessions mean something, and the server stops last.
    void TearDown() override {
        engine.reset();
        if (sdk) {
            EXPECT_EQ(sdk->OpenTransfers(), 0) << "the engine left transfers open";
            EXPECT_EQ(sdk->Sessions(), 0);
        }
        sdk.reset();
        if (server) server->Stop();
    }
    // Searches the whole test day (kDay to kDay + 86399), waits until the engine stops searching,
    // then takes what the callback collected. typeIndex is a position in the dialog's type list;
    // going by the tests, 0 lists all, 1 manual, 2 timer and 4 motion.
    std::vector<_stRemoteFileInfo> Search(int channel, int typeIndex) {
        EXPECT_EQ(engine->FindFile(kDay, kDay + 86399, channel, typeIndex), 1);
        EXPECT_TRUE(WaitFor([&] { return !engine->Searching(); }));
        return found.Take();
    }

    std::unique_ptr<kv::i8::I8NetSdk> sdk;
    Found found;
    std::unique_ptr<CANNSPlayRemoteTime> engine;
};

TEST_F(I8PlaySimTest, SearchListsTheDaysRecordingsOfTheChannel) {
    // Channel 1 holds three recordings, but one is from the day before, so the day search gives
    // two.
    auto all = Search(1, 0);
    ASSERT_EQ(all.size(), 2u);
    // The test sorts by start time because it does not rely on the order of the callbacks.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    EXPECT_EQ(all[0].startTime, kRec);
    EXPECT_EQ(all[0].endTime, kRec + 8);
    EXPECT_EQ(all[0].recordType, 0);
    EXPECT_EQ(all[0].channel, 1);
    EXPECT_NE(all[0].fileName[0], '\0');
    EXPECT_EQ(all[1].startTime, kRec + 600);
    EXPECT_EQ(all[1].recordType, 6);
    const auto manual = Search(1, 1);
    ASSERT_EQ(manual.size(), 1u);
    EXPECT_EQ(manual[0].startTime, kRec + 600);
    const auto motion = Search(2, 4);
    ASSERT_EQ(motion.size(), 1u);
    EXPECT_EQ(motion[0].channel, 2);
    const auto timer = Search(2, 2);
    ASSERT_EQ(timer.size(), 1u);
    EXPECT_EQ(timer[0].startTime, kRec + 3600);
    EXPECT_EQ(timer[0].endTime, kRec + 5400);
}

TEST_F(I8PlaySimTest, PlaybackByTimeDrawsIntoTheWindowAndStops) {
    // Channel 1 has one timer recording that day, the 8-second one at kRec.
    const auto recs = Search(1, 2);
    ASSERT_EQ(recs.size(), 1u);
    engine->PlayByTime(recs[0].startTime, recs[0].endTime, recs[0].channel, window);
    const int h = engine->PlaybackHandle(1);
    ASSERT_GT(h, 0);
    // `window` and `surface` come from the base fixture; the test waits up to 10 s for three
    // frames to be presented.
    EXPECT_TRUE(surface->WaitForPresentCount(3, 10s)) << "the recording is drawn into the window";
    EXPECT_GT(sdk->PlaybackFramesPresented(h), 0u);
    EXPECT_TRUE(WaitFor([&] { return engine->GetPlayPos(1) > 0; }));
    engine->Fast(1);
    // PauseResume toggles: the first call pauses, the second resumes.
    engine->PauseResume(1);
    EXPECT_TRUE(engine->Paused());
    engine->PauseResume(1);
    const std::string shot = (dir.path() / "shot.bmp").string();
    EXPECT_EQ(engine->CapturePicture(1, shot.c_str()), 1);
    // A BMP's file and info headers take 54 bytes, so a larger file holds pixel data.
    EXPECT_TRUE(std::filesystem::file_size(shot) > 54);
    engine->Stop(1);
    // After Stop, the playback slot reports -1 and no transfer is left open.
    EXPECT_EQ(engine->PlaybackHandle(1), -1);
    EXPECT_EQ(sdk->OpenTransfers(), 0);
}

TEST_F(I8PlaySimTest, DownloadIntoTheDialogsFolderNamesTheFileByChannelAndSpan) {
    // The dialog hands over the folder the operator chose, ending in '/'.
    const auto folder = dir.path() / "clips";
    std::filesystem::create_directories(folder);
    // The engine names the file CH plus the 1-based channel (index 0 gives CH01), then the start
    // and end as UTC YYYYMMDDhhmmss: kRec gives 20261214080000 and kRec + 8 gives 20261214080008.
    ASSERT_GT(engine->DownloadByTime(kRec, kRec + 8, 0, (folder.string() + "/").c_str()), 0);
    // WaitForDownloadEnd returns the final position: 100 on success, -1 on failure.
    ASSERT_EQ(kvtest::WaitForDownloadEnd(*engine, 0), 100);
    const auto file = folder / "CH01_20261214080000_20261214080008.h264";
    ASSERT_TRUE(std::filesystem::exists(file));
    std::string err;
    EXPECT_EQ(kvtest::RunProgram({"ffprobe", "-v", "error", "-show_streams", file.string()}, &err), 0) << err;
    // Exactly one entry, so no .part or other file is left beside the clip.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(I8PlaySimTest, DownloadWritesAFileFfprobeReads) {
    const std::string path = (dir.path() / "ch1-download").string();
    ASSERT_GT(engine->DownloadByTime(kRec, kRec + 8, 0, path.c_str()), 0);
    ASSERT_EQ(kvtest::WaitForDownloadEnd(*engine, 0), 100);
    EXPECT_FALSE(engine->Downloading());
    ASSERT_TRUE(std::filesystem::exists(path));
    std::string err;
    EXPECT_EQ(kvtest::RunProgram({"ffprobe", "-v", "error", "-show_streams", path}, &err), 0) << err;
    std::string decodeErr;
    EXPECT_TRUE(kvtest::DecodesCleanly(path, &decodeErr)) << decodeErr;
    // A span with no recording is refused at the start, leaves no file and no download.
    const std::string empty = (dir.path() / "none").string();
    // 20:00 to 20:01 of the test day holds no recording, so the download is refused with -1.
    EXPECT_EQ(engine->DownloadByTime(kDay + 20 * 3600, kDay + 20 * 3600 + 60, 0, empty.c_str()), -1);
    EXPECT_EQ(engine->GetDownloadPos(0), -1);
    EXPECT_FALSE(engine->Downloading());
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_FALSE(std::filesystem::exists(empty + ".part"));
}

TEST_F(I8PlaySimTest, DownloadCutOffByTheDeviceFailsAndLeavesNoFile) {
    const std::string path = (dir.path() / "long").string();
    // Channel index 1 at kRec + 3600 is the 1800-second recording, so the download is still
    // running when the connections drop.
    ASSERT_GT(engine->DownloadByTime(kRec + 3600, kRec + 5400, 1, path.c_str()), 0);
    ASSERT_TRUE(server->DropConnections("i8-nvr"));
    EXPECT_EQ(kvtest::WaitForDownloadEnd(*engine, 1), -1) << "the progress loop ends with the failure";
    EXPECT_FALSE(engine->Downloading());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST_F(I8PlaySimTest, BackupReportsItsProgressToTheEnd) {
    // Backs up channel 1's 8-second recording. BackingUp is true right after the start, and
    // BackupState reads 100 once it ends.
    engine->SetBackupSpan(1, kRec, kRec + 8);
    engine->BackupByTime();
    ASSERT_TRUE(engine->BackingUp());
    ASSERT_TRUE(WaitFor([&] { return !engine->BackingUp(); }, 30s));
    EXPECT_EQ(engine->BackupState(), 100);
}

}  // namespace
