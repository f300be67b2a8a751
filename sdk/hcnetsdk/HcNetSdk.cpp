#include "sdk/hcnetsdk/HcNetSdk.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "media/VideoStream.h"
#include "media/audio/AudioInput.h"
#include "media/audio/AudioOutput.h"
#include "media/audio/G711.h"
#include "platform/Log.h"
#include "sdk/hcnetsdk/HikAviWriter.h"
#include "sdk/simvendor/NetDvrPtzCode.h"
#include "sdk/hcnetsdk/HikPlayRecords.h"
#include "sdk/sim/SimClient.h"
#include "sdk/simvendor/SimFindJob.h"

namespace kv::hik {

namespace {

static_assert(static_cast<int>(sim::SimFindJob::Next::File) == kFindFile &&
              static_cast<int>(sim::SimFindJob::Next::NoFile) == kFindNoFile &&
              static_cast<int>(sim::SimFindJob::Next::Searching) == kFindSearching &&
              static_cast<int>(sim::SimFindJob::Next::NoMore) == kFindNoMore &&
              static_cast<int>(sim::SimFindJob::Next::Failed) == kFindFailed);

constexpr std::uint32_t kFamily = 6;

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}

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

struct HcNetSdk::Stream {
    int handle = 0;
    int loginId = 0;
    std::uint32_t streamId = 0;
    std::uint8_t channel = 0;
    mutable std::mutex m;
    std::unique_ptr<VideoStream> video;
    std::int64_t pts = 0;
    bool sound = false;
    std::uint16_t volume = 0xFFFF;
    std::unique_ptr<AudioOutput> out;
};

// A playback, download or backup of a time span: the simulator plays it once it is started.
struct HcNetSdk::Transfer {
    enum class Kind { Play, Download, Backup };
    enum class State { Idle, Running, Finished, Failed };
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
    bool sound = false;
    std::uint16_t volume = 0xFFFF;
    std::unique_ptr<AudioOutput> out;
    std::string path;  // the download's file
    HikAviWriter avi;
    bool aviOpen = false;
    std::ofstream save;  // the played stream, while saved

