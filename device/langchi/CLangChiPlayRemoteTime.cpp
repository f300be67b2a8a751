/*
 * Runs remote search, playback by time and download for the dialog through an IPlayerSdk, and
 * hands the address, port, user and password that Login kept to each library call. FindFile
 * encodes a search request and starts a library search. The library calls OnRecordFound once per
 * file, and HandleFound decodes the record and passes it to ReportFoundFile, tagged with the
 * searched channel. Playback handles are kept per channel through PlaybackHandle and
 * SetPlaybackHandle; the download handle sits in downloadHandle_, which GetDownloadPos polls until
 * the download ends. paramsMutex_ guards the login fields and searchMutex_ keeps search starts and
 * closes apart.
 */
#include "device/langchi/CLangChiPlayRemoteTime.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "device/remoteplay/RemoteEngineKit.h"
#include "device/remoteplay/RemoteRecordType.h"
#include "platform/Log.h"
#include "platform/Text.h"

using namespace kv::lc;

namespace {

// The dialog counts search and playback channels from 1.
bool ValidChannel(int channel) {
    // Accepts 1 through kMaxChannel inclusive, so 0 and negative channels are refused.
    return channel >= 1 && channel <= CDlgPlayRemoteTime::kMaxChannel;
}

kv::remote::CalendarTime ToCalendar(const LcTime& t) {
    // The year is capped at 2^30 before the cast to int, so an unsigned year above INT_MAX cannot
    // come out negative.
    return {static_cast<int>(std::min<std::uint32_t>(t.year, 1u << 30)),
            t.month,
            t.day,
            t.hour,
            t.minute,
            t.second};
}

}  // namespace

CLangChiPlayRemoteTime::CLangChiPlayRemoteTime() : CLangChiPlayRemoteTime(DefaultPlayerSdk()) {}

CLangChiPlayRemoteTime::CLangChiPlayRemoteTime(IPlayerSdk& sdk) : sdk_(sdk) {
    // A nonzero answer from Start counts as started; started_ decides whether the destructor
    // releases the library.
    started_ = sdk_.Start(0) != 0;
    if (!started_) kv::LogLine("langchi playback: the player library did not start");
}

CLangChiPlayRemoteTime::~CLangChiPlayRemoteTime() {
    // The search first: the library's thread calls into this engine until it is closed.
    CloseSearch();
    // This comes after CloseSearch, so the thread is stopped only once no new search callbacks can
    // be started.
    StopSearchThread();
    // Checks every channel from kMinChannel to kMaxChannel and stops each one that still holds a
    // playback.
    for (int ch = kMinChannel; ch <= kMaxChannel; ++ch)
        if (HasPlayback(ch)) StopPlayBack(ch);
    // The exchange takes the handle exactly once, and a later GetDownloadPos sees kNoHandle.
    const int d = downloadHandle_.exchange(kNoHandle);
    if (d > 0) sdk_.StopDownload(d);
    if (started_) sdk_.Release();
    started_ = false;
}

bool CLangChiPlayRemoteTime::HasPlayback(int channel) const {
    const int h = PlaybackHandle(channel);
    // Two sentinels mean "nothing plays": kNoPlayback (0) and the table's kNoHandle.
    return h != kNoPlayback && h != kNoHandle;
}

bool CLangChiPlayRemoteTime::LoggedIn() const {
    std::lock_guard<std::mutex> l(paramsMutex_);
    // A Login with a null or empty address leaves address_ empty, so this answers false.
    return !address_.empty();
}

int CLangChiPlayRemoteTime::Login(const char* user, const char* password, const char* address,
                                  std::uint16_t port, const char* deviceName) {
    std::lock_guard<std::mutex> l(paramsMutex_);
    // Null arguments are kept as empty strings, so later c_str() calls always have text to pass.
    user_ = user ? user : "";
    password_ = password ? password : "";
    address_ = address ? address : "";
    deviceName_ = deviceName ? deviceName : "";
    port_ = port;
    // Only the parameters change; session_ is returned as it stands because nothing is opened
    // here.
    return session_;
}

int CLangChiPlayRemoteTime::Logout(int) {
    // The library stays started until the engine goes away, so that it is released once.
    CloseSearch();
    return 0;
}

void CLangChiPlayRemoteTime::CloseSearch() {
    std::lock_guard<std::mutex> l(searchMutex_);
    // The exchange to 0 makes a second close do nothing, so Logout followed by the destructor
    // closes the search once. Only a positive connection is handed to the library.
    const int c = searchConnection_.exchange(0);
    if (c > 0) sdk_.CloseSearch(c);
}

