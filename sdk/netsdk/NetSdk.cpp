#include "sdk/netsdk/NetSdk.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "media/VideoStream.h"
#include "platform/Log.h"
#include "sdk/h264play/XmFrame.h"
#include "sdk/netsdk/XmPlayRecords.h"
#include "sdk/sim/SimClient.h"
#include "sdk/simvendor/SimConnect.h"
#include "sdk/simvendor/SimHandleMaps.h"
#include "sdk/simvendor/SimPlayRoutes.h"
#include "sdk/simvendor/VendorAlarmCodes.h"

namespace kv::xm {

namespace {

constexpr std::uint32_t kFamily = 5;
constexpr int kMaxLevel = 4;  // speed levels of the playback control

// The library's PTZ commands as the simulator's (the system's) codes.
int PtzCode(int command) {
    switch (command) {
        case 0:
            return 1;  // up
        case 1:
            return 2;  // down
        case 2:
            return 3;  // left
        case 3:
            return 6;  // right
        case 8:
            return 25;  // zoom wide
        case 9:
            return 24;  // zoom tele
        case 10:
            return 27;  // focus far
        case 11:
            return 26;  // focus near
        case 12:
            return 22;  // iris open
        case 13:
            return 23;  // iris close
        default:
            return -1;
    }
}

int PtzExCode(int command) {
    switch (command) {
        case 17:
            return 10;  // set preset
        case 18:
            return 11;  // clear preset
        case 19:
            return 12;  // go to preset
        case 24:
            return 9;  // auto pan
        case 26:
            return 13;  // pattern: start recording
        case 28:
            return 15;  // pattern: run
        case 29:
            return 14;  // pattern: stop recording
        default:
            return -1;
    }
}

// The library's alarm event kinds for the simulator's.
constexpr sim::VendorAlarmCodes kAlarmEventKinds{.sensor = 0, .motion = 4, .videoLoss = 5, .other = 100};

}  // namespace

struct NetSdk::Stream {
    int handle = 0;
    int loginId = 0;
    std::uint32_t streamId = 0;
    std::uint8_t channel = 0;
    std::uint8_t kind = 0;
    std::uint8_t fps = 25;
    std::atomic<bool> sound{false};
    std::mutex callMutex;  // held while the data callback runs
    RealDataFunc func = nullptr;
    void* user = nullptr;
};

// A playback or download of a time span, running in the simulator from its start.
struct NetSdk::Transfer {
    enum class State { Running, Finished, Failed };
    int handle = 0;
    int loginId = 0;
    bool download = false;
    sim::PlayStartRequest request;
    PlayPosFunc posFunc = nullptr;
    void* posUser = nullptr;
    PlayDataFunc dataFunc = nullptr;
    void* dataUser = nullptr;
    std::mutex m;
    State state = State::Running;
    std::uint32_t playbackId = 0;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
    int percent = 0;
    std::unique_ptr<VideoStream> video;
    std::int64_t pts = 0;
    bool sound = false;
    // The download's file, written under a temporary name until it is complete.
    std::string path;
    std::string temp;
    std::ofstream file;
    bool waitingKey = true;

