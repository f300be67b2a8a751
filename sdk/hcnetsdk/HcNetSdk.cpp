#include "sdk/hcnetsdk/HcNetSdk.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "media/VideoStream.h"
#include "platform/Log.h"
#include "sdk/hcnetsdk/HikAviWriter.h"
#include "sdk/hcnetsdk/HikPlayRecords.h"
#include "sdk/simvendor/NetDvrPtzCode.h"
#include "sdk/simvendor/SimHandleMaps.h"
#include "sdk/simvendor/SimPlayRoutes.h"
#include "sdk/simvendor/SimRecordBytes.h"
#include "sdk/simvendor/SimSound.h"
#include "sdk/simvendor/SimVendorSession.h"

namespace kv::hik {

namespace {

static_assert(sim::SimFindJob::NumberedAs(kFindFile, kFindNoFile, kFindSearching, kFindNoMore, kFindFailed));

constexpr std::uint32_t kFamily = 6;

using sim::rec::GetU32;
using sim::rec::PutU32;

}  // namespace

std::array<std::uint8_t, HikClientInfo::kSize> EncodeClientInfo(const HikClientInfo& info) {
    std::array<std::uint8_t, HikClientInfo::kSize> out{};
    PutU32(out.data(), info.channel);
    PutU32(out.data() + 4, info.linkMode);
    PutU32(out.data() + 8, info.window);
    return out;
}

HikClientInfo DecodeClientInfo(std::span<const std::uint8_t, HikClientInfo::kSize> in) {
    return {GetU32(in.data()), GetU32(in.data() + 4), GetU32(in.data() + 8)};
}

// A live stream: the session's simulator connection draws it and plays its sound.
struct HcNetSdk::Stream {
    int handle = 0;
    int loginId = 0;
    std::uint32_t streamId = 0;
    std::uint8_t channel = 0;
};

// A playback, download or backup of a time span: the simulator plays it once it is started.
struct HcNetSdk::Transfer {
    enum class Kind { Play, Download, Backup };
    enum class State { Idle, Running, Finished, Failed };
    explicit Transfer(const std::string& audioOutput) : sound(audioOutput) {}
    int handle = 0;
    int loginId = 0;
    Kind kind = Kind::Play;
    sim::PlayStartRequest request;
    mutable std::mutex m;
    State state = State::Idle;
    sim::Status failure = sim::Status::Ok;
    std::uint32_t playbackId = 0;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
    int percent = 0;
    std::uint64_t timeMs = 0;  // media time of the newest picture
    std::unique_ptr<VideoStream> video;
    std::int64_t pts = 0;
    sim::SimSound sound;
    std::string path;  // the download's file
    HikAviWriter avi;
    bool aviOpen = false;
    std::ofstream save;  // the played stream, while saved

    void OnData(const sim::PlaybackData& d) {
        timeMs = d.timeMs;
        if (kind == Kind::Play) {
            percent = d.percent;
            if (d.codec == sim::Codec::G711A) {
                sound.Play(d.data);
                return;
            }
            if (video) video->Feed(d.data, d.key, pts++);
            if (save.is_open()) save.write(d.data.data(), static_cast<std::streamsize>(d.data.size()));
            return;
        }
        received += d.data.size();
        // 100 is kept for a finished file.
        if (total) percent = static_cast<int>(std::min<std::uint64_t>(received * 100 / total, 99));
        if (kind == Kind::Download && aviOpen && d.codec != sim::Codec::G711A)
            avi.Write(d.data, d.key,
                      d.codec == sim::Codec::H265 ? HikAviWriter::Codec::H265 : HikAviWriter::Codec::H264);
    }
    void OnEnd(sim::PlayEndReason reason) {
        if (state != State::Running) return;
        state = reason == sim::PlayEndReason::Failed ? State::Failed : State::Finished;
        if (kind == Kind::Download && aviOpen) {
            aviOpen = false;
            if (state == State::Finished && !avi.Finish()) {
                LogLine("hik stand-in: download %d: %s", handle, avi.LastError().c_str());
                state = State::Failed;
            }
            if (state == State::Failed) avi.Abandon();
        }
        if (state == State::Finished) percent = 100;
    }
};

struct HcNetSdk::Session {
    int id = 0;
    std::uint8_t firstChannel = 1;
    std::uint16_t channels = 0;
    sim::SimPlayRoutes<Transfer> plays;
    // Declared last so that it goes first: its dispatch thread may still route to `plays`.
    std::unique_ptr<sim::SimVendorSession> sim;

