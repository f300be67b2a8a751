/*
 * Remote playback and download for the family, over temporary logins. Each object takes two fresh
 * negative ids and attaches a library tap for each: the playback id's packets and messages go to
 * OnData and OnMessage, the download id's to OnDownloadData and OnDownloadMessage. Login must come
 * first. FindFile collects recordings through OnFile; PlayByTime replays a span, and OnData feeds
 * its video into a play-control stream port opened at the first key picture; the transport
 * controls send play commands under the same id. DownloadByTime logs in a second time under the
 * download id and writes the arriving video to a recording file, which GetDownloadPos turns into
 * an AVI file once the device reports the end. `streamMutex_` guards the playback state shared
 * with the callbacks, `downloadMutex_` the download, and `foundMutex_` the search results.
 */
#include "device/kly/CKlyPlayRemoteTime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <utility>

#include "device/kly/CKlyLibrary.h"
#include "device/remoteplay/PlaybackRules.h"
#include "platform/Log.h"
#include "playlib/ClipConverter.h"
#include "playlib/KLYPlayCtrl.h"
#include "playlib/KLYPlayCtrlExt.h"
#include "playlib/StreamPlayer.h"
#include "record/RecordFileWriter.h"
#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "sdk/klydecodekit/KlyRecords.h"
#include "wire/DeviceLoginInfo.h"
#include "wire/MediaPacket.h"

namespace kv {
// Hands out -2, -3, -4, and so on. fetch_sub returns the value before decrementing, and the atomic
// gives concurrent callers distinct ids.
int TemporaryLoginId() {
    static std::atomic<int> next{-2};
    return next.fetch_sub(1);
}
}  // namespace kv

namespace {
// The dialog lists every engine's records by the vendor engines' type numbers (0 timer,
// 1 detection, 2 sensor, 3 video loss, 6 manual); the maker's devices number them 1 manual,
// 2 timer, 3 video loss, 4 detection, 5 sensor.
std::uint8_t ListedRecordType(std::uint8_t makerType) {
    // For example, the maker's 4 (detection) becomes the dialog's 1. Any unlisted maker type
    // becomes 0xFF.
    switch (makerType) {
        case 1:
            return 6;
        case 2:
            return 0;
        case 3:
            return 3;
        case 4:
            return 1;
        case 5:
            return 2;
        default:
            return 0xFF;
    }
}

template <std::size_t N>
void CopyText(std::array<char, N>& field, const char* text) {
    // The field is cleared first, so a short text is zero-padded and the field's last byte always
    // stays zero; a null text leaves the field empty.
    field = {};
    if (text) std::strncpy(field.data(), text, N - 1);
}
}  // namespace

struct CKlyPlayRemoteTime::Download {
    kv::RecordFileWriter writer;
    std::string recording;  // the stream as it arrives
    std::string avi;
    std::int64_t start = 0, end = 0, last = 0;
    bool ended = false;
    bool failed = false;
    // -2 means not yet decided; GetDownloadPos uses it to tell a running download from a finished
    // one.
    int result = -2;  // 100 or -1 once decided
};

CKlyPlayRemoteTime::CKlyPlayRemoteTime() : CKlyPlayRemoteTime(KlyDecodeKit::Instance()) {}

CKlyPlayRemoteTime::CKlyPlayRemoteTime(IKlyDecodeKit& kit)
    : kit_(kit), id_(kv::TemporaryLoginId()), downloadId_(kv::TemporaryLoginId()) {
    // Taps are attached before any login, so no packet of either id can reach the listed-device
    // path.
    CKlyLibrary::AttachTap(id_, {&CKlyPlayRemoteTime::OnData, &CKlyPlayRemoteTime::OnMessage, this});
    CKlyLibrary::AttachTap(
        downloadId_, {&CKlyPlayRemoteTime::OnDownloadData, &CKlyPlayRemoteTime::OnDownloadMessage, this});
}

CKlyPlayRemoteTime::~CKlyPlayRemoteTime() {
    // The download and the session end first, while the taps still catch their last callbacks.
    // DetachTap then waits for any running tap, so the port is closed only after no callback can
    // reopen it.
    StopDownload(0);
    Logout(0);
    CKlyLibrary::DetachTap(id_);
    CKlyLibrary::DetachTap(downloadId_);
    ClosePort();
}