    void OnData(const sim::PlaybackData& d) {
        if (!download) {
            percent = d.percent;
            if (video && d.codec != sim::Codec::G711A) video->Feed(d.data, d.key, pts++);
            return;
        }
        received += d.data.size();
        if (total) percent = static_cast<int>(std::min<std::uint64_t>(received * 100 / total, 99));
        if (!file.is_open() || d.codec == sim::Codec::G711A) return;
        // The file starts at a key picture, so that it decodes from its first byte.
        if (waitingKey && !d.key) return;
        waitingKey = false;
        file.write(d.data.data(), static_cast<std::streamsize>(d.data.size()));
    }
    // Closes the download's file: kept under its name when it holds pictures, else removed.
    void CloseFile(bool keep) {
        if (!file.is_open()) return;
        file.close();
        std::error_code ec;
        if (keep && !waitingKey && !file.fail()) {
            std::filesystem::rename(temp, path, ec);
            if (!ec) return;
        }
        std::filesystem::remove(temp, ec);
        if (state == State::Finished && keep) state = State::Failed;
    }
    void OnEnd(sim::PlayEndReason reason) {
        if (state != State::Running) return;
        state = reason == sim::PlayEndReason::Failed ? State::Failed : State::Finished;
        if (download) CloseFile(state == State::Finished);
        if (state == State::Finished) percent = 100;
    }
};

struct NetSdk::Session {
    int id = 0;
    sim::SimPlayRoutes<Transfer> plays;  // by simulator playback id
    // Declared after `plays` so that it goes first: its dispatch thread may still route there.
    std::unique_ptr<sim::SimClient> client;
    std::atomic<bool> alarms{false};
    std::mutex streamsMutex;
    std::map<std::uint32_t, std::shared_ptr<Stream>> streams;  // by simulator stream id
    std::mutex talkMutex;                                      // held while the talk callback runs
    int talkHandle = 0;
    TalkDataFunc talkFunc = nullptr;
    void* talkUser = nullptr;
};

NetSdk::NetSdk() : NetSdk(Options{}) {}

NetSdk::NetSdk(Options options) : options_(std::move(options)) {
    connectWaitMs_ = static_cast<int>(options_.timeouts.connect.count());
}

NetSdk::~NetSdk() {
    CloseAll();
}

void NetSdk::CloseAll() {
    std::vector<int> ids;
    {
        std::lock_guard l(m_);
        ids = sim::KeysOf(sessions_);
    }
    for (int id : ids)
        Logout(id);
}

bool NetSdk::Init(DisconnectFunc func, void* user) {
    std::lock_guard l(m_);
    ++users_;
    if (func) {
        disconnectFunc_ = func;
        disconnectUser_ = user;
    }
    return true;
}

bool NetSdk::Cleanup() {
    {
        std::lock_guard l(m_);
        if (users_ == 0) return false;
        // Every user starts and releases the library: only the last release ends what is left.
        if (--users_ > 0) return true;
    }
    CloseAll();
    return true;
}

int NetSdk::Users() const {
    std::lock_guard l(m_);
    return users_;
}

void NetSdk::SetConnectTime(int waitMs, int) {
    std::lock_guard l(m_);
    // The configured wait is the longest a connect may take; tests configure a shorter one.
    connectWaitMs_ = std::clamp(waitMs, 1, static_cast<int>(options_.timeouts.connect.count()));
}

std::shared_ptr<NetSdk::Session> NetSdk::FindSession(int loginId) const {
    std::lock_guard l(m_);
    return sim::FindIn(sessions_, loginId);
}

std::shared_ptr<NetSdk::Stream> NetSdk::FindStream(int playHandle) const {
    std::lock_guard l(m_);
    return sim::FindIn(streams_, playHandle);
}

int NetSdk::Login(const char* address, std::uint16_t port, const char* user, const char* password,
                  std::uint8_t* info, int* error, int) {
    if (!address || !user || !password) return 0;
    sim::SimTimeouts t = options_.timeouts;
    int loginId;
    {
        std::lock_guard l(m_);
        t.connect = std::chrono::milliseconds(connectWaitMs_);
        loginId = nextLogin_++;
    }
    auto session = std::make_shared<Session>();
    session->id = loginId;
    session->client = std::make_unique<sim::SimClient>(t);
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
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(d.data.data());
        std::string item;
        XmStreamItem x;
        if (d.codec == sim::Codec::G711A) {
            if (!st->sound) return;
            item = MakeAudioItem({bytes, d.data.size()});
            x.frameKind = kItemAudio;
        } else if (d.key) {
            item = MakeKeyPictureItem(static_cast<std::uint8_t>(d.codec), st->fps,
                                      static_cast<std::uint32_t>(d.timeMs / 1000), {bytes, d.data.size()});
            x.frameKind = kItemKeyPicture;
        } else {
            item = MakePictureItem({bytes, d.data.size()});
            x.frameKind = kItemPicture;
        }
        x.data = reinterpret_cast<const std::uint8_t*>(item.data());
        x.length = static_cast<std::uint32_t>(item.size());
        std::lock_guard call(st->callMutex);
        if (st->func) st->func(st->handle, &x, st->user);
    };
    h.onAlarm = [this, s](const sim::AlarmPush& a) {
        if (!s->alarms) return;
        AlarmFunc func;
        void* user;
        {
            std::lock_guard l(m_);
            func = alarmFunc_;
            user = alarmUser_;
        }
        XmAlarmItem item;
        item.channel = a.channel;
        item.eventKind = kAlarmEventKinds.Of(a);
        if (func) func(s->id, &item, nullptr, user);
    };
    h.onTalk = [s](const std::string& audio) {
        std::lock_guard l(s->talkMutex);
        if (s->talkFunc)
            s->talkFunc(s->talkHandle, reinterpret_cast<const std::uint8_t*>(audio.data()),
                        static_cast<std::uint32_t>(audio.size()), 0, s->talkUser);
    };
    h.onPlayback = [s](const sim::PlaybackData& d) {
        PlayPosFunc pos = nullptr;
        void* posUser = nullptr;
        PlayDataFunc data = nullptr;
        void* dataUser = nullptr;
        std::uint64_t total = 0, done = 0;
        auto t = s->plays.Deliver(d, [&](const Transfer& t) {
            pos = t.posFunc;
            posUser = t.posUser;
            data = t.dataFunc;
            dataUser = t.dataUser;
            total = t.total;
            done = t.received;
        });
        if (!t) return;
        if (pos) pos(t->handle, static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(done), posUser);
        if (data)
            data(t->handle, static_cast<std::uint32_t>(d.codec),
                 reinterpret_cast<const std::uint8_t*>(d.data.data()),
                 static_cast<std::uint32_t>(d.data.size()), dataUser);
    };
    h.onPlaybackEnd = [s](const sim::PlaybackEnd& e) { s->plays.End(e); };
    h.onLost = [this, loginId] { OnLost(loginId); };
    session->client->SetHandlers(std::move(h));

