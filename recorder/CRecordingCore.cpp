/*
 * Ties the hub to local recording. It opens the record index, setting aside a damaged one and
 * rebuilding it, and makes a CRecordFile writer per channel. It then serves as the writers'
 * IRecorderHost, passing on settings, the current drive index, job runs and lost/resumed notices.
 * It runs four WorkerThreads: the plan pass starts and stops timer recordings, ends alarm and
 * linkage recordings and keeps streams open for them; the others take timed snapshots, free disk
 * space and rebuild the index from the drives. Start must run first, StopThreads stops every
 * thread, and Close closes the index.
 */
#include "recorder/CRecordingCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "alarm/CDailyLog.h"
#include "device/CDevice.h"
#include "device/LocalRecording.h"
#include "hub/COrvikHub.h"
#include "platform/Ini.h"
#include "platform/Log.h"
#include "platform/TextHelpers.h"
#include "recorder/CRecordFile.h"
#include "record/RecordFileName.h"
#include "record/RecordType.h"
#include "recorder/RecordingRepair.h"

namespace kv {
namespace {

// The folder of a recording's channel without its drive ("\\Record\\Gate\\02"): the same on
// every drive.
std::string ChannelFolderOf(const std::string& logical) {
    // The last backslash ends the folder of the day and the one before it ends the channel folder;
    // dropping the first two characters removes the drive. "D:\Record\Gate\02\day\f.mp4" gives
    // "\Record\Gate\02".
    const std::size_t file = logical.rfind('\\');
    // A path with one backslash, or one at index 0, has no second one to look for, so the search
    // is skipped.
    const std::size_t date =
        file == std::string::npos || file == 0 ? std::string::npos : logical.rfind('\\', file - 1);
    // A path too short to hold a drive and two folders comes back whole, so it groups only with an
    // identical path.
    return date == std::string::npos || date < 2 ? logical : logical.substr(2, date - 2);
}

// "NNNN-NN-NN.log": a day file of the daily log, and nothing else.
bool IsDayLogName(const std::string& name) {
    // Exactly ten name characters and the ".log" suffix, so "2x-..." names or other extensions are
    // left alone by DeleteOldLogs.
    if (name.size() != 14 || name.compare(10, 4, ".log") != 0) return false;
    for (std::size_t i = 0; i < 10; ++i) {
        // Positions 4 and 7 must be dashes and the other eight must be decimal digits.
        const bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
    }
    return true;
}

// The mark that shows a recording of the record type (motion, alarm and video loss: the alarm
// mark).
RecordMarkKind MarkOfType(int type) {
    // Any type other than manual or schedule maps to the alarm mark, so new alarm-like types need
    // no case here.
    switch (type) {
        case RECORD_TYPE_MANUAL:
            return RECORD_MARK_MANUAL;
        case RECORD_TYPE_SCHEDULE:
            return RECORD_MARK_TIMER;
        default:
            return RECORD_MARK_ALARM;
    }
}

// A segment switched off never counts, whatever hours it holds.
bool Active(const _stTimeSegment& segment, const std::tm& t) {
    return segment.on != 0 && IsInTimeSegment(segment, t.tm_hour, t.tm_min, t.tm_sec);
}

// The drive letters of the system parameters, up to the first zero.
std::string LettersOf(const _stSysParam& p) {
    // strnlen stops at the array's end, so a letter array filled to its last byte with no zero
    // still gives a bounded string.
    return std::string(p.recordDrives.data(), strnlen(p.recordDrives.data(), p.recordDrives.size()));
}

// The time a file came into being as the file system tells it (its birth when known, else its
// last change), and its last write, in seconds since 1970.
void FileTimes(const std::string& path, const struct stat& st, std::int64_t& created, std::int64_t& written) {
    // The last write time always comes from stat.
    written = st.st_mtime;
    // The creation time falls back to the last change, used when no birth time is known.
    created = st.st_mtime;
#ifdef STATX_BTIME
    struct statx sx {};
    // Some file systems report no birth time even when statx succeeds; only a mask that includes
    // STATX_BTIME replaces the fallback.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME))
        created = sx.stx_btime.tv_sec;
#else
    (void)path;
#endif
}

}  // namespace

// The four worker threads share the hub's clock, so tests that move that clock move their waits
// too.
CRecordingCore::CRecordingCore(COrvikHub& hub, RecordingOptions options)
    : hub_(hub),
      options_(std::move(options)),
      planThread_("record plan", hub.GetClock()),
      snapThread_("timed snapshot", hub.GetClock()),
      recycleThread_("disk recycle", hub.GetClock()),
      scanThread_("record scan", hub.GetClock()) {
    // Test options may hand in a drive table; otherwise it is read from the program's ini file.
    SetDrives(options_.drives ? *options_.drives : RecordDrives::FromIni(ProgramFolder() + "Orvik.ini"));
    ::clock_gettime(CLOCK_REALTIME, &constructed_);
}

// Only the threads are stopped here; the index stays open unless Close was called.
CRecordingCore::~CRecordingCore() {
    StopThreads();
}

// A time scale from the environment shrinks or stretches the periodic waits; the stop timeouts
// keep their values.
RecordingTiming RecordingTiming::FromEnvironment() {
    RecordingTiming t;
    const char* text = std::getenv("KELVANE_TIME_SCALE");
    // atof gives 0 for unreadable text, so such text and a missing variable both keep the default
    // timing.
    const double factor = text ? std::atof(text) : 0.0;
    if (factor <= 0.0) return t;
    const auto scale = [factor](ms& v) {
        // Each period is multiplied and truncated, but never below 1 ms: a 5000 ms period times
        // 0.0001 gives 0.5, truncated to 0, and becomes 1 ms.
        v = std::max(ms(1), ms(static_cast<ms::rep>(static_cast<double>(v.count()) * factor)));
    };
    scale(t.planPeriod);
    scale(t.snapPeriod);
    scale(t.recycleTick);
    scale(t.recyclePeriod);
    return t;
}

// Only the timing is filled; the database path and drives stay empty, so Start and the constructor
// use the program folder's files.
std::unique_ptr<IHubRecording> CRecordingCore::Make(COrvikHub& hub) {
    RecordingOptions options;
    options.timing = RecordingTiming::FromEnvironment();
    return std::make_unique<CRecordingCore>(hub, std::move(options));
}

std::string CRecordingCore::ProgramFolder() const {
    return hub_.Profile().programFolder;
}

// --- IHubRecording ---

std::unique_ptr<RecorderJob> CRecordingCore::MakeRecorder(int deviceId, int channel,
                                                          const std::string& deviceText) {
    // An out-of-range channel gets no writer, and the caller receives null.
    if (channel < 0 || channel >= CDevice::kMaxChannels) return nullptr;
    return std::make_unique<CRecordFile>(deviceId, channel, deviceText, *this);
}

void CRecordingCore::Start() {
    // An empty option path means the index file in the program folder.
    const std::string path =
        options_.databasePath.empty() ? ProgramFolder() + "Orvik.db" : options_.databasePath;
    databaseOpen_ = database_.Open(path);
    // A damaged index is kept aside for whoever wants to look at it, never written into; a new
    // one is filled from the record drives.
    bool rebuild = false;
    // The integrity check runs only on an index that opened; one that cannot open is not set
    // aside.
    if (databaseOpen_ && !database_.Intact()) {
        database_.Close();
        const std::string aside = CRecordDatabase::SetAside(path);
        // A new index is built only when the damaged one was moved aside. If moving fails,
        // databaseOpen_ ends false, and neither the recycler nor the scan starts.
        rebuild = !aside.empty();
        databaseOpen_ = rebuild && database_.Open(path);
        // The translated notice names where the damaged index now lies, or its old path when it
        // could not be moved.
        std::string text = hub_.Translate(kDamagedIndexText);
        if (const std::size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, aside.empty() ? path : aside);
        LogLine("record index %s is damaged; %s", path.c_str(),
                rebuild ? ("kept as " + aside + ", a new one is filled by the scan").c_str()
                        : "it cannot be set aside");
        // The view is told through a posted call, since Start does not run on the view's thread.
        hub_.PostToView([text](IHubView& v) { v.ReportStoreProblem(text); });
    }
    // The table is created on a fresh index as well as an intact old one.
    if (databaseOpen_) database_.CreateTable();
    LogDrives();
    // The recycler starts first; its thread repairs unfinished files before the plan can start new
    // writers or the loop can delete anything.
    StartDiskRecycleThread();
    StartRecordPlanThread();
    StartTimeSnapThread();
    // A scan fills the index after a rebuild, or on a first start when the ini file's
    // Login/database flag is still 0 (the scan writes 1 once it completes).
    if ((rebuild && databaseOpen_) ||
        (options_.scanOnFirstStart &&
         CIni(ProgramFolder() + "Orvik.ini").GetInt("Login", "database", 0) == 0))
        StartRecordScanThread();
}

// Writes one log line per configured letter, saying whether that drive can take recordings and why
// not.
void CRecordingCore::LogDrives() {
    const RecordDrives& drives = Drives();
    for (char letter : drives.Letters()) {
        const DriveKind kind = drives.Kind(letter);
        LogLine("record drive %c: %s, %s", letter, drives.Folder(letter)->c_str(),
                kind == DriveKind::OwnDisk      ? "usable"
                : kind == DriveKind::SharedDisk ? "usable, a chosen folder of a shared disk"
                : drives.ChosenFolder(letter)   ? "not a writable folder"
                                                : "not a mounted, writable file system of its own");
    }
}

void CRecordingCore::SetDrives(RecordDrives drives) {
    // The mutex orders writers of the table list; readers take the published pointer without it.
    std::lock_guard<std::mutex> l(drivesMutex_);
    // Every table ever published stays owned here, so a pointer a thread loaded from drives_
    // before a reload stays valid for the core's lifetime.
    driveTables_.push_back(std::make_unique<RecordDrives>(std::move(drives)));
    // Publishing after the push means a reader never sees a table that is not yet owned.
    drives_.store(driveTables_.back().get());
}

// The current drive table is replaced by one read again from the ini file, and the new state is
// logged.
void CRecordingCore::ReloadDrives() {
    SetDrives(RecordDrives::FromIni(ProgramFolder() + "Orvik.ini"));
    LogLine("record drives read again");
    LogDrives();
}

bool CRecordingCore::StopThreads() {
    // Each stop call sits to the left of &&, so every thread is told to stop even after an earlier
    // one timed out; the result is true only when all ended.
    bool ended = StopRecordPlanThread();
    ended = StopDiskRecycleThread() && ended;
    ended = StopTimeSnapThread() && ended;
    ended = StopRecordScanThread() && ended;
    return ended;
}

void CRecordingCore::Close() {
    // After this, databaseOpen_ tells later callers that no index is open.
    database_.Close();
    databaseOpen_ = false;
}

std::optional<SnapPath> CRecordingCore::BuildSnapPath(CDevice& device, int channel, const char* kindWord) {
    // The current drive, else the next usable one after it, as the writer chooses for a file.
    const std::string letters = LettersOf(hub_.SysParam());
    char letter = 0;
    // Starting at the current drive index and moving forward without wrapping: with letters "DEF"
    // and index 1, E then F are tried and D never is. A negative index tries none.
    for (int i = CurrentDriveIndex(); i >= 0 && i < static_cast<int>(letters.size()) && !letter; ++i) {
        const char l = RecordDrives::NormalLetter(letters[static_cast<std::size_t>(i)]);
        // Letters the drive table cannot normalise, or drives that cannot take files, are skipped.
        if (l && Drives().IsUsable(l)) letter = l;
    }
    if (!letter) return std::nullopt;
    // The picture is named by the hub clock's wall time in milliseconds, turned into local time.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(GetClock().WallNow().time_since_epoch())
            .count();
    SnapPath path;
    path.logical = RecordFileName::SnapFilePath(letter, device.Stored().GetName(), channel,
                                                kindWord ? kindWord : "MON", RecordLocalTime::FromUnixMs(ms));
    // A logical path with no native place on this machine gives no snapshot path.
    const auto native = Drives().ToNative(path.logical);
    if (!native) return std::nullopt;
    path.native = *native;
    // The native path uses '/' separators; every folder up to the file is made, and failing that
    // no path is returned.
    if (!MakeFolderChain(path.native.substr(0, path.native.rfind('/')))) return std::nullopt;
    return path;
}

std::vector<std::string> CRecordingCore::RecordDriveProblem() {
    // Works on a copy of the system parameters, so the report is built from one consistent set.
    const _stSysParam sys = hub_.SysParam();
    // Converts the minimum free space from MB to bytes; State judges each drive against it.
    const std::uint64_t minimum = sys.minFreeSpaceMB * CRecordFile::kBytesPerMB;
    const RecordDrives& drives = Drives();
    std::vector<DriveReport> reports;
    for (const char c : LettersOf(sys)) {
        const char letter = RecordDrives::NormalLetter(c);
        if (!letter) continue;
        // A letter without a folder is reported with an empty folder text.
        reports.push_back({letter, drives.Folder(letter).value_or(""), drives.State(letter, minimum)});
    }
    return DriveProblemLines(reports);
}

// --- IRecorderHost ---

Clock& CRecordingCore::GetClock() {
    // Writers and passes take wall and steady time from the hub's clock, not from the system
    // directly.
    return hub_.GetClock();
}

CDevice::CallbackGuard CRecordingCore::FindDevice(int deviceId) {
    return hub_.Lookup().FindDeviceGuarded(deviceId);
}

// A fresh copy per call, so a writer sees parameter changes at its next call.
RecorderSettings CRecordingCore::Settings() {
    const _stSysParam& p = hub_.SysParam();
    RecorderSettings s;
    s.packageSizeMB = p.packageSizeMB;
    s.minFreeSpaceMB = p.minFreeSpaceMB;
    s.driveLetters = LettersOf(p);
    return s;
}

int CRecordingCore::CurrentDriveIndex() {
    return hub_.RecordDriveIndex();
}

void CRecordingCore::SetCurrentDriveIndex(int index) {
    hub_.SetRecordDriveIndex(index);
}

void CRecordingCore::AddEvent(const std::string& time, const std::string& description,
                              const EventFileInfo& item) {
    // The event is posted to the view with copies of its texts, since the caller's strings may be
    // gone when the view runs it.
    hub_.PostToView(
        [time, description, item](IHubView& v) {
            v.AddFileEvent(time, description, item.kind, item.path, item.moment);
        });
}

std::string CRecordingCore::Translate(const char* text) {
    return hub_.Translate(text);
}

bool CRecordingCore::RunJob(CJob* job) {
    // The pool goes early in the shut-down; writers fed meanwhile keep their buffers queued and
    // write them when they are stopped.
    if (hub_.Closing()) return false;
    return hub_.Jobs().Run(job);
}

void CRecordingCore::DrainJob(CJob* job) {
    // Waits for the pool to finish the runs of this job.
    hub_.Jobs().Drain(job);
}

// Called by a writer whose data reaches no file. The writer pointer identifies the recording in
// lost_ until it resumes or is gone.
void CRecordingCore::RecordingLost(int deviceId, int channel, int type, const void* writer) {
    LogLine("recording of device %d channel %d (type %d) has lost its record drive", deviceId, channel + 1,
            type);
    // Maps the record type to the mark that shows it.
    const RecordMarkKind kind = MarkOfType(type);
    {
        // Until a file takes its data again no mark shows it, whoever sets marks meanwhile.
        std::lock_guard<std::mutex> l(lostMutex_);
        // Repeated losses of one writer overwrite its single entry.
        lost_[static_cast<const RecorderJob*>(writer)] = {deviceId, channel, kind};
    }
    // A plan recording keeps trying; its mark is off while its data reaches no file.
    if (kind != RECORD_MARK_MANUAL) SetRecordMark(deviceId, channel, kind, false);
    hub_.PostToView(
        [deviceId, channel, type, writer](IHubView& v) { v.RecordingLost(deviceId, channel, type, writer); });
}

// A writer whose data reaches a file again is cleared from lost_ and gets its mark back.
void CRecordingCore::RecordingResumed(int deviceId, int channel, int type, const void* writer) {
    LogLine("recording of device %d channel %d (type %d) reaches a file again", deviceId, channel + 1, type);
    {
        std::lock_guard<std::mutex> l(lostMutex_);
        // The entry must go before the mark is set below: SetRecordMark refuses to turn a mark on
        // while WritesNothing finds a started lost writer, which would be this one.
        lost_.erase(static_cast<const RecorderJob*>(writer));
    }
    // Its mark comes back (a manual recording is lost only while its drive has no room: the view
    // ended the others).
    SetRecordMark(deviceId, channel, MarkOfType(type), true);
}

// Removes the entry of a writer being destroyed, since WritesNothing calls IsStarted through each
// key and must never reach a freed writer.
void CRecordingCore::RecorderGone(const void* writer) {
    std::lock_guard<std::mutex> l(lostMutex_);
    lost_.erase(static_cast<const RecorderJob*>(writer));
}

// True when some started writer of this device, channel and mark kind is recorded as lost;
// SetRecordMark then keeps the mark off.
bool CRecordingCore::WritesNothing(int deviceId, int channel, RecordMarkKind kind) {
    std::lock_guard<std::mutex> l(lostMutex_);
    // A writer stopped since its loss counts no more: another recording of the channel may write.
    for (const auto& [writer, r] : lost_)
        if (r.deviceId == deviceId && r.channel == channel && r.kind == kind && writer->IsStarted())
            return true;
    return false;
}

std::int64_t CRecordingCore::WallSeconds() const {
    // Seconds since 1970 by the hub's clock, which tests may replace.
    return std::chrono::duration_cast<std::chrono::seconds>(hub_.GetClock().WallNow().time_since_epoch())
        .count();
}

std::tm CRecordingCore::LocalNow() const {
    const std::time_t t = static_cast<std::time_t>(WallSeconds());
    std::tm tm{};
    // localtime_r writes into the local tm, so concurrent passes on different threads do not share
    // a static result.
    localtime_r(&t, &tm);
    return tm;
}

// --- Indicators ---

void CRecordingCore::SetRecordMark(int deviceId, int channel, RecordMarkKind kind, bool on) {
    // Turning a mark off is always passed on; turning it on is refused while a started writer of
    // that kind has lost its drive.
    if (on && WritesNothing(deviceId, channel, kind)) return;
    int window = -1;
    {
        // The device guard lives only inside this block, so the device is released before the view
        // call is posted.
        CDevice::CallbackGuard device = FindDevice(deviceId);
        if (!device) return;
        window = hub_.Lookup().ChannelWindow(device.get(), channel);
    }
    // A channel that no window shows has no mark to set.
    if (window < 0) return;
    hub_.PostToView([window, kind, on](IHubView& v) { v.SetRecordMark(window, kind, on); });
}

void CRecordingCore::SetTimerRecordMark(int deviceId, int channel, bool on) {
    SetRecordMark(deviceId, channel, RECORD_MARK_TIMER, on);
}
void CRecordingCore::SetManualRecordMark(int deviceId, int channel, bool on) {
    SetRecordMark(deviceId, channel, RECORD_MARK_MANUAL, on);
}
void CRecordingCore::SetAlarmRecordMark(int deviceId, int channel, bool on) {
    SetRecordMark(deviceId, channel, RECORD_MARK_ALARM, on);
}

// --- Record plan thread ---

bool CRecordingCore::StartRecordPlanThread() {
    // Each pass runs first and the wait follows, so the plan is applied right at start.
    return planThread_.Start([this](WorkerThread& self) {
        while (!self.StopRequested() && !hub_.Closing()) {
            RecordPlanPass();
            // WaitFor returns false when a stop is asked, ending the loop without another pass.
            if (!self.WaitFor(options_.timing.planPeriod)) break;
        }
    });
}

bool CRecordingCore::StopRecordPlanThread() {
    return planThread_.Stop(options_.timing.planStop);
}

void CRecordingCore::RecordPlanPass() {
    const std::tm local = LocalNow();
    const std::int64_t now = WallSeconds();
    const _stSysParam& sys = hub_.SysParam();
    // Policy 1 means full drives stop plan recordings instead of deleting old ones.
    const bool stopWhenFull = sys.diskFullPolicy == 1;
    const bool withSound = sys.recordWithSound != 0;

    {
        auto& store = hub_.Plans().RecordPlans();
        // The plan store stays locked for the whole walk, so entries and their writers cannot be
        // removed meanwhile.
        std::lock_guard<std::mutex> l(store.Mutex());
        for (auto& [deviceId, chain] : store.ChainsLocked()) {
            for (auto& entry : chain) {
                RecorderJob* writer = entry.recorder.get();
                if (!writer) continue;
                const auto& r = entry.record;
                const int channel = r.channel;
                // Recording is wanted when the plan is on and either the every-day segment or
                // today's weekday segment covers the current local time.
                const bool wanted = r.recordOn == 1 &&
                                    (Active(r.everyDay, local) || Active(r.weekdays[local.tm_wday], local));
                if (!writer->IsStarted()) {
                    if (!wanted) continue;
                    CDevice::CallbackGuard device = FindDevice(static_cast<int>(deviceId));
                    // A device that is missing or not logged in is tried again at the next pass.
                    if (!device || !device->IsLoggedIn()) continue;
                    // A device family that gives no stream packets cannot record locally;
                    // RefusePlan tells this once per channel.
                    if (!CanRecordLocally(*device, hub_.Families())) {
                        RefusePlan(*device, channel);
                        continue;
                    }
                    // Under the stop policy a writer stopped by a full disk stays stopped until
                    // AllowRecordingAfterFullDisk clears its flag.
                    if (stopWhenFull && writer->StoppedForFullDisk()) continue;
                    // Starting comes before the marks and the device's flags, so the mark shows a
                    // recording that is already taking packets.
                    writer->Start(RECORD_TYPE_SCHEDULE);
                    LogLine("timer recording of device %u channel %d starts", deviceId, channel + 1);
                    SetTimerRecordMark(static_cast<int>(deviceId), channel, true);
                    if (withSound) device->OpenSoundVoice(channel, 0);
                    device->Stored().SetPlanRecording(channel, 1);
                    device->Stored().SetChannelRecording(channel, 1);
                } else if (!wanted) {
                    writer->Stop();
                    LogLine("timer recording of device %u channel %d ends", deviceId, channel + 1);
                    SetTimerRecordMark(static_cast<int>(deviceId), channel, false);
                    if (CDevice::CallbackGuard device = FindDevice(static_cast<int>(deviceId))) {
                        device->Stored().SetPlanRecording(channel, 0);
                        device->Stored().SetChannelRecording(channel, 0);
                    }
                }
            }
        }
    }

    // Alarm and linkage recordings end once their seconds have passed.
    const auto endAlarmRecording = [this](RecorderJob& writer, int deviceId, int channel) {
        writer.Stop();
        SetAlarmRecordMark(deviceId, channel, false);
        if (CDevice::CallbackGuard device = FindDevice(deviceId)) {
            device->Stored().SetAlarmRecording(channel, 0);
            device->Stored().SetChannelRecording(channel, 0);
        }
    };
    {
        auto& store = hub_.Plans().AlarmRecordPlans();
        std::lock_guard<std::mutex> l(store.Mutex());
        for (auto& [deviceId, chain] : store.ChainsLocked())
            for (auto& entry : chain) {
                if (!entry.recorder || !entry.recorder->IsStarted()) continue;
                // Seconds since the alarm started, from wall time; an alarm started at 100 for 30
                // seconds is still recording at 130 and ends at the first pass after that.
                const double elapsed =
                    static_cast<double>(now - static_cast<std::int64_t>(entry.record.startTime));
                if (elapsed > static_cast<double>(static_cast<std::int32_t>(entry.record.recordSeconds)))
                    endAlarmRecording(*entry.recorder, static_cast<int>(deviceId), entry.record.channel);
            }
    }
    {
        auto& store = hub_.Plans().ContactRecords();
        std::lock_guard<std::mutex> l(store.Mutex());
        for (auto& entry : store.EntriesLocked()) {
            if (!entry.recorder || !entry.recorder->IsStarted()) continue;
            const auto& r = entry.record;
            const double elapsed = static_cast<double>(now - static_cast<std::int64_t>(r.startTime));
            // A linkage also ends as soon as its link is switched off, whatever time is left.
            if (elapsed > static_cast<double>(static_cast<std::int32_t>(r.recordSeconds)) || r.linkOn == 0)
                endAlarmRecording(*entry.recorder, static_cast<int>(r.targetDeviceId),
                                  static_cast<int>(r.targetChannel & 0xFF));
        }
    }
    // Runs after starts and stops, so the stream set follows what this pass left recording.
    KeepRecordingStreams();
}

std::set<std::pair<int, int>> CRecordingCore::HeldStreams() const {
    // A copy is returned, so callers read it without holding the lock.
    std::lock_guard<std::mutex> l(streams_->mutex);
    return streams_->held;
}

// Keeps a stream open for each channel that records with no window showing it, and closes the
// streams the recordings no longer need. The held set is shared with posted device commands.
void CRecordingCore::KeepRecordingStreams() {
    // The channels that started plan, alarm and linkage recordings record.
    std::set<std::pair<int, int>> needed;
    // Plan and alarm stores share a chain layout; linkage entries are collected separately below
    // because they name a target device and channel.
    const auto collect = [&needed](auto& store) {
        std::lock_guard<std::mutex> l(store.Mutex());
        for (auto& [deviceId, chain] : store.ChainsLocked())
            for (auto& entry : chain)
                if (entry.recorder && entry.recorder->IsStarted())
                    needed.emplace(static_cast<int>(deviceId), entry.record.channel);
    };
    collect(hub_.Plans().RecordPlans());
    collect(hub_.Plans().AlarmRecordPlans());
    {
        auto& store = hub_.Plans().ContactRecords();
        std::lock_guard<std::mutex> l(store.Mutex());
        for (auto& entry : store.EntriesLocked())
            if (entry.recorder && entry.recorder->IsStarted())
                needed.emplace(static_cast<int>(entry.record.targetDeviceId),
                               static_cast<int>(entry.record.targetChannel & 0xFF));
    }

    kv::IGridLookup& windows = hub_.Lookup();
    // A shared copy of the set is taken so that commands run later on device threads keep it
    // alive.
    const std::shared_ptr<HeldStreamSet> streams = streams_;
    const auto held = [&streams](std::pair<int, int> key) {
        std::lock_guard<std::mutex> l(streams->mutex);
        return streams->held.count(key) != 0;
    };
    const auto release = [&streams](std::pair<int, int> key) {
        std::lock_guard<std::mutex> l(streams->mutex);
        return streams->held.erase(key) != 0;
    };
    for (const auto& key : needed) {
        const auto [deviceId, channel] = key;
        CDevice::CallbackGuard device = FindDevice(deviceId);
        // A stream ends with its device's login; it is opened again once the device is back.
        if (!device || !device->IsLoggedIn() || !CanRecordLocally(*device, hub_.Families())) {
            release(key);
            continue;
        }
        // A window's stream feeds the recording: the window owns it from then on.
        if (windows.ChannelWindow(device.get(), channel) >= 0) {
            // The key is logged only when it was held, so a window-fed recording is not logged
            // every pass.
            if (release(key))
                LogLine("device %d channel %d: a window shows it, its recording uses the window's stream",
                        deviceId, channel + 1);
            continue;
        }
        // A stream already held, or being opened by a pending command, is not asked for twice.
        if (held(key)) continue;
        {
            // The key is inserted before the command is posted, so the next pass skips it while
            // the command waits to run.
            std::lock_guard<std::mutex> l(streams->mutex);
            streams->held.insert(key);
        }
        hub_.Commands().Post(
            deviceId,
            [streams, &windows, key](CDevice& d) {
                const auto [id, ch] = key;
                // A window that took the channel meanwhile keeps its own stream.
                if (windows.ChannelWindow(&d, ch) >= 0) {
                    std::lock_guard<std::mutex> l(streams->mutex);
                    streams->held.erase(key);
                    return 0;
                }
                constexpr int kMainStream = 0, kShown = 1;
                // Opened for the main stream with no surface to draw on.
                const int opened = d.StartRealPlay(ch, kv::SurfaceId{}, kShown, kMainStream);
                LogLine("device %d channel %d: %s for its recording (no window shows it)", id, ch + 1,
                        opened ? "stream opened" : "stream cannot be opened yet");
                // A failed open removes the key, so the next pass posts the open again.
                if (!opened) {
                    std::lock_guard<std::mutex> l(streams->mutex);
                    streams->held.erase(key);
                }
                return opened;
            },
            {});
    }
    // Streams no recording needs any more.
    std::vector<std::pair<int, int>> done;
    {
        std::lock_guard<std::mutex> l(streams->mutex);
        for (const auto& key : streams->held)
            if (!needed.count(key)) done.push_back(key);
        for (const auto& key : done)
            streams->held.erase(key);
    }
    for (const auto& key : done)
        hub_.Commands().Post(
            key.first,
            [streams, &windows, key](CDevice& d) {
                {
                    // Needed again, or shown by a window: the stream stays.
                    std::lock_guard<std::mutex> l(streams->mutex);
                    // Between this removal and the command, a pass may have asked for the stream
                    // again; the key is back in the set then and the stream stays.
                    if (streams->held.count(key)) return 0;
                }
                if (windows.ChannelWindow(&d, key.second) >= 0) return 0;
                LogLine("device %d channel %d: its recording ended, stream closed", key.first, key.second + 1);
                // The command's result is the device's result for closing the stream.
                return d.StopRealPlay(key.second);
            },
            {});
}

void CRecordingCore::RefusePlan(const CDevice& device, int channel) {
    // Once per channel: the plan asks again every pass.
    if (!refusedPlans_.insert({device.GetDeviceId(), channel}).second) return;
    LogLine("timer recording of device %d channel %d refused: its family hands no stream packets",
            device.GetDeviceId(), channel + 1);
    const std::string description =
        RefusedRecordingRow(device, channel, hub_.Translate(kNoLocalRecordingText));
    // The local time text is captured now, not when the view runs the call.
    hub_.PostToView(
        [when = LocalTimeText(WallSeconds()), description](IHubView& v) { v.AddEvent(when, description); });
}

// --- Timed snapshot thread ---

bool CRecordingCore::StartTimeSnapThread() {
    return snapThread_.Start([this](WorkerThread& self) {
        // The wait comes before each pass, so no snapshot is taken right at start.
        while (!self.StopRequested()) {
            if (!self.WaitFor(options_.timing.snapPeriod)) break;
            TimeSnapPass();
        }
    });
}

bool CRecordingCore::StopTimeSnapThread() {
    return snapThread_.Stop(options_.timing.snapStop);
}

void CRecordingCore::TimeSnapPass() {
    const std::tm local = LocalNow();
    const std::int64_t now = WallSeconds();
    auto& store = hub_.Plans().TimeSnapPlans();
    // Set by the pass when a playing channel's picture had no drive to go to.
    bool noDrive = false;
    {
        std::lock_guard<std::mutex> l(store.Mutex());
        TimeSnapPassLocked(local, now, noDrive);
    }
    // Told again only after a pass in which every picture found its drive.
    if (!noDrive) snapNoDriveTold_ = false;
    // The operator is told once per run of passes without a drive.
    if (!noDrive || snapNoDriveTold_) return;
    snapNoDriveTold_ = true;
    LogLine("timed snapshots: no record drive takes the pictures; the operator is told");
    hub_.PostToView([text = hub_.Translate(kTimedSnapNoDriveText)](IHubView& v) { v.RecordingNotice(text); });
}

void CRecordingCore::TimeSnapPassLocked(const std::tm& local, std::int64_t now, bool& noDrive) {
    // The caller holds the snapshot store's lock, so the plan entries can be changed here.
    for (auto& [deviceId, chain] : hub_.Plans().TimeSnapPlans().ChainsLocked())
        for (auto& entry : chain) {
            auto& r = entry.record;
            // A plan takes pictures only while its capture is on and a segment for today covers
            // the current local time.
            if (r.captureOn != 1 || !(Active(r.everyDay, local) || Active(r.weekdays[local.tm_wday], local)))
                continue;
            const auto count = static_cast<std::int32_t>(r.countLimit);
            // With the count limit on, a plan stops after taking countLimit pictures.
            if (r.countLimitOn && static_cast<std::int32_t>(r.taken) >= count) continue;
            // With a nonzero countLimit, pictures are spaced by intervalSeconds: with interval 60
            // and the last at 1000, a pass at 1059 skips and one at 1060 takes.
            if (count != 0 && static_cast<double>(now - static_cast<std::int64_t>(r.lastCapture)) <
                                  static_cast<double>(static_cast<std::int32_t>(r.intervalSeconds)))
                continue;
            CDevice::CallbackGuard device = FindDevice(static_cast<int>(deviceId));
            if (!device) continue;
            const auto path = BuildSnapPath(*device, r.channel, "MON");
            const bool playing = device->Stored().IsChannelPlaying(r.channel) != 0;
            // Only a playing channel counts as lacking a drive; a channel not playing is skipped
            // silently.
            if (!path && playing) noDrive = true;
            if (!path || !playing) continue;
            // Taken and lastCapture move only when the capture succeeds, so a failed picture is
            // tried again at the next pass.
            if (device->CapturePicture(r.channel, path->native.c_str())) {
                ++r.taken;
                r.lastCapture = static_cast<std::uint64_t>(now);
            }
        }
}

// --- Disk recycler ---

bool CRecordingCore::StartDiskRecycleThread() {
    // Without an open index the recycler does nothing and its thread never starts.
    if (!databaseOpen_) return false;
    return recycleThread_.Start([this](WorkerThread& self) {
        // Files a crash left unfinished are finished before anything may delete them.
        RecordingRepair::RepairIndex(database_, Drives(), openFiles_);
        RecordingRepair::IndexFilesWithoutRow(database_, Drives(), openFiles_, constructed_);
        auto last = GetClock().SteadyNow();
        while (!self.StopRequested()) {
            // Short ticks keep a stop request answered quickly; a pass runs only once
            // recyclePeriod has passed since the last one.
            if (!self.WaitFor(options_.timing.recycleTick)) break;
            if (GetClock().SteadyNow() - last < options_.timing.recyclePeriod) continue;
            last = GetClock().SteadyNow();
            DiskRecyclePass();
        }
    });
}

bool CRecordingCore::StopDiskRecycleThread() {
    return recycleThread_.Stop(options_.timing.recycleStop);
}

// The free space a pass aims for on a drive, in bytes.
std::uint64_t CRecordingCore::RecycleGoal(std::uint64_t totalBytes, DriveKind kind) const {
    const _stSysParam& p = hub_.SysParam();
    constexpr std::uint64_t kMiB = 1048576;
    // Room for the minimum and one more file, and otherwise the 8 GiB of old, but never more
    // than half the drive can give: on a small drive a goal it cannot reach would empty it. A
    // shared disk's other files are not ours to make room for: there only the minimum counts.
    const std::uint64_t needed = p.minFreeSpaceMB * kMiB + p.packageSizeMB * kMiB;
    // On an own disk of 2 GiB the half is 1 GiB, so the goal stays at the 1280 MiB needed.
    const std::uint64_t goal =
        kind == DriveKind::SharedDisk ? needed : std::max(needed, std::min(kRecycleGoal, totalBytes / 2));
    // Free space never reaches the drive's size: a drive too small for the minimum and a whole
    // file is freed only until it is usable again.
    return goal < totalBytes ? goal : p.minFreeSpaceMB * kMiB;
}

void CRecordingCore::DiskRecyclePass() {
    const _stSysParam& sys = hub_.SysParam();
    const RecordDrives& drives = Drives();
    const std::string letters = LettersOf(sys);
    // Old daily logs are deleted on every pass, whatever the drives hold.
    DeleteOldLogs();

    bool found = false;
    // The first letter with more than the minimum free becomes the current drive. The index counts
    // positions in the letter text, skipped letters too, as BuildSnapPath and writers read it.
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char l = RecordDrives::NormalLetter(letters[i]);
        if (!l) continue;
        const auto space = drives.Space(l);
        if (space && space->freeBytes > sys.minFreeSpaceMB * CRecordFile::kBytesPerMB) {
            SetCurrentDriveIndex(static_cast<int>(i));
            found = true;
            break;
        }
    }
    // Files that a full drive ended without their index are sealed once a drive has room.
    if (!found) {
        sawNoRoom_ = true;
    } else if (sawNoRoom_) {
        sawNoRoom_ = false;
        RecordingRepair::RepairIndex(database_, Drives(), openFiles_);
    }
    // Under the stop policy nothing is deleted: recordings are stopped while no drive has room,
    // and allowed again once one has.
    if (sys.diskFullPolicy == 1) {
        if (!found)
            StopRecordingForFullDisk();
        else
            AllowRecordingAfterFullDisk();
        return;
    }
    // With room, the filled-by-others memory is cleared, so a later shortage logs and notifies
    // again.
    if (found) {
        filledByOthers_.clear();
        filledByOthersTold_.clear();
        return;
    }

