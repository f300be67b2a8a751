// The recording core inside the hub, on a manual clock: timer plans at the edges of their
// segments, alarm and linkage recordings that end after their seconds, timed snapshots, the
// indicators, snapshot paths, the disk recycler on small file systems of its own (both
// policies), the drive choice, the log clean-up and the first-start scan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <thread>

#include "device/DeviceFactory.h"
#include "hub/COrvikHub.h"
#include "platform/Ini.h"
#include "recorder/CRecordFile.h"
#include "recorder/CRecordingCore.h"
#include "record/RecordFileName.h"
#include "record/RecordFileWriter.h"
#include "record/RecordType.h"
#include "recorder/RecordingRepair.h"
#include "record/support/RecorderTestKit.h"
#include "support/ShellTestKit.h"
#include "support/TestUtil.h"
#include "support/UtcTestEnvironment.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const auto* const kPinUtc = kvtest::UtcTestEnvironment::Register();
constexpr std::uint64_t kMiB = 1048576;
// Saturday 2026-01-31 00:00:00 UTC.
constexpr std::int64_t kDay = 1769817600;

// A device whose pictures are files: CapturePicture writes one while the channel plays.
class CameraDevice : public kvtest::ScriptedDevice {
public:
    explicit CameraDevice(int type = DEVICE_TYPE_I8) : ScriptedDevice(type) {}
    int CapturePicture(int ch, const char* path) override {
        if (!Stored().IsChannelPlaying(ch)) return 0;
        kvtest::WriteFile(path, "BM");
        std::lock_guard<std::mutex> l(m);
        pictures.push_back(path);
        return 1;
    }
    std::vector<std::string> Pictures() {
        std::lock_guard<std::mutex> l(m);
        return pictures;
    }
    int StopRealPlay(int ch) override {
        {
            std::lock_guard<std::mutex> l(m);
            stops.push_back(ch);
        }
        return ScriptedDevice::StopRealPlay(ch);
    }
    std::vector<int> Stops() {
        std::lock_guard<std::mutex> l(m);
        return stops;
    }
    std::mutex m;
    std::vector<std::string> pictures;
    std::vector<int> stops;
};

_stTimeSegment Segment(int h1, int m1, int s1, int h2, int m2, int s2) {
    _stTimeSegment s;
    s.on = 1;
    s.startHour = static_cast<std::uint8_t>(h1);
    s.startMinute = static_cast<std::uint8_t>(m1);
    s.startSecond = static_cast<std::uint8_t>(s1);
    s.endHour = static_cast<std::uint8_t>(h2);
    s.endMinute = static_cast<std::uint8_t>(m2);
    s.endSecond = static_cast<std::uint8_t>(s2);
    return s;
}

class RecordingCoreTest : public ::testing::Test {
protected:
    RecordingCoreTest() {
        for (char l : {'D', 'E'}) {
            fs::create_directories(home / "drives" / std::string(1, l));
            drives.Map(l, (home / "drives" / std::string(1, l)).string());
            free[l] = 100 * kMiB;
        }
        drives.SetProbe({[](const std::string& f) { return fs::is_directory(f); },
                         [this](const std::string& f) -> std::optional<kv::DriveSpace> {
                             std::lock_guard<std::mutex> l(freeMutex);
                             return kv::DriveSpace{free[f.back()], 1000 * kMiB};
                         }});
        At(kDay + 9 * 3600);
    }

    void At(std::int64_t seconds) {
        clock.SetWall(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
    }
    std::int64_t Now() const {
        return std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch()).count();
    }

    // The hub with the recording core, its threads off unless asked for.
    void Start(bool threads = false) {
        HubSettings s;
        s.programFolder = home.str();
        s.clock = &clock;
        s.factory = families;
        s.vendorLibraries = false;
        kv::RecordingOptions o;
        o.drives = drives;
        o.scanOnFirstStart = false;
        if (!threads)
            o.timing.planPeriod = o.timing.snapPeriod = o.timing.recyclePeriod = std::chrono::hours(24 * 365);
        s.recording = [this, o](COrvikHub& h) {
            auto c = std::make_unique<kv::CRecordingCore>(h, o);
            core = c.get();
            return std::unique_ptr<IHubRecording>(std::move(c));
        };
        hub = std::make_unique<COrvikHub>(s, &view);
        hub->OnInitialUpdate();
        hub->ChangeSysParam([&](_stSysParam& p) { p.minFreeSpaceMB = 10; }, COrvikHub::SysParamWrite::kLater);
        hub->ChangeSysParam([&](_stSysParam& p) { p.packageSizeMB = 10; }, COrvikHub::SysParamWrite::kLater);
        if (!threads) {
            core->StopRecordPlanThread();
            core->StopTimeSnapThread();
            core->StopDiskRecycleThread();
        }
    }
    // The hub with a real file system of its own as its only drive D, 20 MiB kept free.
    void StartOnDriveD(const kvtest::ScratchMount& disk) {
        drives = kv::RecordDrives();
        drives.Map('D', disk.Folder());
        Start();
        hub->ChangeSysParam([&](_stSysParam& p) { p.minFreeSpaceMB = 20; }, COrvikHub::SysParamWrite::kLater);
        hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), "D", 2); }, COrvikHub::SysParamWrite::kLater);
    }
    // Rows put into the index before the hub starts, as a previous run left them.
    void SeedIndex(const std::vector<RecordIndexRow>& rows) {
        CRecordDatabase db;
        ASSERT_TRUE(db.Open((home / "Orvik.db").string()));
        db.CreateTable();
        for (const auto& row : rows)
            db.PushInsert(row);
        ASSERT_TRUE(db.Close());
    }
    // The index's rows once `done` holds for them (or after 10 s).
    std::vector<RecordIndexRow> RowsOnce(
        const std::function<bool(const std::vector<RecordIndexRow>&)>& done) {
        std::vector<RecordIndexRow> rows;
        for (const auto limit = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < limit; std::this_thread::sleep_for(10ms)) {
            EXPECT_TRUE(core->Database().WaitIdle(10s));
            rows = core->Database().AllRows();
            if (done(rows)) break;
        }
        return rows;
    }
    ~RecordingCoreTest() override {
        if (hub) hub->Cleanup();
    }

    CameraDevice& Add(int id, const char* name = "Gate", int type = DEVICE_TYPE_I8) {
        auto d = std::make_unique<CameraDevice>(type);
        d->SetDeviceId(id);
        d->Stored().SetChannelCount(4);
        d->Stored().SetName(name);
        d->SetLoggedIn(1);
        auto* raw = d.get();
        hub->AttachCallbacks(*raw);
        std::unique_ptr<CDevice> base(d.release());
        hub->Wiring().devices.AddDevice(base);
        return *raw;
    }
    RecorderJob& TimerPlan(int id, int channel, _stTimeSegment everyDay, _stTimeSegment weekday = {},
                           int day = -1) {
        PlanEntry<_stDeviceRecordInfo> e;
        e.record.deviceId = static_cast<std::uint32_t>(id);
        e.record.channel = static_cast<std::uint8_t>(channel);
        e.record.recordOn = 1;
        e.record.everyDay = everyDay;
        if (day >= 0) e.record.weekdays[static_cast<std::size_t>(day)] = weekday;
        e.recorder = hub->Profile().recorderFactory(id, channel, "x");
        RecorderJob& w = *e.recorder;
        hub->Plans().RecordPlans().Append(std::move(e));
        return w;
    }
    // A started manual recording, as the record command makes it.
    RecorderJob& ManualRecording(int id, int channel, const char* name) {
        PlanEntry<_stDeviceRecordInfo> e;
        e.record.deviceId = static_cast<std::uint32_t>(id);
        e.record.channel = static_cast<std::uint8_t>(channel);
        e.record.recordOn = 1;
        e.recorder = hub->Profile().recorderFactory(id, channel, name);
        e.recorder->Start(RECORD_TYPE_MANUAL);
        RecorderJob& w = *e.recorder;
        hub->Plans().ManualRecords().Append(std::move(e));
        return w;
    }
    // A started alarm recording of `seconds` from now (of `type`: alarm, motion or video loss).
    RecorderJob& AlarmRecording(int id, int channel, int seconds, int type = RECORD_TYPE_ALARM) {
        PlanEntry<_stDeviceAlarmRecordInfo> e;
        e.record.deviceId = static_cast<std::uint32_t>(id);
        e.record.channel = static_cast<std::uint8_t>(channel);
        e.record.recordSeconds = static_cast<std::uint32_t>(seconds);
        e.record.startTime = static_cast<std::uint64_t>(Now());
        e.recorder = hub->Profile().recorderFactory(id, channel, "x");
        e.recorder->Start(type);
        RecorderJob& w = *e.recorder;
        hub->Plans().AlarmRecordPlans().Append(std::move(e));
        return w;
    }
    // A started linkage recording (switched on) of `seconds` from now.
    RecorderJob& LinkageRecording(int id, int channel, int seconds) {
        PlanEntry<_stDeviceContactRecordInfo> e;
        e.record.targetDeviceId = static_cast<std::uint32_t>(id);
        e.record.targetChannel = static_cast<std::uint32_t>(channel);
        e.record.linkOn = 1;
        e.record.recordSeconds = static_cast<std::uint32_t>(seconds);
        e.record.startTime = static_cast<std::uint64_t>(Now());
        e.recorder = hub->Profile().recorderFactory(id, channel, "x");
        e.recorder->Start(RECORD_TYPE_MOTION);
        RecorderJob& w = *e.recorder;
        hub->Plans().ContactRecords().Append(std::move(e));
        return w;
    }

    kvtest::TempDir home;
    kv::DeviceFactory* families = nullptr;  // null: the program's table
    kv::ManualClock clock;
    kv::RecordDrives drives;
    std::mutex freeMutex;
    std::map<char, std::uint64_t> free;
    kvtest::RecordingView view;
    std::unique_ptr<COrvikHub> hub;
    kv::CRecordingCore* core = nullptr;
};

