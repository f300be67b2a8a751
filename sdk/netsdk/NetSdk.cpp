/*
 * Implements the vendor network library's calls on top of simulator sessions. Each login owns a
 * Session with its own simulator connection. Live streams, talks and time-span transfers are kept
 * in table_ and refer back to their login id. The library-wide disconnect and alarm callbacks are
 * stored under m_ and copied out before they are called, while per-handle callbacks sit in
 * callback slots that the stop calls empty. Init and Cleanup are counted, and only the last
 * Cleanup logs out every remaining session.
 */
#include "sdk/netsdk/NetSdk.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/Log.h"
#include "sdk/h264play/XmFrame.h"
#include "sdk/netsdk/XmPlayRecords.h"
#include "sdk/simvendor/CallbackSlot.h"
#include "sdk/simvendor/SimConnect.h"
#include "sdk/simvendor/SimTransfer.h"
#include "sdk/simvendor/SimVendorSession.h"
#include "sdk/simvendor/VendorAlarmCodes.h"

namespace kv::xm {

namespace {

// Family number given to every session this library opens.
constexpr std::uint32_t kFamily = 5;

using RealDataTarget = sim::UserCallback<RealDataFunc>;

// The talk handle is kept with the target so the callback reports it rather than the login id; a
// target with no function converts to false.
struct TalkTarget {
    int handle = 0;
    TalkDataFunc func = nullptr;
    void* user = nullptr;
    explicit operator bool() const { return func != nullptr; }
};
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

// Preset, auto pan and pattern commands of the extended call; any other command gives -1.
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
    // The channel and kind are what MakeKeyFrame matches streams on.
    std::uint8_t channel = 0;
    std::uint8_t kind = 0;
    // Written by the session under its stream table's lock before the first frame can reach the
    // stream (the frames look the stream up under that lock): the key pictures carry its rate.
    sim::StreamStartReply started;
    // Audio frames are dropped until OpenSound sets this.
    std::atomic<bool> sound{false};
    sim::CallbackSlot<RealDataTarget> data;

    // A frame as the family's stream item, to the data callback.
    void OnFrame(const sim::StreamData& d) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(d.data.data());
        std::string item;
        XmStreamItem x;
        if (d.codec == sim::Codec::G711A) {
            if (!sound) return;
            item = MakeAudioItem({bytes, d.data.size()});
            x.frameKind = kItemAudio;
        } else if (d.key) {
            // Key pictures carry the stream's frame rate from the start reply and the time in
            // whole seconds: 12345 ms gives 12.
            item = MakeKeyPictureItem(static_cast<std::uint8_t>(d.codec), started.fps,
                                      static_cast<std::uint32_t>(d.timeMs / 1000), {bytes, d.data.size()});
            x.frameKind = kItemKeyPicture;
        } else {
            item = MakePictureItem({bytes, d.data.size()});
            x.frameKind = kItemPicture;
        }
        // x points into item, which lives only until this method returns, so the callback can see
        // the bytes only during its call.
        x.data = reinterpret_cast<const std::uint8_t*>(item.data());
        x.length = static_cast<std::uint32_t>(item.size());
        data.Invoke([&](const RealDataTarget& target) { target.func(handle, &x, target.user); });
    }
};

// A playback or download of a time span, running in the simulator from its start. A download
// is written as the raw stream from its first key picture on, under a temporary name until it
// is complete.
struct NetSdk::Transfer final : sim::SimTransfer {
    // These targets are guarded by m and read by Delivered.
    PlayPosFunc posFunc = nullptr;
    void* posUser = nullptr;
    PlayDataFunc dataFunc = nullptr;
    void* dataUser = nullptr;
    bool sound = false;
    std::string path;
    std::string temp;
    std::ofstream file;
    // True until the first key picture is written; OnClosed keeps the file only once this is
    // false.
    bool waitingKey = true;

    bool Download() const { return !Playback(); }