    // The simulator's channel of an SDK channel number; -1 when the device has no such channel.
    int SimChannel(std::uint32_t sdkChannel) const {
        if (sdkChannel < firstChannel || sdkChannel - firstChannel >= channels) return -1;
        return static_cast<int>(sdkChannel - firstChannel);
    }
};

HcNetSdk::HcNetSdk() : HcNetSdk(Options{}) {}
HcNetSdk::HcNetSdk(Options options) : options_(std::move(options)) {
    // The registry must outlive a process-wide library, whose streams blank their windows.
    if (!options_.registry) SurfaceRegistry::Instance();
}

HcNetSdk::~HcNetSdk() {
    CloseAll();
}

void HcNetSdk::CloseAll() {
    std::vector<int> ids;
    {
        std::lock_guard l(m_);
        ids = sim::KeysOf(sessions_);
    }
    for (int id : ids)
        NET_DVR_Logout(id);
}

bool HcNetSdk::NET_DVR_Init() {
    std::lock_guard l(m_);
    ++initCount_;
    return true;
}

bool HcNetSdk::NET_DVR_Cleanup() {
    {
        std::lock_guard l(m_);
        if (initCount_ == 0) return false;
        // Every user starts and releases the library: only the last release ends what is left.
        if (--initCount_ > 0) return true;
    }
    CloseAll();
    return true;
}

std::shared_ptr<HcNetSdk::Session> HcNetSdk::FindSession(int loginId) const {
    std::lock_guard l(m_);
    return sim::FindIn(sessions_, loginId);
}

std::shared_ptr<HcNetSdk::Stream> HcNetSdk::FindStream(int playHandle) const {
    std::lock_guard l(m_);
    return sim::FindIn(streams_, playHandle);
}

int HcNetSdk::NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user,
                                const char* password, std::uint8_t* deviceInfo) {
    if (!address || !user || !password) return -1;
    {
        std::lock_guard l(m_);
        if (initCount_ == 0) return -1;
    }
    auto session = std::make_shared<Session>();
    session->sim = std::make_unique<sim::SimVendorSession>(
        kFamily, sim::VendorSessionOptions{options_.timeouts, options_.registry, options_.audioInput,
                                           options_.audioOutput});
    Session* s = session.get();
    sim::SimVendorSession::Handlers h;
    h.onPlayback = [s](const sim::PlaybackData& d) { s->plays.Deliver(d); };
    h.onPlaybackEnd = [s](const sim::PlaybackEnd& e) { s->plays.End(e); };
    // A lost connection ends the playbacks, downloads and backups it carried.
    h.onLost = [s] { s->plays.FailAll(); };
    session->sim->SetHandlers(std::move(h));
    sim::LoginReply reply;
    if (session->sim->Open(address, port, user, password, &reply) != sim::Status::Ok) return -1;
    session->firstChannel = reply.identity.firstChannel;
    session->channels = reply.identity.channels;
    if (deviceInfo) {
        std::fill(deviceInfo, deviceInfo + kDeviceInfoSize, 0);
        // Serial text at 0 (48 bytes), channel count at 68, first channel at 69.
        std::copy_n(reply.identity.serial.begin(), std::min<std::size_t>(reply.identity.serial.size(), 47),
                    deviceInfo);
        deviceInfo[68] = static_cast<std::uint8_t>(std::min<int>(reply.identity.channels, 255));
        deviceInfo[69] = reply.identity.firstChannel;
    }
    std::lock_guard l(m_);
    session->id = nextLogin_++;
    sessions_[session->id] = session;
    return session->id;
}

