#include "device/i8/CANNSPlayRemoteTime.h"

#include <algorithm>
#include <array>
#include <climits>

#include "device/remoteplay/RemoteRecordType.h"
#include "platform/Log.h"
#include "sdk/i8netsdk/I8Records.h"

using namespace kv::i8;

namespace {

std::optional<std::array<std::uint8_t, I8Time::kSize>> TimeRecord(std::int64_t seconds) {
    const auto t = I8TimeFromSeconds(seconds);
    if (!t) return std::nullopt;
    return EncodeI8Time(*t);
}

// A device's fields as they came; values too large for an int stay invalid.
kv::remote::CalendarTime ToCalendar(const I8Time& t) {
    auto f = [](std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, INT_MAX)); };
    return {f(t.year), f(t.month), f(t.day), f(t.hour), f(t.minute), f(t.second)};
}

// The date of one time with the time of day of another.
std::optional<I8Time> DateWithTimeOfDay(std::int64_t date, std::int64_t timeOfDay) {
    auto d = I8TimeFromSeconds(date);
    const auto t = I8TimeFromSeconds(timeOfDay);
    if (!d || !t) return std::nullopt;
    d->hour = t->hour;
    d->minute = t->minute;
    d->second = t->second;
    return d;
}

// The dialog counts search and playback channels from 1.
bool ValidChannel(int channel) {
    return channel >= 1 && channel <= CDlgPlayRemoteTime::kMaxChannel;
}

}  // namespace

CANNSPlayRemoteTime::CANNSPlayRemoteTime() : CANNSPlayRemoteTime(DefaultI8NetSdk(), DefaultI8PlaySdk()) {}

CANNSPlayRemoteTime::CANNSPlayRemoteTime(II8NetSdk& net, II8PlaySdk& play)
    : CANNSPlayRemoteTime(net, play, Timing{}) {}

CANNSPlayRemoteTime::CANNSPlayRemoteTime(II8NetSdk& net, II8PlaySdk& play, Timing timing)
    : net_(net), play_(play), timing_(timing) {}

CANNSPlayRemoteTime::~CANNSPlayRemoteTime() {
    StopSearchThread();
    EndBackup();
    if (session_ != kNoHandle) Logout(session_);
}

int CANNSPlayRemoteTime::Login(const char* user, const char* password, const char* address,
                               std::uint16_t port, const char*) {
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
    // Nothing of the session may outlive it: the search, the playbacks, the download, the backup.
    StopSearchThread();
    for (int ch = kMinChannel; ch <= kMaxChannel; ++ch)
        if (PlaybackHandle(ch) != kNoHandle) StopPlayBack(ch);
    StopDownload(0);
    EndBackup();
    std::lock_guard<std::mutex> l(sessionMutex_);
    net_.I8_NET_DVR_Logout(session_);
    session_ = kNoHandle;
    return 1;
}

int CANNSPlayRemoteTime::FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex) {
    if (Searching()) return 1;
    const auto type = kv::remote::VendorRecordType(kv::remote::RecordTypeColumn::HikI8, recordTypeIndex);
    const auto from = I8TimeFromSeconds(start);
    const auto to = I8TimeFromSeconds(end);
    if (!type || !ValidChannel(channel) || !from || !to) {
        kv::LogLine("i8 playback: search of channel %d, type %d refused", channel, recordTypeIndex);
        return 0;
    }
    I8FileCond cond;
    cond.channel = static_cast<std::uint32_t>(channel);
    cond.fileType = static_cast<std::uint32_t>(*type);
    cond.lockState = 0xFF;
    cond.start = *from;
    cond.stop = *to;
    searchChannel_ = channel;
    searchFileType_ = *type;
    if (session_ == kNoHandle) return 1;
    const auto bytes = EncodeFileCond(cond);
    const int find = play_.I8_NET_DVR_FindFile(session_, bytes.data());
    if (find < 0) return 1;
    findHandle_ = find;
    if (!StartSearchThread(
            [this, find, channel](const std::atomic<bool>& cancel) { SearchBody(find, channel, cancel); })) {
        play_.I8_NET_DVR_FindClose(find);
        findHandle_ = kNoHandle;
        return -1;
    }
    return 1;
}

