/*
 * Drives remote playback by time through the vendor network library. Login opens a session and
 * reads the IP channel configuration to learn the device's first channel, and every search,
 * playback and download channel is offset from it. FindFile hands an open find handle to a search
 * thread that reports each found file. PlayByTime opens or moves one playback handle per dialog
 * channel, and the control methods look that handle up and change their flags only when the
 * library accepts the call. Download and the device-side backup each keep a single handle, and
 * sessionMutex_ guards session_ across Login, Logout and DownloadByTime.
 */
#include "device/hik/CHikPlayRemoteTime.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "device/remoteplay/RemoteEngineKit.h"
#include "device/remoteplay/RemoteRecordType.h"
#include "platform/Log.h"

using namespace kv::hik;

namespace {

// Converts epoch seconds to the library's calendar record in local time. It is empty when the
// calendar conversion fails, and every caller treats that as a refused time.
std::optional<HikTime> ToHikTime(std::int64_t seconds) {
    const auto c = kv::remote::SecondsToLocalCalendar(seconds);
    if (!c) return std::nullopt;
    return HikTime{static_cast<std::uint32_t>(c->year),   static_cast<std::uint32_t>(c->month),
                   static_cast<std::uint32_t>(c->day),    static_cast<std::uint32_t>(c->hour),
                   static_cast<std::uint32_t>(c->minute), static_cast<std::uint32_t>(c->second)};
}

// The device's own disk that a backup goes to.
constexpr const char* kBackupDisk = "D";

// Search and playback channels count from 1 up to the dialog's maximum, so 0 is refused.
bool ValidChannel(int channel) {
    return channel >= 1 && channel <= CDlgPlayRemoteTime::kMaxChannel;
}

// The library's find and backup status codes must equal the shared kit's constants, because
// RunFindLoop and the backup monitor compare the raw library answers against their own values.
static_assert(kFindFile == kv::remote::kFindNextFile && kFindSearching == kv::remote::kFindNextSearching);
static_assert(kBackupDone == kv::remote::RemoteBackupMonitor::kDone &&
              kBackupNoRecords == kv::remote::RemoteBackupMonitor::kNoRecords &&
              kBackupFailed == kv::remote::RemoteBackupMonitor::kFailed &&
              kBackupDiskError == kv::remote::RemoteBackupMonitor::kDiskError);

}  // namespace

CHikPlayRemoteTime::CHikPlayRemoteTime() : CHikPlayRemoteTime(DefaultHcNetSdk()) {}

CHikPlayRemoteTime::CHikPlayRemoteTime(IHcNetSdk& sdk) : CHikPlayRemoteTime(sdk, Timing{}) {}

// initialised_ records whether NET_DVR_Init succeeded, so the destructor calls NET_DVR_Cleanup
// only to match a successful start.
CHikPlayRemoteTime::CHikPlayRemoteTime(IHcNetSdk& sdk, Timing timing)
    : CVendorPlayRemoteTime("hik playback", timing), sdk_(sdk) {
    initialised_ = sdk_.NET_DVR_Init();
}

// The search thread and the backup are stopped before the session is closed, so no thread still
// holds a find or session handle when Logout closes it. The library is released last.
CHikPlayRemoteTime::~CHikPlayRemoteTime() {
    StopSearchThread();
    EndBackup();
    if (session_ != kNoHandle) Logout(session_);
    if (initialised_) sdk_.NET_DVR_Cleanup();
}

std::uint32_t CHikPlayRemoteTime::FirstChannel() const {
    return firstChannel_.load();
}