bool HcNetSdk::NET_DVR_Logout(int loginId) {
    std::shared_ptr<Session> s;
    std::map<int, std::shared_ptr<Transfer>> transfers;
    {
        std::lock_guard l(m_);
        auto it = sessions_.find(loginId);
        if (it == sessions_.end()) return false;
        s = std::move(it->second);
        sessions_.erase(it);
        transfers = sim::TakeWhere(transfers_, [&](const auto& t) { return t->loginId == loginId; });
        sim::TakeWhere(streams_, [&](const auto& st) { return st->loginId == loginId; });
        sim::TakeWhere(talks_, [&](const auto& talk) { return talk == s; });
    }
    auto finds = finds_.TakeLogin(loginId);
    // Ends the talk, the live streams and the connection: no push comes any more.
    s->sim->Close();
    // Searches still asking end at once.
    for (auto& f : finds)
        f->Join();
    for (auto& [h, t] : transfers) {
        std::lock_guard l(t->m);
        t->video.reset();
        t->sound.Close();
        if (t->save.is_open()) t->save.close();
        if (t->aviOpen) {
            t->aviOpen = false;
            t->avi.Abandon();
        }
    }
    return true;
}

bool HcNetSdk::NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int, std::uint8_t* buffer,
                                    std::uint32_t size, std::uint32_t* returned) {
    auto s = FindSession(loginId);
    if (!s || !buffer || command != kDeviceConfigCommand || size < kDeviceConfigSize) return false;
    std::fill(buffer, buffer + kDeviceConfigSize, 0);
    PutU32(buffer, static_cast<std::uint32_t>(kDeviceConfigSize));
    buffer[kFirstChannelOffset - 4] = static_cast<std::uint8_t>(std::min<int>(s->channels, 255));
    PutU32(buffer + kFirstChannelOffset, s->firstChannel);
    if (returned) *returned = static_cast<std::uint32_t>(kDeviceConfigSize);
    return true;
}

int HcNetSdk::NET_DVR_RealPlay_V30(int loginId, const std::uint8_t* client, RealDataFunc, void*, int) {
    auto s = FindSession(loginId);
    if (!s || !client) return -1;
    const HikClientInfo ci =
        DecodeClientInfo(std::span<const std::uint8_t, HikClientInfo::kSize>(client, 16));
    const int channel = s->SimChannel(ci.channel);
    if (channel < 0) return -1;
    const auto kind = (ci.linkMode & kSubStreamLink) ? sim::StreamKind::Sub : sim::StreamKind::Main;
    auto st = std::make_shared<Stream>();
    st->loginId = loginId;
    st->channel = static_cast<std::uint8_t>(channel);
    st->streamId = s->sim->StartStream(st->channel, kind, ci.window);
    if (!st->streamId) return -1;
    std::lock_guard l(m_);
    st->handle = nextHandle_++;
    streams_[st->handle] = st;
    return st->handle;
}

bool HcNetSdk::NET_DVR_StopRealPlay(int playHandle) {
    std::shared_ptr<Stream> st;
    {
        std::lock_guard l(m_);
        st = sim::TakeOut(streams_, playHandle);
    }
    if (!st) return false;
    if (auto s = FindSession(st->loginId)) s->sim->StopStream(st->streamId);
    return true;
}

std::pair<std::shared_ptr<HcNetSdk::Session>, std::uint32_t> HcNetSdk::StreamOf(int playHandle) const {
    auto st = FindStream(playHandle);
    if (!st) return {};
    auto s = FindSession(st->loginId);
    return {s, s ? st->streamId : 0};
}

bool HcNetSdk::NET_DVR_MakeKeyFrame(int playHandle, int) {
    auto [s, id] = StreamOf(playHandle);
    return s && s->sim->KeyFrame(id);
}

bool HcNetSdk::NET_DVR_MakeKeyFrameSub(int playHandle, int channel) {
    return NET_DVR_MakeKeyFrame(playHandle, channel);
}

bool HcNetSdk::NET_DVR_Volume(int playHandle, std::uint16_t volume) {
    auto [s, id] = StreamOf(playHandle);
    return s && s->sim->SetVolume(id, volume / 65535.0);
}

bool HcNetSdk::NET_DVR_OpenSoundShare(int playHandle) {
    auto [s, id] = StreamOf(playHandle);
    return s && s->sim->Sound(id, true);
}

bool HcNetSdk::NET_DVR_CloseSoundShare(int playHandle) {
    auto [s, id] = StreamOf(playHandle);
    return s && s->sim->Sound(id, false);
}