    std::string query;
    // Each usable letter appears once in the query, whatever repeats the setting has.
    for (char c : letters)
        if (RecordDrives::NormalLetter(c) && query.find(RecordDrives::NormalLetter(c)) == std::string::npos)
            query.push_back(RecordDrives::NormalLetter(c));
    // What could be deleted, oldest first. The newest file of every channel (on any drive) is
    // never among it: it holds the channel's last minutes.
    struct Candidate {
        RecordIndexRow row;
        std::string native;
        std::uint64_t bytes = 0;
    };
    std::vector<Candidate> candidates;
    std::map<std::string, std::pair<std::int64_t, std::string>> newest;  // channel folder -> (Time, path)
    std::map<char, std::uint64_t> deletable;
    std::vector<std::string> vanished;  // rows whose file is gone
    // The index worker is paused until ResumeWorker below; no return lies between them.
    database_.PauseWorker();
    {
        std::unique_ptr<CRecordDatabase::Cursor> rows = database_.QueryByDrives(query);
        RecordIndexRow row;
        while (rows && rows->Next(row)) {
            // Rows with no single drive letter or whose name is not a recording are ignored
            // entirely.
            if (row.recDrive.size() != 1 || !RecordFileName::IsRecordingName(row.allPatch)) continue;
            // The newest file per channel folder is found across every drive and every row, those
            // skipped below included; ties in time go to the greater path.
            auto& last = newest[ChannelFolderOf(row.allPatch)];
            if (std::make_pair(row.time, row.allPatch) > last) last = {row.time, row.allPatch};
            const char letter = RecordDrives::NormalLetter(row.recDrive[0]);
            const auto space = drives.Space(letter);
            // A drive that is not there (unplugged, unmounted) keeps its recordings and rows, and
            // so does one no larger than the minimum free space: it never becomes usable.
            if (!space || space->totalBytes <= sys.minFreeSpaceMB * CRecordFile::kBytesPerMB) continue;
            // Never one being written.
            if (openFiles_.Contains(row.allPatch)) continue;
            const auto native = drives.ToNative(row.allPatch);
            if (!native) continue;
            struct stat st {};
            // Only a file that no longer exists has its row removed; other stat errors leave it
            // alone.
            if (::stat(native->c_str(), &st) != 0) {
                if (errno == ENOENT) vanished.push_back(row.allPatch);
                continue;
            }
            candidates.push_back({row, *native, static_cast<std::uint64_t>(st.st_size)});
        }
    }
    // Each channel's newest file is removed from the candidates. When that file was skipped above
    // (absent drive, open), all of the channel's listed files stay candidates.
    std::erase_if(candidates, [&](const Candidate& c) {
        return newest[ChannelFolderOf(c.row.allPatch)].second == c.row.allPatch;
    });
    // Bytes each drive would free if all its candidates went.
    for (const Candidate& c : candidates)
        deletable[c.row.recDrive[0]] += c.bytes;