void CANNSPlayRemoteTime::SearchBody(int find, int channel, const std::atomic<bool>& cancel) {
    std::array<std::uint8_t, I8FindData::kSize> buf{};
    while (!cancel.load()) {
        buf.fill(0);
        const int r = play_.I8_NET_DVR_FindNextFile(find, buf.data());
        if (r == kFindFile) {
            const I8FindData d = DecodeFindData(buf);
            FoundFile f;
            f.name = d.name.data();
            f.nameField = d.name.size();
            f.channel = static_cast<std::uint8_t>(channel);
            f.recordType = d.fileType;
            f.start = ToCalendar(d.start);
            f.end = ToCalendar(d.stop);
            f.size = d.size;
            ReportFoundFile(f, channel);
            continue;
        }
        if (r == kFindSearching) {
            std::this_thread::sleep_for(timing_.searchPoll);
            continue;
        }
        break;  // no more files, none found, or the search broke off
    }
    play_.I8_NET_DVR_FindClose(find);
    findHandle_ = kNoHandle;
}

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
    h = play_.I8_NET_DVR_PlayBackByTime(session_, channel, from->data(), to->data(), window);
    if (h < 0) return;
    if (!Control(h, kPlayStart)) {
        // A playback that never started keeps no handle.
        play_.I8_NET_DVR_StopPlayBack(h);
        return;
    }
    SetPlaybackHandle(channel, h);
    if (Control(h, kPlayStartAudio)) {
        soundOn_ = true;
        const std::array<std::uint8_t, 4> volume{kFullVolume & 0xFF, kFullVolume >> 8, 0, 0};
        play_.I8_NET_DVR_PlayBackControl(h, kPlayAudioVolume, volume.data(), 4, nullptr, nullptr);
    } else {
        soundOn_ = false;
    }
}

void CANNSPlayRemoteTime::StopPlayBack(int channel) {
    const int h = PlaybackHandle(channel);
    if (h >= 0) {
        if (saving_ && savingHandle_ == h) {
            play_.I8_NET_DVR_StopPlayBackSave(h);
            saving_ = false;
            savingHandle_ = kNoHandle;
        }
        Control(h, kPlayStopAudio);
        play_.I8_NET_DVR_StopPlayBack(h);
        SetPlaybackHandle(channel, kNoHandle);
    }
    CDlgPlayRemoteTime::StopPlayBack(channel);
}

void CANNSPlayRemoteTime::Slow(int channel) {
    const int h = PlaybackHandle(channel);
    if (h >= 0) Control(h, kPlaySlow);
}

void CANNSPlayRemoteTime::Fast(int channel) {
    const int h = PlaybackHandle(channel);
    if (h >= 0) Control(h, kPlayFast);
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
    const int h = play_.I8_NET_DVR_GetFileByTimeV3(session_, channel + 1, from->data(), to->data(), path,
                                                   kDownloadArgA, kDownloadArgB);
    if (h < 0) return -1;
    if (!Control(h, kPlayStart)) {
        play_.I8_NET_DVR_StopGetFile(h);
        return -1;
    }
    downloadHandle_ = h;
    downloading_ = true;
    return h;
}

int CANNSPlayRemoteTime::GetDownloadPos(int) {
    const int h = downloadHandle_.load();
    if (h < 0) return lastDownloadResult_.load();
    const int pos = play_.I8_NET_DVR_GetDownloadPos(h);
    if (pos >= 0 && pos < 100) return pos;
    // Complete, or failed: the download ends here, once, whichever thread sees it first; a
    // negative answer stops the dialog's progress loop.
    int expected = h;
    if (downloadHandle_.compare_exchange_strong(expected, kNoHandle)) {
        play_.I8_NET_DVR_StopGetFile(h);
        downloading_ = false;
        lastDownloadResult_ = pos >= 100 ? 100 : -1;
    }
    return pos >= 100 ? 100 : -1;
}

int CANNSPlayRemoteTime::StopDownload(int) {
    const int h = downloadHandle_.exchange(kNoHandle);
    downloading_ = false;
    if (h < 0) return 0;
    return play_.I8_NET_DVR_StopGetFile(h) ? 1 : 0;
}

void CANNSPlayRemoteTime::ToggleSaveFile(int channel) {
    if (saving_) {
        if (savingHandle_ >= 0) play_.I8_NET_DVR_StopPlayBackSave(savingHandle_);
        saving_ = false;
        savingHandle_ = kNoHandle;
        return;
    }
    const int h = PlaybackHandle(channel);
    if (h < 0 || !chooseSavePath_) return;
    const std::string path = chooseSavePath_(kDefaultSaveName);
    if (path.empty()) return;
    if (play_.I8_NET_DVR_PlayBackSaveData(h, path.c_str())) {
        saving_ = true;
        savingHandle_ = h;
    }
}

