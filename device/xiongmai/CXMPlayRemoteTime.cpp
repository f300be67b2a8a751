/*
 * Plays, searches and downloads recordings of one device through INetSdk. Login opens the session
 * that the other calls use. Logout stops every playback and the download before closing it, and
 * the destructor logs out and then cleans up the library. Searches decode the library's fixed-size
 * file records and report each through ReportFoundFile, typed by the search that found it. Each
 * channel's playback end and window are kept in spans_ so that a seek can restart it, and download
 * progress ends the download once through a compare-exchange.
 */
#include "device/xiongmai/CXMPlayRemoteTime.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "device/remoteplay/RemoteRecordType.h"
#include "platform/Log.h"

using namespace kv::xm;

namespace {

// The conversion goes through local calendar fields, so a time the C library cannot express gives
// nothing and the caller refuses the request.
std::optional<XmTime> ToXmTime(std::int64_t seconds) {
    const auto c = kv::remote::SecondsToLocalCalendar(seconds);
    if (!c) return std::nullopt;
    return XmTime{c->year, c->month, c->day, c->hour, c->minute, c->second};
}

kv::remote::CalendarTime ToCalendar(const XmTime& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Channels are counted from 1 here; the library is given channel - 1.
bool ValidChannel(int channel) {
    return channel >= 1 && channel <= CDlgPlayRemoteTime::kMaxChannel;
}

}  // namespace

CXMPlayRemoteTime::CXMPlayRemoteTime() : CXMPlayRemoteTime(DefaultNetSdk()) {}

CXMPlayRemoteTime::CXMPlayRemoteTime(INetSdk& sdk) : CXMPlayRemoteTime(sdk, Timing{}) {}

CXMPlayRemoteTime::CXMPlayRemoteTime(INetSdk& sdk, Timing timing) : sdk_(sdk), timing_(timing) {
    initialised_ = sdk_.Init(nullptr, nullptr);
}

CXMPlayRemoteTime::~CXMPlayRemoteTime() {
    // Logout comes before Cleanup, so the session's playbacks and download end while the library
    // is still up.
    if (session_ != kNoHandle) Logout(session_);
    if (initialised_) sdk_.Cleanup();
}

int CXMPlayRemoteTime::Login(const char* user, const char* password, const char* address, std::uint16_t port,
                             const char*) {
    // The old session is ended before sessionMutex_ is taken, because Logout locks the same
    // non-recursive mutex.
    if (session_ != kNoHandle) Logout(session_);
    std::lock_guard<std::mutex> l(sessionMutex_);
    std::array<std::uint8_t, XmLoginInfo::kSize> info{};
    int error = 0;
    // Null strings are passed as empty ones. The info buffer receives the library's login record,
    // which is not read afterwards.
    const int s = sdk_.Login(address ? address : "", port, user ? user : "", password ? password : "",
                             info.data(), &error, 0);
    // The library counts 0 and below as a failed login.
    session_ = s > 0 ? s : kNoHandle;
    if (session_ == kNoHandle)
        kv::LogLine("xiongmai playback: login to %s:%u failed (%d)", address ? address : "", port, error);
    return session_;
}

// Returns 0 when no session is open and 1 after closing one.
int CXMPlayRemoteTime::Logout(int) {
    if (session_ == kNoHandle) return 0;
    for (int ch = kMinChannel; ch <= kMaxChannel; ++ch)
        if (PlaybackHandle(ch) != kNoHandle) StopPlayBack(ch);
    // StopDownload ignores its argument and ends whatever download runs.
    StopDownload(0);
    std::lock_guard<std::mutex> l(sessionMutex_);
    sdk_.Logout(session_);
    session_ = kNoHandle;
    return 1;
}

bool CXMPlayRemoteTime::SearchFiles(const kv::xm::XmTime& from, const kv::xm::XmTime& to, int channel,
                                     int fileType, std::vector<kv::xm::XmFileData>* out) {
    XmFindCond cond;
    // The dialog's 1-based channel is converted for the library.
    cond.channel = channel - 1;
    cond.fileType = fileType;
    cond.start = from;
    cond.end = to;
    const auto bytes = EncodeFindCond(cond);
    // This is room for kXmMaxFiles records of XmFileData::kSize bytes each; the library reports
    // how many it filled in count.
    std::vector<std::uint8_t> files(static_cast<std::size_t>(kXmMaxFiles) * XmFileData::kSize, 0);
    int count = 0;
    const int r =
        sdk_.FindFile(session_, bytes.data(), files.data(), kXmMaxFiles, &count, timing_.findWaitMs);
    // A search the library refused (its session gone with the device's connection) is no empty
    // result: the caller is told.
    if (r <= 0) {
        kv::LogLine("xiongmai playback: search of channel %d refused by the library (%d)", channel, r);
        return false;
    }
    // count is clamped, so a negative or too-large answer never reads outside the buffer.
    const int n = std::clamp(count, 0, kXmMaxFiles);
    for (int i = 0; i < n; ++i)
        out->push_back(DecodeFileData(std::span<const std::uint8_t, XmFileData::kSize>(
            files.data() + static_cast<std::size_t>(i) * XmFileData::kSize, XmFileData::kSize)));
    return true;
}

int CXMPlayRemoteTime::FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex) {
    if (session_ == kNoHandle) return 0;
    // An index outside 0-5 gives no type, and the search is refused.
    const auto type = kv::remote::VendorRecordType(kv::remote::RecordTypeColumn::XiongMai, recordTypeIndex);
    const auto from = ToXmTime(start);
    const auto to = ToXmTime(end);
    if (!type || !ValidChannel(channel) || !from || !to) {
        kv::LogLine("xiongmai playback: search of channel %d, type %d refused", channel, recordTypeIndex);
        return 0;
    }
    searchChannel_ = channel;
    searchFileType_ = *type;
    // The library's found files carry no type: a file is known to be of the type its search
    // asked for. "All" asks type by type and then for the rest, which stay of no known type (0).
    std::vector<int> types{*type};
    // For "all", one search runs per code in kXmFileTypes and then one with the all code. Files
    // that an earlier typed search already found are skipped in that last search.
    if (*type == kXmAllTypes) {
        types.assign(kXmFileTypes.begin(), kXmFileTypes.end());
        types.push_back(kXmAllTypes);
    }
    std::vector<std::pair<XmFileData, int>> typed;
    for (const int t : types) {
        std::vector<XmFileData> files;
        // One refused search fails the whole request with 0, and nothing is reported, not even
        // files already collected.
        if (!SearchFiles(*from, *to, channel, t, &files)) return 0;
        // A file keeps the label of the first search that found it.
        const auto earlier = static_cast<std::ptrdiff_t>(typed.size());
        for (const auto& f : files) {
            // Only files from earlier searches (below index earlier) are compared, so repeats
            // within one search's answer are all kept. The match is on channel, name, begin and
            // end.
            const bool known = std::any_of(typed.begin(), typed.begin() + earlier, [&](const auto& k) {
                return k.first.channel == f.channel && k.first.name == f.name && k.first.begin == f.begin &&
                       k.first.end == f.end;
            });
            if (!known) typed.emplace_back(f, t);
        }
    }
    for (const auto& [d, t] : typed) {
        std::optional<FoundFile> f = FoundFileOf(d);
        // A file whose channel is out of range is logged and left out; the others are still
        // reported.
        if (!f) {
            kv::LogLine("xiongmai playback: found file on channel %d skipped", d.channel);
            continue;
        }
        // The search's code replaces the 0 that FoundFileOf sets.
        f->recordType = static_cast<std::uint8_t>(t);
        ReportFoundFile(*f, f->channel);
    }
    return 1;
}