    // A drive is recycled only when deleting its recordings can reach the goal; otherwise other
    // data fills it, and deleting recordings would lose them without making room.
    std::set<char> recycled;
    for (char letter : query) {
        const auto space = drives.Space(letter);
        if (!space || space->totalBytes <= sys.minFreeSpaceMB * CRecordFile::kBytesPerMB) continue;
        // Goal 8 GiB with 3 GiB free: 6 GiB deletable gives 9 GiB, so the drive is recycled; 4 GiB
        // gives only 7 GiB, so other data is blamed and nothing goes.
        const std::uint64_t goal = RecycleGoal(space->totalBytes, drives.Kind(letter));
        // A drive already above its goal needs nothing.
        if (space->freeBytes > goal) continue;
        if (space->freeBytes + deletable[letter] > goal) {
            recycled.insert(letter);
            filledByOthers_.erase(letter);
            filledByOthersTold_.erase(letter);
            continue;
        }
        // The log line appears once per drive until the drive is recycled or a pass finds room.
        if (filledByOthers_.insert(letter).second)
            LogLine(
                "disk recycler: drive %c has %llu MB free and its recordings hold %llu MB, short of the goal "
                "of %llu MB: other data fills it, no recording is deleted",
                letter, static_cast<unsigned long long>(space->freeBytes / CRecordFile::kBytesPerMB),
                static_cast<unsigned long long>(deletable[letter] / CRecordFile::kBytesPerMB),
                static_cast<unsigned long long>(goal / CRecordFile::kBytesPerMB));
        // The notice says recording goes on in what is free: only while a file of ours is being
        // written there and room is left for it. With nothing written the loss notice has told.
        if (space->freeBytes == 0 || !openFiles_.AnyOnDrive(letter)) continue;
        if (!filledByOthersTold_.insert(letter).second) continue;
        std::string text = hub_.Translate(kFilledByOtherDataText);
        // The first "%c" of the translated text becomes the drive letter.
        if (const std::size_t at = text.find("%c"); at != std::string::npos) text.replace(at, 2, 1, letter);
        hub_.PostToView([text](IHubView& v) { v.RecordingNotice(text); });
    }

