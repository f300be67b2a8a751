#pragma once
// The recording subsystem of the monitoring program as the hub owns it: the record index
// "Orvik.db", the record drives of "Orvik.ini", the writers of the plan stores and of manual
// recordings, the record plan thread (timer recordings by weekly segment, the end of alarm and
// linkage recordings), the timed snapshot thread, the disk recycler with the log clean-up and
// the first-start scan of the record folders.
//
// Every thread reads time from the hub's clock: tests drive the passes with a manual clock.
// The current record drive index of the system parameters is shared by the writers and the
// recycler and read and written atomically; the other recording fields are read as they are.
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hub/IHubRecording.h"
#include "hub/IHubView.h"
#include "platform/WorkerThread.h"
#include "record/CRecordDatabase.h"
#include "recorder/IRecorderHost.h"
#include "record/RecordDrives.h"

class COrvikHub;
class CRecordFile;

namespace kv {

struct RecordingTiming {
    using ms = std::chrono::milliseconds;
    ms planPeriod{2000};      // record plan pass
    ms snapPeriod{1000};      // timed snapshot pass
    ms recycleTick{200};      // the recycler looks at the time this often
    ms recyclePeriod{10000};  // and makes a pass this often
    ms planStop{3000};
    ms snapStop{1000};
    ms recycleStop{1000};
    ms scanStop{3000};

    // The periods scaled by KELVANE_TIME_SCALE when it holds a positive number (headless runs
    // and end-to-end tests); the stop waits stay.
    static RecordingTiming FromEnvironment();
};

struct RecordingOptions {
    RecordingTiming timing;
    // The record drives; none: [RecordDrives] of "Orvik.ini" in the program folder.
    std::optional<RecordDrives> drives;
    // The index file; empty: "Orvik.db" in the program folder.
    std::string databasePath;
    // Start the first-start scan when [Login] database of "Orvik.ini" is 0 (or missing).
    bool scanOnFirstStart = true;
};

class CRecordingCore : public IHubRecording, public IRecorderHost {
public:
    // The free space the recycler's deletion walk aims at, at most (when the drive is large
    // enough for it).
    static constexpr std::uint64_t kRecycleGoal = 8ull * 1024 * 1024 * 1024;
    static constexpr std::int64_t kSecondsPerDay = 86400;
    static constexpr char kFilledByOtherDataText[] =
        "Record drive %c is filled by other data: no recording is deleted for it, and recording goes on in "
        "what is free";
    static constexpr char kDamagedIndexText[] =
        "The record index \"Orvik.db\" was damaged: it is kept as %s, and a new one is filled from the "
        "record "
        "drives";
    static constexpr char kStoppedForFullDiskText[] =
        "No record drive has room: timer, alarm and linkage recordings are stopped";
    static constexpr char kTimedSnapNoDriveText[] =
        "Timed snapshots are not taken: no record drive takes the pictures";

    CRecordingCore(COrvikHub& hub, RecordingOptions options = {});
    ~CRecordingCore() override;

    // The program's maker (HubSettings::recording).
    static std::unique_ptr<IHubRecording> Make(COrvikHub& hub);

    // --- IHubRecording ---
    std::unique_ptr<RecorderJob> MakeRecorder(int deviceId, int channel,
                                              const std::string& deviceText) override;
    void Start() override;
    bool StopThreads() override;
    void Close() override;
    std::optional<SnapPath> BuildSnapPath(CDevice& device, int channel, const char* kindWord) override;
    std::vector<std::string> RecordDriveProblem() override;
    void ReloadDrives() override;
    bool WritesNothing(int deviceId, int channel, RecordMarkKind kind) override;
    // Puts `drives` in force in place of the table read from "Orvik.ini".
    void SetDrives(RecordDrives drives);

    // --- IRecorderHost ---
    Clock& GetClock() override;
    CDevice::CallbackGuard FindDevice(int deviceId) override;
    RecorderSettings Settings() override;
    int CurrentDriveIndex() override;
    void SetCurrentDriveIndex(int index) override;
    // The drive table in force; a reload leaves the tables handed out before it alive (they
    // are small, and a reload is rare), so a writer may keep using the one it read.
    const RecordDrives& Drives() override { return *drives_.load(); }
    OpenRecordings& OpenFiles() override { return openFiles_; }
    void PushIndexOperation(OPEARTIONDATABASE op) override { database_.PushOperation(std::move(op)); }
    void AddEvent(const std::string& time, const std::string& description,
                  const EventFileInfo& item) override;
    std::string Translate(const char* text) override;
    bool RunJob(CJob* job) override;
    void DrainJob(CJob* job) override;
    void RecordingLost(int deviceId, int channel, int type, const void* writer) override;
    void RecordingResumed(int deviceId, int channel, int type, const void* writer) override;
    void RecorderGone(const void* writer) override;

