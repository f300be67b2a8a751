/*
 * Shared groundwork for vendor playback engines: ending all session work, watching a backup
 * through the backup monitor, saving a playback into a file the dialog chooses, and passing
 * notices to the log and the dialog. The monitor works on the base's backupHandle_ and backingUp_
 * and waits at the intervals the Timing gives.
 */
#include "device/remoteplay/CVendorPlayRemoteTime.h"

#include "platform/Log.h"

CVendorPlayRemoteTime::CVendorPlayRemoteTime(const char* logName, Timing timing)
    : timing_(timing),
      monitor_(backupHandle_, backingUp_, timing.backupPoll, timing.backupErrorWait),
      logName_(logName) {}

void CVendorPlayRemoteTime::EndSessionWork() {
    // The search thread ends first, then every channel's playback, the download and the backup.
    StopSearchThread();
    for (int ch = kMinChannel; ch <= kMaxChannel; ++ch)
        if (PlaybackHandle(ch) != kNoHandle) StopPlayBack(ch);
    StopDownload(0);
    EndBackup();
}

void CVendorPlayRemoteTime::WatchBackup(int handle, std::function<void(int, std::uint32_t*)> progress,
                                        std::function<void(int)> sink) {
    kv::remote::RemoteBackupMonitor::Calls calls;
    calls.progress = std::move(progress);
    calls.stop = [this](int h) { StopBackupCall(h); };
    calls.sink = std::move(sink);
    // A monitor that does not start ends the backup at once, which stops the library's backup of
    // the handle.
    if (!monitor_.Start(handle, std::move(calls))) EndBackup();
}

void CVendorPlayRemoteTime::EndBackup() {
    monitor_.Stop();
    // exchange leaves -1 behind, so a second EndBackup finds no handle and makes no stop call.
    const int h = backupHandle_.exchange(kNoHandle);
    if (h >= 0) StopBackupCall(h);
    backingUp_ = false;
}

void CVendorPlayRemoteTime::EndSavingOf(int playHandle) {
    // Only the playback being saved stops saving; ending any other playback leaves the saving on.
    if (saving_ && savingHandle_ == playHandle) {
        StopSaving(playHandle);
        saving_ = false;
        savingHandle_ = kNoHandle;
    }
}

void CVendorPlayRemoteTime::ToggleSaveFile(int channel) {
    // A toggle while saving ends it, whichever channel it was started on.
    if (saving_) {
        if (savingHandle_ >= 0) StopSaving(savingHandle_);
        saving_ = false;
        savingHandle_ = kNoHandle;
        return;
    }
    const int h = PlaybackHandle(channel);
    if (h < 0 || !chooseSavePath_) return;
    const std::string path = chooseSavePath_(kDefaultSaveName);
    // An empty path starts nothing and leaves saving off.
    if (path.empty()) return;
    if (StartSaving(h, path.c_str())) {
        saving_ = true;
        savingHandle_ = h;
    }
}

void CVendorPlayRemoteTime::SetSavePathChooser(std::function<std::string(const std::string&)> chooser) {
    chooseSavePath_ = std::move(chooser);
}

void CVendorPlayRemoteTime::SetNoticeSink(std::function<void(const std::string&)> sink) {
    notice_ = std::move(sink);
}

void CVendorPlayRemoteTime::SetBackupSpan(int channel, std::int64_t start, std::int64_t end) {
    // The channel is the whole first term and the second is 0, so their sum is the channel; start
    // and end each fill both their date and time-of-day slots.
    backupChannelTerms_ = {channel, 0};
    backupPeriod_ = {start, start, end, end};
}

void CVendorPlayRemoteTime::Notice(const std::string& text) {
    kv::LogLine("%s: %s", logName_, text.c_str());
    if (notice_) notice_(text);
}
