// The LangChi remote playback engine against the device simulator, through the stand-in player
// library: a day's search lists the stored recordings from the library's thread, playback by
// time draws into a headless window, a download writes a file that ffprobe reads, and the
// library stays started while another engine still uses it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "VendorSimTest.h"
#include "VendorTestKit.h"
#include "device/langchi/CLangChiPlayRemoteTime.h"
#include "media/HeadlessSurface.h"
#include "sdk/playersdk/PlayerSdk.h"
#include "sdk/sim/SimServer.h"
#include "support/FoundRecords.h"
#include "support/TestUtil.h"
#include "support/UtcTestEnvironment.h"

using namespace std::chrono_literals;
using kvtest::WaitFor;

namespace {

constexpr std::int64_t kDay = 1797206400;  // 2026-12-14 00:00:00 UTC
// The first recording starts eight hours into the searched day and, like the others on the same
// channel, lasts a few seconds.
constexpr std::int64_t kRec = kDay + 8 * 3600;

// Pins the process to UTC so the calendar text the engine makes from these epoch seconds, such as
// the download's file name, does not depend on the machine's zone.
const auto* const kPinUtc = kvtest::UtcTestEnvironment::Register();

using Found = kvtest::FoundRecords;

class LangChiPlaySimTest : public kvtest::VendorSimTest {
protected:
    void SetUp() override {
        kv::sim::DeviceConfig d;
        d.name = "lc-dvr";
        d.family = 2;
        d.user = "admin";
        d.password = "888888";
        kvtest::StreamClip(d, 4);
        // LangChi file types are bits: 8 timer, 1 manual, 2 detection.
        d.recordings = {{0, 8, kRec, 8}, {0, 1, kRec + 600, 6}, {2, 2, kRec + 60, 4}, {0, 8, kDay - 3600, 5}};
        kv::sim::WorldConfig world;
        world.devices = {d};
        StartWorld(world);
        // On a skip or a fatal failure, sdk and engine stay null; TearDown checks sdk and server
        // before using them.
        if (IsSkipped() || HasFatalFailure()) return;

        kv::lc::PlayerSdk::Options so;
        so.session = Session();
        sdk = std::make_unique<kv::lc::PlayerSdk>(so);
        engine = MakeEngine();
    }
    // Each engine logs in with the simulator's credentials and starts the library once, so two
    // engines give a start count of 2. All engines share `found` as their file callback's target.
    std::unique_ptr<CLangChiPlayRemoteTime> MakeEngine() {
        auto e = std::make_unique<CLangChiPlayRemoteTime>(*sdk);
        e->SetFileCallback(&Found::Callback, &found);
        const auto ep = server->Endpoint("lc-dvr");
        EXPECT_TRUE(ep);
        e->Login("admin", "888888", ep->address.c_str(), ep->controlPort, "lc-dvr");
        EXPECT_TRUE(e->LoggedIn());
        return e;
    }
    void TearDown() override {
        // The engine goes first so that its release of the library is counted before TearDown
        // checks that the start count is back to 0 and no search or transfer is left open.
        engine.reset();
        if (sdk) {
            EXPECT_EQ(sdk->StartCount(), 0) << "every start was released";
            EXPECT_EQ(sdk->OpenSearches(), 0);
            EXPECT_EQ(sdk->OpenTransfers(), 0);
        }
        sdk.reset();
        if (server) server->Stop();
    }
    // The library ends a search by itself; the records come until then.
    std::vector<_stRemoteFileInfo> Search(int channel, int typeIndex, std::size_t expected) {
        // The span covers the whole day inclusively, 86400 seconds, and FindFile returns 1 when
        // the search is opened.
        EXPECT_EQ(engine->FindFile(kDay, kDay + 86399, channel, typeIndex), 1);
        EXPECT_TRUE(WaitFor([&] { return found.Count() >= expected; }));
        // Closing the search waits for the library's thread: nothing more can arrive.
        engine->Logout(0);
        // Take empties `found`, so each Search call sees only its own records.
        return found.Take();
    }