bool HcNetSdk::NET_DVR_CapturePicture(int playHandle, const char* path) {
    auto [s, id] = StreamOf(playHandle);
    return s && path && s->sim->Snapshot(id, path);
}

bool HcNetSdk::Ptz(int playHandle, int code, std::uint32_t value, std::uint32_t raw) {
    auto st = FindStream(playHandle);
    auto s = st ? FindSession(st->loginId) : nullptr;
    if (!s || code < 0) return false;
    // The play handle names the channel.
    return s->sim->Ptz(st->channel, static_cast<std::uint16_t>(code), value, value, raw);
}

bool HcNetSdk::NET_DVR_PTZControl(int playHandle, std::uint32_t command, std::uint32_t stop) {
    const int code = sim::NetDvrPtzCode(command);
    return Ptz(playHandle, code < 0 ? -1 : (stop ? 0 : code), stop, command);
}

bool HcNetSdk::NET_DVR_PTZPreset(int playHandle, std::uint32_t command, std::uint32_t preset) {
    const int code = command == 8 ? 10 : command == 9 ? 11 : command == 39 ? 12 : -1;
    return Ptz(playHandle, code, preset, command);
}

bool HcNetSdk::NET_DVR_PTZTrack(int playHandle, std::uint32_t command) {
    const int code = command == 34 ? 13 : command == 35 ? 14 : command == 36 ? 15 : -1;
    return Ptz(playHandle, code, 0, command);
}

int HcNetSdk::NET_DVR_StartVoiceCom(int loginId, VoiceDataFunc, void*) {
    auto s = FindSession(loginId);
    // One talk per session.
    if (!s || !s->sim->TalkStart()) return -1;
    std::lock_guard l(m_);
    const int handle = nextHandle_++;
    talks_[handle] = s;
    return handle;
}

std::shared_ptr<HcNetSdk::Session> HcNetSdk::TalkSession(int talkHandle, bool forget) {
    std::lock_guard l(m_);
    auto it = talks_.find(talkHandle);
    if (it == talks_.end()) return nullptr;
    auto s = it->second;
    if (forget) talks_.erase(it);
    return s;
}

bool HcNetSdk::NET_DVR_SetVoiceComClientVolume(int talkHandle, std::uint16_t volume) {
    auto s = TalkSession(talkHandle, false);
    if (!s) return false;
    s->sim->SetTalkVolume(volume / 65535.0);
    return true;
}

bool HcNetSdk::NET_DVR_StopVoiceCom(int talkHandle) {
    auto s = TalkSession(talkHandle, true);
    if (!s) return false;
    s->sim->TalkStop();
    return true;
}

std::shared_ptr<HcNetSdk::Transfer> HcNetSdk::FindTransfer(int handle) const {
    std::lock_guard l(m_);
    return sim::FindIn(transfers_, handle);
}

int HcNetSdk::AddTransfer(std::shared_ptr<Transfer> t) {
    std::lock_guard l(m_);
    t->handle = nextHandle_++;
    transfers_[t->handle] = t;
    return t->handle;
}

bool HcNetSdk::StartTransfer(const std::shared_ptr<Transfer>& t) {
    auto s = FindSession(t->loginId);
    if (!s) return false;
    // Held across the start, so that the first pushes find the transfer filled in.
    std::lock_guard l(t->m);
    if (t->state != Transfer::State::Idle) return t->state == Transfer::State::Running;
    sim::PlayStartReply reply;
    const sim::Status st = s->plays.Start(s->sim->Client(), t->request, t, &reply);
    if (st != sim::Status::Ok) {
        t->state = Transfer::State::Failed;
        t->failure = st;
        if (t->aviOpen) {
            t->aviOpen = false;
            t->avi.Abandon();
        }
        return false;
    }
    t->state = Transfer::State::Running;
    t->playbackId = reply.playbackId;
    t->total = reply.totalBytes;
    return true;
}