    // --- Threads (the view's Start/Stop operations) ---
    bool StartRecordPlanThread();
    bool StopRecordPlanThread();
    bool StartTimeSnapThread();
    bool StopTimeSnapThread();
    // The recycler runs only while the record index is open.
    bool StartDiskRecycleThread();
    bool StopDiskRecycleThread();
    bool StartRecordScanThread();
    bool StopRecordScanThread();

    // --- One pass of each thread, at the clock's present time ---
    void RecordPlanPass();
    void TimeSnapPass();
    void DiskRecyclePass();
    // Walks the record folders of drives D to Y; false when it was stopped before the end.
    bool ScanRecordFiles(const std::function<bool()>& stopped = {});

    // Steps of the passes.
    // Every channel that a started timer, alarm or linkage recording records and that no grid
    // window shows gets a stream of its own, opened through the device command path (one stream
    // per channel: a window that shows the channel later takes it over, and feeds the recording
    // as well); such a stream is closed again once no recording needs it and no window shows
    // the channel. Run at the end of each record plan pass.
    void KeepRecordingStreams();
    // The channels whose streams the core holds open now, as (device id, channel).
    std::set<std::pair<int, int>> HeldStreams() const;
    void DeleteOldLogs();
    void StopRecordingForFullDisk();
    // Lets the plans start again what StopRecordingForFullDisk stopped.
    void AllowRecordingAfterFullDisk();
    // The free space the deletion walk aims at on a drive of `total` bytes; on a folder of a
    // shared disk only the minimum free space and room for one more file.
    std::uint64_t RecycleGoal(std::uint64_t totalBytes, DriveKind kind = DriveKind::OwnDisk) const;

    // The recording indicators of the first grid window showing the channel.
    void SetTimerRecordMark(int deviceId, int channel, bool on);
    void SetManualRecordMark(int deviceId, int channel, bool on);
    void SetAlarmRecordMark(int deviceId, int channel, bool on);

    CRecordDatabase& Database() { return database_; }
    bool ScanDone() const { return scanDone_.load(); }
    COrvikHub& Hub() { return hub_; }

private:
    // The timed snapshot pass over the plans, their lock held; `noDrive` is set when a playing
    // channel's picture found no drive.
    void TimeSnapPassLocked(const std::tm& local, std::int64_t now, bool& noDrive);
    void SetRecordMark(int deviceId, int channel, RecordMarkKind kind, bool on);
    // A plan on a channel that cannot be recorded here: logged and shown in the event list, once.
    void RefusePlan(const CDevice& device, int channel);
    void LogDrives();
    std::tm LocalNow() const;
    std::int64_t WallSeconds() const;
    std::string ProgramFolder() const;

    COrvikHub& hub_;
    RecordingOptions options_;
    std::atomic<const RecordDrives*> drives_{nullptr};
    std::mutex drivesMutex_;  // guards the list of tables
    std::vector<std::unique_ptr<RecordDrives>> driveTables_;
    OpenRecordings openFiles_;
    // Real time, as file times are: files written before it are a previous run's.
    struct timespec constructed_ {};
    CRecordDatabase database_;
    bool databaseOpen_ = false;
    std::atomic<bool> scanDone_{false};
    std::set<std::pair<int, int>> refusedPlans_;  // (device id, channel), by the plan pass only
    // Drives logged as filled by other data (by the recycler pass only), so the line comes once
    // until the drive has room again.
    std::set<char> filledByOthers_;
    // Those of them the operator was told of while a recording went on in what is free there;
    // told once until the drive has room again.
    std::set<char> filledByOthersTold_;
    bool sawNoRoom_ = false;  // a recycle pass found no drive with room (recycle thread only)
    // Writers whose data reaches no file (RecordingLost until RecordingResumed or their end),
    // with the channel and the mark they would show; read by every thread that sets marks.
    struct LostRecording {
        int deviceId;
        int channel;
        RecordMarkKind kind;
    };
    std::mutex lostMutex_;
    std::map<const RecorderJob*, LostRecording> lost_;
    // The operator was told that no drive takes timed snapshots (the snapshot thread's own).
    bool snapNoDriveTold_ = false;

    // Streams opened for recordings (shared with the commands that open and close them, which
    // may run after the core has gone).
    struct HeldStreamSet {
        mutable std::mutex mutex;
        std::set<std::pair<int, int>> held;
    };
    std::shared_ptr<HeldStreamSet> streams_ = std::make_shared<HeldStreamSet>();

    WorkerThread planThread_;
    WorkerThread snapThread_;
    WorkerThread recycleThread_;
    WorkerThread scanThread_;
};

}  // namespace kv