    sim::LoginReply reply;
    const sim::Status st =
        sim::ConnectAndLogin(*session->client, kFamily, address, port, user, password, &reply);
    if (error) *error = static_cast<int>(st);
    if (st != sim::Status::Ok) return 0;
    if (info) {
        std::span<std::uint8_t> out(info, XmLoginInfo::kSize);
        std::fill(out.begin(), out.end(), 0);
        WriteU32(out, XmLoginInfo::kChannelsOffset, reply.identity.channels);
        WriteU32(out, XmLoginInfo::kExtraChannelsOffset, 0);
    }
    std::lock_guard l(m_);
    sessions_[loginId] = std::move(session);
    return loginId;
}

bool NetSdk::Logout(int loginId) {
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
        sim::TakeWhere(talks_, [&](int login) { return login == loginId; });
    }
    s->client->Logout();
    s->client->Close();
    for (auto& [h, t] : transfers) {
        std::lock_guard l(t->m);
        t->video.reset();
        if (t->state == Transfer::State::Running) t->state = Transfer::State::Failed;
        t->CloseFile(false);
    }
    return true;
}

void NetSdk::OnLost(int loginId) {
    DisconnectFunc func;
    void* user;
    std::shared_ptr<Session> s;
    {
        std::lock_guard l(m_);
        auto it = sessions_.find(loginId);
        if (it == sessions_.end()) return;
        s = it->second;
        func = disconnectFunc_;
        user = disconnectUser_;
    }
    // The playbacks and downloads the connection carried end with it.
    s->plays.FailAll();
    if (func) func(loginId, 1, nullptr, user);
}