int CHikPlayRemoteTime::Login(const char* user, const char* password, const char* address, std::uint16_t port,
                              const char*) {
    // An open session is closed before the lock is taken, because Logout takes sessionMutex_
    // itself and that mutex is not recursive.
    if (session_ != kNoHandle) Logout(session_);
    std::lock_guard<std::mutex> l(sessionMutex_);
    std::array<std::uint8_t, kDeviceInfoSize> info{};
    const int s = sdk_.NET_DVR_Login_V30(address ? address : "", port, user ? user : "",
                                         password ? password : "", info.data());
    // Only a negative answer is a refusal; 0 is kept as a session.
    session_ = s < 0 ? kNoHandle : s;
    if (session_ == kNoHandle) {
        kv::LogLine("hik playback: login to %s:%u failed", address ? address : "", port);
        return kNoHandle;
    }
    // The buffer is zeroed before every read. A failed read then leaves the first-channel field at
    // 0 rather than at the previous device's value.
    if (!config_) config_ = std::make_unique<std::array<std::uint8_t, kDeviceConfigSize>>();
    config_->fill(0);
    std::uint32_t returned = 0;
    const bool read = sdk_.NET_DVR_GetDVRConfig(session_, kDeviceConfigCommand, 0, config_->data(),
                                                static_cast<std::uint32_t>(kDeviceConfigSize), &returned);
    const std::uint8_t* p = config_->data() + kFirstChannelOffset;
    // The first channel is read as a little-endian 32-bit value at kFirstChannelOffset: the bytes
    // 21 00 00 00 give 33.
    const std::uint32_t first = p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
                                (static_cast<std::uint32_t>(p[2]) << 16) |
                                (static_cast<std::uint32_t>(p[3]) << 24);
    // Without the configuration the device's channels are taken to count from 1, as analogue
    // channels do; 0 would shift every channel down by one.
    if (!read || first == 0)
        kv::LogLine("hik playback: no IP channel configuration, channels counted from 1");
    firstChannel_ = read && first != 0 ? first : 1;
    return session_;
}

int CHikPlayRemoteTime::Logout(int) {
    if (session_ == kNoHandle) return 0;
    EndSessionWork();
    std::lock_guard<std::mutex> l(sessionMutex_);
    sdk_.NET_DVR_Logout(session_);
    session_ = kNoHandle;
    return 1;
}

int CHikPlayRemoteTime::FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex) {
    // While a search runs, or before any login has allocated the configuration, the call answers 1
    // without starting anything.
    if (Searching() || !config_) return 1;
    const auto type = kv::remote::VendorRecordType(kv::remote::RecordTypeColumn::HikI8, recordTypeIndex);
    const auto from = ToHikTime(start);
    const auto to = ToHikTime(end);
    // The call answers 0 when the record type index has no vendor type, the channel is outside
    // 1..kMaxChannel, or either time fails to convert.
    if (!type || !ValidChannel(channel) || !from || !to) {
        kv::LogLine("hik playback: search of channel %d, type %d refused", channel, recordTypeIndex);
        return 0;
    }
    HikFileCond cond;
    // The dialog's channel counts from 1. With a first channel of 33, dialog channel 1 is library
    // channel 33 and channel 2 is 34.
    cond.channel = FirstChannel() + static_cast<std::uint32_t>(channel) - 1;
    cond.fileType = static_cast<std::uint32_t>(*type);
    cond.lockState = 0xFF;
    cond.start = *from;
    cond.stop = *to;
    // The channel and type are recorded even when no session is open; the call then answers 1 and
    // starts no search.
    searchChannel_ = channel;
    searchFileType_ = *type;
    if (session_ == kNoHandle) return 1;
    const auto bytes = EncodeFileCond(cond);
    const int find = sdk_.NET_DVR_FindFile_V40(session_, bytes.data());
    // Any negative answer is a refused search: no thread asks a handle that does not exist.
    if (find < 0) return 1;
    findHandle_ = find;
    // If the thread cannot start, the find handle is closed and cleared here, and the call answers
    // -1.
    if (!StartSearchThread([this](const std::atomic<bool>& cancel) { SearchBody(cancel); })) {
        sdk_.NET_DVR_FindClose_V30(find);
        findHandle_ = kNoHandle;
        return -1;
    }
    return 1;
}

void CHikPlayRemoteTime::SearchBody(const std::atomic<bool>& cancel) {
    // The handle and channel are read once when the thread starts. The handle is closed and
    // cleared when the loop ends, whether by cancel or by the library's last answer.
    const int find = findHandle_.load();
    const int channel = searchChannel_.load();
    kv::remote::RunFindLoop<HikFindData::kSize>(
        cancel, timing_.searchPoll,
        [&](std::uint8_t* buf) { return sdk_.NET_DVR_FindNextFile_V30(find, buf); },
        [&](const auto& buf) {
            const HikFindData d = DecodeFindData(buf);
            ReportFoundFile(kv::remote::FoundFileOf(d, channel), channel);
        });
    sdk_.NET_DVR_FindClose_V30(find);
    findHandle_ = kNoHandle;
}