    std::size_t deleted = 0;
    std::uint64_t freed = 0;
    std::int64_t from = 0, to = 0;
    // Candidates are deleted in their listed order, only on recycled drives.
    for (const Candidate& c : candidates) {
        const char letter = c.row.recDrive[0];
        if (!recycled.count(letter)) continue;
        const auto space = drives.Space(letter);
        // Free space is read again before each file, so a drive stops losing files once it is
        // above its goal.
        if (!space || space->freeBytes > RecycleGoal(space->totalBytes, drives.Kind(letter))) continue;
        // A file already gone counts as deleted, and its row is removed too.
        if (::unlink(c.native.c_str()) != 0 && errno != ENOENT) {
            LogLine("disk recycler: %s cannot be deleted (%s)", c.row.allPatch.c_str(), std::strerror(errno));
            continue;
        }
        database_.PushDelete(c.row.allPatch);
        // The first deletion seeds the time range; each later one widens it, using the later of
        // start and end time for the range's end.
        from = deleted ? std::min(from, c.row.time) : c.row.time;
        to =
            deleted ? std::max(to, std::max(c.row.time, c.row.endTime)) : std::max(c.row.time, c.row.endTime);
        ++deleted;
        freed += c.bytes;
        const std::string folder = c.native.substr(0, c.native.rfind('/'));
        std::error_code ec;
        // The file's folder goes once it is empty; is_empty returns false on error, so a folder
        // that cannot be read is kept.
        if (std::filesystem::is_empty(folder, ec)) std::filesystem::remove(folder, ec);
    }
    // Rows whose files vanished are removed with the rest before the worker resumes.
    for (const std::string& path : vanished)
        database_.PushDelete(path);
    database_.ResumeWorker();
    if (deleted)
        LogLine("disk recycler: deleted %zu recordings of drive(s) %s recorded from %s to %s, %.1f MB freed",
                deleted, std::string(recycled.begin(), recycled.end()).c_str(), LocalTimeText(from).c_str(),
                LocalTimeText(to).c_str(), static_cast<double>(freed) / 1e6);
}

