#include "sdk/hcnetsdk/HcNetSdk.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "media/VideoStream.h"
#include "media/audio/AudioInput.h"
#include "media/audio/AudioOutput.h"
#include "media/audio/G711.h"
#include "platform/Log.h"
#include "sdk/sim/SimClient.h"

namespace kv::hik {

namespace {

constexpr std::uint32_t kFamily = 6;

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}

// The library's PTZ commands as the simulator's (the system's) codes.
int PtzCode(std::uint32_t command) {
    switch (command) {
        case 11: return 24;  // zoom in
        case 12: return 25;  // zoom out
        case 13: return 26;  // focus near
        case 14: return 27;  // focus far
        case 15: return 22;  // iris open
        case 16: return 23;  // iris close
        case 21: return 1;   // up
        case 22: return 2;   // down
        case 23: return 3;   // left
        case 24: return 6;   // right
        case 29: return 9;   // auto pan
        default: return -1;
    }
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

struct HcNetSdk::Session {
    int id = 0;
    std::uint8_t firstChannel = 1;
    std::uint16_t channels = 0;
    std::unique_ptr<sim::SimClient> client;
    std::mutex streamsMutex;
    std::map<std::uint32_t, std::shared_ptr<Stream>> streams;
    std::mutex talkMutex;
    std::unique_ptr<AudioOutput> talkOut;
};

struct HcNetSdk::Talk {
    int handle = 0;
    std::shared_ptr<Session> session;
    std::unique_ptr<AudioInput> in;
};

HcNetSdk::HcNetSdk() : HcNetSdk(Options{}) {}
HcNetSdk::HcNetSdk(Options options) : options_(std::move(options)) {}

HcNetSdk::~HcNetSdk() {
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
    std::lock_guard l(m_);
    if (initCount_ == 0) return false;
    --initCount_;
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

int HcNetSdk::NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user, const char* password,
                                std::uint8_t* deviceInfo) {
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
    {
        std::lock_guard l(m_);
        auto it = sessions_.find(loginId);
        if (it == sessions_.end()) return false;
        s = std::move(it->second);
        sessions_.erase(it);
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
    for (auto& st : streams) {
        std::lock_guard l(st->m);
        st->video.reset();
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
    const HikClientInfo ci = DecodeClientInfo(std::span<const std::uint8_t, HikClientInfo::kSize>(client, 16));
    if (ci.channel < s->firstChannel || ci.channel - s->firstChannel >= s->channels) return -1;
    const auto kind = (ci.linkMode & kSubStreamLink) ? sim::StreamKind::Sub : sim::StreamKind::Main;
    auto st = std::make_shared<Stream>();
    st->loginId = loginId;
    st->video = std::make_unique<VideoStream>(
        ci.window, VideoStream::Options{},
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
    const int code = PtzCode(command);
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
        talk->in && talk->in->Start(AudioFormat{8000, 1}, [client](const std::int16_t* samples, std::size_t n) {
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