std::optional<CDlgPlayRemoteTime::FoundFile> CXMPlayRemoteTime::FoundFileOf(const XmFileData& d) {
    // The device counts channels from 0.
    if (d.channel < 0 || d.channel >= kMaxChannel) return std::nullopt;
    FoundFile f;
    f.name = d.name.data();
    f.nameField = d.name.size();
    f.channel = static_cast<std::uint8_t>(d.channel + 1);
    f.recordType = 0;
    f.start = ToCalendar(d.begin);
    f.end = ToCalendar(d.end);
    // The size is narrowed to 32 bits to fit the record's fileSize field.
    f.size = static_cast<std::uint32_t>(d.size);
    return f;
}

bool CXMPlayRemoteTime::StartPlayback(std::int64_t start, std::int64_t end, int channel,
                                      kv::SurfaceId window) {
    const auto from = ToXmTime(start);
    const auto to = ToXmTime(end);
    if (!from || !to || session_ == kNoHandle) return false;
    XmFindCond cond;
    cond.channel = channel - 1;
    cond.fileType = 0;
    cond.start = *from;
    cond.end = *to;
    cond.window = window;
    const auto bytes = EncodeFindCond(cond);
    const int h = sdk_.PlayBackByTime(session_, bytes.data(), nullptr, this, nullptr, this);
    // A refused start keeps no handle, so nothing later stops a handle that never existed.
    if (h <= 0) return false;
    SetPlaybackHandle(channel, h);
    // The end and the window are kept so that SeekByTime can restart the playback over the rest of
    // the span.
    spans_[static_cast<std::size_t>(channel)] = {end, window};
    return true;
}

