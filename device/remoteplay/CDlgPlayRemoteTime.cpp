/*
 * Base remote-playback engine: most operations do nothing and answer as a family without the
 * feature, while the state vendor engines share lives here. That state is the per-channel playback
 * handle table, the playback speed level, the guarded file callback and the single search thread.
 * Engines file handles with SetPlaybackHandle, hand each recording to ReportFoundFile, which
 * checks its times and calls the callback outside the lock, and run searches through
 * StartSearchThread, which StopSearchThread cancels and joins.
 */
#include "device/remoteplay/CDlgPlayRemoteTime.h"

#include <algorithm>

#include "platform/Log.h"

CDlgPlayRemoteTime::CDlgPlayRemoteTime() {
    // Every channel starts with no playback, so PlaybackHandle answers -1 until an engine files a
    // handle.
    playbackHandles_.fill(kNoHandle);
}

CDlgPlayRemoteTime::~CDlgPlayRemoteTime() {
    // An engine that forgot to stop its search thread: the thread may still run engine code,
    // so it is waited for here rather than left to run on freed fields.
    StopSearchThread();
}

void CDlgPlayRemoteTime::PlayByTime(std::int64_t, std::int64_t, int, kv::SurfaceId) {}
void CDlgPlayRemoteTime::Stop(int channel) {
    // StopPlayBack is virtual, so an engine's own override runs here; the base only resets sound,
    // pause and speed.
    StopPlayBack(channel);
}
void CDlgPlayRemoteTime::Slow(int) {}
void CDlgPlayRemoteTime::Fast(int) {}
int CDlgPlayRemoteTime::CapturePicture(int, const char*) {
    return 0;
}
void CDlgPlayRemoteTime::ToggleSound(int) {}
int CDlgPlayRemoteTime::DownloadByTime(std::int64_t, std::int64_t, int, const char*) {
    return 0;
}
int CDlgPlayRemoteTime::StopDownload(int) {
    return 0;
}
void CDlgPlayRemoteTime::ToggleSaveFile(int) {}
void CDlgPlayRemoteTime::PauseResume(int) {}
void CDlgPlayRemoteTime::SeekByTime(std::int64_t, int, int) {}
void CDlgPlayRemoteTime::BackupByTime() {}
int CDlgPlayRemoteTime::Login(const char*, const char*, const char*, std::uint16_t, const char*) {
    // The base never sets a session, so this stays -1 and LoginSucceeded stays false.
    return session_;
}
int CDlgPlayRemoteTime::Logout(int) {
    return 0;
}
int CDlgPlayRemoteTime::FindFile(std::int64_t, std::int64_t, int, int) {
    // 1 reports the search as handled, though the base finds nothing.
    return 1;
}

void CDlgPlayRemoteTime::StopPlayBack(int) {
    soundOn_ = false;
    paused_ = false;
    playSpeedLevel_ = 0;
}

void CDlgPlayRemoteTime::NormalSpeed(int channel) {
    // A step the library refuses leaves the level as it is: the steps are bounded.
    for (int i = 0; i < 2 * kMaxSpeedLevel && playSpeedLevel_ != 0; ++i) {
        if (playSpeedLevel_ > 0)
            Slow(channel);
        else
            Fast(channel);
    }
}

void CDlgPlayRemoteTime::SpeedStepped(int by) {
    // Level 4 stepped by 1 stays 4; level -1 stepped by -1 becomes -2.
    playSpeedLevel_ = std::clamp(playSpeedLevel_ + by, -kMaxSpeedLevel, kMaxSpeedLevel);
}

void CDlgPlayRemoteTime::SetPair(const std::uint32_t*, std::uint32_t) {}
int CDlgPlayRemoteTime::IsValid() {
    return 1;
}
int CDlgPlayRemoteTime::GetOsdTime(int) {
    return 0;
}
int CDlgPlayRemoteTime::GetPlayPos(int) {
    return 0;
}
std::optional<std::int64_t> CDlgPlayRemoteTime::ShownPictureMs(int) {
    return std::nullopt;
}
int CDlgPlayRemoteTime::GetDownloadPos(int) {
    return 0;
}

void CDlgPlayRemoteTime::SetFileCallback(RemoteFileCallback callback, void* user) {
    if (!callback) return;
    // The pair is written under the lock because ReportFoundFile reads it from search and SDK
    // threads.
    std::lock_guard<std::mutex> l(callbackMutex_);
    fileCallback_ = callback;
    callbackUser_ = user;
}

int CDlgPlayRemoteTime::PlaybackHandle(int channel) const {
    if (!IsValidChannel(channel)) return kNoHandle;
    // The table has kMaxChannel + 1 = 33 slots, one per channel 0 to 32.
    return playbackHandles_[static_cast<std::size_t>(channel)];
}

bool CDlgPlayRemoteTime::SetPlaybackHandle(int channel, int handle) {
    if (!IsValidChannel(channel)) {
        kv::LogLine("remote playback: channel %d is outside 0-%d, ignored", channel, kMaxChannel);
        return false;
    }
    playbackHandles_[static_cast<std::size_t>(channel)] = handle;
    return true;
}

void CDlgPlayRemoteTime::StorePair(const std::uint32_t* pair) {
    // A null pair keeps the stored one; otherwise its first two words are copied.
    if (pair) pair_ = {pair[0], pair[1]};
}

bool CDlgPlayRemoteTime::ReportFoundFile(const FoundFile& file, int callbackChannel) {
    const auto start = kv::remote::LocalCalendarToRecordTime(file.start);
    const auto end = kv::remote::LocalCalendarToRecordTime(file.end);
    // An end equal to the start passes; only an end before the start, or a time that does not
    // convert, is refused.
    if (!start || !end || *end < *start) {
        kv::LogLine("remote playback: found file with %s times on channel %u skipped",
                    !start || !end ? "invalid" : "reversed", file.channel);
        return false;
    }
    RemoteFileCallback callback;
    void* user;
    {
        // The pair is copied under the lock and called after it is released, so a callback that
        // calls SetFileCallback does not block on the same mutex.
        std::lock_guard<std::mutex> l(callbackMutex_);
        callback = fileCallback_;
        user = callbackUser_;
    }
    if (!callback) return false;
    _stRemoteFileInfo record;
    record.SetNameFromVendor(file.name, file.nameField);
    record.channel = file.channel;
    record.recordType = file.recordType;
    record.startTime = *start;
    record.endTime = *end;
    record.fileSize = file.size;
    callback(&record, callbackChannel, user);
    return true;
}

bool CDlgPlayRemoteTime::StartSearchThread(std::function<void(const std::atomic<bool>& cancel)> body) {
    std::lock_guard<std::mutex> l(searchMutex_);
    // Only one search runs at a time; an empty body starts nothing.
    if (searching_.load() || !body) return false;
    // The worker of a search that finished by itself must be joined before it can start again.
    searchThread_.Join();  // ended by itself
    searchCancel_ = false;
    searching_ = true;
    // The body reads searchCancel_ by reference and clears searching_ when it returns, so
    // Searching turns false without a join.
    const bool started = searchThread_.Start([this, body = std::move(body)](kv::WorkerThread&) {
        body(searchCancel_);
        searching_ = false;
    });
    // A thread that cannot start leaves no search marked as running.
    if (!started) searching_ = false;
    return started;
}

void CDlgPlayRemoteTime::StopSearchThread() {
    std::lock_guard<std::mutex> l(searchMutex_);
    // The flag is set before the join so the body can see it and return; the join waits until the
    // body returns.
    searchCancel_ = true;
    searchThread_.Join();  // returns at once on the search thread itself
}