void CANNSPlayRemoteTime::PauseResume(int channel) {
    const int h = PlaybackHandle(channel);
    if (h == kNoHandle) return;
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
    if (!ok) Notice(kSeekFailedText);
}

void CANNSPlayRemoteTime::SetBackupSpan(int channel, std::int64_t start, std::int64_t end) {
    backupChannelTerms_ = {channel, 0};
    backupPeriod_ = {start, start, end, end};
}

void CANNSPlayRemoteTime::BackupByTime() {
    if (backingUp_.load()) {
        EndBackup();
        return;
    }
    if (session_ == kNoHandle) return;
    const auto from = DateWithTimeOfDay(backupPeriod_[0], backupPeriod_[1]);
    const auto to = DateWithTimeOfDay(backupPeriod_[2], backupPeriod_[3]);
    if (!from || !to) return;
    I8BackupCond cond;
    cond.channel = static_cast<std::uint32_t>(backupChannelTerms_[0] + backupChannelTerms_[1]);
    cond.start = *from;
    cond.stop = *to;
    cond.disk = "D";
    const auto bytes = EncodeBackupCond(cond);
    const int h = play_.I8_NET_DVR_BackupByTime(session_, bytes.data());
    if (h < 0) return;
    StopMonitor();  // a monitor that ended by itself is joined here
    backupHandle_ = h;
    backupState_ = 0;
    backingUp_ = true;
    {
        std::lock_guard<std::mutex> l(monitorMutex_);
        monitorStop_ = false;
    }
    try {
        monitor_ = std::thread([this, h] { MonitorBody(h); });
    } catch (const std::system_error&) {
        EndBackup();
    }
}

bool CANNSPlayRemoteTime::MonitorWait(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> l(monitorMutex_);
    return !monitorCv_.wait_for(l, d, [this] { return monitorStop_; });
}

void CANNSPlayRemoteTime::MonitorBody(int handle) {
    std::uint32_t state = 0;  // kept when a question fails
    for (;;) {
        play_.I8_NET_DVR_GetBackupProgress(handle, &state);
        backupState_ = static_cast<int>(std::min<std::uint32_t>(state, INT_MAX));
        const bool done = state == kBackupDone || state == kBackupNoRecords || state == kBackupFailed;
        if (done || state >= kBackupDiskError) {
            if (!done && !MonitorWait(timing_.backupErrorWait)) return;
            int expected = handle;
            if (backupHandle_.compare_exchange_strong(expected, kNoHandle))
                play_.I8_NET_DVR_StopBackup(handle);
            backingUp_ = false;
            return;
        }
        if (!MonitorWait(timing_.backupPoll)) return;
    }
}

void CANNSPlayRemoteTime::StopMonitor() {
    {
        std::lock_guard<std::mutex> l(monitorMutex_);
        monitorStop_ = true;
    }
    monitorCv_.notify_all();
    if (monitor_.joinable()) monitor_.join();
}

void CANNSPlayRemoteTime::EndBackup() {
    StopMonitor();
    const int h = backupHandle_.exchange(kNoHandle);
    if (h >= 0) play_.I8_NET_DVR_StopBackup(h);
    backingUp_ = false;
}

int CANNSPlayRemoteTime::GetOsdTime(int channel) {
    const int h = PlaybackHandle(channel);
    if (h < 0) return 0;
    std::array<std::uint8_t, I8Time::kSize> t{};
    play_.I8_NET_DVR_GetPlayBackOsdTime(h, t.data());
    return std::clamp(play_.I8_NET_DVR_GetPlayBackPos(h), 0, 100);
}

int CANNSPlayRemoteTime::GetPlayPos(int channel) {
    const int h = PlaybackHandle(channel);
    if (h == kNoHandle) return 0;
    return std::clamp(play_.I8_NET_DVR_GetPlayBackPos(h), 0, 100);
}

void CANNSPlayRemoteTime::SetPair(const std::uint32_t* pair, std::uint32_t) {
    StorePair(pair);
}

void CANNSPlayRemoteTime::SetSavePathChooser(std::function<std::string(const std::string&)> chooser) {
    chooseSavePath_ = std::move(chooser);
}

void CANNSPlayRemoteTime::SetNoticeSink(std::function<void(const std::string&)> sink) {
    notice_ = std::move(sink);
}

void CANNSPlayRemoteTime::Notice(const std::string& text) {
    kv::LogLine("i8 playback: %s", text.c_str());
    if (notice_) notice_(text);
}
