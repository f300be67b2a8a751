// The remote playback engines of every family with their library stand-ins against the
// in-process device simulator: a day's search lists each channel's recordings by type, a
// refused login is reported, playback by time draws into a headless window and follows the
// controls, a download writes a file that ffmpeg reads (and fails without leaving one when the
// device cuts it off), a device-side backup is watched to its end, and releasing an engine
// leaves the library's other users running. Where a family lacks a feature, its parameter says
// so and the scenario checks what the family does instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "FamilyPlaySimTest.h"
#include "PlayFamily.h"
#include "device/remoteplay/PlaybackRules.h"
#include "device/remoteplay/RemoteBackupMonitor.h"
#include "support/RunProgram.h"
#include "support/SimTestKit.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;

namespace playsim {
namespace {

constexpr std::int64_t kTimerStart = kDay + 8 * 3600;   // channel 1, 20 s
constexpr std::int64_t kManualStart = kDay + 9 * 3600;  // channel 1, 6 s
constexpr std::int64_t kLongStart = kDay + 10 * 3600;   // channel 2, 30 min
constexpr std::int64_t kNothingStored = kDay + 12 * 3600;

using RemotePlaySimTest = FamilyPlaySimTest;

TEST_P(RemotePlaySimTest, ADaysSearchListsEachChannelsRecordingsByType) {
    LogIn();
    EXPECT_EQ(rig_->FirstChannel(*engine_).value_or(F().firstChannel), F().firstChannel);
    const auto all = Search(1, 0, 2);
    ASSERT_EQ(all.size(), 2u) << "the recording of the day before is not listed";
    EXPECT_EQ(all[0].startTime, static_cast<std::uint32_t>(kTimerStart));
    EXPECT_EQ(all[0].endTime, static_cast<std::uint32_t>(kTimerStart + 20));
    EXPECT_EQ(all[0].channel, 1);
    EXPECT_EQ(all[0].recordType, Reported(F().timerType));
    EXPECT_EQ(std::string(all[0].fileName.data()), "ch01_20261214080000.h264");
    EXPECT_GT(all[0].fileSize, 0u);
    EXPECT_EQ(all[1].startTime, static_cast<std::uint32_t>(kManualStart));
    EXPECT_EQ(all[1].recordType, Reported(F().manualType));

    const auto manual = Search(1, 1, 1);
    ASSERT_EQ(manual.size(), 1u);
    EXPECT_EQ(manual[0].startTime, static_cast<std::uint32_t>(kManualStart));

    const auto second = Search(2, 0, 2);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].channel, 2);
    EXPECT_EQ(second[1].channel, 2);
    const auto motion = Search(2, 4, 1);
    ASSERT_EQ(motion.size(), 1u);
    EXPECT_EQ(motion[0].channel, 2);
    EXPECT_EQ(motion[0].recordType, Reported(F().motionType));
    const auto timer = Search(2, 2, 1);
    ASSERT_EQ(timer.size(), 1u);
    EXPECT_EQ(timer[0].startTime, static_cast<std::uint32_t>(kLongStart));
    EXPECT_EQ(timer[0].endTime, static_cast<std::uint32_t>(kLongStart + 1800));
}

// What the operator sees: the rows of "all" name each recording's type, and a search by a type
// lists exactly the rows "all" names with it.
TEST_P(RemotePlaySimTest, ASearchByTypeGivesTheRowsThatAllListsWithThatType) {
    LogIn();
    const std::pair<int, const char*> choices[] = {
        {1, "Manual recording"}, {2, "Timer Recording"}, {4, "detection alarm"}};
    for (const int channel : {1, 2}) {
        const auto all = kv::remote::BuildRecordRows(Search(channel, 0, 2), static_cast<int>(F().type));
        ASSERT_EQ(all.size(), 2u);
        for (const auto& row : all)
            EXPECT_NE(row.type, "unknown type") << "channel " << channel << " at " << row.start;
        for (const auto& [index, text] : choices) {
            std::vector<std::uint32_t> listed, found;
            for (const auto& row : all)
                if (row.type == text) listed.push_back(row.record.startTime);
            for (const auto& r : Search(channel, index, listed.size()))
                found.push_back(r.startTime);
            EXPECT_EQ(found, listed) << "channel " << channel << ", " << text;
        }
    }
}