TEST_F(RecordingCoreTest, TimerPlansRecordStrictlyInsideTheirSegments) {
    Start();
    CameraDevice& d = Add(5);
    hub->Wiring().windows.Assign(3, &d, 1);
    hub->Wiring().windows.Assign(9, &d, 1);
    RecorderJob& w = TimerPlan(5, 1, Segment(8, 0, 0, 18, 0, 0));
    RecorderJob& overnight = TimerPlan(5, 2, Segment(22, 0, 0, 6, 0, 0));
    RecorderJob& saturday = TimerPlan(5, 3, {}, Segment(0, 0, 0, 23, 59, 59), 6);
    struct Step {
        int h, m, s;
        bool on;
    } steps[] = {{7, 59, 59, false}, {8, 0, 0, false},  {8, 0, 1, true},   {12, 0, 0, true},
                 {17, 59, 59, true}, {18, 0, 0, false}, {23, 0, 0, false}, {3, 0, 0, false}};
    for (const auto& s : steps) {
        At(kDay + s.h * 3600 + s.m * 60 + s.s);
        core->RecordPlanPass();
        EXPECT_EQ(w.IsStarted(), s.on) << s.h << ":" << s.m << ":" << s.s;
        EXPECT_EQ(d.Stored().IsPlanRecording(1), s.on ? 1 : 0);
        EXPECT_EQ(d.Stored().IsChannelRecording(1), s.on ? 1 : 0);
        EXPECT_FALSE(overnight.IsStarted()) << "a segment that crosses midnight never matches";
        EXPECT_TRUE(saturday.IsStarted()) << "today's weekday segment";
    }
    At(kDay + 86400 + 3600);  // Sunday
    core->RecordPlanPass();
    EXPECT_FALSE(saturday.IsStarted());
    // The indicator goes to the first window showing the channel only.
    EXPECT_EQ(view.Count("recordmark 3 1 on"), 1);
    EXPECT_EQ(view.Count("recordmark 3 1 off"), 1);
    EXPECT_EQ(view.Count("recordmark 9"), 0);
    core->SetManualRecordMark(5, 1, true);
    core->SetAlarmRecordMark(5, 0, true);  // no window shows channel 0
    EXPECT_EQ(view.Count("recordmark 3 0 on"), 1);
    EXPECT_EQ(view.Count("recordmark 3 2"), 0);
}

// A family whose library keeps the stream hands no packets, so a plan on its channel would record
// nothing: the plan is refused, logged and shown once, while the same plan on a family that hands
// packets records.
TEST_F(RecordingCoreTest, PlansOnChannelsOfAFamilyWithoutPacketsAreRefusedOnce) {
    kv::DeviceFactory table;
    for (const auto& [type, caps] :
         {std::pair<int, std::uint32_t>{DEVICE_TYPE_I8, kv::kCapStreamPackets},
          std::pair<int, std::uint32_t>{DEVICE_TYPE_HIK, kv::kCapReportsMessages}}) {
        kv::DeviceFamily f;
        f.typeCode = type;
        f.name = std::to_string(type);
        f.createDevice = [type = type] { return std::make_unique<CameraDevice>(type); };
        f.capabilities = caps;
        ASSERT_TRUE(table.Register(std::move(f)));
    }
    families = &table;
    Start();
    CameraDevice& packets = Add(5, "Gate");
    CameraDevice& drawn = Add(6, "Hall", DEVICE_TYPE_HIK);
    RecorderJob& recorded = TimerPlan(5, 1, Segment(0, 0, 0, 23, 59, 59));
    RecorderJob& refused = TimerPlan(6, 1, Segment(0, 0, 0, 23, 59, 59));
    RecorderJob& refusedToo = TimerPlan(6, 2, Segment(0, 0, 0, 23, 59, 59));
    for (int pass = 0; pass < 3; ++pass) {
        At(kDay + 9 * 3600 + pass * 2);
        core->RecordPlanPass();
    }
    EXPECT_TRUE(recorded.IsStarted());
    EXPECT_EQ(packets.Stored().IsPlanRecording(1), 1);
    EXPECT_FALSE(refused.IsStarted());
    EXPECT_FALSE(refusedToo.IsStarted());
    EXPECT_EQ(drawn.Stored().IsPlanRecording(1), 0);
    EXPECT_EQ(drawn.Stored().IsChannelRecording(1), 0);
    // One row per refused channel, not one per pass.
    EXPECT_EQ(view.Count("event Hall CH02-Local recording is not supported for this device"), 1);
    EXPECT_EQ(view.Count("event Hall CH03-"), 1);
    EXPECT_EQ(view.Count("event Gate"), 0);
}

TEST_F(RecordingCoreTest, ATimerPlanWaitsForItsDeviceAndForRoomWhenFullDisksStopRecording) {
    Start();
    CameraDevice& d = Add(5);
    d.SetLoggedIn(0);
    RecorderJob& w = TimerPlan(5, 0, Segment(0, 0, 0, 23, 59, 59));
    TimerPlan(6, 0, Segment(0, 0, 0, 23, 59, 59));  // a device that is not listed
    core->RecordPlanPass();
    EXPECT_FALSE(w.IsStarted());
    d.SetLoggedIn(1);
    core->RecordPlanPass();
    EXPECT_TRUE(w.IsStarted());

    // Policy 1 and no drive with room: the recycler stops it and the plan leaves it stopped.
    hub->ChangeSysParam([&](_stSysParam& p) { p.diskFullPolicy = 1; }, COrvikHub::SysParamWrite::kLater);
    for (char l : {'D', 'E'})
        free[l] = 1 * kMiB;
    core->DiskRecyclePass();
    EXPECT_FALSE(w.IsStarted());
    EXPECT_TRUE(w.StoppedForFullDisk());
    EXPECT_EQ(d.Stored().IsPlanRecording(0), 0);
    EXPECT_EQ(view.Count("recording notice No record drive has room"), 1) << "the operator is told";
    core->RecordPlanPass();
    EXPECT_FALSE(w.IsStarted());
    // Room comes back (other data deleted): the plan starts it again by itself.
    for (char l : {'D', 'E'})
        free[l] = 900 * kMiB;
    core->DiskRecyclePass();
    EXPECT_FALSE(w.StoppedForFullDisk());
    core->RecordPlanPass();
    EXPECT_TRUE(w.IsStarted()) << "recording resumes once a drive has room";
    EXPECT_EQ(d.Stored().IsPlanRecording(0), 1);
    // Full again, and the overwrite policy: the flag set then does not hold it back either.
    for (char l : {'D', 'E'})
        free[l] = 1 * kMiB;
    core->DiskRecyclePass();
    ASSERT_FALSE(w.IsStarted());
    hub->ChangeSysParam([&](_stSysParam& p) { p.diskFullPolicy = 0; }, COrvikHub::SysParamWrite::kLater);
    core->RecordPlanPass();
    EXPECT_TRUE(w.IsStarted()) << "with the overwrite policy the flag does not hold it back";
}

// The stop policy on full drives stops timer, alarm and linkage recordings alike; each clears
// its own kind of flag on its channel and leaves the other kind as it was.
TEST_F(RecordingCoreTest, FullDisksStopTimerAlarmAndLinkageRecordingsEachClearingItsOwnFlag) {
    Start();
    CameraDevice& d = Add(5);
    CameraDevice& linked = Add(8);
    RecorderJob& timer = TimerPlan(5, 0, Segment(0, 0, 0, 23, 59, 59));
    core->RecordPlanPass();
    ASSERT_TRUE(timer.IsStarted());

    RecorderJob& a = AlarmRecording(5, 2, 600);
    RecorderJob& l = LinkageRecording(8, 1, 600);

    // Every flag on for the three channels, so that a flag cleared by the wrong kind shows.
    const struct {
        const char* what;
        CameraDevice& device;
        int channel;
        RecorderJob& recorder;
        int planAfter, alarmAfter;
    } cases[] = {
        {"timer plan", d, 0, timer, 0, 1},
        {"alarm plan", d, 2, a, 1, 0},
        {"linkage", linked, 1, l, 1, 0},
    };
    for (const auto& c : cases) {
        c.device.Stored().SetPlanRecording(c.channel, 1);
        c.device.Stored().SetAlarmRecording(c.channel, 1);
        c.device.Stored().SetChannelRecording(c.channel, 1);
    }

    hub->ChangeSysParam([&](_stSysParam& p) { p.diskFullPolicy = 1; }, COrvikHub::SysParamWrite::kLater);
    for (char letter : {'D', 'E'})
        free[letter] = 1 * kMiB;
    core->DiskRecyclePass();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.recorder.IsStarted());
        EXPECT_TRUE(c.recorder.StoppedForFullDisk());
        EXPECT_EQ(c.device.Stored().IsPlanRecording(c.channel), c.planAfter);
        EXPECT_EQ(c.device.Stored().IsAlarmRecording(c.channel), c.alarmAfter);
        EXPECT_EQ(c.device.Stored().IsChannelRecording(c.channel), 0);
    }
}