void CHikPlayRemoteTime::PlayByTime(std::int64_t start, std::int64_t end, int channel, kv::SurfaceId window) {
    if (!ValidChannel(channel) || session_ == kNoHandle) return;
    const auto from = ToHikTime(start);
    const auto to = ToHikTime(end);
    if (!from || !to) return;
    // A channel that already has a handle is only moved to the new start time; the end time and
    // window of this call are not used then.
    int h = PlaybackHandle(channel);
    if (h != kNoHandle) {
        // The channel plays already: move it to the new start.
        std::array<std::uint8_t, HikTime::kSize> t{};
        EncodeHikTime(*from, t);
        sdk_.NET_DVR_PlayBackControl_V40(h, kPlaySetTime, t.data(), HikTime::kSize, nullptr, nullptr);
        return;
    }
    HikPlayCond cond;
    cond.channel = FirstChannel() + static_cast<std::uint32_t>(channel) - 1;
    cond.begin = *from;
    cond.end = *to;
    cond.window = window;
    const auto bytes = EncodePlayCond(cond);
    h = sdk_.NET_DVR_PlayBackByTime_V40(session_, bytes.data());
    if (h < 0) return;
    if (!sdk_.NET_DVR_PlayBackControl(h, kPlayStart, 0, nullptr)) {
        // A playback that never started keeps no handle.
        sdk_.NET_DVR_StopPlayBack(h);
        return;
    }
    // The handle is stored only after the start succeeds, so the control methods never act on a
    // playback that did not start.
    SetPlaybackHandle(channel, h);
    // soundOn_ is one flag for the engine and follows the audio start of the most recent playback.
    // The volume goes to the library as the control's value.
    if (sdk_.NET_DVR_PlayBackControl(h, kPlayStartAudio, 0, nullptr)) {
        soundOn_ = true;
        sdk_.NET_DVR_PlayBackControl(h, kPlayAudioVolume, 0x7FFF, nullptr);
    } else {
        soundOn_ = false;
    }
}

void CHikPlayRemoteTime::StopPlayBack(int channel) {
    const int h = PlaybackHandle(channel);
    if (h >= 0) {
        // Saving is ended first, while the playback handle is still valid; then audio and playback
        // stop. The dialog's own StopPlayBack runs even for a channel with no handle.
        EndSavingOf(h);
        sdk_.NET_DVR_PlayBackControl(h, kPlayStopAudio, 0, nullptr);
        sdk_.NET_DVR_StopPlayBack(h);
        SetPlaybackHandle(channel, kNoHandle);
    }
    CDlgPlayRemoteTime::StopPlayBack(channel);
}

void CHikPlayRemoteTime::Slow(int channel) {
    const int h = PlaybackHandle(channel);
    // SpeedStepped gets -1 or +1 only when the library accepted the step, so the shown speed
    // follows the device.
    if (h >= 0 && sdk_.NET_DVR_PlayBackControl(h, kPlaySlow, 0, nullptr)) SpeedStepped(-1);
}

void CHikPlayRemoteTime::Fast(int channel) {
    const int h = PlaybackHandle(channel);
    if (h >= 0 && sdk_.NET_DVR_PlayBackControl(h, kPlayFast, 0, nullptr)) SpeedStepped(1);
}

int CHikPlayRemoteTime::CapturePicture(int channel, const char* path) {
    const int h = PlaybackHandle(channel);
    // The call answers 0 with no playback or no file path; otherwise it answers 1 only when the
    // library wrote the picture.
    if (h < 0 || !path || !*path) return 0;
    return sdk_.NET_DVR_PlayBackCaptureFile(h, path) ? 1 : 0;
}

void CHikPlayRemoteTime::ToggleSound(int channel) {
    const int h = PlaybackHandle(channel);
    if (h < 0) return;
    // The flag flips only when the library accepted the change, so a failed call leaves it
    // matching the device.
    if (soundOn_) {
        if (sdk_.NET_DVR_PlayBackControl(h, kPlayStopAudio, 0, nullptr)) soundOn_ = false;
    } else {
        if (sdk_.NET_DVR_PlayBackControl(h, kPlayStartAudio, 0, nullptr)) soundOn_ = true;
    }
}