bool HcNetSdk::EndTransfer(int handle, int kind) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard l(m_);
        t = sim::TakeOut(transfers_, handle,
                         [&](const auto& x) { return static_cast<int>(x->kind) == kind; });
    }
    if (!t) return false;
    std::uint32_t id = 0;
    bool running;
    {
        std::lock_guard l(t->m);
        running = t->state == Transfer::State::Running;
        id = t->playbackId;
    }
    if (auto s = FindSession(t->loginId)) s->plays.Stop(s->sim->Client(), id, running);
    std::lock_guard l(t->m);
    t->video.reset();
    t->sound.Close();
    if (t->save.is_open()) t->save.close();
    if (t->aviOpen) {
        // A stopped download keeps what arrived, as a file of its own.
        t->aviOpen = false;
        if (!t->avi.Finish()) t->avi.Abandon();
    }
    if (t->state == Transfer::State::Running) t->state = Transfer::State::Finished;
    return true;
}

int HcNetSdk::NET_DVR_FindFile_V40(int loginId, const std::uint8_t* cond) {
    auto s = FindSession(loginId);
    if (!s || !cond) return -1;
    const HikFileCond c =
        DecodeFileCond(std::span<const std::uint8_t, HikFileCond::kSize>(cond, HikFileCond::kSize));
    const int channel = s->SimChannel(c.channel);
    const auto start = HikTimeToSeconds(c.start);
    const auto stop = HikTimeToSeconds(c.stop);
    if (channel < 0 || !start || !stop || *stop < *start) return -1;
    sim::RecFindRequest req;
    req.channel = static_cast<std::uint16_t>(channel);
    req.type = c.fileType == 0xFF ? 0xFFFF : static_cast<std::uint16_t>(c.fileType);
    req.start = static_cast<std::uint64_t>(*start);
    req.end = static_cast<std::uint64_t>(*stop);
    int handle;
    {
        std::lock_guard l(m_);
        handle = nextHandle_++;
    }
    finds_.Start(handle, loginId, [s, req](std::vector<sim::RecordInfo>* files) {
        return s->sim->Client().FindRecords(req, files) == sim::Status::Ok;
    });
    return handle;
}

int HcNetSdk::NET_DVR_FindNextFile_V30(int findHandle, std::uint8_t* found) {
    if (!found) return -1;
    sim::RecordInfo r;
    const auto next = finds_.TakeNext(findHandle, &r);
    if (!next) return -1;
    if (*next != sim::SimFindJob::Next::File) return static_cast<int>(*next);
    HikFindData d;
    sim::FillFoundFile(r, HikTimeFromSeconds, d);
    const auto bytes = EncodeFindData(d);
    std::copy(bytes.begin(), bytes.end(), found);
    return kFindFile;
}

bool HcNetSdk::NET_DVR_FindClose_V30(int findHandle) {
    return finds_.Close(findHandle);
}

std::shared_ptr<HcNetSdk::Transfer> HcNetSdk::SpanTransfer(int loginId, int kind, std::uint32_t sdkChannel,
                                                           const HikTime& start, const HikTime& stop) {
    auto s = FindSession(loginId);
    if (!s) return nullptr;
    const int channel = s->SimChannel(sdkChannel);
    const auto from = HikTimeToSeconds(start);
    const auto to = HikTimeToSeconds(stop);
    if (channel < 0 || !from || !to || *to <= *from) return nullptr;
    auto t = std::make_shared<Transfer>(options_.audioOutput);
    t->loginId = loginId;
    t->kind = static_cast<Transfer::Kind>(kind);
    t->request.channel = static_cast<std::uint16_t>(channel);
    // A backup is the device's own copy: the simulator plays it at download speed.
    t->request.mode = t->kind == Transfer::Kind::Play ? sim::PlayMode::Play : sim::PlayMode::Download;
    t->request.start = static_cast<std::uint64_t>(*from);
    t->request.end = static_cast<std::uint64_t>(*to);
    return t;
}

int HcNetSdk::NET_DVR_PlayBackByTime_V40(int loginId, const std::uint8_t* request) {
    if (!request) return -1;
    const HikPlayCond c =
        DecodePlayCond(std::span<const std::uint8_t, HikPlayCond::kSize>(request, HikPlayCond::kSize));
    auto t = SpanTransfer(loginId, static_cast<int>(Transfer::Kind::Play), c.channel, c.begin, c.end);
    if (!t) return -1;
    t->video =
        std::make_unique<VideoStream>(c.window, VideoStream::Options{},
                                      options_.registry ? *options_.registry : SurfaceRegistry::Instance());
    return AddTransfer(std::move(t));
}