TEST_F(RecordingCoreTest, AlarmAndLinkageRecordingsEndAfterTheirSeconds) {
    Start();
    CameraDevice& d = Add(5);
    Add(8);
    RecorderJob& a = AlarmRecording(5, 2, 12);
    d.Stored().SetAlarmRecording(2, 1);
    RecorderJob& l = LinkageRecording(8, 1, 600);

    const std::int64_t t = Now();
    At(t + 12);
    core->RecordPlanPass();
    EXPECT_TRUE(a.IsStarted()) << "12 s have not passed more than 12 s";
    At(t + 13);
    core->RecordPlanPass();
    EXPECT_FALSE(a.IsStarted());
    EXPECT_EQ(d.Stored().IsAlarmRecording(2), 0);
    EXPECT_TRUE(l.IsStarted());
    {
        std::lock_guard<std::mutex> lock(hub->Plans().ContactRecords().Mutex());
        hub->Plans().ContactRecords().EntriesLocked()[0].record.linkOn = 0;
    }
    At(t + 15);
    core->RecordPlanPass();
    EXPECT_FALSE(l.IsStarted()) << "a linkage switched off ends at the next pass";
}

TEST_F(RecordingCoreTest, TimedSnapshotsKeepTheirIntervalAndCount) {
    Start();
    CameraDevice& d = Add(5, "../Gate");
    d.Stored().SetChannelPlaying(0, 1);
    CameraDevice& other = Add(6);
    other.Stored().SetChannelPlaying(1, 1);
    const auto plan = [&](int id, int channel, std::uint32_t interval, std::uint32_t count, bool limit) {
        PlanEntry<_stDeviceTimeSnapInfo> e;
        e.record.deviceId = static_cast<std::uint32_t>(id);
        e.record.channel = static_cast<std::uint8_t>(channel);
        e.record.captureOn = 1;
        e.record.everyDay = Segment(0, 0, 0, 23, 59, 59);
        e.record.intervalSeconds = interval;
        e.record.countLimit = count;
        e.record.countLimitOn = limit ? 1 : 0;
        hub->Plans().TimeSnapPlans().Append(std::move(e));
    };
    plan(5, 0, 10, 5, true);
    plan(6, 1, 10, 0, false);
    for (int i = 0; i < 100; ++i) {
        core->TimeSnapPass();
        clock.Advance(1000ms);
    }
    const auto pictures = d.Pictures();
    ASSERT_EQ(pictures.size(), 5u);
    for (const auto& p : pictures) {
        EXPECT_EQ(p.rfind((home / "drives/D/Snap/.._Gate/01/20260131/[20260131][").string(), 0), 0u) << p;
        EXPECT_NE(p.find("][01][MON].BMP"), std::string::npos) << p;
    }
    EXPECT_EQ(other.Pictures().size(), 100u) << "count 0 without a limit: every pass";
    std::set<std::string> times(pictures.begin(), pictures.end());
    EXPECT_EQ(times.size(), 5u);
}

// Timed snapshots that no record drive can take are not taken, and the operator is told once
// until a drive takes pictures again; a channel that does not play asks for no picture.
TEST_F(RecordingCoreTest, TimedSnapshotsWithoutADriveTellTheOperatorOnce) {
    Start();
    CameraDevice& d = Add(5, "Gate");
    d.Stored().SetChannelPlaying(0, 1);
    CameraDevice& idle = Add(6, "Yard");
    PlanEntry<_stDeviceTimeSnapInfo> e;
    e.record.deviceId = 5;
    e.record.captureOn = 1;
    e.record.everyDay = Segment(0, 0, 0, 23, 59, 59);
    hub->Plans().TimeSnapPlans().Append(std::move(e));
    PlanEntry<_stDeviceTimeSnapInfo> other;
    other.record.deviceId = 6;
    other.record.captureOn = 1;
    other.record.everyDay = Segment(0, 0, 0, 23, 59, 59);
    hub->Plans().TimeSnapPlans().Append(std::move(other));
    const std::string notice = "recording notice " + std::string(kv::CRecordingCore::kTimedSnapNoDriveText);
    const auto drives = [&](const char* letters) {
        hub->ChangeSysParam([&](_stSysParam& p) { p.recordDrives = {}; }, COrvikHub::SysParamWrite::kLater);
        hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), letters, std::strlen(letters)); }, COrvikHub::SysParamWrite::kLater);
    };

    drives("X");  // a letter the table does not map
    for (int i = 0; i < 3; ++i) {
        core->TimeSnapPass();
        clock.Advance(1000ms);
    }
    EXPECT_EQ(d.Pictures().size(), 0u);
    EXPECT_EQ(view.Count(notice), 1) << "told once, not at every pass";

    drives("D");
    core->TimeSnapPass();
    EXPECT_EQ(d.Pictures().size(), 1u);
    EXPECT_EQ(view.Count(notice), 1);

    drives("X");
    core->TimeSnapPass();
    core->TimeSnapPass();
    EXPECT_EQ(view.Count(notice), 2) << "told again once a drive had taken pictures";
    EXPECT_EQ(idle.Pictures().size(), 0u);

    view.Clear();
    d.Stored().SetChannelPlaying(0, 0);
    drives("D");
    core->TimeSnapPass();
    drives("X");
    core->TimeSnapPass();
    EXPECT_EQ(view.Count(notice), 0) << "no channel that plays wants a picture";
}

TEST_F(RecordingCoreTest, SnapPathsLieOnTheCurrentDriveOnlyWhenItIsUsable) {
    Start();
    CameraDevice& d = Add(5, "Gate");
    At(kDay + 9 * 3600 + 5 * 60 + 3);
    clock.Advance(7ms);
    const auto p = core->BuildSnapPath(d, 0, "MAN");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->logical, R"(D:\Snap\Gate\01\20260131\[20260131][090503007][01][MAN].BMP)");
    EXPECT_EQ(p->native,
              (home / "drives/D/Snap/Gate/01/20260131/[20260131][090503007][01][MAN].BMP").string());
    EXPECT_TRUE(fs::is_directory(home / "drives/D/Snap/Gate/01/20260131"));
    hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), "DX", 3); }, COrvikHub::SysParamWrite::kLater);
    core->SetCurrentDriveIndex(1);
    EXPECT_FALSE(core->BuildSnapPath(d, 0, "MON")) << "an unmapped letter";
    core->SetCurrentDriveIndex(2);
    EXPECT_FALSE(core->BuildSnapPath(d, 0, "MON")) << "past the list";
}

TEST_F(RecordingCoreTest, SnapPathsOfHostileDeviceNamesStayInTheirDevicesFolder) {
    Start();
    const std::string snap = (home / "drives/D/Snap/").string();
    int id = 100;
    for (const char* name : {"..", "../../etc", "a/b\\c", ".", "   ", "[x]][", "CON:", "x/../../../tmp"}) {
        CameraDevice& d = Add(id++, name);
        const auto p = core->BuildSnapPath(d, 0, "MAN");
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->logical.rfind("D:\\Snap\\", 0), 0u) << p->logical;
        const std::string canonical = fs::weakly_canonical(p->native).string();
        EXPECT_EQ(canonical.rfind(snap, 0), 0u) << name << ": " << canonical;
        const std::string folder = canonical.substr(snap.size());
        EXPECT_EQ(std::count(folder.begin(), folder.end(), '/'), 3) << "device, channel, date: " << folder;
        EXPECT_TRUE(fs::is_directory(fs::path(p->native).parent_path())) << p->native;
    }
}

TEST_F(RecordingCoreTest, TheCurrentDriveIsTheFirstWithRoom) {
    Start();
    hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), "DE", 3); }, COrvikHub::SysParamWrite::kLater);
    free['D'] = 5 * kMiB;
    core->DiskRecyclePass();
    EXPECT_EQ(core->CurrentDriveIndex(), 1);
    core->DiskRecyclePass();
    EXPECT_EQ(core->CurrentDriveIndex(), 1);
    free['D'] = 50 * kMiB;
    core->DiskRecyclePass();
    EXPECT_EQ(core->CurrentDriveIndex(), 0);
}