std::string CHikPlayRemoteTime::DownloadFileName(const std::string& target, int channel, std::int64_t start,
                                                 std::int64_t end) {
    // snprintf returns the full length it wanted, so any name over kMaxPath is refused. A
    // 251-character target without '/' gives 255 characters with ".avi" and is kept; a
    // 252-character target gives 256 and returns empty.
    char name[kMaxPath + 2];
    int n;
    if (!target.empty() && target.back() == '/') {
        // A folder: one file per channel and span, so that downloads do not overwrite each other.
        const auto a = ToHikTime(start);
        const auto b = ToHikTime(end);
        if (!a || !b) return {};
        // The channel index counts from 0, so channel 0 is named CH01. Both times are local, to
        // the second.
        n = std::snprintf(name, sizeof name, "%sCH%02d_%04u%02u%02u%02u%02u%02u_%04u%02u%02u%02u%02u%02u.avi",
                          target.c_str(), channel + 1, a->year, a->month, a->day, a->hour, a->minute,
                          a->second, b->year, b->month, b->day, b->hour, b->minute, b->second);
    } else {
        n = std::snprintf(name, sizeof name, "%s.avi", target.c_str());
    }
    if (n < 0 || static_cast<std::size_t>(n) > kMaxPath) return {};
    return std::string(name, static_cast<std::size_t>(n));
}

int CHikPlayRemoteTime::DownloadByTime(std::int64_t start, std::int64_t end, int channel, const char* path) {
    // Only one download runs at a time: a start while one runs answers -1.
    if (downloading_.load()) return -1;
    lastDownloadResult_ = -1;  // a refused start must not read as the last download's end
    // The download channel is the dialog's list index, counted from 0.
    if (!path || !*path || channel < 0 || channel >= kMaxChannel) return -1;
    const std::string file = DownloadFileName(path, channel, start, end);
    const auto from = ToHikTime(start);
    const auto to = ToHikTime(end);
    if (file.empty() || !from || !to) {
        kv::LogLine("hik playback: download target or span refused");
        return -1;
    }
    std::lock_guard<std::mutex> l(sessionMutex_);
    if (session_ == kNoHandle) return -1;
    HikDownloadCond cond;
    // Unlike search, this channel counts from 0. With a first channel of 33, index 0 downloads
    // library channel 33.
    cond.channel = FirstChannel() + static_cast<std::uint32_t>(channel);
    cond.start = *from;
    cond.stop = *to;
    const auto bytes = EncodeDownloadCond(cond);
    const int h = sdk_.NET_DVR_GetFileByTime_V40(session_, file.c_str(), bytes.data());
    if (h < 0) return -1;
    // A download the library would not start is stopped at once, and no handle is kept.
    if (!sdk_.NET_DVR_PlayBackControl(h, kPlayStart, 0, nullptr)) {
        sdk_.NET_DVR_StopGetFile(h);
        return -1;
    }
    lastDownloadResult_ = -1;
    downloadHandle_ = h;
    downloading_ = true;
    return h;
}

int CHikPlayRemoteTime::GetDownloadPos(int) {
    // Polling the position and stopping a finished download are left to TrackDownloadPos, which is
    // given the library's position and stop calls.
    return kv::remote::TrackDownloadPos(
        downloadHandle_, downloading_, lastDownloadResult_,
        [this](int h) { return sdk_.NET_DVR_GetDownloadPos(h); },
        [this](int h) { sdk_.NET_DVR_StopGetFile(h); });
}

int CHikPlayRemoteTime::StopDownload(int) {
    // exchange lets only one caller take the handle, so two stops close it once; the second
    // answers 0.
    const int h = downloadHandle_.exchange(kNoHandle);
    if (h < 0) return 0;
    sdk_.NET_DVR_StopGetFile(h);
    downloading_ = false;
    return 1;
}

void CHikPlayRemoteTime::PauseResume(int channel) {
    const int h = PlaybackHandle(channel);
    if (h == kNoHandle) return;
    // paused_ is one flag for the engine, not per channel, and it flips only when the library
    // accepted the pause or resume.
    if (!paused_) {
        if (sdk_.NET_DVR_PlayBackControl(h, kPlayPause, 0, nullptr)) paused_ = true;
    } else {
        if (sdk_.NET_DVR_PlayBackControl(h, kPlayResume, 0, nullptr)) paused_ = false;
    }
}