bool HcNetSdk::NET_DVR_PlayBackControl(int handle, std::uint32_t code, std::uint32_t value,
                                       std::uint32_t* out) {
    if (out) *out = 0;
    auto t = FindTransfer(handle);
    if (!t) return false;
    if (code == kPlayStart) return StartTransfer(t);
    auto s = FindSession(t->loginId);
    if (!s) return false;
    sim::PlayControlRequest r;
    {
        std::lock_guard l(t->m);
        if (t->state != Transfer::State::Running) return false;
        r.playbackId = t->playbackId;
        switch (code) {
            case kPlayStartAudio:
                return t->sound.On();
            case kPlayStopAudio:
                return t->sound.Off();
            case kPlayAudioVolume:
                t->sound.SetVolume(std::min<std::uint32_t>(value, 0xFFFF) / 65535.0);
                return true;
            case kPlayPause:
                r.op = sim::PlayOp::Pause;
                break;
            case kPlayResume:
                r.op = sim::PlayOp::Resume;
                break;
            case kPlayFast:
                r.op = sim::PlayOp::Faster;
                break;
            case kPlaySlow:
                r.op = sim::PlayOp::Slower;
                break;
            default:
                return false;
        }
    }
    sim::PlayControlReply reply;
    return s->sim->Client().PlayControl(r, &reply) == sim::Status::Ok;
}

bool HcNetSdk::NET_DVR_PlayBackControl_V40(int handle, std::uint32_t code, const void* in,
                                           std::uint32_t inLength, void* out, std::uint32_t* outLength) {
    if (outLength) *outLength = 0;
    (void)out;
    if (code != kPlaySetTime) return NET_DVR_PlayBackControl(handle, code, 0, nullptr);
    if (!in || inLength < HikTime::kSize) return false;
    const auto time = HikTimeToSeconds(DecodeHikTime(
        std::span<const std::uint8_t, HikTime::kSize>(static_cast<const std::uint8_t*>(in), HikTime::kSize)));
    auto t = FindTransfer(handle);
    if (!t || !time) return false;
    auto s = FindSession(t->loginId);
    if (!s) return false;
    sim::PlayControlRequest r;
    {
        std::lock_guard l(t->m);
        if (t->state != Transfer::State::Running || t->kind != Transfer::Kind::Play) return false;
        if (*time < static_cast<std::int64_t>(t->request.start) ||
            *time > static_cast<std::int64_t>(t->request.end))
            return false;
        r.playbackId = t->playbackId;
    }
    r.op = sim::PlayOp::Seek;
    r.value = *time;
    sim::PlayControlReply reply;
    return s->sim->Client().PlayControl(r, &reply) == sim::Status::Ok;
}

bool HcNetSdk::NET_DVR_StopPlayBack(int handle) {
    return EndTransfer(handle, static_cast<int>(Transfer::Kind::Play));
}

bool HcNetSdk::NET_DVR_PlayBackCaptureFile(int handle, const char* path) {
    auto t = FindTransfer(handle);
    if (!t || !path || !*path) return false;
    std::lock_guard l(t->m);
    return t->video && t->video->Snapshot(path);
}

bool HcNetSdk::NET_DVR_PlayBackSaveData(int handle, const char* path) {
    auto t = FindTransfer(handle);
    if (!t || !path || !*path) return false;
    std::lock_guard l(t->m);
    if (t->kind != Transfer::Kind::Play || t->save.is_open()) return false;
    t->save.open(path, std::ios::binary | std::ios::trunc);
    return t->save.is_open();
}

bool HcNetSdk::NET_DVR_StopPlayBackSave(int handle) {
    auto t = FindTransfer(handle);
    if (!t) return false;
    std::lock_guard l(t->m);
    if (!t->save.is_open()) return false;
    t->save.close();
    return true;
}

bool HcNetSdk::NET_DVR_GetPlayBackOsdTime(int handle, std::uint8_t* time) {
    auto t = FindTransfer(handle);
    if (!t || !time) return false;
    std::uint64_t ms;
    {
        std::lock_guard l(t->m);
        if (t->kind != Transfer::Kind::Play || t->timeMs == 0) return false;
        ms = t->timeMs;
    }
    const auto cal = HikTimeFromSeconds(static_cast<std::int64_t>(ms / 1000));
    if (!cal) return false;
    EncodeHikTime(*cal, std::span<std::uint8_t, HikTime::kSize>(time, HikTime::kSize));
    return true;
}