    std::unique_ptr<kv::lc::PlayerSdk> sdk;
    Found found;
    std::unique_ptr<CLangChiPlayRemoteTime> engine;
};

TEST_F(LangChiPlaySimTest, SearchListsTheDaysRecordingsOfTheChannel) {
    // Type index 0 asks for every type: channel 1 gets two records, because the timer recording
    // that starts an hour before kDay lies outside the searched day.
    auto all = Search(1, 0, 2);
    ASSERT_EQ(all.size(), 2u);
    // The library's thread sets the order in which records arrive, so they are sorted by start
    // before indexing.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    EXPECT_EQ(all[0].startTime, kRec);
    EXPECT_EQ(all[0].endTime, kRec + 8);
    EXPECT_EQ(all[0].recordType, 8);
    EXPECT_EQ(all[0].channel, 1);
    EXPECT_NE(all[0].fileName[0], '\0');
    EXPECT_EQ(all[1].recordType, 1);
    const auto manual = Search(1, 1, 1);
    ASSERT_EQ(manual.size(), 1u);
    EXPECT_EQ(manual[0].startTime, kRec + 600);
    // Type index 4 selects detection recordings, which come back with recordType 2 on channel 3.
    const auto motion = Search(3, 4, 1);
    ASSERT_EQ(motion.size(), 1u);
    EXPECT_EQ(motion[0].channel, 3);
    EXPECT_EQ(motion[0].recordType, 2);
}

TEST_F(LangChiPlaySimTest, SearchWithWrongPasswordIsRefused) {
    const auto ep = server->Endpoint("lc-dvr");
    // After a login with the wrong password, FindFile returns 0 and must leave no search open.
    engine->Login("admin", "wrong", ep->address.c_str(), ep->controlPort, "lc-dvr");
    EXPECT_EQ(engine->FindFile(kDay, kDay + 86399, 1, 0), 0);
    EXPECT_EQ(sdk->OpenSearches(), 0);
}

TEST_F(LangChiPlaySimTest, PlaybackByTimeDrawsIntoTheWindowAndStops) {
    engine->PlayByTime(kRec, kRec + 8, 1, window);
    // A handle above 0 means playback is running on channel 1. Stop sets it back to 0.
    const int h = engine->PlaybackHandle(1);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(surface->WaitForPresentCount(3, 10s)) << "the recording is drawn into the window";
    EXPECT_GT(sdk->FramesPresented(h), 0u);
    EXPECT_TRUE(WaitFor([&] { return engine->GetPlayPos(1) > 0; }));
    engine->Fast(1);
    engine->Slow(1);
    const std::string shot = (dir.path() / "shot.bmp").string();
    EXPECT_EQ(engine->CapturePicture(1, shot.c_str()), 1);
    // A BMP file has 54 bytes of headers, so a larger file holds pixel data.
    EXPECT_GT(std::filesystem::file_size(shot), 54u);
    engine->Stop(1);
    EXPECT_EQ(engine->PlaybackHandle(1), 0);
    EXPECT_EQ(sdk->OpenTransfers(), 0);
}

TEST_F(LangChiPlaySimTest, DownloadIntoTheDialogsFolderNamesTheFileByChannelAndSpan) {
    // The dialog hands over the folder the operator chose, ending in '/'.
    const auto folder = dir.path() / "clips";
    std::filesystem::create_directories(folder);
    ASSERT_GT(engine->DownloadByTime(kRec, kRec + 8, 0, (folder.string() + "/").c_str()), 0);
    // 100 is the position WaitForDownloadEnd reports when the download has finished.
    ASSERT_EQ(kvtest::WaitForDownloadEnd(*engine, 0), 100);
    const auto file = folder / "CH01_20261214080000_20261214080008.h264";
    ASSERT_TRUE(std::filesystem::exists(file));
    std::string err;
    EXPECT_EQ(kvtest::RunProgram({"ffprobe", "-v", "error", "-show_streams", file.string()}, &err), 0) << err;
    // Exactly one entry: the download writes no extra or temporary files beside the clip.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(LangChiPlaySimTest, DownloadWritesAFileFfprobeReads) {
    const std::string path = (dir.path() / "lc-download").string();
    ASSERT_GT(engine->DownloadByTime(kRec, kRec + 8, 0, path.c_str()), 0);
    ASSERT_EQ(kvtest::WaitForDownloadEnd(*engine, 0), 100);
    ASSERT_TRUE(std::filesystem::exists(path));
    std::string err;
    EXPECT_EQ(kvtest::RunProgram({"ffprobe", "-v", "error", "-show_streams", path}, &err), 0) << err;
    std::string decodeErr;
    EXPECT_TRUE(kvtest::DecodesCleanly(path, &decodeErr)) << decodeErr;
    // A span with no recording is refused at the start and leaves no file.
    const std::string empty = (dir.path() / "none").string();
    // Twenty hours into the day has no recording, so DownloadByTime returns -1 and no download
    // position exists.
    EXPECT_EQ(engine->DownloadByTime(kDay + 20 * 3600, kDay + 20 * 3600 + 60, 0, empty.c_str()), -1);
    EXPECT_EQ(engine->GetDownloadPos(0), -1);
    EXPECT_FALSE(std::filesystem::exists(empty));
}

TEST_F(LangChiPlaySimTest, ReleasingOneEngineKeepsTheLibraryForTheOther) {
    auto second = MakeEngine();
    EXPECT_EQ(sdk->StartCount(), 2);
    second->PlayByTime(kRec, kRec + 8, 1, window);
    ASSERT_GT(second->PlaybackHandle(1), 0);
    // Releasing the first engine drops the start count by one. The library must keep serving the
    // second engine's playback and search.
    engine.reset();
    EXPECT_EQ(sdk->StartCount(), 1);
    const std::uint64_t before = surface->PresentCount();
    EXPECT_TRUE(surface->WaitForPresentCount(before + 2, 10s)) << "the other engine's playback goes on";
    EXPECT_EQ(second->FindFile(kDay, kDay + 86399, 1, 0), 1);
    // The second engine's callback also fills the shared `found`, so the day's two channel-1
    // records arrive there.
    EXPECT_TRUE(WaitFor([&] { return found.Count() >= 2; }));
    second.reset();
    EXPECT_EQ(sdk->StartCount(), 0);
}

}  // namespace