bool NetSdk::SetAlarmCallback(AlarmFunc func, void* user) {
    std::lock_guard l(m_);
    alarmFunc_ = func;
    alarmUser_ = user;
    return true;
}

bool NetSdk::SetDisconnectCallback(DisconnectFunc func, void* user) {
    std::lock_guard l(m_);
    disconnectFunc_ = func;
    disconnectUser_ = user;
    return true;
}

bool NetSdk::StartAlarmListen(int loginId) {
    auto s = FindSession(loginId);
    if (!s) return false;
    s->alarms = true;
    return true;
}

bool NetSdk::StopAlarmListen(int loginId) {
    auto s = FindSession(loginId);
    if (!s) return false;
    s->alarms = false;
    return true;
}

int NetSdk::RealPlay(int loginId, const std::uint8_t* client) {
    auto s = FindSession(loginId);
    if (!s || !client) return 0;
    const XmClientInfo ci = DecodeClientInfo(std::span<const std::uint8_t, XmClientInfo::kSize>(client, 20));
    if (ci.channel > 255 || ci.streamKind > 1) return 0;
    sim::StreamStartReply reply;
    const auto kind = ci.streamKind ? sim::StreamKind::Sub : sim::StreamKind::Main;
    // Hold the session's stream table across the start so the first pushes find the stream.
    std::lock_guard sl(s->streamsMutex);
    if (s->client->StartStream(static_cast<std::uint8_t>(ci.channel), kind, true, &reply) != sim::Status::Ok)
        return 0;
    auto st = std::make_shared<Stream>();
    st->loginId = loginId;
    st->streamId = reply.streamId;
    st->channel = static_cast<std::uint8_t>(ci.channel);
    st->kind = static_cast<std::uint8_t>(ci.streamKind);
    st->fps = reply.fps;
    {
        std::lock_guard l(m_);
        st->handle = nextHandle_++;
        streams_[st->handle] = st;
    }
    s->streams[reply.streamId] = st;
    return st->handle;
}

bool NetSdk::StopRealPlay(int playHandle, int) {
    std::shared_ptr<Stream> st;
    {
        std::lock_guard l(m_);
        st = sim::TakeOut(streams_, playHandle);
    }
    if (!st) return false;
    {
        std::lock_guard call(st->callMutex);
        st->func = nullptr;
    }
    auto s = FindSession(st->loginId);
    if (!s) return true;
    {
        std::lock_guard sl(s->streamsMutex);
        s->streams.erase(st->streamId);
    }
    s->client->StopStream(st->streamId);
    return true;
}

bool NetSdk::SetRealDataCallback(int playHandle, RealDataFunc func, void* user) {
    auto st = FindStream(playHandle);
    if (!st || !func) return false;
    std::lock_guard call(st->callMutex);
    st->func = func;
    st->user = user;
    return true;
}

bool NetSdk::DelRealDataCallback(int playHandle, RealDataFunc func, void* user) {
    auto st = FindStream(playHandle);
    if (!st) return false;
    std::lock_guard call(st->callMutex);
    if (st->func != func || st->user != user) return false;
    st->func = nullptr;
    st->user = nullptr;
    return true;
}

bool NetSdk::PtzControl(int loginId, int channel, int command, int stop, int speed) {
    auto s = FindSession(loginId);
    const int code = PtzCode(command);
    if (!s || code < 0 || channel < 0) return false;
    sim::PtzRequest r;
    r.channel = static_cast<std::uint16_t>(channel);
    r.code = static_cast<std::uint16_t>(stop ? 0 : code);
    r.param1 = static_cast<std::uint32_t>(speed);
    r.param2 = static_cast<std::uint32_t>(speed);
    r.param3 = static_cast<std::uint32_t>(command);
    return s->client->Ptz(r) == sim::Status::Ok;
}