// The recycler moves the current drive on its own thread while the GUI saves the parameters:
// the saved parameters carry the drive in use.
TEST_F(RecordingCoreTest, SavingTheParametersWhileTheRecyclerMovesTheDriveKeepsTheDriveInUse) {
    Start();
    hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), "DEF", 4); }, COrvikHub::SysParamWrite::kLater);
    std::thread recycler([&] {
        for (int i = 0; i < 200; ++i)
            core->SetCurrentDriveIndex(i % 3);
    });
    for (int i = 0; i < 20; ++i)
        hub->ChangeSysParam({});
    recycler.join();
    core->SetCurrentDriveIndex(2);
    hub->ChangeSysParam({});
    _stSysParam saved{};
    ASSERT_EQ(kv::LoadSysParamFile((home / "sysparam.dat").string(), home.str(), saved),
              kv::SysParamLoad::kLoaded);
    EXPECT_EQ(saved.recordDriveIndex, 2);
    hub->LoadSysParam();
    EXPECT_EQ(core->CurrentDriveIndex(), 2);
}

TEST_F(RecordingCoreTest, OnlyOurOwnOldDailyLogsAreDeleted) {
    Start();
    At(1706659200 + 3600);  // 2024-01-31 01:00 UTC
    hub->ChangeSysParam([&](_stSysParam& p) { p.logKeepDays = 10; }, COrvikHub::SysParamWrite::kLater);
    const char* names[] = {"2024-01-20.log", "2024-01-21.log", "2024-01-22.log",     "2024-01-31.log",
                           "1.log",          "2023-notes.log", "2023-12-01.log.bak", "0000-00-00.LOG"};
    for (const char* n : names)
        kvtest::WriteFile(home / n, "x");
    core->DeleteOldLogs();
    std::set<std::string> left;
    for (const char* n : names)
        if (fs::exists(home / n)) left.insert(n);
    EXPECT_EQ(left, (std::set<std::string>{"2024-01-22.log", "2024-01-31.log", "1.log", "2023-notes.log",
                                           "2023-12-01.log.bak", "0000-00-00.LOG"}));
    // a zeroed setting keeps ten days, never deletes today's
    hub->ChangeSysParam([&](_stSysParam& p) { p.logKeepDays = 0; }, COrvikHub::SysParamWrite::kLater);
    core->DeleteOldLogs();
    EXPECT_TRUE(fs::exists(home / "2024-01-31.log"));
}

// Recordings of `size` bytes on a drive, one per minute, indexed.
std::vector<std::string> PlantRecordings(kv::CRecordingCore& core, char letter, int count, std::uint64_t size,
                                         std::int64_t firstTime) {
    std::vector<std::string> logical;
    for (int i = 0; i < count; ++i) {
        kv::RecordLocalTime t = kv::RecordLocalTime::FromUnixMs((firstTime + i * 60) * 1000);
        const std::string path = kv::RecordFileName::FilePath(letter, "Gate", i % 2, RECORD_TYPE_SCHEDULE, t);
        const std::string native = *core.Drives().ToNative(path);
        kv::MakeFolderChain(native.substr(0, native.rfind('/')));
        kvtest::WriteFile(native, std::string(size, 'r'));
        RecordIndexRow row;
        row.allPatch = path;
        row.patch = path.substr(0, path.rfind('\\'));
        row.severName = "Gate";
        row.recDrive = std::string(1, letter);
        row.time = row.endTime = firstTime + i * 60;
        row.fileLen = std::to_string(size);
        row.recordType = "SCH";
        row.chanId = i % 2 + 1;
        core.Database().PushInsert(row);
        logical.push_back(path);
    }
    EXPECT_TRUE(core.Database().WaitIdle(10s));
    return logical;
}

// A kill -9 left one file unfinished (header without length or end, no time index, a torn last
// packet) and one row whose file never came. At the next start the file is finished from
// itself and its row follows it; the row without a file goes.
TEST_F(RecordingCoreTest, AtStartFilesLeftUnfinishedAreFinishedFromThemselvesAndTheirRowsFollow) {
    const std::int64_t start = Now();
    const auto logical = [&](int channel) {
        return kv::RecordFileName::FilePath('D', "Gate", channel, RECORD_TYPE_SCHEDULE,
                                            kv::RecordLocalTime::FromUnixMs(start * 1000));
    };
    const std::string native = *drives.ToNative(logical(0));
    kv::MakeFolderChain(native.substr(0, native.rfind('/')));
    kvtest::NumberedPackets packets(3000);
    {
        _stRecordFileHeader header;
        header.startTime = static_cast<std::uint32_t>(start);
        kv::RecordFileWriter file;
        ASSERT_TRUE(file.Open(native, header, true));
        for (int i = 0; i < 60; ++i) {
            const auto p = packets.Next(static_cast<std::uint32_t>(start + i / 25));
            ASSERT_TRUE(file.WriteData(p.data(), p.size()));
        }
        const auto torn = packets.Next(static_cast<std::uint32_t>(start + 3));
        ASSERT_TRUE(file.WriteData(torn.data(), torn.size() / 2));
    }  // closed as a kill leaves it
    std::vector<RecordIndexRow> seeded;
    for (int channel : {0, 1}) {
        RecordIndexRow row;
        row.allPatch = logical(channel);
        row.patch = row.allPatch.substr(0, row.allPatch.rfind('\\'));
        row.severName = "Gate";
        row.recDrive = "D";
        row.time = row.endTime = start;
        row.recordType = "SCH";
        row.chanId = channel + 1;
        seeded.push_back(row);
    }
    SeedIndex(seeded);
    Start();
    const auto rows = RowsOnce([](const auto& r) { return r.size() == 1 && r[0].fileLen != "0"; });
    ASSERT_EQ(rows.size(), 1u) << "the row without a file is removed";
    const auto f = kvtest::ReadRecording(native);
    ASSERT_TRUE(f.opened) << f.error;
    EXPECT_EQ(rows[0].allPatch, logical(0));
    EXPECT_EQ(rows[0].fileLen, std::to_string(f.dataLength));
    EXPECT_EQ(f.dataLength, 60 * packets.Next(0).size()) << "cut after the last whole packet";
    EXPECT_EQ(f.incompleteTail, 0u);
    EXPECT_EQ(f.damaged, 0u);
    EXPECT_EQ(rows[0].time, f.start);
    EXPECT_EQ(rows[0].endTime, f.end);
    EXPECT_GE(f.end, f.start);
    EXPECT_EQ(f.indexEntries, 3u) << "a key packet every 25";
    EXPECT_TRUE(f.indexAgrees);
    EXPECT_EQ(f.fileSize, 512u + f.dataLength + 16u * f.indexEntries);
    std::vector<std::int64_t> expected(60);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(f.numbers, expected);
}

// A kill -9 came between a file and its row: one file unfinished, one finished, neither with a
// row. At the next start both are indexed from what they hold, before any scan; a file that has
// its row keeps that row alone.
TEST_F(RecordingCoreTest, AtStartRecordingFilesWithoutARowGetTheirRowFromTheFile) {
    const std::int64_t start = Now();
    const auto logical = [&](int channel) {
        return kv::RecordFileName::FilePath('D', "Gate", channel, RECORD_TYPE_SCHEDULE,
                                            kv::RecordLocalTime::FromUnixMs(start * 1000));
    };
    kvtest::NumberedPackets packets(2000);
    const auto write = [&](int channel, bool finish) {
        const std::string native = *drives.ToNative(logical(channel));
        kv::MakeFolderChain(native.substr(0, native.rfind('/')));
        _stRecordFileHeader header;
        header.startTime = static_cast<std::uint32_t>(start);
        kv::RecordFileWriter file;
        ASSERT_TRUE(file.Open(native, header, true));
        for (int i = 0; i < 30; ++i) {
            const auto p = packets.Next(static_cast<std::uint32_t>(start + i / 25));
            ASSERT_TRUE(file.WriteData(p.data(), p.size()));
        }
        if (finish) {
            ASSERT_TRUE(file.Finalize(static_cast<std::uint32_t>(start + 1)));
        }
    };
    write(0, false);
    write(1, true);
    write(2, true);
    RecordIndexRow kept = kv::RecordingRepair::RowFromName('D', logical(2));
    kept.time = start;
    kept.endTime = start + 1;
    kept.fileLen = "7";
    kept.chanId = 3;
    SeedIndex({kept});
    Start();
    const auto rows = RowsOnce([](const auto& r) { return r.size() >= 3; });
    ASSERT_EQ(rows.size(), 3u);
    std::map<std::string, RecordIndexRow> byPath;
    for (const auto& r : rows)
        byPath[r.allPatch] = r;
    EXPECT_EQ(byPath[logical(2)].fileLen, "7") << "a file with a row keeps its row as it was";
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        ASSERT_EQ(byPath.count(logical(channel)), 1u);
        const RecordIndexRow& row = byPath[logical(channel)];
        const auto f = kvtest::ReadRecording(*drives.ToNative(logical(channel)));
        ASSERT_TRUE(f.opened) << f.error;
        EXPECT_EQ(f.dataLength, 30 * packets.Next(0).size());
        EXPECT_TRUE(channel != 0 || f.indexAgrees) << "sealed: its key-packet index written";
        EXPECT_EQ(row.fileLen, std::to_string(f.dataLength));
        EXPECT_EQ(row.time, f.start);
        EXPECT_EQ(row.endTime, f.end);
        EXPECT_EQ(row.severName, "Gate");
        EXPECT_EQ(row.recDrive, "D");
        EXPECT_EQ(row.recordType, "SCH");
        EXPECT_EQ(row.patch, logical(channel).substr(0, logical(channel).rfind('\\')));
    }
}