void CXMPlayRemoteTime::PlayByTime(std::int64_t start, std::int64_t end, int channel, kv::SurfaceId window) {
    // A channel that is already playing is left alone; it must be stopped before another span can
    // start on it.
    if (!ValidChannel(channel) || PlaybackHandle(channel) != kNoHandle) return;
    StartPlayback(start, end, channel, window);
}

void CXMPlayRemoteTime::StopPlayBack(int channel) {
    const int h = PlaybackHandle(channel);
    // Only a stored handle, which StartPlayback always keeps positive, is stopped in the library.
    // The base class is called in every case.
    if (h > 0) {
        sdk_.StopPlayBack(h);
        SetPlaybackHandle(channel, kNoHandle);
    }
    CDlgPlayRemoteTime::StopPlayBack(channel);
}

void CXMPlayRemoteTime::StepSpeed(int channel, int action) {
    // One level for both directions: 1, 2, 3, 4, then 1 again. The library takes it as the
    // whole speed, 2^level faster or slower than the normal one.
    speedLevel_ = speedLevel_ % kMaxSpeedLevel + 1;
    const int h = PlaybackHandle(channel);
    // playSpeedLevel_ records the direction by its sign: a slow press that reaches level 2 stores
    // -2.
    if (h > 0 && sdk_.PlayBackControl(h, action, speedLevel_))
        playSpeedLevel_ = action == kXmFaster ? speedLevel_ : -speedLevel_;
}

void CXMPlayRemoteTime::NormalSpeed(int channel) {
    // Level 0 is the normal speed; the next step starts from it again.
    const int h = PlaybackHandle(channel);
    // Normal speed is sent as level 0 with the faster action. The levels reset only when the
    // library accepts the call.
    if (h > 0 && sdk_.PlayBackControl(h, kXmFaster, 0)) {
        speedLevel_ = 0;
        playSpeedLevel_ = 0;
    }
}

void CXMPlayRemoteTime::Slow(int channel) {
    StepSpeed(channel, kXmSlower);
}

void CXMPlayRemoteTime::Fast(int channel) {
    StepSpeed(channel, kXmFaster);
}

int CXMPlayRemoteTime::CapturePicture(int channel, const char* path) {
    const int h = PlaybackHandle(channel);
    // A null or empty path returns 0 without calling the library.
    if (h <= 0 || !path || !*path) return 0;
    return sdk_.CatchPicture(h, path) ? 1 : 0;
}

void CXMPlayRemoteTime::ToggleSound(int channel) {
    const int h = PlaybackHandle(channel);
    if (h <= 0) return;
    // soundOn_ is one flag for the whole engine, and it changes only when the library accepts the
    // call.
    if (!soundOn_) {
        if (sdk_.OpenSound(h)) soundOn_ = true;
    } else {
        if (sdk_.CloseSound(h)) soundOn_ = false;
    }
}