bool NetSdk::PtzControlEx(int loginId, int command, int value, int, int, int, int) {
    auto s = FindSession(loginId);
    const int code = PtzExCode(command);
    if (!s || code < 0) return false;
    sim::PtzRequest r;
    r.channel = 0;  // the extended command names no channel
    r.code = static_cast<std::uint16_t>(code);
    r.param1 = static_cast<std::uint32_t>(value);
    r.param2 = static_cast<std::uint32_t>(value);
    r.param3 = static_cast<std::uint32_t>(command);
    return s->client->Ptz(r) == sim::Status::Ok;
}

bool NetSdk::SearchDevice(std::uint8_t* buffer, int size, int* returned, int waitMs) {
    if (!buffer || size < 0 || !returned) return false;
    *returned = 0;
    const sim::SimEndpoint ep = options_.search ? *options_.search : sim::SimEndpoint::Search();
    sim::SimTimeouts t = options_.timeouts;
    t.reply = std::chrono::milliseconds(std::max(1, waitMs));
    t.connect = std::min(t.connect, t.reply);
    std::vector<sim::SearchAnswer> answers;
    if (sim::SearchFamily(ep, t, kFamily, &answers) != sim::Status::Ok) return false;
    const std::size_t room = static_cast<std::size_t>(size) / XmSearchRecord::kSize;
    std::size_t n = 0;
    for (const auto& a : answers) {
        if (n == room) break;
        XmSearchRecord rec;
        rec.hostName = a.name;
        std::copy(a.ip, a.ip + 4, rec.ip.begin());
        std::copy(a.mask, a.mask + 4, rec.mask.begin());
        std::copy(a.gateway, a.gateway + 4, rec.gateway.begin());
        rec.mediaPort = a.mediaPort;
        rec.controlPort = a.controlPort;
        rec.value84 = a.webPort;
        rec.value88 = a.channels;
        char mac[32];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", a.mac[0], a.mac[1], a.mac[2],
                      a.mac[3], a.mac[4], a.mac[5]);
        std::memcpy(rec.mac.data(), mac, std::min(std::strlen(mac), rec.mac.size()));
        EncodeSearchRecord(rec, std::span<std::uint8_t, XmSearchRecord::kSize>(
                                    buffer + n * XmSearchRecord::kSize, XmSearchRecord::kSize));
        ++n;
    }
    *returned = static_cast<int>(n * XmSearchRecord::kSize);
    return true;
}

int NetSdk::StartVoiceCom(int loginId, TalkDataFunc func, void* user) {
    auto s = FindSession(loginId);
    if (!s) return 0;
    {
        std::lock_guard l(s->talkMutex);
        if (s->talkHandle) return 0;
    }
    if (s->client->TalkStart(sim::Codec::G711A, 8000) != sim::Status::Ok) return 0;
    int handle;
    {
        std::lock_guard l(m_);
        handle = nextHandle_++;
        talks_[handle] = loginId;
    }
    std::lock_guard l(s->talkMutex);
    s->talkHandle = handle;
    s->talkFunc = func;
    s->talkUser = user;
    return handle;
}

bool NetSdk::VoiceComSendData(int talkHandle, const std::uint8_t* data, int length) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard l(m_);
        auto it = talks_.find(talkHandle);
        if (it == talks_.end()) return false;
        auto si = sessions_.find(it->second);
        if (si == sessions_.end()) return false;
        s = si->second;
    }
    // Talk frames: 00 00 01 FA 0E 02, u16 count, then count A-law bytes.
    static const std::uint8_t head[6] = {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x02};
    if (!data || length < 8 || std::memcmp(data, head, 6) != 0) return false;
    if (static_cast<int>(data[6] | (data[7] << 8)) != length - 8) return false;
    return s->client->TalkSend(
        std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
}

bool NetSdk::StopVoiceCom(int talkHandle) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard l(m_);
        auto it = talks_.find(talkHandle);
        if (it == talks_.end()) return false;
        auto si = sessions_.find(it->second);
        talks_.erase(it);
        if (si == sessions_.end()) return true;
        s = si->second;
    }
    {
        std::lock_guard l(s->talkMutex);
        s->talkHandle = 0;
        s->talkFunc = nullptr;
        s->talkUser = nullptr;
    }
    s->client->TalkStop();
    return true;
}