int CLangChiPlayRemoteTime::FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex) {
    // A new search first ends any running one, so only one connection is live.
    CloseSearch();
    // mask is empty when the dialog's type index has no LangChi record type, and the search is
    // refused.
    const auto mask = kv::remote::VendorRecordType(kv::remote::RecordTypeColumn::LangChi, recordTypeIndex);
    auto from = LcTimeFromSeconds(start);
    auto to = LcTimeFromSeconds(end);
    if (!mask || !ValidChannel(channel) || !from || !to) {
        kv::LogLine("langchi playback: search of channel %d, type %d refused", channel, recordTypeIndex);
        return 0;
    }
    // The search covers whole minutes.
    from->second = 0;
    // For example, 10:15:42 to 10:20:07 is searched as 10:15:00 to 10:20:59.
    to->second = 59;
    LcSearchRequest req;
    std::string address, user, password;
    std::uint16_t port;
    {
        std::lock_guard<std::mutex> l(paramsMutex_);
        // The name is cut to a UTF-8 prefix one byte shorter than the field, which leaves room for
        // a terminator.
        req.deviceName = std::string(kv::Utf8Prefix(deviceName_, LcSearchRequest::kNameField - 1));
        address = address_;
        user = user_;
        password = password_;
        // port_ only ever holds a value stored from a uint16_t by Login, so this cast loses
        // nothing.
        port = static_cast<std::uint16_t>(port_);
    }
    // The library counts channels from 0, so dialog channel 3 is sent as 2.
    req.channel = static_cast<std::uint32_t>(channel - 1);
    req.typeMask = static_cast<std::uint32_t>(*mask);
    req.start = *from;
    req.end = *to;
    // The channel and type are stored before the search starts, so the callback thread reads this
    // search's values.
    searchChannel_ = channel;
    searchFileType_ = *mask;
    const auto bytes = EncodeSearchRequest(req);
    // The lock is held across the library call and the store, so CloseSearch cannot run between
    // the two and miss the new connection.
    std::lock_guard<std::mutex> l(searchMutex_);
    const int c = sdk_.SearchRecords(address.c_str(), user.c_str(), password.c_str(), bytes.data(),
                                     &CLangChiPlayRemoteTime::OnRecordFound, this, port);
    // Both -1 and 0 mean the search did not start; the connection stays 0 and the dialog gets 0.
    if (c == -1 || c == 0) {
        searchConnection_ = 0;
        return 0;
    }
    searchConnection_ = c;
    return 1;
}

void CLangChiPlayRemoteTime::OnRecordFound(const std::uint8_t* record, void* user) {
    // A record or engine pointer that is null is dropped without a call.
    if (record && user) static_cast<CLangChiPlayRemoteTime*>(user)->HandleFound(record);
}

void CLangChiPlayRemoteTime::HandleFound(const std::uint8_t* record) {
    // The record is read as exactly LcFoundFile::kSize bytes.
    const LcFoundFile f =
        DecodeFoundFile(std::span<const std::uint8_t, LcFoundFile::kSize>(record, LcFoundFile::kSize));
    const int channel = searchChannel_.load();
    FoundFile file;
    // file.name points into the local decoded record, so it is valid only during the
    // ReportFoundFile call.
    file.name = f.name.data();
    file.nameField = f.name.size();
    // The channel comes from the search that is running, not from the record.
    file.channel = static_cast<std::uint8_t>(channel);
    file.recordType = f.fileType;
    file.start = ToCalendar(f.start);
    file.end = ToCalendar(f.end);
    file.size = f.size;
    ReportFoundFile(file, channel);
}

void CLangChiPlayRemoteTime::PlayByTime(std::int64_t start, std::int64_t end, int channel,
                                        kv::SurfaceId window) {
    if (!ValidChannel(channel)) return;
    const auto from = LcTimeFromSeconds(start);
    const auto to = LcTimeFromSeconds(end);
    if (!from || !to) return;
    const auto a = EncodeLcTime(*from);
    const auto b = EncodeLcTime(*to);
    std::string address, user, password;
    std::uint16_t port;
    {
        std::lock_guard<std::mutex> l(paramsMutex_);
        address = address_;
        user = user_;
        password = password_;
        port = static_cast<std::uint16_t>(port_);
    }
    // A playback still held is ended first, so that it does not run on unseen.
    if (HasPlayback(channel)) StopPlayBack(channel);
    const int h = sdk_.PlayByTime(address.c_str(), user.c_str(), password.c_str(), channel, a.data(),
                                  b.data(), window, port, 0, 0, 0);
    // A failed start stores "no playback".
    SetPlaybackHandle(channel, h > 0 ? h : kNoPlayback);
}