TEST_P(RemotePlaySimTest, AFailedLoginIsReported) {
    EXPECT_EQ(engine_->Login("admin", "wrong", ep_.address.c_str(), ep_.controlPort, F().device.c_str()),
              CDlgPlayRemoteTime::kNoHandle);
    // A family without sessions only kept the address: the refusal shows at the search.
    EXPECT_EQ(engine_->LoginSucceeded(), !F().sessions);
    EXPECT_EQ(engine_->FindFile(kDay, kDay + 86399, 1, 0), F().findWithoutLogin);
    EXPECT_FALSE(engine_->Searching());
    EXPECT_TRUE(found_.Take().empty());
    EXPECT_EQ(server_->Sessions(F().device), 0);
    EXPECT_EQ(rig_->OpenSearches().value_or(0), 0);
}

TEST_P(RemotePlaySimTest, PlaybackByTimeDrawsIntoTheWindowFollowsTheControlsAndStops) {
    LogIn();
    const auto recs = Search(1, 2, 1);
    ASSERT_EQ(recs.size(), 1u);
    const auto rec = recs[0];
    engine_->PlayByTime(rec.startTime, rec.endTime, rec.channel, window_);
    const int h = engine_->PlaybackHandle(1);
    ASSERT_GE(h, F().firstHandle);
    ASSERT_TRUE(surface_->WaitForPresentCount(5, 15s)) << "the recording is drawn into the window";
    EXPECT_GT(rig_->FramesPresented(h).value_or(1), 0u);
    EXPECT_TRUE(WaitFor([&] { return engine_->GetPlayPos(1) > 0; }));
    switch (F().osd) {
        case OsdTime::None:
            EXPECT_EQ(engine_->GetOsdTime(1), 0);
            break;
        case OsdTime::Read:
            EXPECT_EQ(engine_->GetOsdTime(1), 1);
            break;
        case OsdTime::Percent:
            EXPECT_GT(engine_->GetOsdTime(1), 0);
            EXPECT_LE(engine_->GetOsdTime(1), 100);
            break;
    }

    engine_->PauseResume(1);
    EXPECT_EQ(engine_->Paused(), F().pauses);
    engine_->PauseResume(1);
    EXPECT_FALSE(engine_->Paused());

    kvtest::TempDir out;
    const std::string shot = (out.path() / "shot.bmp").string();
    EXPECT_EQ(engine_->CapturePicture(1, shot.c_str()), 1);
    EXPECT_GT(std::filesystem::file_size(shot), 54u);
    EXPECT_EQ(kvtest::ReadFile(shot).substr(0, 2), "BM");

    // After a seek the channel goes on playing, from the new time where the family can seek.
    engine_->SeekByTime(rec.startTime + 10, 1, 50);
    const int seeked = engine_->PlaybackHandle(1);
    ASSERT_GE(seeked, F().firstHandle);
    if (F().seekRestarts)
        EXPECT_NE(seeked, h);
    else
        EXPECT_EQ(seeked, h);
    const auto before = surface_->PresentCount();
    EXPECT_TRUE(surface_->WaitForPresentCount(before + 3, 15s));

    engine_->Fast(1);
    engine_->Fast(1);
    EXPECT_EQ(rig_->SpeedLevel(*engine_).value_or(2), 2);
    engine_->Slow(1);

    engine_->Stop(1);
    EXPECT_EQ(engine_->PlaybackHandle(1), F().stoppedHandle);
    EXPECT_EQ(rig_->OpenTransfers().value_or(0), 0);
}

