/*
 * Drives remote playback by time through two i8 libraries: the network object only logs in and
 * out, and the playback object searches, plays, downloads and backs up. Channels go to the library
 * as the dialog gives them. Search and playback count from 1, and download turns its 0-based index
 * into a 1-based channel. FindFile starts a search thread over a find handle, and PlayByTime opens
 * or moves one playback handle per channel. The control methods act on that handle through
 * Control, and sessionMutex_ guards session_ across Login, Logout and DownloadByTime.
 */
#include "device/i8/CANNSPlayRemoteTime.h"

#include <algorithm>
#include <array>
#include <climits>

#include "device/remoteplay/RemoteEngineKit.h"
#include "device/remoteplay/RemoteRecordType.h"
#include "platform/Log.h"
#include "sdk/i8netsdk/I8Records.h"

using namespace kv::i8;

namespace {

// Turns epoch seconds into the encoded time record that the playback calls take; it is empty when
// the conversion fails.
std::optional<std::array<std::uint8_t, I8Time::kSize>> TimeRecord(std::int64_t seconds) {
    const auto t = I8TimeFromSeconds(seconds);
    if (!t) return std::nullopt;
    return EncodeI8Time(*t);
}

// The dialog counts search and playback channels from 1.
bool ValidChannel(int channel) {
    return channel >= 1 && channel <= CDlgPlayRemoteTime::kMaxChannel;
}

// The library's find and backup status codes must equal the shared kit's constants, because
// RunFindLoop and the backup monitor read the raw library answers.
static_assert(kFindFile == kv::remote::kFindNextFile && kFindSearching == kv::remote::kFindNextSearching);
static_assert(kBackupDone == kv::remote::RemoteBackupMonitor::kDone &&
              kBackupNoRecords == kv::remote::RemoteBackupMonitor::kNoRecords &&
              kBackupFailed == kv::remote::RemoteBackupMonitor::kFailed &&
              kBackupDiskError == kv::remote::RemoteBackupMonitor::kDiskError);

}  // namespace

CANNSPlayRemoteTime::CANNSPlayRemoteTime() : CANNSPlayRemoteTime(DefaultI8NetSdk(), DefaultI8PlaySdk()) {}

CANNSPlayRemoteTime::CANNSPlayRemoteTime(II8NetSdk& net, II8PlaySdk& play)
    : CANNSPlayRemoteTime(net, play, Timing{}) {}

CANNSPlayRemoteTime::CANNSPlayRemoteTime(II8NetSdk& net, II8PlaySdk& play, Timing timing)
    : CVendorPlayRemoteTime("i8 playback", timing), net_(net), play_(play) {}

// The search thread and the backup are stopped before the session closes, so neither uses a
// session that is closed under it.
CANNSPlayRemoteTime::~CANNSPlayRemoteTime() {
    StopSearchThread();
    EndBackup();
    if (session_ != kNoHandle) Logout(session_);
}

int CANNSPlayRemoteTime::Login(const char* user, const char* password, const char* address,
                               std::uint16_t port, const char*) {
    // An open session is closed before the lock is taken, because Logout takes sessionMutex_
    // itself and that mutex is not recursive.
    if (session_ != kNoHandle) Logout(session_);
    std::lock_guard<std::mutex> l(sessionMutex_);
    std::array<std::uint8_t, I8DeviceInfo::kSize> info{};
    const int s = net_.I8_NET_DVR_Login(address ? address : "", port, user ? user : "",
                                        password ? password : "", info.data());
    // The library answers a login id above 0; anything else is a refusal.
    session_ = s > 0 ? s : kNoHandle;
    if (session_ == kNoHandle)
        kv::LogLine("i8 playback: login to %s:%u failed", address ? address : "", port);
    return session_;
}

int CANNSPlayRemoteTime::Logout(int) {
    if (session_ == kNoHandle) return 0;
    EndSessionWork();
    std::lock_guard<std::mutex> l(sessionMutex_);
    net_.I8_NET_DVR_Logout(session_);
    session_ = kNoHandle;
    return 1;
}