bool NetSdk::MakeKeyFrame(int loginId, int channel, int stream) {
    auto s = FindSession(loginId);
    if (!s) return false;
    std::vector<std::uint32_t> ids;
    {
        std::lock_guard sl(s->streamsMutex);
        for (auto& [id, st] : s->streams)
            if (st->channel == channel && st->kind == stream) ids.push_back(id);
    }
    bool ok = false;
    for (auto id : ids)
        ok = s->client->RequestKeyFrame(id) == sim::Status::Ok || ok;
    return ok;
}

bool NetSdk::OpenSound(int playHandle) {
    if (auto t = FindTransfer(playHandle)) {
        std::lock_guard l(t->m);
        if (t->download || t->state != Transfer::State::Running) return false;
        t->sound = true;
        return true;
    }
    auto st = FindStream(playHandle);
    if (!st) return false;
    st->sound = true;
    return true;
}

std::shared_ptr<NetSdk::Transfer> NetSdk::FindTransfer(int handle) const {
    std::lock_guard l(m_);
    return sim::FindIn(transfers_, handle);
}

int NetSdk::FindFile(int loginId, const std::uint8_t* cond, std::uint8_t* files, int maxCount, int* count,
                     int waitMs) {
    if (count) *count = 0;
    auto s = FindSession(loginId);
    if (!s || !cond || !files || !count || maxCount <= 0) return 0;
    const XmFindCond c =
        DecodeFindCond(std::span<const std::uint8_t, XmFindCond::kSize>(cond, XmFindCond::kSize));
    const auto start = XmTimeToSeconds(c.start);
    const auto end = XmTimeToSeconds(c.end);
    if (c.channel < 0 || c.channel > 0xFFFF || c.fileType < 0 || !start || !end || *end < *start) return 0;
    sim::RecFindRequest req;
    req.channel = static_cast<std::uint16_t>(c.channel);
    req.type = c.fileType == 0 ? 0xFFFF : static_cast<std::uint16_t>(c.fileType);
    req.start = static_cast<std::uint64_t>(*start);
    req.end = static_cast<std::uint64_t>(*end);
    req.maxCount = static_cast<std::uint32_t>(maxCount);
    // The caller's wait bounds the question.
    const auto r =
        s->client->Request(sim::Cmd::RecFind, req.Encode(), std::chrono::milliseconds(std::max(1, waitMs)));
    if (!r.ok()) return 0;
    const auto found = sim::DecodeRecFindReply(r.body);
    if (!found) return 0;
    const std::size_t n = std::min<std::size_t>(found->size(), static_cast<std::size_t>(maxCount));
    for (std::size_t i = 0; i < n; ++i) {
        const sim::RecordInfo& rec = (*found)[i];
        XmFileData d;
        d.channel = rec.channel;
        d.size = static_cast<std::int32_t>(rec.size);
        std::copy_n(rec.name.begin(), std::min(rec.name.size(), d.name.size()), d.name.begin());
        auto fill = [](std::uint64_t seconds, XmTime& t, std::int32_t& weekday) {
            const auto cal = XmTimeFromSeconds(static_cast<std::int64_t>(seconds));
            if (!cal) return;
            t = *cal;
            const auto v = static_cast<std::time_t>(seconds);
            std::tm tm{};
            if (localtime_r(&v, &tm)) weekday = tm.tm_wday;
        };
        fill(rec.start, d.begin, d.beginWeekday);
        fill(rec.end, d.end, d.endWeekday);
        EncodeFileData(
            d, std::span<std::uint8_t, XmFileData::kSize>(files + i * XmFileData::kSize, XmFileData::kSize));
    }
    *count = static_cast<int>(n);
    return 1;
}