TEST_P(RemotePlaySimTest, DownloadIntoTheDialogsFolderNamesTheFileByChannelAndSpan) {
    LogIn();
    // The dialog hands over the folder the operator chose, ending in '/'.
    kvtest::TempDir out;
    const auto folder = out.path() / "clips";
    std::filesystem::create_directories(folder);
    ASSERT_GE(engine_->DownloadByTime(kManualStart, kManualStart + 6, 0, (folder.string() + "/").c_str()),
              F().firstHandle);
    int pos = 0;
    std::vector<int> seen;
    ASSERT_TRUE(WaitFor([&] {
        pos = engine_->GetDownloadPos(0);
        seen.push_back(pos);
        return pos >= 100 || pos < 0;
    }));
    EXPECT_EQ(pos, 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_FALSE(rig_->Downloading(*engine_).value_or(false));
    const auto file = folder / ("CH01_20261214170000_20261214170006" + F().folderFileSuffix);
    ASSERT_TRUE(std::filesystem::exists(file));
    // Only the finished file is left in the folder, no temporary one.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(kvtest::ProbeVideoCodec(file), "h264");
}

TEST_P(RemotePlaySimTest, DownloadToANamedFileWritesAFileFfmpegDecodes) {
    LogIn();
    kvtest::TempDir out;
    const std::string path = (out.path() / "download").string();
    ASSERT_GE(engine_->DownloadByTime(kManualStart, kManualStart + 6, 0, path.c_str()), F().firstHandle);
    ASSERT_EQ(kvtest::WaitForDownloadEnd(*engine_, 0, 15s), 100);
    EXPECT_FALSE(rig_->Downloading(*engine_).value_or(false));
    const std::string file = path + F().namedFileSuffix;
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(kvtest::ProbeVideoCodec(file), "h264");
    std::string err;
    EXPECT_TRUE(kvtest::DecodesCleanly(file, &err, F().downloadFormat)) << err;

    // A span without recordings is refused at its start and leaves no file and no download.
    const std::string empty = (out.path() / "none").string();
    EXPECT_EQ(engine_->DownloadByTime(kNothingStored, kNothingStored + 60, 0, empty.c_str()), -1);
    EXPECT_EQ(engine_->GetDownloadPos(0), -1);
    EXPECT_FALSE(rig_->Downloading(*engine_).value_or(false));
    EXPECT_FALSE(std::filesystem::exists(empty + F().namedFileSuffix));
    EXPECT_FALSE(std::filesystem::exists(empty + F().namedFileSuffix + ".part"));
}

TEST_P(RemotePlaySimTest, ADownloadCutOffByTheDeviceFailsAndLeavesNoFile) {
    LogIn();
    kvtest::TempDir out;
    const std::string path = (out.path() / "long").string();
    ASSERT_GE(engine_->DownloadByTime(kLongStart, kLongStart + 1800, 1, path.c_str()), F().firstHandle);
    ASSERT_TRUE(server_->DropConnections(F().device));
    EXPECT_EQ(kvtest::WaitForDownloadEnd(*engine_, 1), -1) << "the progress loop ends with the failure";
    EXPECT_FALSE(rig_->Downloading(*engine_).value_or(false));
    EXPECT_FALSE(std::filesystem::exists(path + F().namedFileSuffix));
    EXPECT_FALSE(std::filesystem::exists(path + F().namedFileSuffix + ".part"));
}

TEST_P(RemotePlaySimTest, ReleasingAnEngineLeavesTheLibrarysOtherUsersRunning) {
    const auto other = rig_->StartOtherUser(found_);
    ASSERT_TRUE(WaitFor([&] { return other->Progress() >= 2; }));
    LogIn();
    const int engineStarts = F().engineStartsLibrary ? 1 : 0;
    EXPECT_EQ(rig_->LibraryUsers(), rig_->OwnLibraryUsers() + other->LibraryStarts() + engineStarts);
    engine_.reset();
    EXPECT_EQ(rig_->LibraryUsers(), rig_->OwnLibraryUsers() + other->LibraryStarts());
    EXPECT_EQ(rig_->Sessions().value_or(1), 1) << "the other user's session is untouched";
    const auto before = other->Progress();
    EXPECT_TRUE(WaitFor([&] { return other->Progress() >= before + 3; }));
    other->ExpectServedAndEnd();
}

std::string FamilyName(const ::testing::TestParamInfo<PlayFamily>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Families, RemotePlaySimTest, ::testing::ValuesIn(PlayFamilies()), FamilyName);

// A search that runs on past FindFile must end with the engine.
using RemotePlayBackgroundSearchTest = FamilyPlaySimTest;

TEST_P(RemotePlayBackgroundSearchTest, AnEngineDestroyedDuringASearchEndsItWithinTheReplyTime) {
    LogIn();
    // A first search opens what the library searches over, so that the stall below holds the
    // question itself.
    ASSERT_EQ(Search(1, 1, 1).size(), 1u);
    ASSERT_TRUE(server_->Stall(F().device, 300ms));  // the device sits on the question
    ASSERT_EQ(engine_->FindFile(kDay, kDay + 86399, 1, 0), 1);
    EXPECT_EQ(engine_->Searching(), F().search == SearchKind::EngineThread);
    const auto begin = std::chrono::steady_clock::now();
    engine_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);  // the stand-ins' reply time-out is 2.5 s
    // Where the library logs in within FindFile, the stall held that login and the question
    // went out after it, so its answer may have come before the engine went.
    if (!F().loginInSearch) {
        EXPECT_TRUE(found_.Take().empty()) << "the question was cut off";
    }
    EXPECT_EQ(rig_->LibraryUsers(), rig_->OwnLibraryUsers());
}