int CANNSPlayRemoteTime::FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex) {
    // While a search runs, the call answers 1 without starting another.
    if (Searching()) return 1;
    const auto type = kv::remote::VendorRecordType(kv::remote::RecordTypeColumn::HikI8, recordTypeIndex);
    const auto from = I8TimeFromSeconds(start);
    const auto to = I8TimeFromSeconds(end);
    // The call answers 0 for an unknown record type index, a channel outside 1..kMaxChannel, or a
    // time that fails to convert.
    if (!type || !ValidChannel(channel) || !from || !to) {
        kv::LogLine("i8 playback: search of channel %d, type %d refused", channel, recordTypeIndex);
        return 0;
    }
    I8FileCond cond;
    // The dialog's 1-based channel goes to the library unchanged: dialog channel 3 is library
    // channel 3.
    cond.channel = static_cast<std::uint32_t>(channel);
    cond.fileType = static_cast<std::uint32_t>(*type);
    cond.lockState = 0xFF;
    cond.start = *from;
    cond.stop = *to;
    // The channel and type are recorded even without a session; the call then answers 1 and starts
    // no search.
    searchChannel_ = channel;
    searchFileType_ = *type;
    if (session_ == kNoHandle) return 1;
    const auto bytes = EncodeFileCond(cond);
    const int find = play_.I8_NET_DVR_FindFile(session_, bytes.data());
    if (find < 0) return 1;
    findHandle_ = find;
    // The find handle and channel are captured by value, so the thread does not read the shared
    // fields again. If the thread fails to start, the handle is closed and the call answers -1.
    if (!StartSearchThread(
            [this, find, channel](const std::atomic<bool>& cancel) { SearchBody(find, channel, cancel); })) {
        play_.I8_NET_DVR_FindClose(find);
        findHandle_ = kNoHandle;
        return -1;
    }
    return 1;
}

void CANNSPlayRemoteTime::SearchBody(int find, int channel, const std::atomic<bool>& cancel) {
    kv::remote::RunFindLoop<I8FindData::kSize>(
        cancel, timing_.searchPoll,
        [&](std::uint8_t* buf) { return play_.I8_NET_DVR_FindNextFile(find, buf); },
        [&](const auto& buf) {
            const I8FindData d = DecodeFindData(buf);
            ReportFoundFile(kv::remote::FoundFileOf(d, channel), channel);
        });
    // The handle is closed and cleared after the loop, whether it ended by cancel or by the
    // library's last answer.
    play_.I8_NET_DVR_FindClose(find);
    findHandle_ = kNoHandle;
}

// Sends a control code with no input or output buffer, and returns whether the library accepted
// it.
bool CANNSPlayRemoteTime::Control(int handle, std::uint32_t code) {
    return play_.I8_NET_DVR_PlayBackControl(handle, code, nullptr, 0, nullptr, nullptr);
}

void CANNSPlayRemoteTime::PlayByTime(std::int64_t start, std::int64_t end, int channel,
                                     kv::SurfaceId window) {
    if (!ValidChannel(channel) || session_ == kNoHandle) return;
    const auto from = TimeRecord(start);
    const auto to = TimeRecord(end);
    if (!from || !to) return;
    int h = PlaybackHandle(channel);
    if (h != kNoHandle) {
        // The channel plays already: move it to the new start.
        if (!play_.I8_NET_DVR_PlayBackControl(h, kPlaySetTime, from->data(), I8Time::kSize, nullptr, nullptr))
            Notice(kSeekFailedText);
        return;
    }
    // A new playback passes the channel, both time records and the window straight to the library.
    h = play_.I8_NET_DVR_PlayBackByTime(session_, channel, from->data(), to->data(), window);
    if (h < 0) return;
    if (!Control(h, kPlayStart)) {
        // A playback that never started keeps no handle.
        play_.I8_NET_DVR_StopPlayBack(h);
        return;
    }
    // The handle is stored only after the start succeeds; soundOn_ is one flag for the engine and
    // follows the latest playback's audio.
    SetPlaybackHandle(channel, h);
    if (Control(h, kPlayStartAudio)) {
        soundOn_ = true;
        // The volume goes as four bytes, low byte first, with the top two bytes zero.
        const std::array<std::uint8_t, 4> volume{kFullVolume & 0xFF, kFullVolume >> 8, 0, 0};
        play_.I8_NET_DVR_PlayBackControl(h, kPlayAudioVolume, volume.data(), 4, nullptr, nullptr);
    } else {
        soundOn_ = false;
    }
}