int NetSdk::StartTransfer(int loginId, std::shared_ptr<Transfer> t) {
    auto s = FindSession(loginId);
    if (!s) return 0;
    {
        std::lock_guard l(m_);
        t->handle = nextHandle_++;
    }
    {
        // Held across the start, so that the first pushes find the transfer filled in.
        std::lock_guard l(t->m);
        sim::PlayStartReply reply;
        if (s->plays.Start(*s->client, t->request, t, &reply) != sim::Status::Ok) {
            t->CloseFile(false);
            return 0;
        }
        t->playbackId = reply.playbackId;
        t->total = reply.totalBytes;
        // Known by its handle before the first push reaches the caller's callbacks.
        std::lock_guard ml(m_);
        transfers_[t->handle] = t;
    }
    return t->handle;
}

bool NetSdk::EndTransfer(int handle, bool download) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard l(m_);
        t = sim::TakeOut(transfers_, handle, [&](const auto& x) { return x->download == download; });
    }
    if (!t) return false;
    bool running;
    std::uint32_t id;
    {
        std::lock_guard l(t->m);
        running = t->state == Transfer::State::Running;
        id = t->playbackId;
    }
    if (auto s = FindSession(t->loginId)) s->plays.Stop(*s->client, id, running);
    std::lock_guard l(t->m);
    t->video.reset();
    if (t->state == Transfer::State::Running) t->state = Transfer::State::Finished;
    // A stopped download keeps what arrived.
    t->CloseFile(true);
    return true;
}

std::shared_ptr<NetSdk::Transfer> NetSdk::SpanTransfer(int loginId, const XmFindCond& c, bool download) {
    const auto start = XmTimeToSeconds(c.start);
    const auto end = XmTimeToSeconds(c.end);
    if (c.channel < 0 || c.channel > 0xFFFF || !start || !end || *end <= *start) return nullptr;
    auto t = std::make_shared<Transfer>();
    t->loginId = loginId;
    t->download = download;
    t->request.channel = static_cast<std::uint16_t>(c.channel);
    t->request.mode = download ? sim::PlayMode::Download : sim::PlayMode::Play;
    t->request.start = static_cast<std::uint64_t>(*start);
    t->request.end = static_cast<std::uint64_t>(*end);
    return t;
}

int NetSdk::PlayBackByTime(int loginId, const std::uint8_t* cond, PlayPosFunc posFunc, void* posUser,
                           PlayDataFunc dataFunc, void* dataUser) {
    if (!cond) return 0;
    const XmFindCond c =
        DecodeFindCond(std::span<const std::uint8_t, XmFindCond::kSize>(cond, XmFindCond::kSize));
    auto t = SpanTransfer(loginId, c, false);
    if (!t) return 0;
    t->posFunc = posFunc;
    t->posUser = posUser;
    t->dataFunc = dataFunc;
    t->dataUser = dataUser;
    t->video =
        std::make_unique<VideoStream>(c.window, VideoStream::Options{},
                                      options_.registry ? *options_.registry : SurfaceRegistry::Instance());
    return StartTransfer(loginId, std::move(t));
}

bool NetSdk::StopPlayBack(int handle) {
    return EndTransfer(handle, false);
}