    // Targets and counters are copied under m and the callbacks are called with m released, so a
    // callback can use calls such as GetPlayPos that lock m. The counts are narrowed to 32 bits.
    void Delivered(const sim::PlaybackData& d) override {
        PlayPosFunc pos;
        void* posArg;
        PlayDataFunc data;
        void* dataArg;
        std::uint64_t all, done;
        {
            std::lock_guard l(m);
            pos = posFunc;
            posArg = posUser;
            data = dataFunc;
            dataArg = dataUser;
            all = total;
            done = received;
        }
        if (pos) pos(handle, static_cast<std::uint32_t>(all), static_cast<std::uint32_t>(done), posArg);
        if (data)
            data(handle, static_cast<std::uint32_t>(d.codec),
                 reinterpret_cast<const std::uint8_t*>(d.data.data()),
                 static_cast<std::uint32_t>(d.data.size()), dataArg);
    }

protected:
    void OnMedia(const sim::PlaybackData& d) override {
        // Nothing is written once the file is closed, and audio is never written.
        if (!file.is_open() || d.codec == sim::Codec::G711A) return;
        // The file starts at a key picture, so that it decodes from its first byte.
        if (waitingKey && !d.key) return;
        waitingKey = false;
        file.write(d.data.data(), static_cast<std::streamsize>(d.data.size()));
    }
    // The download's file: kept under its name when it holds pictures, else removed.
    void OnClosed(bool keep) override {
        if (!file.is_open()) return;
        file.close();
        std::error_code ec;
        // The file gets its final name only if it is kept, holds at least one picture and had no
        // failed write. A failed rename falls through to removal.
        if (keep && !waitingKey && !file.fail()) {
            std::filesystem::rename(temp, path, ec);
            if (!ec) return;
        }
        std::filesystem::remove(temp, ec);
        // A finished download whose file could not be kept is marked Failed, so GetDownloadPos
        // reports -1 instead of 100.
        if (state == State::Finished && keep) state = State::Failed;
    }
};

// One login: its simulator session, whether its alarms are passed on, and its current talk target.
struct NetSdk::Session {
    int id = 0;
    std::shared_ptr<sim::SimVendorSession> sim;
    // Off until StartAlarmListen; pushed alarms are dropped while this is false.
    std::atomic<bool> alarms{false};
    sim::CallbackSlot<TalkTarget> talk;
};

NetSdk::NetSdk() : NetSdk(Options{}) {}

NetSdk::NetSdk(Options options) : options_(std::move(options)) {
    // The connect wait starts at the configured timeout, which SetConnectTime can only shorten.
    connectWaitMs_ = static_cast<int>(options_.timeouts.connect.count());
}

NetSdk::~NetSdk() {
    CloseAll();
    // Sessions closed from their own callbacks: their threads must not outlive the library.
    sim::SimVendorSession::ReapAll();
}

// Logs out every login id the table lists; each Logout also abandons that login's transfers.
void NetSdk::CloseAll() {
    for (int id : table_.LoginIds())
        Logout(id);
}

// Each call counts one user; a null function keeps the disconnect callback already set.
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
        // Cleanup without a matching Init answers false.
        if (users_ == 0) return false;
        // Every user starts and releases the library: only the last release ends what is left.
        if (--users_ > 0) return true;
    }
    // Logging out and reaping run after m_ is released.
    CloseAll();
    sim::SimVendorSession::ReapAll();
    return true;
}

int NetSdk::Users() const {
    std::lock_guard l(m_);
    return users_;
}

// The number of tries is ignored.
void NetSdk::SetConnectTime(int waitMs, int) {
    std::lock_guard l(m_);
    // The configured wait is the longest a connect may take; tests configure a shorter one.
    connectWaitMs_ = std::clamp(waitMs, 1, static_cast<int>(options_.timeouts.connect.count()));
}