void CANNSPlayRemoteTime::StopPlayBack(int channel) {
    const int h = PlaybackHandle(channel);
    if (h >= 0) {
        // Saving is ended while the handle is still valid, then audio and playback stop. The
        // dialog's StopPlayBack runs even for a channel with no handle.
        EndSavingOf(h);
        Control(h, kPlayStopAudio);
        play_.I8_NET_DVR_StopPlayBack(h);
        SetPlaybackHandle(channel, kNoHandle);
    }
    CDlgPlayRemoteTime::StopPlayBack(channel);
}

void CANNSPlayRemoteTime::Slow(int channel) {
    const int h = PlaybackHandle(channel);
    // SpeedStepped gets -1 or +1 only when the library accepted the step.
    if (h >= 0 && Control(h, kPlaySlow)) SpeedStepped(-1);
}

void CANNSPlayRemoteTime::Fast(int channel) {
    const int h = PlaybackHandle(channel);
    if (h >= 0 && Control(h, kPlayFast)) SpeedStepped(1);
}

int CANNSPlayRemoteTime::CapturePicture(int channel, const char* path) {
    const int h = PlaybackHandle(channel);
    if (h < 0 || !path || !*path) return 0;
    return play_.I8_NET_DVR_PlayBackCaptureFile(h, path) ? 1 : 0;
}

void CANNSPlayRemoteTime::ToggleSound(int channel) {
    const int h = PlaybackHandle(channel);
    if (h < 0) return;
    if (soundOn_) {
        if (Control(h, kPlayStopAudio)) soundOn_ = false;
    } else {
        if (Control(h, kPlayStartAudio)) soundOn_ = true;
    }
}

int CANNSPlayRemoteTime::DownloadByTime(std::int64_t start, std::int64_t end, int channel, const char* path) {
    if (downloading_.load()) return -1;
    lastDownloadResult_ = -1;  // a refused start must not read as the last download's end
    // The download channel is the dialog's list index, counted from 0.
    if (!path || !*path || channel < 0 || channel >= kMaxChannel) return -1;
    const auto from = TimeRecord(start);
    const auto to = TimeRecord(end);
    if (!from || !to) {
        kv::LogLine("i8 playback: download span refused");
        return -1;
    }
    std::lock_guard<std::mutex> l(sessionMutex_);
    if (session_ == kNoHandle) return -1;
    // The 0-based index becomes the library's 1-based channel, so index 0 is channel 1. The path
    // is passed as given, with no file name built from it.
    const int h = play_.I8_NET_DVR_GetFileByTimeV3(session_, channel + 1, from->data(), to->data(), path,
                                                   kDownloadArgA, kDownloadArgB);
    if (h < 0) return -1;
    // A download the library would not start is stopped at once, and no handle is kept.
    if (!Control(h, kPlayStart)) {
        play_.I8_NET_DVR_StopGetFile(h);
        return -1;
    }
    downloadHandle_ = h;
    downloading_ = true;
    return h;
}

int CANNSPlayRemoteTime::GetDownloadPos(int) {
    return kv::remote::TrackDownloadPos(
        downloadHandle_, downloading_, lastDownloadResult_,
        [this](int h) { return play_.I8_NET_DVR_GetDownloadPos(h); },
        [this](int h) { play_.I8_NET_DVR_StopGetFile(h); });
}

int CANNSPlayRemoteTime::StopDownload(int) {
    // exchange lets only one caller take the handle. downloading_ is cleared even when there was
    // none, and the answer is the library's stop result.
    const int h = downloadHandle_.exchange(kNoHandle);
    downloading_ = false;
    if (h < 0) return 0;
    return play_.I8_NET_DVR_StopGetFile(h) ? 1 : 0;
}

void CANNSPlayRemoteTime::PauseResume(int channel) {
    const int h = PlaybackHandle(channel);
    if (h == kNoHandle) return;
    // paused_ is one flag for the engine and flips only when the library accepted the pause or
    // resume.
    if (!paused_) {
        if (Control(h, kPlayPause)) paused_ = true;
    } else {
        if (Control(h, kPlayResume)) paused_ = false;
    }
}