int CKlyPlayRemoteTime::Login(const char* user, const char* password, const char* address, std::uint16_t port,
                              const char* deviceName) {
    // A second Login ends the current session first.
    if (session_ != kNoHandle) Logout(0);
    _stDeviceLoginInfo record{};
    record.deviceId = id_;
    CopyText(record.address, address);
    CopyText(record.address2, address);
    record.controlPort = port;
    record.mediaPort = port;
    CopyText(record.userName, user);
    CopyText(record.password, password);
    CopyText(record.name, deviceName);
    std::array<std::uint8_t, _stDeviceLoginInfo::kSize> bytes{};
    kv::EncodeLoginInfo(record, bytes);
    // A library result of 0 means refused. The credentials are stored only on success, because
    // DownloadByTime reuses them for its own login.
    if (kit_.KLYVS_Login(bytes.data()) == 0) return kNoHandle;
    user_ = user ? user : "";
    password_ = password ? password : "";
    address_ = address ? address : "";
    name_ = deviceName ? deviceName : "";
    controlPort_ = port;
    // The session handle is the temporary id itself.
    session_ = id_;
    return session_;
}

int CKlyPlayRemoteTime::Logout(int) {
    if (session_ == kNoHandle) return 0;
    // Stops playback on every channel that still holds a handle.
    for (int ch = kMinChannel; ch <= kMaxChannel; ++ch)
        if (PlaybackHandle(ch) != kNoHandle) StopPlayBack(ch);
    // Only the end command lets the device drop the transfer; a stop keeps it at its start.
    if (std::exchange(transferOpen_, false)) Command(KlyPlayCommand::kEnd);
    kit_.KLYVS_Logout(id_, 1);
    session_ = kNoHandle;
    return 1;
}

// Every decoded record is kept in `found_` for PlayByTime, even one whose times don't convert.
// Only records that convert are reported, with the device's 0-based channel shifted to the
// dialog's 1-based one.
void CKlyPlayRemoteTime::OnFile(const std::uint8_t* record, int, void* user) {
    auto* self = static_cast<CKlyPlayRemoteTime*>(user);
    if (!record) return;
    const auto file = kv::DecodeRecFile(std::span<const std::uint8_t>(record, KlyRecFile::kSize));
    if (!file) return;
    {
        std::lock_guard lock(self->foundMutex_);
        self->found_.push_back(*file);
    }
    const auto start = kv::remote::SecondsToLocalCalendar(file->start);
    const auto end = kv::remote::SecondsToLocalCalendar(file->end);
    if (!start || !end) return;
    FoundFile f;
    f.name = file->name.data();
    f.nameField = file->name.size();
    f.channel = static_cast<std::uint8_t>(file->channel + 1);
    f.recordType = ListedRecordType(file->type);
    f.start = *start;
    f.end = *end;
    f.size = file->size;
    self->ReportFoundFile(f, f.channel);
}

int CKlyPlayRemoteTime::FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex) {
    // Channels are 1-based here. Times must fit 32 bits because they go to the device as uint32,
    // and the record-type index must fit a byte.
    if (session_ == kNoHandle || channel < 1 || channel > kMaxChannel || start < 0 || end < start ||
        end > 0xFFFFFFFFll || recordTypeIndex < 0 || recordTypeIndex > 0xFF)
        return 0;
    searchChannel_ = channel;
    {
        std::lock_guard lock(foundMutex_);
        // Results of an earlier search are dropped before the new query starts.
        found_.clear();
    }
    KlyRecSearch search;
    search.channel = static_cast<std::uint8_t>(channel - 1);
    // The dialog's "all" is the whole span the devices can hold: the device is asked for every
    // recording (query type 0), "by time" for those of the span.
    search.queryType = start == kv::remote::kAllRecordsBegin && end == kv::remote::kAllRecordsEnd
                           ? KlyRecSearch::kQueryAll
                           : KlyRecSearch::kQueryByTime;
    search.recordType = static_cast<std::uint8_t>(recordTypeIndex);
    search.begin = static_cast<std::uint32_t>(start);
    search.end = static_cast<std::uint32_t>(end);
    const auto bytes = kv::EncodeRecSearch(search);
    return kit_.KLYVS_QueryRecInfo(id_, bytes.data(), &CKlyPlayRemoteTime::OnFile, this) ? 1 : 0;
}