void CLangChiPlayRemoteTime::Stop(int channel) {
    StopPlayBack(channel);
}

void CLangChiPlayRemoteTime::StopPlayBack(int channel) {
    // Paused and sound stay as they are: this engine sets neither.
    if (!HasPlayback(channel)) return;
    sdk_.StopPlay(PlaybackHandle(channel));
    SetPlaybackHandle(channel, kNoPlayback);
    // A new playback starts at normal speed, so the speed step count starts again from 0.
    playSpeedLevel_ = 0;
}

void CLangChiPlayRemoteTime::Slow(int channel) {
    // The speed step is counted only when the library reports that it changed the speed.
    if (HasPlayback(channel) && sdk_.Slower(PlaybackHandle(channel))) SpeedStepped(-1);
}

void CLangChiPlayRemoteTime::Fast(int channel) {
    if (HasPlayback(channel) && sdk_.Faster(PlaybackHandle(channel))) SpeedStepped(1);
}

int CLangChiPlayRemoteTime::CapturePicture(int channel, const char* path) {
    if (!HasPlayback(channel) || !path || !*path) return 0;
    // Returns the library's own answer; a missing playback or empty path gives 0.
    return sdk_.CapturePicture(PlaybackHandle(channel), path);
}

int CLangChiPlayRemoteTime::DownloadByTime(std::int64_t start, std::int64_t end, int channel,
                                           const char* path) {
    // Any running download is stopped before a new one is tried, even when the new one is then
    // refused.
    const int old = downloadHandle_.exchange(kNoHandle);
    if (old > 0) sdk_.StopDownload(old);
    lastDownloadResult_ = -1;  // a refused start must not read as the last download's end
    // The download channel is the dialog's list index, counted from 0.
    if (!path || !*path || channel < 0 || channel >= kMaxChannel) return -1;
    const auto from = LcTimeFromSeconds(start);
    const auto to = LcTimeFromSeconds(end);
    if (!from || !to) return -1;
    const auto a = EncodeLcTime(*from);
    const auto b = EncodeLcTime(*to);
    std::string address, user, password;
    std::uint16_t port;
    {
        std::lock_guard<std::mutex> l(paramsMutex_);
        address = address_;
        user = user_;
        password = password_;
        port = static_cast<std::uint16_t>(port_);
    }
    const int h = sdk_.DownloadByTime(address.c_str(), user.c_str(), password.c_str(), channel, a.data(),
                                      b.data(), path, port, 0, 0, 0, 0);
    // A zero or negative handle is a failed start; lastDownloadResult_ already holds -1 for
    // GetDownloadPos.
    if (h <= 0) return -1;
    // The handle is stored only after a successful start, and GetDownloadPos then polls it.
    downloadHandle_ = h;
    return h;
}

int CLangChiPlayRemoteTime::StopDownload(int) {
    return -1;
}

int CLangChiPlayRemoteTime::GetPlayPos(int channel) {
    if (!HasPlayback(channel)) return 0;
    const double f = sdk_.PlayPosition(PlaybackHandle(channel));
    if (!std::isfinite(f)) return 0;
    // A fraction from 0 to 1 becomes a truncated percent: 0.456 gives 45. NaN or infinity gives 0,
    // and values outside the range are clamped first.
    return static_cast<int>(std::clamp(f, 0.0, 1.0) * 100.0);
}

int CLangChiPlayRemoteTime::GetDownloadPos(int) {
    // Complete, or failed: the download ends here, once, and later questions keep getting 100
    // or -1, so that the dialog's progress loop ends whichever way the download went.
    return kv::remote::TrackDownloadPos(
        downloadHandle_, downloading_, lastDownloadResult_,
        [this](int h) { return sdk_.DownloadPosition(h); }, [this](int h) { sdk_.StopDownload(h); });
}

void CLangChiPlayRemoteTime::SetPair(const std::uint32_t* pair, std::uint32_t) {
    // Only the pair is stored; the second argument is ignored.
    StorePair(pair);
}