void CHikPlayRemoteTime::SeekByTime(std::int64_t time, int channel, int) {
    const int h = PlaybackHandle(channel);
    const auto t = ToHikTime(time);
    bool ok = false;
    if (h >= 0 && t) {
        std::array<std::uint8_t, HikTime::kSize> rec{};
        EncodeHikTime(*t, rec);
        ok = sdk_.NET_DVR_PlayBackControl_V40(h, kPlaySetTime, rec.data(), HikTime::kSize, nullptr, nullptr);
    }
    // A missing handle, a time that fails to convert and a refused set-time all show the same seek
    // failure notice.
    if (!ok) Notice(kSeekFailedText);
}

void CHikPlayRemoteTime::BackupByTime() {
    // A call while a backup runs ends that backup instead of starting another.
    if (backingUp_.load()) {
        EndBackup();
        return;
    }
    if (session_ == kNoHandle) return;
    // Each end of the span is built from a date and time-of-day pair in backupPeriod_, converted
    // with ToHikTime. If either fails, no backup starts.
    const auto from = kv::remote::DateWithTimeOfDay(backupPeriod_[0], backupPeriod_[1], ToHikTime);
    const auto to = kv::remote::DateWithTimeOfDay(backupPeriod_[2], backupPeriod_[3], ToHikTime);
    if (!from || !to) return;
    HikBackupCond cond;
    // The backup channel is the sum of the two terms as given, without the first-channel offset
    // that search and playback add.
    cond.channel = static_cast<std::uint32_t>(backupChannelTerms_[0] + backupChannelTerms_[1]);
    cond.start = *from;
    cond.stop = *to;
    cond.disk = std::string(kBackupDisk);
    const auto bytes = EncodeBackupCond(cond);
    const int h = sdk_.NET_DVR_BackupByTime(session_, bytes.data());
    if (h < 0) return;
    // The monitor reads progress through NET_DVR_GetBackupProgress and passes each state to
    // backupSink_ on its own thread, when a sink is set.
    WatchBackup(
        h, [this](int handle, std::uint32_t* state) { sdk_.NET_DVR_GetBackupProgress(handle, state); },
        [this](int state) {
            if (backupSink_) backupSink_(state);
        });
}

// These three hooks map the engine's save and backup-stop steps straight onto the matching library
// calls.
bool CHikPlayRemoteTime::StartSaving(int playHandle, const char* path) {
    return sdk_.NET_DVR_PlayBackSaveData(playHandle, path);
}

void CHikPlayRemoteTime::StopSaving(int playHandle) {
    sdk_.NET_DVR_StopPlayBackSave(playHandle);
}

void CHikPlayRemoteTime::StopBackupCall(int backupHandle) {
    sdk_.NET_DVR_StopBackup(backupHandle);
}

// The call answers 1 when the library could read the on-screen time; the time itself is not kept.
int CHikPlayRemoteTime::GetOsdTime(int channel) {
    const int h = PlaybackHandle(channel);
    if (h < 0) return 0;
    std::array<std::uint8_t, HikTime::kSize> t{};
    return sdk_.NET_DVR_GetPlayBackOsdTime(h, t.data()) ? 1 : 0;
}

std::optional<std::int64_t> CHikPlayRemoteTime::ShownPictureMs(int channel) {
    const int h = PlaybackHandle(channel);
    if (h < 0) return std::nullopt;
    std::array<std::uint8_t, HikTime::kSize> t{};
    if (!sdk_.NET_DVR_GetPlayBackOsdTime(h, t.data())) return std::nullopt;
    // The OSD time has whole seconds only, so the result is always a multiple of 1000.
    const auto seconds = HikTimeToSeconds(DecodeHikTime(t));
    if (!seconds) return std::nullopt;
    return *seconds * 1000;
}

int CHikPlayRemoteTime::GetPlayPos(int channel) {
    const int h = PlaybackHandle(channel);
    if (h == kNoHandle) return 0;
    // The library position is held to 0..100, so an answer such as -1 reads as 0.
    return std::clamp(sdk_.NET_DVR_GetPlayBackPos(h), 0, 100);
}

// The pair is stored through StorePair; the second argument is not used.
void CHikPlayRemoteTime::SetPair(const std::uint32_t* pair, std::uint32_t) {
    StorePair(pair);
}

void CHikPlayRemoteTime::SetBackupProgressSink(std::function<void(int)> sink) {
    // The monitor reads the sink: it is replaced only while no backup runs.
    if (backingUp_.load()) {
        kv::LogLine("hik playback: backup progress sink not changed during a backup");
        return;
    }
    monitor_.Stop();  // joins a monitor that ended by itself
    backupSink_ = std::move(sink);
}