void CRecordingCore::DeleteOldLogs() {
    // Kept as the system parameter page allows; a zeroed value must not delete today's log.
    const int days = std::clamp<int>(hub_.SysParam().logKeepDays, 10, 99);
    // The cutoff is the name of the day file that many days ago.
    const std::string cutoff = CDailyLog::DayFileName(WallSeconds() - days * kSecondsPerDay);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(ProgramFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        // Names are compared as text against the cutoff; the cutoff day's file is deleted too.
        if (!IsDayLogName(name) || name > cutoff) continue;
        // A directory named like a day log is left alone.
        if (!entry.is_regular_file(ec)) continue;
        std::filesystem::remove(entry.path(), ec);
    }
}

namespace {

// Stops every started recorder in the chains of a plan store, under the store's lock, and
// hands each one's device id and channel to `stopped`.
template <typename PlanStore, typename Stopped>
void StopStartedPlanRecorders(PlanStore& store, const Stopped& stopped) {
    // The store stays locked for the walk, so entries cannot be removed while their writers stop.
    std::lock_guard<std::mutex> l(store.Mutex());
    for (auto& [deviceId, chain] : store.ChainsLocked())
        for (auto& entry : chain) {
            if (!entry.recorder || !entry.recorder->IsStarted()) continue;
            entry.recorder->Stop();
            // The second flag marks the writer stopped for a full disk, so the plan pass does not
            // start it again.
            entry.recorder->SetStartedFlags(false, true);
            stopped(static_cast<int>(deviceId), static_cast<int>(entry.record.channel));
        }
}

}  // namespace