INSTANTIATE_TEST_SUITE_P(Families, RemotePlayBackgroundSearchTest,
                         ::testing::ValuesIn(PlayFamiliesWhere([](const PlayFamily& f) {
                             return f.search != SearchKind::Synchronous;
                         })),
                         FamilyName);

using RemotePlayBackupTest = FamilyPlaySimTest;

TEST_P(RemotePlayBackupTest, ABackupReportsItsProgressToTheEnd) {
    LogIn();
    CVendorPlayRemoteTime* backup = rig_->Backup(*engine_);
    ASSERT_TRUE(backup);
    std::mutex m;
    std::vector<int> states;
    EXPECT_EQ(rig_->SetBackupSink(*engine_,
                                  [&](int state) {
                                      std::lock_guard l(m);
                                      states.push_back(state);
                                  }),
              F().backupSink);
    backup->SetBackupSpan(F().firstChannel, kTimerStart, kTimerStart + 20);
    engine_->BackupByTime();
    ASSERT_TRUE(backup->BackingUp());
    ASSERT_TRUE(WaitFor([&] { return !backup->BackingUp(); }, 30s));
    EXPECT_EQ(backup->BackupState(), 100);
    if (F().backupSink) {
        std::lock_guard l(m);
        ASSERT_GE(states.size(), 2u);
        EXPECT_EQ(states.back(), 100);
        EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
        EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](int s) { return s > 0 && s < 100; }));
        states.clear();
    }
    // A span the device holds nothing of ends with the library's "no records" state.
    backup->SetBackupSpan(F().firstChannel, kNothingStored, kNothingStored + 20);
    engine_->BackupByTime();
    ASSERT_TRUE(WaitFor([&] { return !backup->BackingUp(); }));
    EXPECT_EQ(backup->BackupState(), kv::remote::RemoteBackupMonitor::kNoRecords);
}

INSTANTIATE_TEST_SUITE_P(Families, RemotePlayBackupTest,
                         ::testing::ValuesIn(PlayFamiliesWhere([](const PlayFamily& f) { return f.backup; })),
                         FamilyName);

}  // namespace
}  // namespace playsim