void CKlyPlayRemoteTime::PlayByTime(std::int64_t start, std::int64_t end, int channel, kv::SurfaceId window) {
    if (session_ == kNoHandle || channel < 1 || channel > kMaxChannel || start < 0 || end <= start ||
        end > 0xFFFFFFFFll)
        return;
    // Only one channel plays at a time; starting another stops the current one.
    if (playingChannel_ != -1) StopPlayBack(playingChannel_);
    // The play request is the found record itself (its file name, type and size), marked for
    // playing; a span no search reported names only channel and times.
    KlyRecFile file = FoundRecord(channel, start, end).value_or(KlyRecFile{});
    file.channel = static_cast<std::uint8_t>(channel - 1);
    file.mode = KlyRecFile::kModePlay;
    file.start = static_cast<std::uint32_t>(start);
    file.end = static_cast<std::uint32_t>(end);
    // The encoded record goes at the front of a zeroed buffer of kPlayBufferSize bytes.
    std::array<std::uint8_t, KlyRecFile::kPlayBufferSize> buffer{};
    const auto bytes = kv::EncodeRecFile(file);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    {
        // The span and the key-picture wait are reset before the request goes out, so packets
        // arriving as soon as it is sent see the new state.
        std::lock_guard lock(streamMutex_);
        window_ = window;
        waitingForKey_ = true;
        start_ = start;
        end_ = end;
        lastTime_ = start;
        ended_ = false;
    }
    // Drops the previous stream's port, so OnData opens a fresh one at the new stream's first key
    // picture.
    ClosePort();
    if (kit_.KLYVS_PlayRecInfo(id_, buffer.data()) == 0) {
        kv::LogLine("kly playback: channel %d refused", channel);
        return;
    }
    // Marks the transfer so that Logout sends the end command.
    transferOpen_ = true;
    speedStep_ = 1;
    paused_ = false;
    playingChannel_ = channel;
    SetPlaybackHandle(channel, id_);
}

void CKlyPlayRemoteTime::StopPlayBack(int channel) {
    if (PlaybackHandle(channel) != kNoHandle) {
        Command(KlyPlayCommand::kStop);
        SetPlaybackHandle(channel, kNoHandle);
        playingChannel_ = -1;
        ClosePort();
    }
    // The base class's stop always runs, even for a channel with no handle.
    CDlgPlayRemoteTime::StopPlayBack(channel);
}

std::optional<KlyRecFile> CKlyPlayRemoteTime::FoundRecord(int channel, std::int64_t start,
                                                         std::int64_t end) const {
    std::lock_guard lock(foundMutex_);
    for (const KlyRecFile& f : found_)
        if (f.channel + 1 == channel && f.start == start && f.end == end) return f;
    return std::nullopt;
}

int CKlyPlayRemoteTime::Command(std::uint32_t command, std::int32_t value) {
    const auto bytes = kv::EncodePlayCommand(KlyPlayCommand{command, value});
    return kit_.KLYVS_PlayContorl(id_, bytes.data());
}

void CKlyPlayRemoteTime::ClosePort() {
    std::lock_guard lock(streamMutex_);
    // -1 means no port is open.
    if (port_ != -1) KLYVS_PlAY_CloseStream(port_);
    port_ = -1;
}

void CKlyPlayRemoteTime::PauseResume(int channel) {
    if (PlaybackHandle(channel) == kNoHandle) return;
    if (!paused_) {
        // Paused only if the device accepted the command; resuming goes through NormalSpeed, which
        // also resets the speed.
        if (Command(KlyPlayCommand::kPause)) paused_ = true;
    } else {
        NormalSpeed(channel);
    }
}