void CRecordingCore::StopRecordingForFullDisk() {
    std::size_t stopped = 0;
    // A stopped channel loses its recording mark (timer or alarm) and its device's flags.
    // The device's flag is set through a plain function: its setters live on the device's record.
    const auto clearMarks = [this, &stopped](void (CRecordingCore::*mark)(int, int, bool),
                                             void (*flag)(CDevice&, int)) {
        // Each stopped channel is counted, loses its mark, and, when its device is found, loses
        // the given plan or alarm flag and its channel flag.
        return [this, mark, flag, &stopped](int deviceId, int channel) {
            ++stopped;
            (this->*mark)(deviceId, channel, false);
            if (CDevice::CallbackGuard device = FindDevice(deviceId)) {
                flag(*device, channel);
                device->Stored().SetChannelRecording(channel, 0);
            }
        };
    };
    // Timer plans clear the timer mark and the plan-recording flag.
    const auto timerMarks = clearMarks(&CRecordingCore::SetTimerRecordMark, [](CDevice& d, int channel) {
        d.Stored().SetPlanRecording(channel, 0);
    });
    // Alarm plans and linkages clear the alarm mark and the alarm-recording flag.
    const auto alarmMarks = clearMarks(&CRecordingCore::SetAlarmRecordMark, [](CDevice& d, int channel) {
        d.Stored().SetAlarmRecording(channel, 0);
    });
    StopStartedPlanRecorders(hub_.Plans().RecordPlans(), timerMarks);
    StopStartedPlanRecorders(hub_.Plans().AlarmRecordPlans(), alarmMarks);
    {
        auto& store = hub_.Plans().ContactRecords();
        std::lock_guard<std::mutex> l(store.Mutex());
        for (auto& entry : store.EntriesLocked()) {
            if (!entry.recorder || !entry.recorder->IsStarted()) continue;
            const int deviceId = static_cast<int>(entry.record.targetDeviceId);
            // Only the low byte of targetChannel names the channel.
            const int channel = static_cast<int>(entry.record.targetChannel & 0xFF);
            entry.recorder->Stop();
            entry.recorder->SetStartedFlags(false, true);
            alarmMarks(deviceId, channel);
        }
    }
    // Passes that stop nothing are silent, so the notice appears once when recordings are first
    // stopped.
    if (!stopped) return;
    LogLine("no record drive has more than the minimum free space: %zu plan recordings stopped", stopped);
    hub_.PostToView(
        [text = hub_.Translate(kStoppedForFullDiskText)](IHubView& v) { v.RecordingNotice(text); });
}