bool NetSdk::PlayBackControl(int handle, int action, int value) {
    auto t = FindTransfer(handle);
    if (!t) return false;
    auto s = FindSession(t->loginId);
    if (!s) return false;
    sim::PlayControlRequest r;
    {
        std::lock_guard l(t->m);
        if (t->download || t->state != Transfer::State::Running) return false;
        r.playbackId = t->playbackId;
    }
    sim::PlayControlReply reply;
    switch (action) {
        case kXmPause:
            r.op = sim::PlayOp::Pause;
            return s->client->PlayControl(r, &reply) == sim::Status::Ok;
        case kXmContinue:
            r.op = sim::PlayOp::Resume;
            return s->client->PlayControl(r, &reply) == sim::Status::Ok;
        case kXmFaster:
        case kXmSlower: {
            // The level is absolute: 2^level times the normal speed, or 1/2^level slower.
            if (value < 0 || value > kMaxLevel) return false;
            const int target = action == kXmFaster ? value : -value;
            r.op = sim::PlayOp::Position;
            if (s->client->PlayControl(r, &reply) != sim::Status::Ok) return false;
            for (int level = reply.speedLevel; level != target; level += level < target ? 1 : -1) {
                r.op = level < target ? sim::PlayOp::Faster : sim::PlayOp::Slower;
                if (s->client->PlayControl(r, &reply) != sim::Status::Ok) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

int NetSdk::GetFileByTime(int loginId, const std::uint8_t* cond, const char* path, int, PlayPosFunc posFunc,
                          void* posUser, int) {
    if (!cond || !path || !*path) return 0;
    const XmFindCond c =
        DecodeFindCond(std::span<const std::uint8_t, XmFindCond::kSize>(cond, XmFindCond::kSize));
    auto t = SpanTransfer(loginId, c, true);
    if (!t) return 0;
    t->posFunc = posFunc;
    t->posUser = posUser;
    t->path = path;
    if (t->path.back() == '/') {
        // A folder: one file per channel and span.
        char name[80];
        std::snprintf(name, sizeof name, "CH%02d_%04d%02d%02d%02d%02d%02d_%04d%02d%02d%02d%02d%02d.h264",
                      c.channel + 1, c.start.year, c.start.month, c.start.day, c.start.hour, c.start.minute,
                      c.start.second, c.end.year, c.end.month, c.end.day, c.end.hour, c.end.minute,
                      c.end.second);
        t->path += name;
    }
    t->temp = t->path + ".part";
    t->file.open(t->temp, std::ios::binary | std::ios::trunc);
    if (!t->file.is_open()) {
        LogLine("xiongmai stand-in: cannot write %s", t->temp.c_str());
        return 0;
    }
    return StartTransfer(loginId, std::move(t));
}

bool NetSdk::StopGetFile(int handle) {
    return EndTransfer(handle, true);
}

int NetSdk::GetDownloadPos(int handle) {
    auto t = FindTransfer(handle);
    if (!t) return -1;
    std::lock_guard l(t->m);
    if (!t->download) return -1;
    switch (t->state) {
        case Transfer::State::Finished:
            return 100;
        case Transfer::State::Failed:
            return -1;
        default:
            return t->percent;
    }
}

bool NetSdk::CloseSound(int playHandle) {
    if (auto t = FindTransfer(playHandle)) {
        std::lock_guard l(t->m);
        if (!t->sound) return false;
        t->sound = false;
        return true;
    }
    auto st = FindStream(playHandle);
    if (!st || !st->sound) return false;
    st->sound = false;
    return true;
}

bool NetSdk::CatchPicture(int playHandle, const char* path) {
    auto t = FindTransfer(playHandle);
    if (!t || !path || !*path) return false;
    std::lock_guard l(t->m);
    return t->video && t->video->Snapshot(path);
}

float NetSdk::GetPlayPos(int playHandle) {
    auto t = FindTransfer(playHandle);
    if (!t) return -1.0f;
    std::lock_guard l(t->m);
    if (t->download) return -1.0f;
    return t->state == Transfer::State::Finished ? 1.0f : static_cast<float>(t->percent) / 100.0f;
}

std::uint64_t NetSdk::FramesPresented(int handle) const {
    auto t = FindTransfer(handle);
    if (!t) return 0;
    std::lock_guard l(t->m);
    return t->video ? t->video->GetStats().framesPresented : 0;
}

int NetSdk::Sessions() const {
    std::lock_guard l(m_);
    return static_cast<int>(sessions_.size());
}

INetSdk& DefaultNetSdk() {
    static NetSdk sdk;
    return sdk;
}

}  // namespace kv::xm