void CKlyPlayRemoteTime::Fast(int channel) {
    // `speedStep_` moves one step per call between -4 and 4, and starts at 1 for normal speed.
    if (PlaybackHandle(channel) == kNoHandle || speedStep_ >= 4) return;
    if (Command(KlyPlayCommand::kSpeed, speedStep_ + 1)) ++speedStep_;
}

void CKlyPlayRemoteTime::Slow(int channel) {
    if (PlaybackHandle(channel) == kNoHandle || speedStep_ <= -4) return;
    if (Command(KlyPlayCommand::kSpeed, speedStep_ - 1)) --speedStep_;
}

void CKlyPlayRemoteTime::NormalSpeed(int channel) {
    if (PlaybackHandle(channel) == kNoHandle) return;
    if (Command(KlyPlayCommand::kPlay, 1)) {
        paused_ = false;
        speedStep_ = 1;
    }
}

int CKlyPlayRemoteTime::PlaySpeedLevel() const {
    // Normal step 1 reports level 0, and step 3 reports 2; the clamp keeps the result within
    // ±kMaxSpeedLevel.
    return std::clamp(speedStep_ - 1, -kMaxSpeedLevel, kMaxSpeedLevel);
}

void CKlyPlayRemoteTime::SeekByTime(std::int64_t time, int channel, int percent) {
    if (PlaybackHandle(channel) == kNoHandle) return;
    // The percent sent to the device is limited to 0..100. The given time becomes the position at
    // once, so GetPlayPos follows the seek before packets arrive.
    percent = std::clamp(percent, 0, 100);
    // The first pictures after a seek start at a key picture of the device's choosing, in a
    // new stream.
    ClosePort();
    {
        std::lock_guard lock(streamMutex_);
        waitingForKey_ = true;
        lastTime_ = time;
    }
    Command(KlyPlayCommand::kSeek, percent);
}

int CKlyPlayRemoteTime::CapturePicture(int channel, const char* path) {
    if (PlaybackHandle(channel) == kNoHandle || !path || !*path) return 0;
    std::lock_guard lock(streamMutex_);
    // A picture can be captured only while a stream port is open, that is, after the first key
    // picture.
    return port_ != -1 && KLYVS_PLAY_CapPic(port_, path, 0) ? 1 : 0;
}

int CKlyPlayRemoteTime::GetPlayPos(int channel) {
    if (PlaybackHandle(channel) == kNoHandle) return -1;
    std::lock_guard lock(streamMutex_);
    if (ended_) return 100;
    if (end_ <= start_) return 0;
    // For example, start 1000, end 1600 and last packet time 1300 give (300×100)/600 = 50.
    return static_cast<int>(std::clamp<std::int64_t>((lastTime_ - start_) * 100 / (end_ - start_), 0, 100));
}

std::optional<std::int64_t> CKlyPlayRemoteTime::ShownPictureMs(int channel) {
    if (PlaybackHandle(channel) == kNoHandle) return std::nullopt;
    std::lock_guard lock(streamMutex_);
    if (port_ == -1) return std::nullopt;
    const auto player = kv::playctrl::FindStreamPlayer(port_);
    // Nothing while no player is registered for the port.
    return player ? player->PictureTimeMs() : std::nullopt;
}

bool CKlyPlayRemoteTime::PlaybackEnded() const {
    std::lock_guard lock(streamMutex_);
    return ended_;
}

void CKlyPlayRemoteTime::OnData(std::uint8_t* packet, std::uint32_t length, void* user) {
    auto* self = static_cast<CKlyPlayRemoteTime*>(user);
    const auto view = kv::ParseMediaPacket(std::span<const std::uint8_t>(packet, length));
    if (!view || view->kind != kv::MediaKind::Video) return;
    std::lock_guard lock(self->streamMutex_);
    // After a start or seek, packets are dropped until one's frame-type byte marks a key picture;
    // a packet too short to hold that byte is dropped too.
    if (self->waitingForKey_) {
        if (length <= kv::MediaPacketLayout::kFrameTypeByte ||
            packet[kv::MediaPacketLayout::kFrameTypeByte] != kv::MediaPacketLayout::kKeyFrameType)
            return;
        self->waitingForKey_ = false;
    }
    if (self->port_ == -1) {
        // A failed open leaves the port at -1.
        self->port_ = KLYVS_PlAY_OpenStream(static_cast<std::uint32_t>(self->window_), 0, 0, 0);
        if (self->port_ == -1) return;  // the next packet tries again
    }
    KLYVS_PlAY_InputData(self->port_, 0, packet, length);
    // Only packets that carry a time move the position used by GetPlayPos.
    if (view->time) self->lastTime_ = static_cast<std::int64_t>(*view->time);
}