void CRecordingCore::AllowRecordingAfterFullDisk() {
    // A drive has room again: the plans start what the full drives stopped at their next pass.
    std::size_t allowed = 0;
    const auto allow = [&allowed](auto& store) {
        std::lock_guard<std::mutex> l(store.Mutex());
        for (auto& [deviceId, chain] : store.ChainsLocked())
            for (auto& entry : chain)
                if (entry.recorder && entry.recorder->StoppedForFullDisk()) {
                    // Only the full-disk flag is cleared; the writer starts when the plan pass
                    // next finds its time wanted.
                    entry.recorder->SetStartedFlags(false, false);
                    ++allowed;
                }
    };
    allow(hub_.Plans().RecordPlans());
    allow(hub_.Plans().AlarmRecordPlans());
    if (allowed) LogLine("a record drive has room again: %zu plan recording(s) may start again", allowed);
}

// --- First-start scan ---

bool CRecordingCore::StartRecordScanThread() {
    return scanThread_.Start([this](WorkerThread& self) {
        // The flag is written only after a whole walk, so a walk cut short by the shut-down
        // runs again at the next start.
        if (!ScanRecordFiles([&self] { return self.StopRequested(); })) return;
        CIni(ProgramFolder() + "Orvik.ini").WriteInt("Login", "database", 1);
        // Records that a complete scan finished during this run.
        scanDone_.store(true);
    });
}

bool CRecordingCore::StopRecordScanThread() {
    return scanThread_.Stop(options_.timing.scanStop);
}

bool CRecordingCore::ScanRecordFiles(const std::function<bool()>& stopped) {
    // Walks the drives' recording files, skipping those being written, and asks the stop predicate
    // as it goes; its result says whether the walk completed.
    return RecordingRepair::ForEachRecordingFile(
        Drives(), openFiles_, stopped,
        [this](char letter, const std::string& native, const std::string& logical, const struct stat& st) {
            OPEARTIONDATABASE op;
            // Insert-if-absent leaves rows already in the index as they are.
            op.operation = OPEARTIONDATABASE::kInsertIfAbsent;
            // The row's fields come from the file's name; its times and length come from the file
            // system.
            op.row = RecordingRepair::RowFromName(letter, logical);
            // The start time is the file's birth time when known, else its last write; the end is
            // its last write.
            FileTimes(native, st, op.row.time, op.row.endTime);
            op.row.fileLen = std::to_string(static_cast<std::uint64_t>(st.st_size));
            // The operation is queued for the index worker, not written here.
            database_.PushOperation(std::move(op));
        });
}

}  // namespace kv