int HcNetSdk::NET_DVR_GetPlayBackPos(int handle) {
    auto t = FindTransfer(handle);
    if (!t) return -1;
    std::lock_guard l(t->m);
    if (t->kind != Transfer::Kind::Play) return -1;
    return t->state == Transfer::State::Finished ? 100 : t->percent;
}

int HcNetSdk::NET_DVR_GetFileByTime_V40(int loginId, const char* path, const std::uint8_t* cond) {
    if (!path || !*path || !cond) return -1;
    const HikDownloadCond c = DecodeDownloadCond(
        std::span<const std::uint8_t, HikDownloadCond::kSize>(cond, HikDownloadCond::kSize));
    auto t = SpanTransfer(loginId, static_cast<int>(Transfer::Kind::Download), c.channel, c.start, c.stop);
    if (!t) return -1;
    t->path = path;
    if (!t->avi.Open(path, 25)) {
        LogLine("hik stand-in: %s", t->avi.LastError().c_str());
        return -1;
    }
    t->aviOpen = true;
    return AddTransfer(std::move(t));
}

int HcNetSdk::NET_DVR_GetDownloadPos(int handle) {
    auto t = FindTransfer(handle);
    if (!t) return -1;
    std::lock_guard l(t->m);
    if (t->kind != Transfer::Kind::Download) return -1;
    switch (t->state) {
        case Transfer::State::Finished:
            return 100;
        case Transfer::State::Failed:
            return -1;
        default:
            return t->percent;
    }
}

bool HcNetSdk::NET_DVR_StopGetFile(int handle) {
    return EndTransfer(handle, static_cast<int>(Transfer::Kind::Download));
}

int HcNetSdk::NET_DVR_BackupByTime(int loginId, const std::uint8_t* params) {
    if (!params) return -1;
    const HikBackupCond c =
        DecodeBackupCond(std::span<const std::uint8_t, HikBackupCond::kSize>(params, HikBackupCond::kSize));
    if (c.disk.empty()) return -1;
    // The device copies the span to its own disk: the copy is counted, not kept.
    auto t = SpanTransfer(loginId, static_cast<int>(Transfer::Kind::Backup), c.channel, c.start, c.stop);
    if (!t) return -1;
    const int handle = AddTransfer(t);
    StartTransfer(t);  // a refusal shows in the progress
    return handle;
}

bool HcNetSdk::NET_DVR_GetBackupProgress(int handle, std::uint32_t* state) {
    auto t = FindTransfer(handle);
    if (!t || !state) return false;
    std::lock_guard l(t->m);
    if (t->kind != Transfer::Kind::Backup) return false;
    switch (t->state) {
        case Transfer::State::Idle:
            *state = kBackupPreparing;
            break;
        case Transfer::State::Running:
            *state = static_cast<std::uint32_t>(t->percent);
            break;
        case Transfer::State::Finished:
            *state = kBackupDone;
            break;
        case Transfer::State::Failed:
            *state = t->failure == sim::Status::NotFound ? kBackupNoRecords : kBackupFailed;
            break;
    }
    return true;
}

bool HcNetSdk::NET_DVR_StopBackup(int handle) {
    return EndTransfer(handle, static_cast<int>(Transfer::Kind::Backup));
}

int HcNetSdk::Sessions() const {
    std::lock_guard l(m_);
    return static_cast<int>(sessions_.size());
}

int HcNetSdk::InitCount() const {
    std::lock_guard l(m_);
    return initCount_;
}

std::uint64_t HcNetSdk::FramesPresented(int playHandle) const {
    auto [s, id] = StreamOf(playHandle);
    return s ? s->sim->FramesPresented(id) : 0;
}

bool HcNetSdk::WaitIdle(int playHandle, std::chrono::milliseconds timeout) const {
    auto [s, id] = StreamOf(playHandle);
    return s && s->sim->WaitIdle(id, timeout);
}

IHcNetSdk& DefaultHcNetSdk() {
    static HcNetSdk sdk;
    return sdk;
}

}  // namespace kv::hik