void CKlyPlayRemoteTime::OnMessage(std::uint16_t code, const char*, std::uint16_t, void* user) {
    // Only the record-ended message counts; other codes are ignored.
    if (code != kKlyRecordEndedCode) return;
    auto* self = static_cast<CKlyPlayRemoteTime*>(user);
    std::lock_guard lock(self->streamMutex_);
    self->ended_ = true;
}

int CKlyPlayRemoteTime::DownloadByTime(std::int64_t start, std::int64_t end, int channel, const char* path) {
    // The channel is 0-based here (0..kMaxChannel-1), unlike FindFile and PlayByTime. The path was
    // checked non-empty, so folder.back() below is valid.
    if (session_ == kNoHandle || !path || !*path || channel < 0 || channel >= kMaxChannel || start < 0 ||
        end <= start || end > 0xFFFFFFFFll)
        return -1;
    // Any download already running is stopped and its files removed first.
    StopDownload(channel);
    auto d = std::make_unique<Download>();
    d->start = d->last = start;
    d->end = end;
    char name[64];
    const auto from = kv::remote::SecondsToLocalCalendar(start);
    const auto to = kv::remote::SecondsToLocalCalendar(end);
    if (!from || !to) return -1;
    // Channel 2 gives "CH03_" followed by the start and end times, each as 14 digits of year,
    // month, day, hour, minute and second.
    std::snprintf(name, sizeof name, "CH%02d_%04d%02d%02d%02d%02d%02d_%04d%02d%02d%02d%02d%02d", channel + 1,
                  from->year, from->month, from->day, from->hour, from->minute, from->second, to->year,
                  to->month, to->day, to->hour, to->minute, to->second);
    std::string folder = path;
    if (folder.back() != '/') folder += '/';
    d->recording = folder + name + ".rec.part";
    d->avi = folder + name + ".avi";
    _stRecordFileHeader header;
    header.startTime = static_cast<std::uint32_t>(start);
    // The header starts with an end equal to the start; Finalize writes the real end later.
    header.endTime = header.startTime;
    // If the recording cannot be opened, -1 is returned before anything is stored or any login is
    // made.
    if (!d->writer.Open(d->recording, header)) return -1;

    _stDeviceLoginInfo record{};
    record.deviceId = downloadId_;
    CopyText(record.address, address_.c_str());
    CopyText(record.address2, address_.c_str());
    record.controlPort = controlPort_;
    record.mediaPort = controlPort_;
    CopyText(record.userName, user_.c_str());
    CopyText(record.password, password_.c_str());
    CopyText(record.name, name_.c_str());
    std::array<std::uint8_t, _stDeviceLoginInfo::kSize> bytes{};
    kv::EncodeLoginInfo(record, bytes);
    {
        std::lock_guard lock(downloadMutex_);
        download_ = std::move(d);
    }
    KlyRecFile file;
    file.channel = static_cast<std::uint8_t>(channel);
    file.mode = KlyRecFile::kModeDownload;
    file.start = static_cast<std::uint32_t>(start);
    file.end = static_cast<std::uint32_t>(end);
    std::array<std::uint8_t, KlyRecFile::kPlayBufferSize> buffer{};
    const auto fileBytes = kv::EncodeRecFile(file);
    std::copy(fileBytes.begin(), fileBytes.end(), buffer.begin());
    // On a refused login or play request, StopDownload ends the download login and removes the
    // partial files.
    if (kit_.KLYVS_Login(bytes.data()) == 0 || kit_.KLYVS_PlayRecInfo(downloadId_, buffer.data()) == 0) {
        StopDownload(channel);
        return -1;
    }
    downloading_ = true;
    // The login id is negative; the handle the dialog keeps only has to be one.
    downloadHandle_ = 1;
    return 1;
}