int CXMPlayRemoteTime::DownloadByTime(std::int64_t start, std::int64_t end, int channel, const char* path) {
    // Here the channel range is 0 to kMaxChannel-1, and the channel is sent to the library
    // unchanged.
    if (!path || !*path || channel < 0 || channel >= kMaxChannel) return -1;
    const auto from = ToXmTime(start);
    const auto to = ToXmTime(end);
    if (!from || !to) return -1;
    // A new download replaces the one running.
    StopDownload(channel);
    lastDownloadResult_ = -1;  // a refused start must not read as the last download's end
    // The session is checked and used under sessionMutex_, so Logout cannot close it between the
    // check and GetFileByTime.
    std::lock_guard<std::mutex> l(sessionMutex_);
    if (session_ == kNoHandle) return -1;
    XmFindCond cond;
    cond.channel = channel;
    cond.fileType = 0;
    cond.start = *from;
    cond.end = *to;
    const auto bytes = EncodeFindCond(cond);
    const int h = sdk_.GetFileByTime(session_, bytes.data(), path, 0, nullptr, nullptr, 0);
    if (h <= 0) return -1;
    lastDownloadResult_ = -1;
    // The handle is published last, after the result reset, so GetDownloadPos sees either no
    // download or this one.
    downloadHandle_ = h;
    return h;
}

int CXMPlayRemoteTime::StopDownload(int) {
    // exchange takes the handle, so two stops, or a stop and GetDownloadPos, close it only once.
    const int h = downloadHandle_.exchange(kNoHandle);
    if (h <= 0) return 0;
    sdk_.StopGetFile(h);
    return 1;
}

int CXMPlayRemoteTime::GetDownloadPos(int) {
    const int h = downloadHandle_.load();
    // With no download running, the last result answers: 100 after a completed download, -1
    // otherwise.
    if (h <= 0) return lastDownloadResult_.load();
    const int pos = sdk_.GetDownloadPos(h);
    if (pos >= 0 && pos < 100) return pos;
    // Complete, or failed: the download ends here, once, whichever thread sees it first.
    int expected = h;
    // Take position 100 on handle 7. The first caller swaps 7 for kNoHandle, stops the file and
    // stores 100. A second caller's exchange fails, but it still returns 100.
    if (downloadHandle_.compare_exchange_strong(expected, kNoHandle)) {
        sdk_.StopGetFile(h);
        lastDownloadResult_ = pos >= 100 ? 100 : -1;
    }
    return pos >= 100 ? 100 : -1;
}

void CXMPlayRemoteTime::PauseResume(int channel) {
    const int h = PlaybackHandle(channel);
    if (h == kNoHandle) return;
    // paused_ is shared by all channels and flips only when the library accepts the command.
    if (!paused_) {
        if (sdk_.PlayBackControl(h, kXmPause, 0)) paused_ = true;
    } else {
        if (sdk_.PlayBackControl(h, kXmContinue, 0)) paused_ = false;
    }
}

void CXMPlayRemoteTime::SeekByTime(std::int64_t time, int channel, int) {
    // The library cannot move a running playback: it is started again from the new time.
    if (PlaybackHandle(channel) == kNoHandle) return;
    const Span span = spans_[static_cast<std::size_t>(channel)];
    // A seek at or past the kept end does nothing, since no span would be left to play.
    if (time >= span.end) return;
    StopPlayBack(channel);
    // If the restart is refused, the channel stays with no playback handle.
    StartPlayback(time, span.end, channel, span.window);
}

std::optional<std::int64_t> CXMPlayRemoteTime::ShownPictureMs(int channel) {
    const int h = PlaybackHandle(channel);
    if (h == kNoHandle) return std::nullopt;
    std::array<std::uint8_t, kv::xm::XmTime::kSize> t{};
    if (!sdk_.GetPlayBackOsdTime(h, t.data())) return std::nullopt;
    // The on-screen time comes back as an encoded XmTime record. It is decoded and turned into
    // seconds, and a time that does not convert gives nothing.
    const auto seconds = kv::xm::XmTimeToSeconds(kv::xm::DecodeXmTime(t));
    if (!seconds) return std::nullopt;
    return *seconds * 1000;
}

int CXMPlayRemoteTime::GetPlayPos(int channel) {
    const int h = PlaybackHandle(channel);
    if (h == kNoHandle) return 0;
    const float f = sdk_.GetPlayPos(h);
    // The negated test also turns a NaN into 0. A position of 0.5 gives 50, and anything at or
    // above 1.0 gives 100.
    if (!(f > 0.0f)) return 0;
    return std::min(100, static_cast<int>(f * 100.0f));
}

void CXMPlayRemoteTime::SetPair(const std::uint32_t* pair, std::uint32_t) {
    // The second argument is ignored; the pair goes to StorePair as it came.
    StorePair(pair);
}