TEST_F(RecordingCoreTest, OverwritePolicyDeletesTheOldestRecordingsOnlyUntilTheGoal) {
    kvtest::ScratchMount disk(64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    StartOnDriveD(disk);
    hub->ChangeSysParam([&](_stSysParam& p) { p.packageSizeMB = 10; }, COrvikHub::SysParamWrite::kLater);
    // Yesterday's files (one date folder each day) and today's.
    auto paths = PlantRecordings(*core, 'D', 3, 5 * kMiB, kDay - 86400);
    const auto today = PlantRecordings(*core, 'D', 8, 5 * kMiB, kDay);
    paths.insert(paths.end(), today.begin(), today.end());
    // A foreign file with a row, and the file being written now: neither is ever deleted.
    const std::string foreign = "D:\\Record\\notes.txt";
    kvtest::WriteFile(disk.Folder() + "/Record/notes.txt", "mine");
    RecordIndexRow row;
    row.allPatch = foreign;
    row.recDrive = "D";
    row.time = 1;
    core->Database().PushInsert(row);
    core->OpenFiles().Add(paths[0]);
    ASSERT_TRUE(core->Database().WaitIdle(10s));

    const auto space = core->Drives().Space('D');
    ASSERT_TRUE(space);
    ASSERT_LT(space->freeBytes, 20 * kMiB) << "the drive is full";
    const std::uint64_t goal = core->RecycleGoal(space->totalBytes);
    EXPECT_EQ(goal, 32 * kMiB) << "half the drive: more than the minimum and one package";
    core->DiskRecyclePass();
    ASSERT_TRUE(core->Database().WaitIdle(10s));

    const auto after = core->Drives().Space('D');
    EXPECT_GT(after->freeBytes, goal);
    EXPECT_LE(after->freeBytes - 5 * kMiB, goal) << "one file fewer would not have reached the goal";
    std::vector<std::string> rows;
    for (const auto& r : core->Database().AllRows())
        rows.push_back(r.allPatch);
    std::size_t deleted = 0;
    for (std::size_t i = 1; i < paths.size(); ++i) {
        const bool exists = fs::exists(*core->Drives().ToNative(paths[i]));
        const bool indexed = std::find(rows.begin(), rows.end(), paths[i]) != rows.end();
        EXPECT_EQ(exists, indexed) << paths[i];
        if (!exists) {
            EXPECT_EQ(i, deleted + 1) << "oldest first";
            ++deleted;
        }
    }
    EXPECT_GT(deleted, 2u);
    EXPECT_TRUE(fs::exists(*core->Drives().ToNative(paths[0]))) << "being written";
    EXPECT_TRUE(fs::exists(disk.Folder() + "/Record/notes.txt"));
    EXPECT_NE(std::find(rows.begin(), rows.end(), foreign), rows.end());
    // Yesterday's date folder of channel 2 emptied and went; the channel folder above stays.
    const std::string yesterday = disk.Folder() + "/Record/Gate/02/20260130";
    EXPECT_FALSE(fs::exists(yesterday));
    EXPECT_TRUE(fs::exists(disk.Folder() + "/Record/Gate/02"));
}

TEST_F(RecordingCoreTest, TheRecyclersGoalIsOneTheDriveCanReach) {
    Start();
    constexpr std::uint64_t kGiB = 1024 * kMiB;
    constexpr auto kOwn = kv::DriveKind::OwnDisk;
    constexpr auto kShared = kv::DriveKind::SharedDisk;
    struct Case {
        std::uint64_t minFreeMB, packageMB, total;
        kv::DriveKind kind;
        std::uint64_t goal;
    } cases[] = {
        {2048, 250, 1000 * kGiB, kOwn, 8 * kGiB},     // a large drive: the 8 GiB
        {2048, 250, 10 * kGiB, kOwn, 5 * kGiB},       // half the drive
        {2048, 250, 3 * kGiB, kOwn, 2298 * kMiB},     // the minimum and one file
        {2048, 250, 2200 * kMiB, kOwn, 2048 * kMiB},  // no room for a file beside the minimum
        {20, 10, 64 * kMiB, kOwn, 32 * kMiB},
        // A chosen folder of the system disk: the disk's minimum free space and one file, never
        // the space that other files of that disk hold.
        {2048, 250, 1000 * kGiB, kShared, 2298 * kMiB},
        {2048, 250, 10 * kGiB, kShared, 2298 * kMiB},
        {2048, 250, 2200 * kMiB, kShared, 2048 * kMiB},
    };
    for (const auto& c : cases) {
        hub->ChangeSysParam([&](_stSysParam& p) { p.minFreeSpaceMB = c.minFreeMB; }, COrvikHub::SysParamWrite::kLater);
        hub->ChangeSysParam([&](_stSysParam& p) { p.packageSizeMB = c.packageMB; }, COrvikHub::SysParamWrite::kLater);
        const std::uint64_t goal = core->RecycleGoal(c.total, c.kind);
        EXPECT_EQ(goal, c.goal) << c.total / kMiB << " MiB" << (c.kind == kShared ? " shared" : "");
        EXPECT_LT(goal, c.total);
        EXPECT_GE(goal, c.minFreeMB * kMiB) << "where the drive is usable again";
    }

    // A drive no larger than the minimum never becomes usable: its recordings stay.
    hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), "D", 2); }, COrvikHub::SysParamWrite::kLater);
    // the probe's drives hold 1000 MiB
    hub->ChangeSysParam([&](_stSysParam& p) { p.minFreeSpaceMB = 1000; }, COrvikHub::SysParamWrite::kLater);
    free['D'] = 1 * kMiB;
    const auto planted = PlantRecordings(*core, 'D', 3, 1000, kDay);
    core->DiskRecyclePass();
    ASSERT_TRUE(core->Database().WaitIdle(10s));
    for (const auto& p : planted)
        EXPECT_TRUE(fs::exists(*drives.ToNative(p))) << p;
    EXPECT_EQ(core->Database().AllRows().size(), planted.size());
}

// A folder chosen on a disk that other files fill too: the walk frees only the minimum and one
// file, and never deletes what is not ours.
TEST_F(RecordingCoreTest, OnAChosenFolderOfASharedDiskTheWalkKeepsOnlyTheMinimumFree) {
    kvtest::ScratchMount disk(64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    fs::create_directories(disk.Folder() + "/kelvane");
    drives = kv::RecordDrives();
    drives.Map('D', disk.Folder() + "/kelvane", true);
    Start();
    hub->ChangeSysParam([&](_stSysParam& p) { p.minFreeSpaceMB = 20; }, COrvikHub::SysParamWrite::kLater);
    hub->ChangeSysParam([&](_stSysParam& p) { p.packageSizeMB = 4; }, COrvikHub::SysParamWrite::kLater);
    hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), "D", 2); }, COrvikHub::SysParamWrite::kLater);
    ASSERT_EQ(core->Drives().Kind('D'), kv::DriveKind::SharedDisk);
    kvtest::WriteFile(disk.Folder() + "/other.bin", std::string(10 * kMiB, 'x'));
    const auto paths = PlantRecordings(*core, 'D', 9, 5 * kMiB, kDay);
    const auto space = core->Drives().Space('D');
    ASSERT_TRUE(space);
    ASSERT_LT(space->freeBytes, 20 * kMiB) << "the disk is down to its minimum";
    const std::uint64_t goal = core->RecycleGoal(space->totalBytes, kv::DriveKind::SharedDisk);
    EXPECT_EQ(goal, 24 * kMiB);
    core->DiskRecyclePass();
    ASSERT_TRUE(core->Database().WaitIdle(10s));
    const auto after = core->Drives().Space('D');
    EXPECT_GT(after->freeBytes, goal);
    EXPECT_LE(after->freeBytes - 5 * kMiB, goal) << "one file fewer would not have reached the goal";
    EXPECT_LT(after->freeBytes, 32 * kMiB) << "not the goal of a disk of its own (half of it)";
    EXPECT_TRUE(fs::exists(disk.Folder() + "/other.bin"));
    EXPECT_TRUE(fs::exists(*core->Drives().ToNative(paths.back()))) << "the newest stays";
}