void CKlyPlayRemoteTime::EndDownloadLogin() {
    // The end command goes before the logout so the device drops the transfer.
    const auto bytes = kv::EncodePlayCommand(KlyPlayCommand{KlyPlayCommand::kEnd, 0});
    kit_.KLYVS_PlayContorl(downloadId_, bytes.data());
    kit_.KLYVS_Logout(downloadId_, 0);
}

int CKlyPlayRemoteTime::StopDownload(int) {
    std::unique_ptr<Download> d;
    {
        std::lock_guard lock(downloadMutex_);
        // Ownership is taken under the lock, so the callbacks see no download afterwards and write
        // nothing more.
        d = std::move(download_);
    }
    if (!d) return 0;
    EndDownloadLogin();
    // A download stopped before its end leaves nothing behind.
    d->writer.Close();
    std::error_code ec;
    // The raw recording is always removed. The AVI is kept only after a successful conversion
    // (result 100).
    std::filesystem::remove(d->recording, ec);
    if (d->result != 100) std::filesystem::remove(d->avi, ec);
    downloading_ = false;
    downloadHandle_ = kNoHandle;
    return 1;
}

int CKlyPlayRemoteTime::GetDownloadPos(int) {
    std::unique_lock lock(downloadMutex_);
    Download* d = download_.get();
    if (!d) return -1;
    // Once decided, the result is returned again without redoing the work.
    if (d->result != -2) return d->result;
    if (d->failed) {
        d->result = -1;
        return -1;
    }
    if (!d->ended)
        return static_cast<int>(
            std::clamp<std::int64_t>((d->last - d->start) * 100 / (d->end - d->start), 0, 99));
    // The device sent it all: the recording becomes the AVI file, on the caller's thread (the
    // dialog's download worker).
    d->writer.Finalize(static_cast<std::uint32_t>(d->end));
    // The lock is dropped during the slow conversion so callbacks don't block. Since `ended` is
    // already set, they add no more packets.
    lock.unlock();
    EndDownloadLogin();
    std::string error;
    const bool ok = kv::ClipConverter::Convert(
        {d->recording, d->avi, 0, 100}, [](int) { return true; }, &error);
    if (!ok) kv::LogLine("kly download: no AVI file: %s", error.c_str());
    std::error_code ec;
    std::filesystem::remove(d->recording, ec);
    lock.lock();
    d->result = ok ? 100 : -1;
    return d->result;
}

void CKlyPlayRemoteTime::OnDownloadData(std::uint8_t* packet, std::uint32_t length, void* user) {
    auto* self = static_cast<CKlyPlayRemoteTime*>(user);
    const auto view = kv::ParseMediaPacket(std::span<const std::uint8_t>(packet, length));
    // Packets without a time are skipped, since the writer needs one for each packet.
    if (!view || view->kind != kv::MediaKind::Video || !view->time) return;
    std::lock_guard lock(self->downloadMutex_);
    Download* d = self->download_.get();
    if (!d || d->ended || d->failed) return;
    // A failed write marks the download failed; GetDownloadPos then reports -1. The last time
    // still advances.
    if (!d->writer.AppendPacket(packet, length, *view->time)) d->failed = true;
    d->last = static_cast<std::int64_t>(*view->time);
}

void CKlyPlayRemoteTime::OnDownloadMessage(std::uint16_t code, const char* text, std::uint16_t length,
                                           void* user) {
    if (code != kKlyRecordEndedCode) return;
    auto* self = static_cast<CKlyPlayRemoteTime*>(user);
    std::lock_guard lock(self->downloadMutex_);
    Download* d = self->download_.get();
    if (!d) return;
    // An end message whose text starts with '0' ends the download normally. Anything else,
    // including an empty text, marks it failed.
    if (length >= 1 && text && text[0] == '0')
        d->ended = true;
    else
        d->failed = true;
}