    void OnData(const sim::PlaybackData& d) {
        timeMs = d.timeMs;
        if (kind == Kind::Play) {
            percent = d.percent;
            if (d.codec == sim::Codec::G711A) {
                if (!sound || !out || d.data.empty()) return;
                std::vector<std::int16_t> pcm(d.data.size());
                G711::DecodeALaw(reinterpret_cast<const std::uint8_t*>(d.data.data()), d.data.size(),
                                 pcm.data());
                out->Write(pcm.data(), pcm.size());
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

// A file search: the simulator is asked on a thread of its own, the caller collects the files.
struct HcNetSdk::Find {
    int handle = 0;
    int loginId = 0;
    sim::SimFindJob job;
};

struct HcNetSdk::Session {
    int id = 0;
    std::uint8_t firstChannel = 1;
    std::uint16_t channels = 0;
    std::unique_ptr<sim::SimClient> client;
    std::mutex streamsMutex;
    std::map<std::uint32_t, std::shared_ptr<Stream>> streams;
    std::mutex talkMutex;
    std::unique_ptr<AudioOutput> talkOut;
    // Held across a playback start, so that its first pushes find it.
    std::mutex playMutex;
    std::map<std::uint32_t, std::shared_ptr<Transfer>> plays;  // by simulator playback id

    std::shared_ptr<Transfer> Play(std::uint32_t playbackId) {
        std::lock_guard l(playMutex);
        auto it = plays.find(playbackId);
        return it == plays.end() ? nullptr : it->second;
    }
    // The simulator's channel of an SDK channel number; -1 when the device has no such channel.
    int SimChannel(std::uint32_t sdkChannel) const {
        if (sdkChannel < firstChannel || sdkChannel - firstChannel >= channels) return -1;
        return static_cast<int>(sdkChannel - firstChannel);
    }
};

struct HcNetSdk::Talk {
    int handle = 0;
    std::shared_ptr<Session> session;
    std::unique_ptr<AudioInput> in;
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
        for (auto& [id, s] : sessions_)
            ids.push_back(id);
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
    auto it = sessions_.find(loginId);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<HcNetSdk::Stream> HcNetSdk::FindStream(int playHandle) const {
    std::lock_guard l(m_);
    auto it = streams_.find(playHandle);
    return it == streams_.end() ? nullptr : it->second;
}

int HcNetSdk::NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user,
                                const char* password, std::uint8_t* deviceInfo) {
    if (!address || !user || !password) return -1;
    {
        std::lock_guard l(m_);
        if (initCount_ == 0) return -1;
    }
    auto session = std::make_shared<Session>();
    session->client = std::make_unique<sim::SimClient>(options_.timeouts);
    Session* s = session.get();
    sim::SimClient::Handlers h;
    h.onStream = [s](const sim::StreamData& d) {
        std::shared_ptr<Stream> st;
        {
            std::lock_guard l(s->streamsMutex);
            auto it = s->streams.find(d.streamId);
            if (it == s->streams.end()) return;
            st = it->second;
        }
        std::lock_guard l(st->m);
        if (d.codec == sim::Codec::G711A) {
            if (!st->sound || !st->out || d.data.empty()) return;
            std::vector<std::int16_t> pcm(d.data.size());
            G711::DecodeALaw(reinterpret_cast<const std::uint8_t*>(d.data.data()), d.data.size(), pcm.data());
            st->out->Write(pcm.data(), pcm.size());
            return;
        }
        if (st->video) st->video->Feed(d.data, d.key, st->pts++);
    };
    h.onPlayback = [s](const sim::PlaybackData& d) {
        auto t = s->Play(d.playbackId);
        if (!t) return;
        std::lock_guard l(t->m);
        t->OnData(d);
    };
    h.onPlaybackEnd = [s](const sim::PlaybackEnd& e) {
        auto t = s->Play(e.playbackId);
        if (!t) return;
        {
            std::lock_guard l(t->m);
            t->OnEnd(e.reason);
        }
        std::lock_guard l(s->playMutex);
        s->plays.erase(e.playbackId);
    };
    h.onTalk = [s](const std::string& audio) {
        std::lock_guard l(s->talkMutex);
        if (!s->talkOut || !s->talkOut->IsOpen() || audio.empty()) return;
        std::vector<std::int16_t> pcm(audio.size());
        G711::DecodeALaw(reinterpret_cast<const std::uint8_t*>(audio.data()), audio.size(), pcm.data());
        s->talkOut->Write(pcm.data(), pcm.size());
    };
    session->client->SetHandlers(std::move(h));
    sim::Status st = session->client->Connect(address, port);
    sim::LoginReply reply;
    if (st == sim::Status::Ok) st = session->client->Login(kFamily, user, password, &reply);
    if (st != sim::Status::Ok) {
        session->client->Close();
        return -1;
    }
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
    std::vector<std::shared_ptr<Stream>> streams;
    std::vector<std::shared_ptr<Talk>> talks;
    std::vector<std::shared_ptr<Find>> finds;
    std::vector<std::shared_ptr<Transfer>> transfers;
    {
        std::lock_guard l(m_);
        auto it = sessions_.find(loginId);
        if (it == sessions_.end()) return false;
        s = std::move(it->second);
        sessions_.erase(it);
        for (auto i = finds_.begin(); i != finds_.end();) {
            if (i->second->loginId == loginId) {
                finds.push_back(i->second);
                i = finds_.erase(i);
            } else {
                ++i;
            }
        }
        for (auto i = transfers_.begin(); i != transfers_.end();) {
            if (i->second->loginId == loginId) {
                transfers.push_back(i->second);
                i = transfers_.erase(i);
            } else {
                ++i;
            }
        }
        for (auto i = streams_.begin(); i != streams_.end();) {
            if (i->second->loginId == loginId) {
                streams.push_back(i->second);
                i = streams_.erase(i);
            } else {
                ++i;
            }
        }
        for (auto i = talks_.begin(); i != talks_.end();) {
            if (i->second->session == s) {
                talks.push_back(i->second);
                i = talks_.erase(i);
            } else {
                ++i;
            }
        }
    }
    for (auto& t : talks)
        t->in->Stop();
    s->client->Logout();
    s->client->Close();
    // The connection is closed: searches still asking end at once, and no push comes any more.
    for (auto& f : finds)
        f->job.Join();
    for (auto& st : streams) {
        std::lock_guard l(st->m);
        st->video.reset();
    }
    for (auto& t : transfers) {
        std::lock_guard l(t->m);
        t->video.reset();
        if (t->out) t->out->Close();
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
    if (ci.channel < s->firstChannel || ci.channel - s->firstChannel >= s->channels) return -1;
    const auto kind = (ci.linkMode & kSubStreamLink) ? sim::StreamKind::Sub : sim::StreamKind::Main;
    auto st = std::make_shared<Stream>();
    st->loginId = loginId;
    st->video =
        std::make_unique<VideoStream>(ci.window, VideoStream::Options{},
                                      options_.registry ? *options_.registry : SurfaceRegistry::Instance());
    sim::StreamStartReply reply;
    std::lock_guard sl(s->streamsMutex);
    if (s->client->StartStream(static_cast<std::uint8_t>(ci.channel - s->firstChannel), kind, true, &reply) !=
        sim::Status::Ok)
        return -1;
    st->streamId = reply.streamId;
    st->channel = static_cast<std::uint8_t>(ci.channel - s->firstChannel);
    {
        std::lock_guard l(m_);
        st->handle = nextHandle_++;
        streams_[st->handle] = st;
    }
    s->streams[reply.streamId] = st;
    return st->handle;
}

bool HcNetSdk::NET_DVR_StopRealPlay(int playHandle) {
    std::shared_ptr<Stream> st;
    {
        std::lock_guard l(m_);
        auto it = streams_.find(playHandle);
        if (it == streams_.end()) return false;
        st = std::move(it->second);
        streams_.erase(it);
    }
    if (auto s = FindSession(st->loginId)) {
        {
            std::lock_guard sl(s->streamsMutex);
            s->streams.erase(st->streamId);
        }
        s->client->StopStream(st->streamId);
    }
    std::lock_guard l(st->m);
    st->video.reset();
    if (st->out) st->out->Close();
    return true;
}

bool HcNetSdk::NET_DVR_MakeKeyFrame(int playHandle, int) {
    auto st = FindStream(playHandle);
    if (!st) return false;
    auto s = FindSession(st->loginId);
    return s && s->client->RequestKeyFrame(st->streamId) == sim::Status::Ok;
}

bool HcNetSdk::NET_DVR_MakeKeyFrameSub(int playHandle, int channel) {
    return NET_DVR_MakeKeyFrame(playHandle, channel);
}

bool HcNetSdk::NET_DVR_Volume(int playHandle, std::uint16_t volume) {
    auto st = FindStream(playHandle);
    if (!st) return false;
    std::lock_guard l(st->m);
    st->volume = volume;
    if (st->out) st->out->SetVolume(volume / 65535.0);
    return true;
}

bool HcNetSdk::NET_DVR_OpenSoundShare(int playHandle) {
    auto st = FindStream(playHandle);
    if (!st) return false;
    std::lock_guard l(st->m);
    if (!st->out) st->out = CreateAudioOutput(options_.audioOutput);
    if (!st->out) return false;
    if (!st->out->IsOpen() && !st->out->Open(AudioFormat{8000, 1})) {
        LogLine("hik stand-in: no sound output: %s", st->out->LastError().c_str());
        return false;
    }
    st->out->SetVolume(st->volume / 65535.0);
    st->sound = true;
    return true;
}

bool HcNetSdk::NET_DVR_CloseSoundShare(int playHandle) {
    auto st = FindStream(playHandle);
    if (!st) return false;
    std::lock_guard l(st->m);
    if (!st->sound) return false;
    st->sound = false;
    if (st->out) st->out->Close();
    return true;
}

bool HcNetSdk::NET_DVR_CapturePicture(int playHandle, const char* path) {
    auto st = FindStream(playHandle);
    if (!st || !path || !*path) return false;
    std::lock_guard l(st->m);
    return st->video && st->video->Snapshot(path);
}

bool HcNetSdk::Ptz(int playHandle, int code, std::uint32_t value, std::uint32_t raw) {
    auto st = FindStream(playHandle);
    if (!st || code < 0) return false;
    auto s = FindSession(st->loginId);
    if (!s) return false;
    sim::PtzRequest r;
    r.channel = st->channel;  // the play handle names the channel
    r.code = static_cast<std::uint16_t>(code);
    r.param1 = value;
    r.param2 = value;
    r.param3 = raw;
    return s->client->Ptz(r) == sim::Status::Ok;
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
    if (!s) return -1;
    {
        std::lock_guard l(m_);
        for (auto& [h, t] : talks_)
            if (t->session == s) return -1;  // one talk per session
    }
    if (s->client->TalkStart(sim::Codec::G711A, 8000) != sim::Status::Ok) return -1;
    auto talk = std::make_shared<Talk>();
    talk->session = s;
    talk->in = CreateAudioInput(options_.audioInput);
    sim::SimClient* client = s->client.get();
    const bool started =
        talk->in &&
        talk->in->Start(AudioFormat{8000, 1}, [client](const std::int16_t* samples, std::size_t n) {
            std::string alaw(n, '\0');
            G711::EncodeALaw(samples, n, reinterpret_cast<std::uint8_t*>(alaw.data()));
            client->TalkSend(alaw);
        });
    if (!started) {
        LogLine("hik stand-in: microphone capture failed");
        s->client->TalkStop();
        return -1;
    }
    {
        std::lock_guard l(s->talkMutex);
        if (!s->talkOut) s->talkOut = CreateAudioOutput(options_.audioOutput);
        if (s->talkOut && !s->talkOut->IsOpen()) s->talkOut->Open(AudioFormat{8000, 1});
    }
    std::lock_guard l(m_);
    talk->handle = nextHandle_++;
    talks_[talk->handle] = talk;
    return talk->handle;
}

bool HcNetSdk::NET_DVR_SetVoiceComClientVolume(int talkHandle, std::uint16_t volume) {
    std::shared_ptr<Talk> t;
    {
        std::lock_guard l(m_);
        auto it = talks_.find(talkHandle);
        if (it == talks_.end()) return false;
        t = it->second;
    }
    std::lock_guard l(t->session->talkMutex);
    if (t->session->talkOut) t->session->talkOut->SetVolume(volume / 65535.0);
    return true;
}

bool HcNetSdk::NET_DVR_StopVoiceCom(int talkHandle) {
    std::shared_ptr<Talk> t;
    {
        std::lock_guard l(m_);
        auto it = talks_.find(talkHandle);
        if (it == talks_.end()) return false;
        t = std::move(it->second);
        talks_.erase(it);
    }
    t->in->Stop();
    t->session->client->TalkStop();
    std::lock_guard l(t->session->talkMutex);
    if (t->session->talkOut) t->session->talkOut->Close();
    return true;
}

std::shared_ptr<HcNetSdk::Transfer> HcNetSdk::FindTransfer(int handle) const {
    std::lock_guard l(m_);
    auto it = transfers_.find(handle);
    return it == transfers_.end() ? nullptr : it->second;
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
    std::lock_guard pl(s->playMutex);
    std::lock_guard l(t->m);
    if (t->state != Transfer::State::Idle) return t->state == Transfer::State::Running;
    sim::PlayStartReply reply;
    const sim::Status st = s->client->PlayStart(t->request, &reply);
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
    s->plays[reply.playbackId] = t;
    return true;
}

bool HcNetSdk::EndTransfer(int handle, int kind) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard l(m_);
        auto it = transfers_.find(handle);
        if (it == transfers_.end() || static_cast<int>(it->second->kind) != kind) return false;
        t = std::move(it->second);
        transfers_.erase(it);
    }
    std::uint32_t id = 0;
    bool running;
    {
        std::lock_guard l(t->m);
        running = t->state == Transfer::State::Running;
        id = t->playbackId;
    }
    if (auto s = FindSession(t->loginId)) {
        {
            std::lock_guard pl(s->playMutex);
            s->plays.erase(id);
        }
        if (running) {
            sim::PlayControlRequest r;
            r.playbackId = id;
            r.op = sim::PlayOp::Stop;
            sim::PlayControlReply reply;
            s->client->PlayControl(r, &reply);
        }
    }
    std::lock_guard l(t->m);
    t->video.reset();
    if (t->out) t->out->Close();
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
    auto f = std::make_shared<Find>();
    f->loginId = loginId;
    {
        std::lock_guard l(m_);
        f->handle = nextHandle_++;
        finds_[f->handle] = f;
    }
    f->job.Start([s, req](std::vector<sim::RecordInfo>* files) {
        const sim::Status st = s->client->FindRecords(req, files);
        return st == sim::Status::Ok;
    });
    return f->handle;
}

int HcNetSdk::NET_DVR_FindNextFile_V30(int findHandle, std::uint8_t* found) {
    std::shared_ptr<Find> f;
    {
        std::lock_guard l(m_);
        auto it = finds_.find(findHandle);
        if (it == finds_.end()) return -1;
        f = it->second;
    }
    if (!found) return -1;
    sim::RecordInfo r;
    const auto next = f->job.TakeNext(&r);
    if (next != sim::SimFindJob::Next::File) return static_cast<int>(next);
    HikFindData d;
    std::copy_n(r.name.begin(), std::min(r.name.size(), d.name.size()), d.name.begin());
    d.start = HikTimeFromSeconds(static_cast<std::int64_t>(r.start)).value_or(HikTime{});
    d.stop = HikTimeFromSeconds(static_cast<std::int64_t>(r.end)).value_or(HikTime{});
    d.size = r.size;
    d.fileType = static_cast<std::uint8_t>(r.type);
    const auto bytes = EncodeFindData(d);
    std::copy(bytes.begin(), bytes.end(), found);
    return kFindFile;
}

bool HcNetSdk::NET_DVR_FindClose_V30(int findHandle) {
    std::shared_ptr<Find> f;
    {
        std::lock_guard l(m_);
        auto it = finds_.find(findHandle);
        if (it == finds_.end()) return false;
        f = std::move(it->second);
        finds_.erase(it);
    }
    // A search still asking ends within the reply time-out; its answer is dropped.
    f->job.Join();
    return true;
}

int HcNetSdk::NET_DVR_PlayBackByTime_V40(int loginId, const std::uint8_t* request) {
    auto s = FindSession(loginId);
    if (!s || !request) return -1;
    const HikPlayCond c =
        DecodePlayCond(std::span<const std::uint8_t, HikPlayCond::kSize>(request, HikPlayCond::kSize));
    const int channel = s->SimChannel(c.channel);
    const auto begin = HikTimeToSeconds(c.begin);
    const auto end = HikTimeToSeconds(c.end);
    if (channel < 0 || !begin || !end || *end <= *begin) return -1;
    auto t = std::make_shared<Transfer>();
    t->loginId = loginId;
    t->kind = Transfer::Kind::Play;
    t->request.channel = static_cast<std::uint16_t>(channel);
    t->request.mode = sim::PlayMode::Play;
    t->request.start = static_cast<std::uint64_t>(*begin);
    t->request.end = static_cast<std::uint64_t>(*end);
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
                if (!t->out) t->out = CreateAudioOutput(options_.audioOutput);
                if (!t->out || (!t->out->IsOpen() && !t->out->Open(AudioFormat{8000, 1}))) return false;
                t->out->SetVolume(t->volume / 65535.0);
                t->sound = true;
                return true;
            case kPlayStopAudio:
                if (!t->sound) return false;
                t->sound = false;
                if (t->out) t->out->Close();
                return true;
            case kPlayAudioVolume:
                t->volume = static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF));
                if (t->out) t->out->SetVolume(t->volume / 65535.0);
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
    return s->client->PlayControl(r, &reply) == sim::Status::Ok;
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
    return s->client->PlayControl(r, &reply) == sim::Status::Ok;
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
    auto s = FindSession(loginId);
    if (!s || !path || !*path || !cond) return -1;
    const HikDownloadCond c = DecodeDownloadCond(
        std::span<const std::uint8_t, HikDownloadCond::kSize>(cond, HikDownloadCond::kSize));
    const int channel = s->SimChannel(c.channel);
    const auto start = HikTimeToSeconds(c.start);
    const auto stop = HikTimeToSeconds(c.stop);
    if (channel < 0 || !start || !stop || *stop <= *start) return -1;
    auto t = std::make_shared<Transfer>();
    t->loginId = loginId;
    t->kind = Transfer::Kind::Download;
    t->request.channel = static_cast<std::uint16_t>(channel);
    t->request.mode = sim::PlayMode::Download;
    t->request.start = static_cast<std::uint64_t>(*start);
    t->request.end = static_cast<std::uint64_t>(*stop);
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
    auto s = FindSession(loginId);
    if (!s || !params) return -1;
    const HikBackupCond c =
        DecodeBackupCond(std::span<const std::uint8_t, HikBackupCond::kSize>(params, HikBackupCond::kSize));
    const int channel = s->SimChannel(c.channel);
    const auto start = HikTimeToSeconds(c.start);
    const auto stop = HikTimeToSeconds(c.stop);
    if (channel < 0 || !start || !stop || *stop <= *start || c.disk.empty()) return -1;
    // The device copies the span to its own disk: the simulator plays it at download speed
    // and the copy is counted, not kept.
    auto t = std::make_shared<Transfer>();
    t->loginId = loginId;
    t->kind = Transfer::Kind::Backup;
    t->request.channel = static_cast<std::uint16_t>(channel);
    t->request.mode = sim::PlayMode::Download;
    t->request.start = static_cast<std::uint64_t>(*start);
    t->request.end = static_cast<std::uint64_t>(*stop);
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
    auto st = FindStream(playHandle);
    if (!st) return 0;
    std::lock_guard l(st->m);
    return st->video ? st->video->GetStats().framesPresented : 0;
}

bool HcNetSdk::WaitIdle(int playHandle, std::chrono::milliseconds timeout) const {
    auto st = FindStream(playHandle);
    if (!st) return false;
    std::lock_guard l(st->m);
    return !st->video || st->video->WaitIdle(timeout);
}

IHcNetSdk& DefaultHcNetSdk() {
    static HcNetSdk sdk;
    return sdk;
}

}  // namespace kv::hik