TEST_F(RecordingCoreTest, StopPolicyOnAFullDriveStopsThePlansRecordingsAndDeletesNothing) {
    kvtest::ScratchMount disk(64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    StartOnDriveD(disk);
    hub->ChangeSysParam([&](_stSysParam& p) { p.diskFullPolicy = 1; }, COrvikHub::SysParamWrite::kLater);
    const auto paths = PlantRecordings(*core, 'D', 10, 5 * kMiB, kDay);
    ASSERT_LT(core->Drives().Space('D')->freeBytes, 20 * kMiB) << "the drive is full";
    Add(5);
    RecorderJob& timer = TimerPlan(5, 0, Segment(0, 0, 0, 23, 59, 59));
    core->RecordPlanPass();
    ASSERT_TRUE(timer.IsStarted());
    PlanEntry<_stDeviceRecordInfo> e;
    e.record.deviceId = 5;
    e.record.channel = 1;
    e.recorder = hub->Profile().recorderFactory(5, 1, "Gate");
    e.recorder->Start(RECORD_TYPE_MANUAL);
    RecorderJob& manual = *e.recorder;
    hub->Plans().ManualRecords().Append(std::move(e));

    core->DiskRecyclePass();
    ASSERT_TRUE(core->Database().WaitIdle(10s));
    EXPECT_FALSE(timer.IsStarted());
    EXPECT_TRUE(timer.StoppedForFullDisk());
    EXPECT_TRUE(manual.IsStarted()) << "a manual recording is the operator's";
    for (const auto& p : paths)
        EXPECT_TRUE(fs::exists(*core->Drives().ToNative(p))) << p;
    EXPECT_EQ(core->Database().AllRows().size(), paths.size());
}

// Drive D as a drive of 100 MiB would be: its free space is what the files in its folder leave
// (sparse files count by their size, so no test needs a file system of its own).
void RecordingCoreTest_DriveOf100MiB(kv::RecordDrives& drives) {
    drives.SetProbe({[](const std::string& f) { return fs::is_directory(f); },
                     [](const std::string& f) -> std::optional<kv::DriveSpace> {
                         std::uint64_t used = 0;
                         std::error_code ec;
                         for (auto it = fs::recursive_directory_iterator(f, ec); !ec && it != fs::end(it);
                              it.increment(ec))
                             if (it->is_regular_file(ec)) used += it->file_size(ec);
                         return kv::DriveSpace{used < 100 * kMiB ? 100 * kMiB - used : 0, 100 * kMiB};
                     }});
}

// A recording of `device` and channel at `time`, of `bytes` (sparse), with its row.
std::string PlantRecording(kv::CRecordingCore& core, const char* device, int channel, std::int64_t time,
                           std::uint64_t bytes) {
    const std::string path = kv::RecordFileName::FilePath('D', device, channel, RECORD_TYPE_SCHEDULE,
                                                          kv::RecordLocalTime::FromUnixMs(time * 1000));
    const std::string native = *core.Drives().ToNative(path);
    kv::MakeFolderChain(native.substr(0, native.rfind('/')));
    kvtest::WriteFile(native, "r");
    fs::resize_file(native, bytes);
    RecordIndexRow row;
    row.allPatch = path;
    row.patch = path.substr(0, path.rfind('\\'));
    row.severName = device;
    row.recDrive = "D";
    row.time = row.endTime = time;
    row.fileLen = std::to_string(bytes);
    row.recordType = "SCH";
    row.chanId = channel + 1;
    core.Database().PushInsert(row);
    return path;
}

// Another program's file fills the drive: deleting every recording would not reach the goal,
// so none is deleted, and the operator is told once.
TEST_F(RecordingCoreTest, ADriveFilledByOtherDataLosesNoRecordingAndTheOperatorIsTold) {
    RecordingCoreTest_DriveOf100MiB(drives);
    Start();
    // minimum 10 MiB, files of 10 MiB
    hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), "D", 2); },
                        COrvikHub::SysParamWrite::kLater);
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back(PlantRecording(*core, "Gate", i % 2, kDay + i * 60, 1 * kMiB));
    ASSERT_TRUE(core->Database().WaitIdle(10s));
    const std::string other = drives.Folder('D').value() + "/other.bin";
    kvtest::WriteFile(other, "x");
    fs::resize_file(other, 90 * kMiB);
    ASSERT_EQ(core->RecycleGoal(100 * kMiB), 50 * kMiB);
    // A recording is being written there: it goes on in what is free.
    core->OpenFiles().Add(kv::RecordFileName::FilePath('D', "Gate", 2, RECORD_TYPE_SCHEDULE,
                                                       kv::RecordLocalTime::FromUnixMs((kDay + 600) * 1000)));

    for (int pass = 0; pass < 2; ++pass) {
        core->DiskRecyclePass();
        ASSERT_TRUE(core->Database().WaitIdle(10s));
    }
    for (const auto& p : paths)
        EXPECT_TRUE(fs::exists(*drives.ToNative(p))) << p;
    EXPECT_EQ(core->Database().AllRows().size(), paths.size());
    EXPECT_EQ(view.Count("recording notice Record drive D is filled by other data"), 1)
        << "once, not every pass";
}

// Deleting does reach the goal: the oldest go first, only until the goal, and never the
// newest file of a channel, however old it is.
TEST_F(RecordingCoreTest, TheRecyclerDeletesOnlyToTheGoalAndNeverTheNewestFileOfAChannel) {
    RecordingCoreTest_DriveOf100MiB(drives);
    Start();
    hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), "D", 2); }, COrvikHub::SysParamWrite::kLater);
    const std::string yard = PlantRecording(*core, "Yard", 0, kDay - 3600, 8 * kMiB);  // its only file
    std::vector<std::string> gate;
    for (int i = 0; i < 11; ++i)
        gate.push_back(PlantRecording(*core, "Gate", 0, kDay + i * 60, 8 * kMiB));
    ASSERT_TRUE(core->Database().WaitIdle(10s));  // 96 MiB used: 4 MiB free, the goal 50 MiB
    core->DiskRecyclePass();
    ASSERT_TRUE(core->Database().WaitIdle(10s));
    EXPECT_TRUE(fs::exists(*drives.ToNative(yard))) << "the newest (only) file of its channel";
    for (std::size_t i = 0; i < gate.size(); ++i)
        EXPECT_EQ(fs::exists(*drives.ToNative(gate[i])), i >= 6) << i << ": 6 files take 4 MiB past 50";
    EXPECT_EQ(core->Database().AllRows().size(), 6u);
    EXPECT_EQ(view.Count("recording notice"), 0);
}

TEST_F(RecordingCoreTest, TheWalkLeavesTheRecordingsOfAnAbsentDrive) {
    // E is unplugged: its folder is there but is no drive.
    drives.SetProbe({[](const std::string& f) { return f.back() != 'E' && fs::is_directory(f); },
                     [this](const std::string& f) -> std::optional<kv::DriveSpace> {
                         std::lock_guard<std::mutex> l(freeMutex);
                         return kv::DriveSpace{free[f.back()], 1000 * kMiB};
                     }});
    Start();
    hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), "DE", 3); }, COrvikHub::SysParamWrite::kLater);
    free['D'] = 1 * kMiB;
    const auto onE = PlantRecordings(*core, 'E', 2, 1000, kDay - 3600);
    const auto onD = PlantRecordings(*core, 'D', 3, 1000, kDay);
    // Large enough to reach the goal; the other two are their channels' newest.
    fs::resize_file(*drives.ToNative(onD[0]), 600 * kMiB);
    core->DiskRecyclePass();
    ASSERT_TRUE(core->Database().WaitIdle(10s));
    for (const auto& p : onE)
        EXPECT_TRUE(fs::exists(*drives.ToNative(p))) << p;
    EXPECT_FALSE(fs::exists(*drives.ToNative(onD[0]))) << "D is recycled (its free space stays low here)";
    std::size_t rowsOnE = 0;
    for (const auto& r : core->Database().AllRows())
        rowsOnE += r.recDrive == "E";
    EXPECT_EQ(core->Database().AllRows().size(), 4u);
    EXPECT_EQ(rowsOnE, 2u);
}