int NetSdk::Login(const char* address, std::uint16_t port, const char* user, const char* password,
                  std::uint8_t* info, int* error, int) {
    if (!address || !user || !password) return 0;
    // Live streams and talk never reach a window or a sound device here: the player library
    // draws and plays them.
    sim::VendorSessionOptions o{options_.timeouts, options_.registry, "", "", {}};
    {
        std::lock_guard l(m_);
        // Read under m_ because SetConnectTime may change it concurrently.
        o.timeouts.connect = std::chrono::milliseconds(connectWaitMs_);
    }
    // The id is taken before the connect, so a failed login still uses it up.
    const int loginId = table_.NewLoginId();
    auto session = std::make_shared<Session>();
    session->id = loginId;
    session->sim = std::make_shared<sim::SimVendorSession>(kFamily, o);
    // The handlers hold the session only while they run: it may be logged out from inside them.
    std::weak_ptr<Session> weak = session;
    sim::SimVendorSession::Handlers h;
    // Alarms reach the callback only while the session is alive and listening. The callback is
    // copied under m_ and called after it is released, with the session's login id.
    h.onAlarm = [this, weak](const sim::AlarmPush& a) {
        auto s = weak.lock();
        if (!s || !s->alarms) return;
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
    // Talk audio from the device goes to the talk target, together with its talk handle.
    h.onTalk = [weak](const std::string& audio) {
        auto s = weak.lock();
        if (!s) return;
        s->talk.Invoke([&](const TalkTarget& target) {
            target.func(target.handle, reinterpret_cast<const std::uint8_t*>(audio.data()),
                        static_cast<std::uint32_t>(audio.size()), 0, target.user);
        });
    };
    // The loss handler keeps only the login id. OnLost finds nothing once the login is gone, or
    // before it is added, and then reports nothing.
    h.onLost = [this, loginId] { OnLost(loginId); };
    session->sim->SetHandlers(std::move(h));

    sim::LoginReply reply;
    const sim::Status st = session->sim->Open(address, port, user, password, &reply);
    // The status is written as a number on success too.
    if (error) *error = static_cast<int>(st);
    if (st != sim::Status::Ok) return 0;
    // The whole login record is zeroed, then only the channel counts are written; extra channels
    // are always 0.
    if (info) {
        std::span<std::uint8_t> out(info, XmLoginInfo::kSize);
        std::fill(out.begin(), out.end(), 0);
        WriteU32(out, XmLoginInfo::kChannelsOffset, reply.identity.channels);
        WriteU32(out, XmLoginInfo::kExtraChannelsOffset, 0);
    }
    // Only a session that opened enters the table, with its handlers already set.
    table_.AddLogin(loginId, std::move(session));
    return loginId;
}

bool NetSdk::Logout(int loginId) {
    // Removes the login and hands back its transfers in one step, so no later lookup finds them.
    auto parts = table_.TakeLogin(loginId);
    if (!parts.login) return false;
    // Logs out and closes: no push comes any more. Logged out from inside one of the session's
    // callbacks, the session is freed later.
    sim::SimVendorSession::Dispose(parts.login->sim);
    // Each transfer is marked abandoned under its own lock.
    for (auto& [h, t] : parts.transfers) {
        std::lock_guard l(t->m);
        t->Abandoned();
    }
    return true;
}

void NetSdk::OnLost(int loginId) {
    if (!table_.FindLogin(loginId)) return;
    DisconnectFunc func;
    void* user;
    {
        std::lock_guard l(m_);
        func = disconnectFunc_;
        user = disconnectUser_;
    }
    // State 1 means the connection was lost.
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
    auto s = table_.FindLogin(loginId);
    if (!s) return false;
    s->alarms = true;
    return true;
}

bool NetSdk::StopAlarmListen(int loginId) {
    auto s = table_.FindLogin(loginId);
    if (!s) return false;
    s->alarms = false;
    return true;
}

int NetSdk::RealPlay(int loginId, const std::uint8_t* client) {
    auto s = table_.FindLogin(loginId);
    if (!s || !client) return 0;
    const XmClientInfo ci = DecodeClientInfo(std::span<const std::uint8_t, XmClientInfo::kSize>(client, 20));
    // The channel must fit in a byte and the kind must be 0 or 1; otherwise the call answers 0.
    if (ci.channel > 255 || ci.streamKind > 1) return 0;
    auto st = std::make_shared<Stream>();
    st->loginId = loginId;
    st->channel = static_cast<std::uint8_t>(ci.channel);
    st->kind = static_cast<std::uint8_t>(ci.streamKind);
    sim::StreamRequest request;
    request.channel = st->channel;
    request.kind = ci.streamKind ? sim::StreamKind::Sub : sim::StreamKind::Main;
    request.decode = false;  // the player library draws the stream items
    std::weak_ptr<Stream> weak = st;
    request.onFrame = [weak](const sim::StreamData& d) {
        if (auto frames = weak.lock()) frames->OnFrame(d);
    };
    // Frames arriving before SetRealDataCallback find an empty slot and reach no one.
    st->streamId = s->sim->StartStream(std::move(request), &st->started);
    if (!st->streamId) return 0;
    // The handle is taken only after the stream starts, so a failed start uses up no handle.
    st->handle = table_.NewHandle();
    table_.AddStream(st);
    return st->handle;
}

bool NetSdk::StopRealPlay(int playHandle, int) {
    // Taken out of the table first, so lookups by this handle fail while the stream is torn down.
    auto st = table_.TakeStream(playHandle);
    if (!st) return false;
    st->data.Clear();
    // If the login was already logged out, its session is gone, and only the table entry and slot
    // are cleared.
    if (auto s = table_.FindLogin(st->loginId)) s->sim->StopStream(st->streamId);
    return true;
}

bool NetSdk::SetRealDataCallback(int playHandle, RealDataFunc func, void* user) {
    auto st = table_.FindStream(playHandle);
    // A null function is refused; removal goes through DelRealDataCallback.
    if (!st || !func) return false;
    st->data.Set({func, user});
    return true;
}

bool NetSdk::DelRealDataCallback(int playHandle, RealDataFunc func, void* user) {
    auto st = table_.FindStream(playHandle);
    // Cleared only when both the function and the user match the registered pair; otherwise the
    // answer is false and the callback stays.
    return st && st->data.ClearIf([&](const RealDataTarget& t) { return t.func == func && t.user == user; });
}

bool NetSdk::PtzControl(int loginId, int channel, int command, int stop, int speed) {
    auto s = table_.FindLogin(loginId);
    const int code = PtzCode(command);
    if (!s || code < 0 || channel < 0) return false;
    const auto v = static_cast<std::uint32_t>(speed);
    // A nonzero stop sends code 0 instead of the command's code, and the speed goes as both speed
    // values.
    return s->sim->Ptz(static_cast<std::uint16_t>(channel), static_cast<std::uint16_t>(stop ? 0 : code), v, v,
                       static_cast<std::uint32_t>(command));
}

bool NetSdk::PtzControlEx(int loginId, int command, int value, int, int, int, int) {
    auto s = table_.FindLogin(loginId);
    const int code = PtzExCode(command);
    if (!s || code < 0) return false;
    const auto v = static_cast<std::uint32_t>(value);
    // The extended command names no channel.
    return s->sim->Ptz(0, static_cast<std::uint16_t>(code), v, v, static_cast<std::uint32_t>(command));
}

bool NetSdk::SearchDevice(std::uint8_t* buffer, int size, int* returned, int waitMs) {
    if (!buffer || size < 0 || !returned) return false;
    *returned = 0;
    // Uses the search endpoint from the options if one is set, otherwise the default one.
    const sim::SimEndpoint ep = options_.search ? *options_.search : sim::SimEndpoint::Search();
    sim::SimTimeouts t = options_.timeouts;
    // The reply wait is the caller's, at least 1 ms, and the connect wait is never longer than it.
    t.reply = std::chrono::milliseconds(std::max(1, waitMs));
    t.connect = std::min(t.connect, t.reply);
    std::vector<sim::SearchAnswer> answers;
    if (sim::SearchFamily(ep, t, kFamily, &answers) != sim::Status::Ok) return false;
    // Only whole records fit: a size of 500 with 240-byte records leaves room for 2, and further
    // answers are dropped.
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
        // Formatted as lowercase two-digit hex bytes joined by colons, then cut to the field's
        // size.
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
    auto s = table_.FindLogin(loginId);
    // One talk per session; the adapter feeds it its own frames.
    if (!s || !s->sim->TalkStart(sim::TalkAudio::Caller)) return 0;
    const int handle = table_.AddTalk(loginId);
    s->talk.Set({handle, func, user});
    return handle;
}

bool NetSdk::VoiceComSendData(int talkHandle, const std::uint8_t* data, int length) {
    auto s = table_.TalkLogin(talkHandle);
    if (!s) return false;
    // Talk frames: 00 00 01 FA 0E 02, u16 count, then count A-law bytes.
    static const std::uint8_t head[6] = {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x02};
    if (!data || length < 8 || std::memcmp(data, head, 6) != 0) return false;
    // The count is little-endian: 320 bytes of audio are marked 40 01 in a frame of 328 bytes. The
    // whole frame, header included, is passed on.
    if (static_cast<int>(data[6] | (data[7] << 8)) != length - 8) return false;
    return s->sim->TalkSend(
        std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
}

bool NetSdk::StopVoiceCom(int talkHandle) {
    std::shared_ptr<Session> s;
    if (!table_.TakeTalk(talkHandle, &s)) return false;
    // Answers true with no session when the talk was known but its login is gone, leaving nothing
    // to stop.
    if (!s) return true;
    s->talk.Clear();
    s->sim->TalkStop();
    return true;
}

bool NetSdk::MakeKeyFrame(int loginId, int channel, int stream) {
    auto s = table_.FindLogin(loginId);
    if (!s) return false;
    bool ok = false;
    // Every stream of this login on the channel and kind is asked. KeyFrame comes first in the
    // `||`, so it is called for each stream. The answer is false when none match or all fail.
    for (const auto& st : table_.StreamsWhere([&](const Stream& x) {
             return x.loginId == loginId && x.channel == channel && x.kind == stream;
         }))
        ok = s->sim->KeyFrame(st->streamId) || ok;
    return ok;
}

bool NetSdk::OpenSound(int playHandle) {
    // A handle is tried as a transfer first, then as a live stream. A download, or a playback that
    // is not running, refuses sound.
    if (auto t = table_.FindTransfer(playHandle)) {
        std::lock_guard l(t->m);
        if (t->Download() || t->state != Transfer::State::Running) return false;
        t->sound = true;
        return true;
    }
    auto st = table_.FindStream(playHandle);
    if (!st) return false;
    st->sound = true;
    return true;
}

int NetSdk::FindFile(int loginId, const std::uint8_t* cond, std::uint8_t* files, int maxCount, int* count,
                     int waitMs) {
    // The count is zeroed first, so every failure path leaves it 0.
    if (count) *count = 0;
    auto s = table_.FindLogin(loginId);
    if (!s || !cond || !files || !count || maxCount <= 0) return 0;
    const XmFindCond c =
        DecodeFindCond(std::span<const std::uint8_t, XmFindCond::kSize>(cond, XmFindCond::kSize));
    const auto start = XmTimeToSeconds(c.start);
    const auto end = XmTimeToSeconds(c.end);
    // An end equal to the start is accepted here, unlike playback and download.
    if (c.channel < 0 || c.channel > 0xFFFF || c.fileType < 0 || !start || !end || *end < *start) return 0;
    sim::RecFindRequest req;
    req.channel = static_cast<std::uint16_t>(c.channel);
    // File type 0 is sent as 0xFFFF; other types pass unchanged.
    req.type = c.fileType == 0 ? 0xFFFF : static_cast<std::uint16_t>(c.fileType);
    req.start = static_cast<std::uint64_t>(*start);
    req.end = static_cast<std::uint64_t>(*end);
    req.maxCount = static_cast<std::uint32_t>(maxCount);
    // The caller's wait bounds the question.
    const auto r = s->sim->Client().Request(sim::Cmd::RecFind, req.Encode(),
                                            std::chrono::milliseconds(std::max(1, waitMs)));
    if (!r.ok()) return 0;
    const auto found = sim::DecodeRecFindReply(r.body);
    if (!found) return 0;
    // At most maxCount records are written, even when the device returns more.
    const std::size_t n = std::min<std::size_t>(found->size(), static_cast<std::size_t>(maxCount));
    for (std::size_t i = 0; i < n; ++i) {
        const sim::RecordInfo& rec = (*found)[i];
        XmFileData d;
        d.channel = rec.channel;
        d.size = static_cast<std::int32_t>(rec.size);
        std::copy_n(rec.name.begin(), std::min(rec.name.size(), d.name.size()), d.name.begin());
        // A time that cannot be converted leaves the calendar and weekday at the record's
        // defaults; the weekday comes from local time.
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
    auto s = table_.FindLogin(loginId);
    if (!s) {
        std::lock_guard l(t->m);
        // Without a login, the transfer is marked failed under its lock and the call answers 0.
        t->StartFailed(sim::Status::NotConnected);
        return 0;
    }
    // Known by its handle before the first push reaches the caller's callbacks.
    t->handle = table_.NewHandle();
    table_.AddTransfer(t);
    if (s->sim->StartTransfer(t)) return t->handle;
    // A transfer that fails to start is taken back out, so its handle finds nothing.
    table_.TakeTransfer(t->handle, [](const Transfer&) { return true; });
    return 0;
}

bool NetSdk::EndTransfer(int handle, bool download) {
    // The predicate makes StopPlayBack refuse a download handle and StopGetFile a playback handle.
    auto t = table_.TakeTransfer(handle, [&](const Transfer& x) { return x.Download() == download; });
    if (!t) return false;
    if (auto s = table_.FindLogin(t->loginId)) {
        s->sim->StopTransfer(t);
    } else {
        std::lock_guard l(t->m);
        t->Stopped();
    }
    return true;
}

std::shared_ptr<NetSdk::Transfer> NetSdk::SpanTransfer(int loginId, const XmFindCond& c, bool download) {
    const auto start = XmTimeToSeconds(c.start);
    const auto end = XmTimeToSeconds(c.end);
    // The end must come strictly after the start; equal times are refused.
    if (c.channel < 0 || c.channel > 0xFFFF || !start || !end || *end <= *start) return nullptr;
    auto t = std::make_shared<Transfer>();
    t->loginId = loginId;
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
    // Drawn into the window from the condition, through the configured registry or the
    // process-wide one.
    t->DrawInto(c.window, options_.registry ? *options_.registry : SurfaceRegistry::Instance());
    return StartTransfer(loginId, std::move(t));
}

bool NetSdk::StopPlayBack(int handle) {
    return EndTransfer(handle, false);
}

bool NetSdk::PlayBackControl(int handle, int action, int value) {
    auto t = table_.FindTransfer(handle);
    if (!t) return false;
    auto s = table_.FindLogin(t->loginId);
    if (!s) return false;
    {
        std::lock_guard l(t->m);
        // Only a running playback is controlled, and the lock is released before any control is
        // sent.
        if (t->Download() || t->state != Transfer::State::Running) return false;
    }
    sim::PlayControlRequest r;
    sim::PlayControlReply reply;
    switch (action) {
        case kXmPause:
            r.op = sim::PlayOp::Pause;
            return s->sim->ControlTransfer(t, r, &reply);
        case kXmContinue:
            r.op = sim::PlayOp::Resume;
            return s->sim->ControlTransfer(t, r, &reply);
        case kXmFaster:
        case kXmSlower: {
            // The level is absolute: 2^level times the normal speed, or 1/2^level slower.
            if (value < 0 || value > kMaxLevel) return false;
            const int target = action == kXmFaster ? value : -value;
            r.op = sim::PlayOp::Position;
            if (!s->sim->ControlTransfer(t, r, &reply)) return false;
            // The level steps one at a time from the one the Position reply reports. From level 1,
            // Slower with value 2 aims at -2 and sends Slower three times: 1, 0, -1, -2. A value
            // of 0 returns to normal speed.
            for (int level = reply.speedLevel; level != target; level += level < target ? 1 : -1) {
                r.op = level < target ? sim::PlayOp::Faster : sim::PlayOp::Slower;
                if (!s->sim->ControlTransfer(t, r, &reply)) return false;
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
    // A path ending in '/' is a folder and gets a generated name, with the channel shown
    // one-based: channel 0 gives a name starting "CH01_".
    if (t->path.back() == '/') {
        // A folder: one file per channel and span.
        char name[80];
        std::snprintf(name, sizeof name, "CH%02d_%04d%02d%02d%02d%02d%02d_%04d%02d%02d%02d%02d%02d.h264",
                      c.channel + 1, c.start.year, c.start.month, c.start.day, c.start.hour, c.start.minute,
                      c.start.second, c.end.year, c.end.month, c.end.day, c.end.hour, c.end.minute,
                      c.end.second);
        t->path += name;
    }
    // Writes go to the ".part" file, which OnClosed renames or removes.
    t->temp = t->path + ".part";
    // Opened before the transfer starts, so the first media can be written; trunc discards an
    // earlier partial file.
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
    auto t = table_.FindTransfer(handle);
    if (!t) return -1;
    std::lock_guard l(t->m);
    if (!t->Download()) return -1;
    // Finished gives 100 and Failed gives -1; any other state gives the running percent.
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
    if (auto t = table_.FindTransfer(playHandle)) {
        std::lock_guard l(t->m);
        // Answers false when sound is already off.
        if (!t->sound) return false;
        t->sound = false;
        return true;
    }
    auto st = table_.FindStream(playHandle);
    if (!st || !st->sound) return false;
    st->sound = false;
    return true;
}

bool NetSdk::CatchPicture(int playHandle, const char* path) {
    // Only playback and download handles are accepted; a live stream handle finds no transfer and
    // answers false.
    auto t = table_.FindTransfer(playHandle);
    if (!t || !path || !*path) return false;
    std::lock_guard l(t->m);
    return t->Snapshot(path);
}

float NetSdk::GetPlayPos(int playHandle) {
    auto t = table_.FindTransfer(playHandle);
    if (!t) return -1.0f;
    std::lock_guard l(t->m);
    if (t->Download()) return -1.0f;
    // A finished playback answers 1.0; otherwise the percent is scaled, so 50 becomes 0.5.
    return t->state == Transfer::State::Finished ? 1.0f : static_cast<float>(t->percent) / 100.0f;
}

bool NetSdk::GetPlayBackOsdTime(int playHandle, std::uint8_t* time) {
    auto t = table_.FindTransfer(playHandle);
    if (!t || !time) return false;
    std::uint64_t ms;
    {
        std::lock_guard l(t->m);
        const auto shown = t->Download() ? std::nullopt : t->ShownTimeMs();
        // A time of zero counts as no picture yet, and downloads never report a time.
        if (!shown || *shown == 0) return false;
        ms = *shown;
    }
    // Milliseconds are truncated to whole seconds.
    const auto cal = XmTimeFromSeconds(static_cast<std::int64_t>(ms / 1000));
    if (!cal) return false;
    EncodeXmTime(*cal, std::span<std::uint8_t, XmTime::kSize>(time, XmTime::kSize));
    return true;
}

std::uint64_t NetSdk::FramesPresented(int handle) const {
    auto t = table_.FindTransfer(handle);
    if (!t) return 0;
    std::lock_guard l(t->m);
    return t->FramesPresented();
}

int NetSdk::Sessions() const {
    return table_.Logins();
}

// One process-wide library, created on the first call; its destructor logs out whatever is left at
// program exit.
INetSdk& DefaultNetSdk() {
    static NetSdk sdk;
    return sdk;
}

}  // namespace kv::xm