void CANNSPlayRemoteTime::SeekByTime(std::int64_t time, int channel, int) {
    const int h = PlaybackHandle(channel);
    const auto t = TimeRecord(time);
    bool ok = false;
    if (h >= 0 && t)
        ok = play_.I8_NET_DVR_PlayBackControl(h, kPlaySetTime, t->data(), I8Time::kSize, nullptr, nullptr);
    // A missing handle, a time that fails to convert and a refused set-time all show the same seek
    // failure notice.
    if (!ok) Notice(kSeekFailedText);
}

void CANNSPlayRemoteTime::BackupByTime() {
    // A call while a backup runs ends that backup instead of starting another.
    if (backingUp_.load()) {
        EndBackup();
        return;
    }
    if (session_ == kNoHandle) return;
    const auto from = kv::remote::DateWithTimeOfDay(backupPeriod_[0], backupPeriod_[1], I8TimeFromSeconds);
    const auto to = kv::remote::DateWithTimeOfDay(backupPeriod_[2], backupPeriod_[3], I8TimeFromSeconds);
    if (!from || !to) return;
    I8BackupCond cond;
    // The backup channel is the sum of the two terms as given.
    cond.channel = static_cast<std::uint32_t>(backupChannelTerms_[0] + backupChannelTerms_[1]);
    cond.start = *from;
    cond.stop = *to;
    cond.disk.assign(1, 'D');  // not = "D": gcc 12 warns falsely on it under the sanitizers
    const auto bytes = EncodeBackupCond(cond);
    const int h = play_.I8_NET_DVR_BackupByTime(session_, bytes.data());
    if (h < 0) return;
    // No progress callback is passed, so this engine hands no backup states on.
    WatchBackup(
        h, [this](int handle, std::uint32_t* state) { play_.I8_NET_DVR_GetBackupProgress(handle, state); },
        nullptr);
}

// These hooks map the engine's save and backup-stop steps straight onto the playback library.
bool CANNSPlayRemoteTime::StartSaving(int playHandle, const char* path) {
    return play_.I8_NET_DVR_PlayBackSaveData(playHandle, path);
}

void CANNSPlayRemoteTime::StopSaving(int playHandle) {
    play_.I8_NET_DVR_StopPlayBackSave(playHandle);
}

void CANNSPlayRemoteTime::StopBackupCall(int backupHandle) {
    play_.I8_NET_DVR_StopBackup(backupHandle);
}

int CANNSPlayRemoteTime::GetOsdTime(int channel) {
    const int h = PlaybackHandle(channel);
    if (h < 0) return 0;
    std::array<std::uint8_t, I8Time::kSize> t{};
    play_.I8_NET_DVR_GetPlayBackOsdTime(h, t.data());
    return std::clamp(play_.I8_NET_DVR_GetPlayBackPos(h), 0, 100);
}

std::optional<std::int64_t> CANNSPlayRemoteTime::ShownPictureMs(int channel) {
    const int h = PlaybackHandle(channel);
    if (h < 0) return std::nullopt;
    std::array<std::uint8_t, I8Time::kSize> t{};
    if (!play_.I8_NET_DVR_GetPlayBackOsdTime(h, t.data())) return std::nullopt;
    const auto seconds = I8TimeToSeconds(DecodeI8Time(t));
    if (!seconds) return std::nullopt;
    // The OSD time has whole seconds only, so the result is always a multiple of 1000.
    return *seconds * 1000;
}

int CANNSPlayRemoteTime::GetPlayPos(int channel) {
    const int h = PlaybackHandle(channel);
    if (h == kNoHandle) return 0;
    // The library position is held to 0..100, so an answer such as -1 reads as 0.
    return std::clamp(play_.I8_NET_DVR_GetPlayBackPos(h), 0, 100);
}

// The pair is stored through StorePair; the second argument is not used.
void CANNSPlayRemoteTime::SetPair(const std::uint32_t* pair, std::uint32_t) {
    StorePair(pair);
}