TEST_F(RecordingCoreTest, TheFirstStartScanIndexesOnlyOurRecordingsOnceAndThenSetsTheKey) {
    Start();
    const auto planted = PlantRecordings(*core, 'E', 3, 2048, kDay);
    // Files the scan must leave alone.
    const std::string e = drives.Folder('E').value();
    kvtest::WriteFile(e + "/Record/notes.txt", "x");
    kvtest::WriteFile(e + "/Record/Gate/[Gate][2026][x][01][SCH].H264", "x");
    fs::create_directories(e + "/Record/.cache");
    kvtest::WriteFile(e + "/Record/.cache/[Gate][20260131][090503007][01][SCH].H264", "x");
    const std::string outside = (home / "outside").string();
    fs::create_directories(outside);
    kvtest::WriteFile(outside + "/[Evil][20260131][090503007][01][SCH].H264", "x");
    fs::create_symlink(outside, e + "/Record/link");
    // A recording on D with no row yet, of a device named with an apostrophe.
    kv::RecordLocalTime t = kv::RecordLocalTime::FromUnixMs(kDay * 1000);
    const std::string scanned = kv::RecordFileName::FilePath('D', "O'Gate", 0, RECORD_TYPE_ALARM, t);
    const std::string native = *drives.ToNative(scanned);
    kv::MakeFolderChain(native.substr(0, native.rfind('/')));
    kvtest::WriteFile(native, std::string(777, 'a'));

    std::atomic<bool> stop{true};
    EXPECT_FALSE(core->ScanRecordFiles([&] { return stop.load(); })) << "a stopped walk is not complete";
    EXPECT_TRUE(core->ScanRecordFiles());
    ASSERT_TRUE(core->Database().WaitIdle(10s));
    const auto rows = core->Database().AllRows();
    ASSERT_EQ(rows.size(), 4u) << "the three indexed files stay single, one new row";
    const RecordIndexRow& r = rows.back();
    EXPECT_EQ(r.allPatch, scanned);
    EXPECT_EQ(r.severName, "O'Gate");
    EXPECT_EQ(r.recDrive, "D");
    EXPECT_EQ(r.fileLen, "777");
    EXPECT_EQ(r.recordType, "ALM");
    EXPECT_FALSE(r.chanId.has_value());
    EXPECT_EQ(r.patch, scanned.substr(0, scanned.rfind('\\')));

    // Through the thread: the key is written once the walk has ended.
    EXPECT_EQ(CIni((home / "Orvik.ini").string()).GetInt("Login", "database", 0), 0);
    ASSERT_TRUE(core->StartRecordScanThread());
    ASSERT_TRUE(kvtest::Eventually([&] { return core->ScanDone(); }));
    EXPECT_EQ(CIni((home / "Orvik.ini").string()).GetInt("Login", "database", 0), 1);
}

TEST_F(RecordingCoreTest, ThePlanThreadRunsItsPassesOnTheClock) {
    Start(true);
    Add(5);
    RecorderJob& w = TimerPlan(5, 0, Segment(9, 0, 10, 23, 0, 0));
    EXPECT_FALSE(w.IsStarted());
    At(Now() + 30);
    // The clock moves a period at a time until the pass has run: a plan thread that was not
    // parked yet when the clock first moved waits a whole period from where it then stands.
    EXPECT_TRUE(kvtest::Eventually([&] {
        if (w.IsStarted()) return true;
        clock.Advance(2000ms);
        return false;
    }));
    EXPECT_TRUE(hub->Cleanup()) << "every thread ended in time";
}

// A timer plan on a channel that no window shows opens that channel's stream itself through the
// device command path, records what it brings and closes it when the segment ends; a channel a
// window shows records from the window's stream. A window that takes the channel over owns its
// stream from then on; once the window lets it go, the recording opens its own again.
TEST_F(RecordingCoreTest, APlanOnAChannelNoWindowShowsOpensItsOwnStreamUntilItsSegmentEnds) {
    Start();
    CameraDevice& d = Add(5);
    hub->Wiring().windows.Assign(3, &d, 1);
    RecorderJob& shown = TimerPlan(5, 1, Segment(8, 0, 0, 18, 0, 0));
    RecorderJob& hidden = TimerPlan(5, 2, Segment(8, 0, 0, 18, 0, 0));
    const auto idle = [&] {
        return kvtest::Eventually([&] { return hub->Wiring().commands.Unfinished() == 0; });
    };
    using Held = std::set<std::pair<int, int>>;

    At(kDay + 9 * 3600);
    core->RecordPlanPass();
    EXPECT_TRUE(shown.IsStarted() && hidden.IsStarted());
    ASSERT_TRUE(idle());
    EXPECT_EQ(d.Plays(), std::vector<std::string>{"2/0/1/0"}) << "the hidden channel's main stream, no window";
    EXPECT_EQ(core->HeldStreams(), (Held{{5, 2}}));
    core->RecordPlanPass();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d.Plays().size(), 1u) << "opened once";
    for (int i = 0; i < 50; ++i)
        d.EmitPacket(2, 4000, i % 25 == 0);

    // A window takes the channel: its stream is the window's now, and nothing is closed.
    hub->Wiring().windows.Assign(4, &d, 2);
    core->RecordPlanPass();
    EXPECT_TRUE(core->HeldStreams().empty());
    // The window lets it go while the plan still records: the recording opens its own again.
    hub->Wiring().windows.Clear(4);
    core->RecordPlanPass();
    ASSERT_TRUE(idle());
    EXPECT_EQ(d.Plays(), (std::vector<std::string>{"2/0/1/0", "2/0/1/0"}));
    EXPECT_TRUE(d.Stops().empty());

    At(kDay + 18 * 3600 + 1);
    core->RecordPlanPass();
    EXPECT_FALSE(hidden.IsStarted());
    ASSERT_TRUE(idle());
    EXPECT_EQ(d.Stops(), std::vector<int>{2}) << "the shown channel's stream stays with its window";
    EXPECT_TRUE(core->HeldStreams().empty());
    const auto rows = RowsOnce([](const auto& r) { return !r.empty(); });
    ASSERT_EQ(rows.size(), 1u) << "the hidden channel's packets reached a file";
    EXPECT_EQ(rows[0].chanId, 3);
    EXPECT_EQ(rows[0].recordType, "SCH");
}

// The record disk page maps a new letter in "Orvik.ini" and has the core read the table again: a
// recording that found no drive goes on into a file on the new one, without a restart.
TEST_F(RecordingCoreTest, ADriveMappedWhileRecordingTakesTheNextFileWithoutARestart) {
    Start();
    Add(5, "Gate");
    hub->ChangeSysParam([&](_stSysParam& p) { std::memcpy(p.recordDrives.data(), "F", 2); }, COrvikHub::SysParamWrite::kLater);
    RecorderJob& w = ManualRecording(5, 0, "Gate");
    EXPECT_FALSE(w.DriveAvailable()) << "F is not in the table yet";
    const kv::RecordDrives& old = core->Drives();

    fs::create_directories(home / "chosen");
    kvtest::WriteFile(home / "Orvik.ini", "[RecordDrives]\nF=" + (home / "chosen").string() + "\nFFolder=1\n");
    core->ReloadDrives();
    EXPECT_EQ(core->Drives().Kind('F'), kv::DriveKind::SharedDisk);
    EXPECT_EQ(old.Kind('D'), kv::DriveKind::OwnDisk) << "a table handed out before stays whole";
    EXPECT_TRUE(w.DriveAvailable());
    kvtest::NumberedPackets packets(30000, 25, 2);
    for (int i = 0; i < 100; ++i) {
        const auto p = packets.Next(static_cast<std::uint32_t>(Now()));
        hub->OnDeviceData(5, 0, p.data(), static_cast<std::uint32_t>(p.size()));
    }
    w.Stop();
    ASSERT_TRUE(core->Database().WaitIdle(10s));
    const auto rows = core->Database().AllRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].recDrive, "F");
    const auto native = core->Drives().ToNative(rows[0].allPatch);
    ASSERT_TRUE(native);
    EXPECT_EQ(native->rfind((home / "chosen").string(), 0), 0u);
    EXPECT_EQ(kvtest::ReadRecording(*native).numbers.size(), 100u);
}

}  // namespace

// A timer recording whose data reaches no file (no record drive is there) keeps trying; its
// cell's mark goes off while the data is lost and comes back with the next file.
TEST_F(RecordingCoreTest, ATimerRecordingsMarkIsOffWhileItsDataReachesNoFile) {
    Start();
    CameraDevice& d = Add(5, "Gate");
    hub->Wiring().windows.Assign(3, &d, 2);
    TimerPlan(5, 2, Segment(0, 0, 0, 23, 59, 59));
    core->RecordPlanPass();
    ASSERT_EQ(view.Count("recordmark 3 1 on"), 1);
    kvtest::NumberedPackets packets(3000, 25, 2);
    // Packets a flush age apart: each sends the one before it to the disk.
    const auto feed = [&] {
        At(Now() + 3);
        const auto p = packets.Next(static_cast<std::uint32_t>(Now()));
        hub->OnDeviceData(5, 2, p.data(), static_cast<std::uint32_t>(p.size()));
    };
    for (char l : {'D', 'E'})
        fs::rename(home / "drives" / std::string(1, l), home / ("gone" + std::string(1, l)));
    feed();
    feed();
    EXPECT_TRUE(kvtest::Eventually([&] { return view.Count("recordmark 3 1 off") == 1; }));
    for (char l : {'D', 'E'})
        fs::rename(home / ("gone" + std::string(1, l)), home / "drives" / std::string(1, l));
    feed();
    EXPECT_TRUE(kvtest::Eventually([&] { return view.Count("recordmark 3 1 on") == 2; }));
}

namespace {

// Other data in `path` takes the free space of the file system at `folder` down to `left` bytes
// (0: every byte).
void FillDriveLeaving(const std::string& folder, const std::string& path, std::uint64_t left) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::vector<char> block(kMiB, 'o');
    for (int i = 0; i < 100000; ++i) {
        struct statvfs st {};
        ASSERT_EQ(::statvfs(folder.c_str(), &st), 0);
        const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
        if (free <= left) break;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), free - left));
        if (::write(fd, block.data(), n) <= 0) break;  // full to the last byte
    }
    ::close(fd);
}

}  // namespace

// Other data fills the record drive of a running timer recording. While its data reaches no
// file the recording stays on, and nothing shows it as recording: not the marks' refresh, not
// the recycler's notice that recording goes on in what is free. Once the drive has room the next
// file opens and the mark comes back; other data that leaves the open file room then gets the
// notice, as recording does go on.
TEST_F(RecordingCoreTest, AFullDriveShowsNoRecordingWhileNothingIsWrittenAndShowsItAgainWhenWritingResumes) {
    kvtest::ScratchMount disk(64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    StartOnDriveD(disk);  // 20 MiB kept free, files of 10 MiB
    CameraDevice& d = Add(5, "Gate");
    hub->Wiring().windows.Assign(3, &d, 2);
    d.Stored().SetChannelPlaying(2, 1);
    RecorderJob& timer = TimerPlan(5, 2, Segment(0, 0, 0, 23, 59, 59));
    core->RecordPlanPass();
    ASSERT_TRUE(timer.IsStarted());
    // The marks' refresh runs after the first login round.
    ASSERT_TRUE(kvtest::Eventually([&] { return hub->Connection().FirstRoundDone(); }));
    const std::string markOn = "recordmark 3 1 on", markOff = "recordmark 3 1 off";
    const std::string goesOn = "recording notice Record drive D is filled by other data";
    kvtest::NumberedPackets packets(3000, 25, 2);
    // Packets a flush age apart: each sends the one before it to the disk.
    const auto feed = [&] {
        At(Now() + 3);
        const auto p = packets.Next(static_cast<std::uint32_t>(Now()));
        hub->OnDeviceData(5, 2, p.data(), static_cast<std::uint32_t>(p.size()));
    };
    const auto writing = [&] { return core->OpenFiles().AnyOnDrive('D'); };
    ASSERT_TRUE(kvtest::Eventually([&] { return feed(), writing(); }));
    ASSERT_EQ(view.Count(markOn), 1);

    const std::string other = disk.Folder() + "/other.bin";
    FillDriveLeaving(disk.Folder(), other, 0);
    ASSERT_TRUE(kvtest::Eventually([&] { return feed(), view.Count(markOff) == 1; }));
    EXPECT_FALSE(writing());
    hub->UpdateRecordMarks();
    core->DiskRecyclePass();
    core->RecordPlanPass();
    EXPECT_TRUE(timer.IsStarted()) << "the plan still records";
    EXPECT_EQ(view.Count(markOn), 1) << "no mark while nothing is written";
    EXPECT_EQ(view.Count(goesOn), 0) << "recording does not go on: nothing is free";

    // The other data goes; the writer tries the drive again once its pause after the failed write
    // is over.
    fs::remove(other);
    ASSERT_TRUE(kvtest::Eventually([&] { return feed(), view.Count(markOn) == 2; }, 60s));
    EXPECT_TRUE(writing());
    core->DiskRecyclePass();
    hub->UpdateRecordMarks();
    EXPECT_EQ(view.Count(markOn), 3) << "the refresh shows a recording that writes";

    FillDriveLeaving(disk.Folder(), other, 8 * kMiB);
    core->DiskRecyclePass();
    EXPECT_TRUE(writing());
    EXPECT_EQ(view.Count(goesOn), 1) << "the open file goes on in what is free";
}

// Every row that a recording's file puts in the event list names the channel as the alarm and
// picture rows do ("Gate CH03-sensor alarm"), whichever device and channel it records.
TEST_F(RecordingCoreTest, RecordingRowsNameTheirChannelAsAlarmRowsDo) {
    Start();
    Add(5, "Gate");
    Add(8, "Yard");
    const struct {
        const char* what;
        int device, channel;
        std::function<RecorderJob&()> start;
        std::string row;
    } cases[] = {
        {"alarm recording", 5, 2, [&]() -> RecorderJob& { return AlarmRecording(5, 2, 600); },
         "Gate CH03-alarm record"},
        {"motion recording", 5, 1,
         [&]() -> RecorderJob& { return AlarmRecording(5, 1, 600, RECORD_TYPE_MOTION); },
         "Gate CH02-motion detection record"},
        {"linkage recording onto another device", 8, 3,
         [&]() -> RecorderJob& { return LinkageRecording(8, 3, 600); }, "Yard CH04-motion detection record"},
        {"video loss recording", 8, 0,
         [&]() -> RecorderJob& { return AlarmRecording(8, 0, 600, RECORD_TYPE_VIDEO_LOSS); },
         "Yard CH01-video loss"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderJob& w = c.start();
        kvtest::NumberedPackets packets(3000, 25, static_cast<std::uint8_t>(c.channel));
        const auto p = packets.Next(static_cast<std::uint32_t>(Now()));
        hub->OnDeviceData(c.device, c.channel, p.data(), static_cast<std::uint32_t>(p.size()));
        w.Stop();
        EXPECT_TRUE(kvtest::Eventually([&] { return view.Count("event " + c.row) == 1; })) << c.row;
    }
    int rows = 0;
    for (const std::string& line : view.Lines())
        rows += line.rfind("event ", 0) == 0;
    EXPECT_EQ(rows, 4) << "one row for each file";
}

// A damaged index (garbage, or cut short) is kept aside under a name of its own, never written
// into; a new one is made and filled by the scan of the record drives, and the operator is told.
TEST_F(RecordingCoreTest, ADamagedIndexIsKeptAsideAndANewOneIsFilledByTheScan) {
    const std::string logical = kv::RecordFileName::FilePath('D', "Gate", 0, RECORD_TYPE_SCHEDULE,
                                                             kv::RecordLocalTime::FromUnixMs(kDay * 1000));
    const std::string native = *drives.ToNative(logical);
    kv::MakeFolderChain(native.substr(0, native.rfind('/')));
    kvtest::WriteFile(native, std::string(4096, 'r'));
    const fs::path index = home / "Orvik.db";
    std::string truncated;
    {
        CRecordDatabase db;
        ASSERT_TRUE(db.Open(index.string()));
        db.CreateTable();
        for (int i = 0; i < 2000; ++i) {
            RecordIndexRow row;
            row.allPatch = "D:\\Record\\Old\\01\\20250101\\" + std::to_string(i) + std::string(100, 'x');
            row.recDrive = "D";
            db.PushInsert(row);
        }
        ASSERT_TRUE(db.Close());
        truncated = kvtest::ReadFile(index);
        ASSERT_GT(truncated.size(), 100000u);
        truncated.resize(truncated.size() / 2);
    }
    const struct {
        const char* what;
        std::string bytes;
        const char* aside;
    } cases[] = {{"garbage", std::string(50000, '\x5a'), "Orvik.db.damaged"},
                 {"cut short", truncated, "Orvik.db.damaged-2"}};
    for (const auto& c : cases) {
        fs::remove(home / "Orvik.db-wal");
        fs::remove(home / "Orvik.db-shm");
        kvtest::WriteFile(index, c.bytes);
        view.Clear();
        Start();
        EXPECT_EQ(kvtest::ReadFile(home / c.aside), c.bytes) << c.what << ": kept as it was";
        EXPECT_EQ(view.Count("problem The record index \"Orvik.db\" was damaged"), 1) << c.what;
        ASSERT_TRUE(kvtest::Eventually([&] { return core->ScanDone(); })) << c.what;
        ASSERT_TRUE(core->Database().WaitIdle(10s));
        const auto rows = core->Database().AllRows();
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].allPatch, logical);
        hub->Cleanup();
        hub.reset();
    }
    EXPECT_EQ(kvtest::ReadFile(home / "Orvik.db.damaged"), cases[0].bytes) << "never overwritten";
}

TEST_F(RecordingCoreTest, AManualRecordingFedThroughTheDataCallbackBecomesAnIndexedFile) {
    Start();
    Add(5, "Gate");
    RecorderJob& w = ManualRecording(5, 2, "Gate");
    kvtest::NumberedPackets packets(30000, 25, 2);
    for (int i = 0; i < 100; ++i) {
        const auto p = packets.Next(static_cast<std::uint32_t>(Now()));
        hub->OnDeviceData(5, 2, p.data(), static_cast<std::uint32_t>(p.size()));
        hub->OnDeviceData(5, 1, p.data(), static_cast<std::uint32_t>(p.size()));  // another channel
    }
    w.Stop();
    ASSERT_TRUE(core->Database().WaitIdle(10s));
    const auto rows = core->Database().AllRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].recordType, "MAN");
    EXPECT_EQ(rows[0].chanId, 3);
    const auto f = kvtest::ReadRecording(*drives.ToNative(rows[0].allPatch));
    EXPECT_EQ(f.numbers.size(), 100u) << "the channel's packets only, the ring's copy not doubled";
    EXPECT_EQ(f.numbers.front(), 0);
}
