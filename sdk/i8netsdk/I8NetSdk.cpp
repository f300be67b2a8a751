/*
 * Serves the I8 library's calls from the simulator's sessions. Each login opens a
 * SimVendorSession, and live streams, talk, PTZ and alarms ride on it. Configuration calls only
 * write and read per-login byte stores. Remote search, playback, download and backup share a
 * second SimPlaySession per login, opened on first need with the stored credentials. The table_
 * issues login ids and handles and holds streams, talks and transfers, while finds_ runs each file
 * search as a background job. Callbacks are copied under a lock and called outside it, Login needs
 * a prior Init, and Logout ends searches and transfers before it disposes the session.
 */
#include "sdk/i8netsdk/I8NetSdk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Log.h"
#include "sdk/i8netsdk/I8PlayRecords.h"
#include "sdk/i8netsdk/I8Records.h"
#include "sdk/sim/SimEndpoint.h"
#include "sdk/simvendor/CallbackSlot.h"
#include "sdk/simvendor/NetDvrPtzCode.h"
#include "sdk/simvendor/SimConnect.h"
#include "sdk/simvendor/SimRecordBytes.h"
#include "sdk/simvendor/VendorAlarmCodes.h"

namespace kv::i8 {

namespace {

// Makes sure the library's find codes are numbered as SimFindJob numbers its answers, so
// FindNextFile can return a non-file answer of TakeNext as an int unchanged.
static_assert(sim::SimFindJob::NumberedAs(kFindFile, kFindNoFile, kFindSearching, kFindNoMore, kFindFailed));

// The family number passed to every search, login, check session and playback connection of this
// library.
constexpr std::uint32_t kFamily = 3;

// The library's alarm kinds for the simulator's.
constexpr sim::VendorAlarmCodes kAlarmCodes{.sensor = 0, .motion = 3, .videoLoss = 2, .other = 100};

std::string Dotted(const std::uint8_t* a) {
    char s[20];
    std::snprintf(s, sizeof s, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return s;
}

// Lowercase hex pairs joined by colons: 17 characters plus the terminator. ModifyIPC compares this
// text case-sensitively, so a record whose MAC text uses uppercase matches no camera.
std::string MacText(const std::uint8_t* m) {
    char s[20];
    std::snprintf(s, sizeof s, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return s;
}

}  // namespace

// One live stream. The handle comes from table_, streamId comes from StartStream (0 means
// refused), and channel is zero-based.
struct I8NetSdk::Stream {
    int handle = 0;
    int loginId = 0;
    std::uint32_t streamId = 0;
    std::uint8_t channel = 0;
    sim::CallbackSlot<sim::UserCallback<StandardDataFunc>> data;

    // A whole frame of the stream to the data callback.
    void OnFrame(const sim::StreamData& d) {
        // G711A frames count as audio; every other codec counts as video.
        const std::uint32_t kind = d.codec == sim::Codec::G711A ? kFrameAudio : kFrameVideo;
        data.Invoke([&](const auto& target) {
            // The user sees the play handle, which is why RealPlay sets it before the stream can
            // start.
            target.func(handle, kind, reinterpret_cast<const std::uint8_t*>(d.data.data()),
                        static_cast<std::uint32_t>(d.data.size()), target.user);
        });
    }
};

// One login. The mutex m guards the three configuration stores, and playMutex guards play. The
// credentials are kept so the playback connection can log in later without the caller.
struct I8NetSdk::Session {
    int id = 0;
    std::shared_ptr<sim::SimVendorSession> sim;
    std::mutex m;  // the stores below
    // The bytes last set for each (command, channel), returned as they are by GetDVRConfig.
    std::map<std::pair<std::uint32_t, int>, std::vector<std::uint8_t>> dvrConfig;
    std::map<int, std::vector<std::uint8_t>> rtspConfig;
    // Brightness, contrast, saturation and hue for each channel, each one 0-128.
    std::map<int, std::array<std::uint32_t, 4>> effects;
    // What the playback connection logs in with.
    std::string address;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::uint16_t channels = 0;
    std::mutex playMutex;
    // Opened by PlayConnection on first need and replaced after it disconnects; closed at logout.
    std::shared_ptr<sim::SimPlaySession> play;
};

// A playback, download or device-side backup of a time span.
struct I8NetSdk::Transfer {
    // These values are the kind ints that FindTransfer, EndTransfer and SpanTransfer compare
    // against.
    enum Kind { Play = 0, Download = 1, Backup = 2 };
    int handle = 0;
    int loginId = 0;
    Kind kind = Play;
    std::shared_ptr<sim::SimPlaySession> play;
    // Zero-based: the caller's channel 1 is stored as 0.
    std::uint16_t channel = 0;
    // Seconds from I8TimeToSeconds. For Play and Download the end is always later than the start.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Used only by Play.
    std::uint32_t window = 0;
    // Used only by Download; the file the device's span is written to.
    std::string path;
    // Guards id, failed, failure, sound and volume, and keeps calls on one transfer's play id from
    // running at the same time.
    std::mutex m;
    std::uint32_t id = 0;  // the simulator's, once started
    // Set when a start returned id 0. A failed transfer cannot be started again; only a new handle
    // can retry.
    bool failed = false;
    sim::Status failure = sim::Status::Ok;  // why the device refused the start
    bool sound = false;
    // Stored from kPlayAudioVolume and not passed on.
    std::uint32_t volume = 0xFFFF;
};

// Delegates, so both constructors end up with the same member set-up.
I8NetSdk::I8NetSdk() : I8NetSdk(Options{}) {}
I8NetSdk::I8NetSdk(Options options) : options_(std::move(options)) {}

// Order matters. Discovery is stopped first because its thread uses this object, then every login
// is logged out, which ends its searches, transfers and streams.
I8NetSdk::~I8NetSdk() {
    I8_NET_DVR_StopDiscoveryIPC();
    for (int id : table_.LoginIds())
        I8_NET_DVR_Logout(id);
    sim::SimVendorSession::ReapAll();
}

// Only counts. Login refuses while the count is 0.
bool I8NetSdk::I8_NET_DVR_Init() {
    std::lock_guard l(m_);
    ++initCount_;
    return true;
}

// Below zero the call answers false. Open logins are not touched.
bool I8NetSdk::I8_NET_DVR_Cleanup() {
    std::lock_guard l(m_);
    if (initCount_ == 0) return false;
    --initCount_;
    return true;
}

// --- Discovery ---

bool I8NetSdk::I8_NET_DVR_StopDiscoveryIPC() {
    // The thread is moved out under the lock but joined outside it, because DiscoveryLoop takes
    // discoveryMutex_ to read the callback; joining with the lock held could deadlock.
    std::thread t;
    {
        std::lock_guard l(discoveryMutex_);
        t = std::move(discovery_);
    }
    discoveryStop_ = true;
    if (t.joinable()) t.join();
    return true;
}

// May change while a discovery runs; the loop reads the callback anew for each answer.
bool I8NetSdk::I8_NET_DVR_SetDiscoveryCallBack(DiscoveryFunc func, void* user) {
    std::lock_guard l(discoveryMutex_);
    discoveryFunc_ = func;
    discoveryUser_ = user;
    return true;
}

// Stopping first keeps at most one discovery thread. The stop flag is cleared before the new
// thread exists, so it cannot see a stale true.
bool I8NetSdk::I8_NET_DVR_StartDiscoveryIPC() {
    I8_NET_DVR_StopDiscoveryIPC();
    std::lock_guard l(discoveryMutex_);
    discoveryStop_ = false;
    discovery_ = std::thread([this] { DiscoveryLoop(); });
    return true;
}

void I8NetSdk::DiscoveryLoop() {
    // The options' search endpoint when one is given, otherwise the default.
    const sim::SimEndpoint ep = options_.search ? *options_.search : sim::SimEndpoint::Search();
    sim::SimTimeouts t = options_.session.timeouts;
    // The search waits for replies with the search time-out, not the normal reply time-out.
    t.reply = t.search;
    std::vector<sim::SearchAnswer> answers;
    // One blocking search gathers all answers before any callback. A Stop during it waits in join
    // until the search returns. On failure nothing is reported.
    if (sim::SearchFamily(ep, t, kFamily, &answers) != sim::Status::Ok) {
        LogLine("i8 stand-in: discovery failed");
        return;
    }
    for (const auto& a : answers) {
        // The stop flag is checked only between answers.
        if (discoveryStop_) return;
        I8DiscoveryRecord rec;
        rec.ip = Dotted(a.ip);
        rec.mask = Dotted(a.mask);
        rec.gateway = Dotted(a.gateway);
        std::copy(a.mac, a.mac + 6, rec.mac.begin());
        rec.controlPort = a.controlPort;
        rec.mediaPort = a.mediaPort;
        // Copies at most one byte less than the field, so a long name is cut and the field's last
        // byte is not written.
        std::memcpy(rec.name.data(), a.name.data(), std::min(a.name.size(), rec.name.size() - 1));
        // The camera names its channel count in the model text ("IPC-16CH").
        rec.model = a.model.find("CH") != std::string::npos
                        ? a.model
                        : a.model + "-" + std::to_string(a.channels) + "CH";
        const auto bytes = EncodeDiscoveryRecord(rec);
        DiscoveryFunc func;
        void* user;
        {
            std::lock_guard l(discoveryMutex_);
            func = discoveryFunc_;
            user = discoveryUser_;
        }
        // Called on the discovery thread without the lock, so the callback may itself call
        // SetDiscoveryCallBack.
        if (func) func(bytes.data(), user);
    }
}

// Answers 1 on success and 0 otherwise. The record must be 468 bytes. The steps are: search, match
// by MAC prefix, tell cameras apart by name, check the credentials by logging in, parse the
// addresses, then send the change.
int I8NetSdk::I8_NET_DVR_ModifyIPC(const std::uint8_t* record) {
    if (!record) return 0;
    const I8ModifyRecord rec =
        DecodeModifyRecord(std::span<const std::uint8_t, I8ModifyRecord::kSize>(record, 468));
    // The MAC text runs up to its terminator or the end of the field, whichever comes first.
    const std::string macPrefix(rec.mac.data(), strnlen(rec.mac.data(), rec.mac.size()));
    // An empty prefix would match every camera, so it is refused.
    if (macPrefix.empty()) return 0;
    const sim::SimEndpoint ep = options_.search ? *options_.search : sim::SimEndpoint::Search();
    sim::SimTimeouts t = options_.session.timeouts;
    t.reply = t.search;
    std::vector<sim::SearchAnswer> answers;
    if (sim::SearchFamily(ep, t, kFamily, &answers) != sim::Status::Ok) return 0;
    // The record names the camera by the first 16 characters of its MAC text, which cameras
    // differing only in the last digit share; the name it was found under tells them apart. A
    // change that still fits more than one camera is refused rather than sent to the wrong one.
    std::erase_if(answers, [&](const sim::SearchAnswer& a) {
        // A prefix of 16 characters leaves the last hex digit open, so all cameras whose MAC text
        // shares the first 16 characters match it.
        return MacText(a.mac).compare(0, macPrefix.size(), macPrefix) != 0;
    });
    if (answers.size() > 1) {
        constexpr std::size_t kNameChars = 44;  // the last 4 bytes of the field carry the kind
        const std::string name(rec.name.data(), strnlen(rec.name.data(), kNameChars));
        std::erase_if(answers,
                      [&](const sim::SearchAnswer& a) { return a.name.substr(0, kNameChars) != name; });
        // No camera or several cameras still matching are both refused and logged.
        if (answers.size() != 1) {
            LogLine("i8 stand-in: network change refused: the record fits %zu cameras", answers.size());
            return 0;
        }
    }
    // Covers the case where no camera matched the MAC at all, since the name step only runs for
    // several matches.
    if (answers.empty()) return 0;
    const sim::SearchAnswer& a = answers.front();
    // The camera takes a change only from a user it knows.
    const std::string user(rec.user.data(), strnlen(rec.user.data(), rec.user.size()));
    const std::string password(rec.password.data(), strnlen(rec.password.data(), rec.password.size()));
    {
        // A short-lived login whose only purpose is to see whether the camera accepts the record's
        // user and password. It is closed whether or not it opened.
        sim::SimVendorSession check(kFamily, options_.session);
        const bool known = check.Open(Dotted(a.ip), a.controlPort, user, password) == sim::Status::Ok;
        check.Close();
        if (!known) return 0;
    }
    // The new address must parse. An empty gateway text becomes four zero bytes instead of a
    // refusal.
    const auto ip = sim::ParseIPv4(std::string(rec.ip.data(), strnlen(rec.ip.data(), rec.ip.size())));
    const std::string gwText(rec.gateway.data(), strnlen(rec.gateway.data(), rec.gateway.size()));
    const auto gateway = gwText.empty()
                             ? std::optional<std::array<std::uint8_t, 4>>(std::array<std::uint8_t, 4>{})
                             : sim::ParseIPv4(gwText);
    if (!ip || !gateway) return 0;
    sim::NetModifyRequest req;
    req.family = kFamily;
    std::copy(a.mac, a.mac + 6, req.mac);
    // currentIp names the camera as it is now; req.ip is the address it is to take.
    std::copy(a.ip, a.ip + 4, req.currentIp);
    std::copy(ip->begin(), ip->end(), req.ip);
    // The record carries no mask: the camera keeps its own.
    std::copy(a.mask, a.mask + 4, req.mask);
    std::copy(gateway->begin(), gateway->end(), req.gateway);
    // Both ports are taken from the record as given, without checks.
    req.controlPort = rec.controlPort;
    req.mediaPort = rec.mediaPort;
    // The change is sent through the search endpoint with the search time-outs, not to the
    // camera's own address.
    sim::SimClient client(t);
    if (client.Connect(ep.address, ep.port) != sim::Status::Ok) return 0;
    const sim::Status st = client.ModifyNetwork(req, nullptr);
    if (st != sim::Status::Ok) LogLine("i8 stand-in: network change refused: %s", sim::StatusName(st));
    return st == sim::Status::Ok ? 1 : 0;
}

// --- Sessions ---

int I8NetSdk::I8_NET_DVR_Login(const char* address, std::uint16_t port, const char* user,
                               const char* password, std::uint8_t* info) {
    // Answers 0 on any failure: missing text, no Init, or a refused open.
    if (!address || !user || !password) return 0;
    sim::SimVendorSession::Reap();
    {
        std::lock_guard l(m_);
        if (initCount_ == 0) return 0;
    }
    // The id is taken before Open so the handlers can capture it. Both handlers look the login up
    // first, so pushes before AddLogin or after logout are dropped.
    const int loginId = table_.NewLoginId();
    auto session = std::make_shared<Session>();
    session->id = loginId;
    session->sim = std::make_shared<sim::SimVendorSession>(kFamily, options_.session);
    sim::SimVendorSession::Handlers h;
    h.onAlarm = [this, loginId](const sim::AlarmPush& a) { OnAlarm(loginId, a); };
    h.onLost = [this, loginId] { OnLost(loginId); };
    session->sim->SetHandlers(std::move(h));
    sim::LoginReply reply;
    // On failure the id is left unused and the session is discarded.
    if (session->sim->Open(address, port, user, password, &reply) != sim::Status::Ok) return 0;
    if (info) {
        // Zeroes the whole record, then copies the serial into bytes 0-46 so byte 47 stays a
        // terminator. Byte 48 holds the channel count capped at 255, so 300 channels reads 255.
        std::fill(info, info + I8DeviceInfo::kSize, 0);
        std::memcpy(info, reply.identity.serial.data(),
                    std::min<std::size_t>(reply.identity.serial.size(), 47));
        info[48] = static_cast<std::uint8_t>(std::min<int>(reply.identity.channels, 255));
    }
    // Kept for PlayConnection, which logs the playback connection in with the same values.
    session->address = address;
    session->port = port;
    session->user = user;
    session->password = password;
    session->channels = reply.identity.channels;
    // Added only after a successful open, so every login FindLogin returns is one that opened.
    table_.AddLogin(loginId, std::move(session));
    return loginId;
}

bool I8NetSdk::I8_NET_DVR_SetReconnect(std::uint32_t, int) {
    // The adapter repairs lost connections by logging in again; nothing to keep here.
    return true;
}

// Even for an unknown id, its searches and transfers are ended before the call answers false.
bool I8NetSdk::I8_NET_DVR_Logout(int loginId) {
    // A search still asking ends within the reply time-out; its answer is dropped.
    for (auto& f : finds_.TakeLogin(loginId))
        f->Join();
    // Transfers are stopped while the playback connection is still open.
    for (const auto& t : table_.TransfersOf(loginId))
        EndTransfer(t->handle, t->kind);
    auto parts = table_.TakeLogin(loginId);
    if (!parts.login) return false;
    // The whole session is disposed below, so the callbacks are only cleared and no StopStream is
    // sent.
    for (auto& [h, st] : parts.streams)
        st->data.Clear();
    std::shared_ptr<sim::SimPlaySession> play;
    {
        std::lock_guard l(parts.login->playMutex);
        // Taken under playMutex and closed outside it, so a PlayConnection waiting on the lock
        // gets nothing back from this login.
        play = std::move(parts.login->play);
    }
    if (play) play->Close();
    sim::SimVendorSession::Dispose(parts.login->sim);
    return true;
}

// Library-wide: one callback serves every login.
bool I8NetSdk::I8_NET_DVR_SetDVRMessageCallBack(MessageFunc func, void* user) {
    std::lock_guard l(m_);
    messageFunc_ = func;
    messageUser_ = user;
    return true;
}

// The message and window arguments are ignored.
bool I8NetSdk::I8_NET_DVR_SetExceptionCallBack(std::uint32_t, I8Window, ExceptionFunc func, void* user) {
    std::lock_guard l(m_);
    exceptionFunc_ = func;
    exceptionUser_ = user;
    return true;
}

// Runs on a simulator thread for an alarm of the login.
void I8NetSdk::OnAlarm(int loginId, const sim::AlarmPush& a) {
    MessageFunc func;
    void* user;
    if (!table_.FindLogin(loginId)) return;
    {
        std::lock_guard l(m_);
        func = messageFunc_;
        user = messageUser_;
    }
    std::uint8_t buffer[8] = {};
    // Maps the simulator's alarm kind to the library's code.
    const std::uint32_t code = kAlarmCodes.Of(a);
    for (int i = 0; i < 4; ++i)
        buffer[i] = static_cast<std::uint8_t>(code >> (8 * i));
    buffer[4] = a.channel;
    // Called without m_ held.
    if (func) func(kCommandAlarm, loginId, buffer, sizeof buffer, user);
}

// Only reports the loss with handle 0. The login stays in the table until the caller logs it out.
void I8NetSdk::OnLost(int loginId) {
    ExceptionFunc func;
    void* user;
    if (!table_.FindLogin(loginId)) return;
    {
        std::lock_guard l(m_);
        func = exceptionFunc_;
        user = exceptionUser_;
    }
    if (func) func(kExceptionLost, loginId, 0, user);
}

// --- Live video ---

int I8NetSdk::I8_NET_DVR_RealPlay(int loginId, const std::uint8_t* client, StandardDataFunc func, void* user,
                                  int) {
    // Answers 0 on failure. The 16-byte client record gives a one-based channel from 1 to 256,
    // which is not checked against the device's channel count. It is stored zero-based, so 256
    // fits in a u8 as 255.
    auto s = table_.FindLogin(loginId);
    if (!s || !client) return 0;
    const I8ClientInfo ci = DecodeClientInfo(std::span<const std::uint8_t, I8ClientInfo::kSize>(client, 16));
    if (ci.channel < 1 || ci.channel > 256) return 0;
    auto st = std::make_shared<Stream>();
    st->loginId = loginId;
    st->channel = static_cast<std::uint8_t>(ci.channel - 1);
    st->data.Set({func, user});
    // The handle is known before the first frame can arrive.
    st->handle = table_.NewHandle();
    table_.AddStream(st);
    sim::StreamRequest request;
    request.channel = st->channel;
    request.kind = (ci.linkMode & kSubStreamLink) ? sim::StreamKind::Sub : sim::StreamKind::Main;
    request.window = ci.window;
    // Weak, so a frame that arrives after the stream was taken and dropped does nothing, and the
    // callback does not keep the stream alive.
    std::weak_ptr<Stream> weak = st;
    request.onFrame = [weak](const sim::StreamData& d) {
        if (auto frames = weak.lock()) frames->OnFrame(d);
    };
    // A streamId of 0 means refused: the stream is taken back out of the table and 0 is returned.
    st->streamId = s->sim->StartStream(std::move(request));
    if (st->streamId) return st->handle;
    table_.TakeStream(st->handle);
    return 0;
}

bool I8NetSdk::I8_NET_DVR_StopRealPlay(int playHandle) {
    // Taken first so that no other call can still find the handle. StopStream is sent only while
    // the login still exists.
    auto st = table_.TakeStream(playHandle);
    if (!st) return false;
    st->data.Clear();
    if (auto s = table_.FindLogin(st->loginId)) s->sim->StopStream(st->streamId);
    return true;
}

// Replaces the callback of a running stream; later frames go to the new one.
bool I8NetSdk::I8_NET_DVR_SetStandardDataCallBack(int playHandle, StandardDataFunc func, void* user) {
    auto st = table_.FindStream(playHandle);
    if (!st) return false;
    st->data.Set({func, user});
    return true;
}

bool I8NetSdk::I8_NET_DVR_MakeKeyFrame(int playHandle, int) {
    // s is null when the handle or its login is unknown. The channel argument is ignored.
    auto [st, s] = table_.StreamAndLogin(playHandle);
    return s && s->sim->KeyFrame(st->streamId);
}

// Sub and main streams ask for a key frame the same way, through the stream id.
bool I8NetSdk::I8_NET_DVR_MakeKeyFrameSub(int playHandle, int channel) {
    return I8_NET_DVR_MakeKeyFrame(playHandle, channel);
}

bool I8NetSdk::I8_NET_DVR_Volume(int playHandle, std::uint16_t volume) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    // 0-65535 is scaled to 0.0-1.0; 32768 gives about 0.5.
    return s && s->sim->SetVolume(st->streamId, volume / 65535.0);
}

bool I8NetSdk::I8_NET_DVR_OpenSoundShare(int playHandle) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    return s && s->sim->Sound(st->streamId, true);
}

bool I8NetSdk::I8_NET_DVR_CloseSoundShare(int playHandle) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    return s && s->sim->Sound(st->streamId, false);
}

bool I8NetSdk::I8_NET_DVR_CapturePicture(int playHandle, const char* path) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    return s && path && s->sim->Snapshot(st->streamId, path);
}

bool I8NetSdk::I8_NET_DVR_StartRealPlayZoom(int playHandle, int left, int top, int width, int height) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    // Width and height must be positive. StopRealPlayZoom sends an empty rectangle instead.
    if (!s || width <= 0 || height <= 0) return false;
    return s->sim->Zoom(st->streamId, PixelRect{left, top, width, height});
}

bool I8NetSdk::I8_NET_DVR_StopRealPlayZoom(int playHandle) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    return s && s->sim->Zoom(st->streamId, PixelRect{});
}

// --- PTZ ---

bool I8NetSdk::Ptz(int playHandle, int code, std::uint32_t value, std::uint32_t raw) {
    // Negative codes are refused. The channel comes from the stream, the value is passed as both
    // speeds, and raw carries the caller's command unchanged.
    auto [st, s] = table_.StreamAndLogin(playHandle);
    if (!s || code < 0) return false;
    return s->sim->Ptz(st->channel, static_cast<std::uint16_t>(code), value, value, raw);
}

bool I8NetSdk::I8_NET_DVR_PTZControlWithSpeed(int playHandle, std::uint32_t command, std::uint32_t stop,
                                              std::uint32_t speed) {
    // Unknown commands map to -1 and are refused. A nonzero stop sends code 0 whatever the command
    // was.
    const int code = sim::NetDvrPtzCode(command);
    return Ptz(playHandle, code < 0 ? -1 : (stop ? 0 : code), speed, command);
}

bool I8NetSdk::I8_NET_DVR_PTZControl_EX(int playHandle, std::uint32_t command, std::uint32_t stop) {
    const int code = sim::NetDvrPtzCode(command);
    return Ptz(playHandle, code < 0 ? -1 : (stop ? 0 : code), 0, command);
}

bool I8NetSdk::I8_NET_DVR_PTZPreset_EX(int playHandle, std::uint32_t command, std::uint32_t preset) {
    // Only the three preset commands are mapped; any other command is refused.
    const int code = command == 8 ? 10 : command == 9 ? 11 : command == 39 ? 12 : -1;
    return Ptz(playHandle, code, preset, command);
}

bool I8NetSdk::I8_NET_DVR_PTZTrack_EX(int playHandle, std::uint32_t command) {
    // Only the three track commands are mapped; any other command is refused.
    const int code = command == 34 ? 13 : command == 35 ? 14 : command == 36 ? 15 : -1;
    return Ptz(playHandle, code, 0, command);
}

// --- Talk ---

int I8NetSdk::I8_NET_DVR_StartVoiceCom(int loginId, int, int, int, int) {
    // Answers 0 on failure; the talk handle otherwise. The four extra arguments are ignored.
    auto s = table_.FindLogin(loginId);
    if (!s || !s->sim->TalkStart()) return 0;
    return table_.AddTalk(loginId);
}

bool I8NetSdk::I8_NET_DVR_SetVoiceComClientVolume(int talkHandle, std::uint16_t volume) {
    auto s = table_.TalkLogin(talkHandle);
    return s && s->sim->SetTalkVolume(volume / 65535.0);
}

bool I8NetSdk::I8_NET_DVR_StopVoiceCom(int talkHandle) {
    std::shared_ptr<Session> s;
    // The session may be null when its login is gone. The handle is still released and the call
    // answers true.
    if (!table_.TakeTalk(talkHandle, &s)) return false;
    if (s) s->sim->TalkStop();
    return true;
}

// --- Configuration ---

bool I8NetSdk::I8_NET_DVR_RestoreConfig(int loginId) {
    auto s = table_.FindLogin(loginId);
    // The stores are cleared only after the device accepted the reset.
    if (!s || s->sim->Client().FactoryReset() != sim::Status::Ok) return false;
    std::lock_guard l(s->m);
    s->dvrConfig.clear();
    s->rtspConfig.clear();
    s->effects.clear();
    return true;
}

bool I8NetSdk::I8_NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int channel, void* buffer,
                                       std::uint32_t size, std::uint32_t* returned) {
    auto s = table_.FindLogin(loginId);
    if (!s || !buffer) return false;
    std::lock_guard l(s->m);
    auto it = s->dvrConfig.find({command, channel});
    auto* out = static_cast<std::uint8_t*>(buffer);
    // The caller's buffer must hold size bytes. With 40 bytes stored and size 100, 40 are copied,
    // the rest are zero, and returned is 40. With nothing stored, all 100 are zero and returned is
    // 100. An unknown entry still answers true.
    std::fill(out, out + size, 0);
    const std::size_t n = it == s->dvrConfig.end() ? 0 : std::min<std::size_t>(it->second.size(), size);
    if (n) std::memcpy(out, it->second.data(), n);
    if (returned) *returned = static_cast<std::uint32_t>(it == s->dvrConfig.end() ? size : n);
    return true;
}

bool I8NetSdk::I8_NET_DVR_SetDVRConfig(int loginId, std::uint32_t command, int channel, const void* buffer,
                                       std::uint32_t size) {
    auto s = table_.FindLogin(loginId);
    if (!s || !buffer) return false;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::lock_guard l(s->m);
    // Replaces the stored bytes with exactly these. Size 0 stores an empty entry, which a later
    // Get reports as 0 returned.
    s->dvrConfig[{command, channel}].assign(in, in + size);
    return true;
}

bool I8NetSdk::I8_NET_DVR_GetRtspConfig(int loginId, int channel, void* buffer, std::uint32_t size) {
    auto s = table_.FindLogin(loginId);
    if (!s || !buffer) return false;
    std::lock_guard l(s->m);
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Like GetDVRConfig, but reports no length.
    std::fill(out, out + size, 0);
    auto it = s->rtspConfig.find(channel);
    if (it != s->rtspConfig.end())
        std::memcpy(out, it->second.data(), std::min<std::size_t>(it->second.size(), size));
    return true;
}

bool I8NetSdk::I8_NET_DVR_SetRtspConfig(int loginId, int channel, const void* buffer, std::uint32_t size) {
    auto s = table_.FindLogin(loginId);
    if (!s || !buffer) return false;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::lock_guard l(s->m);
    s->rtspConfig[channel].assign(in, in + size);
    return true;
}

bool I8NetSdk::I8_NET_DVR_RebootDVR(int loginId) {
    auto s = table_.FindLogin(loginId);
    // Goes to the device through the session's client; nothing stored here changes.
    return s && s->sim->Client().Reboot() == sim::Status::Ok;
}

bool I8NetSdk::I8_NET_DVR_SetVideoEffectV3(int loginId, int channel, std::uint32_t brightness,
                                           std::uint32_t contrast, std::uint32_t saturation,
                                           std::uint32_t hue) {
    auto s = table_.FindLogin(loginId);
    if (!s || channel < 0) return false;
    // Every value must be 0-128, or nothing is stored. The channel is not checked against the
    // device's count.
    for (std::uint32_t v : {brightness, contrast, saturation, hue})
        if (v > 128) return false;
    std::lock_guard l(s->m);
    s->effects[channel] = {brightness, contrast, saturation, hue};
    return true;
}

bool I8NetSdk::I8_NET_DVR_GetVideoEffectV3(int loginId, int channel, std::uint32_t* brightness,
                                           std::uint32_t* contrast, std::uint32_t* saturation,
                                           std::uint32_t* hue) {
    auto s = table_.FindLogin(loginId);
    if (!s || channel < 0 || !brightness || !contrast || !saturation || !hue) return false;
    std::lock_guard l(s->m);
    auto it = s->effects.find(channel);
    const std::array<std::uint32_t, 4> v =
        it == s->effects.end() ? std::array<std::uint32_t, 4>{64, 64, 64, 64} : it->second;
    *brightness = v[0];
    *contrast = v[1];
    *saturation = v[2];
    *hue = v[3];
    return true;
}

// --- Remote playback ---

std::shared_ptr<sim::SimPlaySession> I8NetSdk::PlayConnection(const std::shared_ptr<Session>& s) {
    // Reuses the login's connection while it is connected. Otherwise it opens a new one, which
    // replaces the old only on success. Opening happens under playMutex, so concurrent callers
    // share one connection. Transfers already holding the old pointer keep it.
    std::lock_guard l(s->playMutex);
    if (s->play && s->play->Connected()) return s->play;
    auto play = std::make_shared<sim::SimPlaySession>(kFamily, options_.session);
    if (play->Open(s->address, s->port, s->user, s->password) != sim::Status::Ok) {
        LogLine("i8 stand-in: playback connection refused");
        return nullptr;
    }
    s->play = play;
    return play;
}

std::shared_ptr<I8NetSdk::Transfer> I8NetSdk::FindTransfer(int handle, int kind) const {
    auto t = table_.FindTransfer(handle);
    // A kind of -1 accepts every kind.
    return t && (kind < 0 || t->kind == kind) ? t : nullptr;
}

int I8NetSdk::AddTransfer(std::shared_ptr<Transfer> t) {
    // Handles come from the same counter as streams and searches.
    t->handle = table_.NewHandle();
    table_.AddTransfer(t);
    return t->handle;
}

bool I8NetSdk::EndTransfer(int handle, int kind) {
    // Taken only when the kind matches, so StopPlayBack on a download handle answers false and
    // leaves the download running.
    auto t = table_.TakeTransfer(handle, [&](const Transfer& x) { return x.kind == kind; });
    if (!t) return false;
    // Stopping under t->m keeps a control call from running on the id as it ends.
    std::lock_guard l(t->m);
    if (t->id && t->play) t->play->Stop(t->id);
    t->id = 0;
    return true;
}

int I8NetSdk::I8_NET_DVR_FindFile(int loginId, const std::uint8_t* cond) {
    auto s = table_.FindLogin(loginId);
    if (!s || !cond) return -1;
    const I8FileCond c =
        DecodeFileCond(std::span<const std::uint8_t, I8FileCond::kSize>(cond, I8FileCond::kSize));
    const auto start = I8TimeToSeconds(c.start);
    const auto stop = I8TimeToSeconds(c.stop);
    // The channel is one-based and within the login's count. Both times must convert, and an equal
    // start and stop is allowed here, unlike the transfers. fileType 0xFF asks for every type.
    if (c.channel < 1 || c.channel > s->channels || !start || !stop || *stop < *start) return -1;
    auto play = PlayConnection(s);
    if (!play) return -1;
    sim::RecFindRequest req;
    req.channel = static_cast<std::uint16_t>(c.channel - 1);
    req.type = c.fileType == 0xFF ? 0xFFFF : static_cast<std::uint16_t>(c.fileType);
    req.start = static_cast<std::uint64_t>(*start);
    req.end = static_cast<std::uint64_t>(*stop);
    const int handle = table_.NewHandle();
    // The job holds the playback connection, so a search keeps it open until the job ends.
    // NotFound counts as a finished search with no files.
    finds_.Start(handle, loginId, [play, req](std::vector<sim::RecordInfo>* files) {
        const sim::Status st = play->Find(req, files);
        return st == sim::Status::Ok || st == sim::Status::NotFound;
    });
    // The handle comes back before the search ends; FindNextFile reports kFindSearching meanwhile.
    return handle;
}

int I8NetSdk::I8_NET_DVR_FindNextFile(int findHandle, std::uint8_t* found) {
    // A null buffer or an unknown handle answers kFindFailed.
    if (!found) return kFindFailed;
    sim::RecordInfo r;
    const auto next = finds_.TakeNext(findHandle, &r);
    if (!next) return kFindFailed;
    if (*next != sim::SimFindJob::Next::File) return static_cast<int>(*next);
    I8FindData d;
    // Converts the found record's times to calendar fields before encoding.
    sim::FillFoundFile(r, I8TimeFromSeconds, d);
    const auto bytes = EncodeFindData(d);
    std::copy(bytes.begin(), bytes.end(), found);
    return kFindFile;
}

bool I8NetSdk::I8_NET_DVR_FindClose(int findHandle) {
    return finds_.Close(findHandle);
}

std::shared_ptr<I8NetSdk::Transfer> I8NetSdk::SpanTransfer(int loginId, int kind, int channel,
                                                           const std::uint8_t* start,
                                                           const std::uint8_t* end) {
    auto s = table_.FindLogin(loginId);
    if (!s || !start || !end) return nullptr;
    // Both pointers must point at 24-byte time records.
    const auto from = I8TimeToSeconds(DecodeI8Time(std::span<const std::uint8_t, I8Time::kSize>(start, 24)));
    const auto to = I8TimeToSeconds(DecodeI8Time(std::span<const std::uint8_t, I8Time::kSize>(end, 24)));
    // The end must be strictly later. For example, start 10:00:00 and end 10:00:00 give no
    // transfer.
    if (channel < 1 || channel > s->channels || !from || !to || *to <= *from) return nullptr;
    auto t = std::make_shared<Transfer>();
    t->loginId = loginId;
    t->kind = static_cast<Transfer::Kind>(kind);
    t->channel = static_cast<std::uint16_t>(channel - 1);
    t->start = static_cast<std::uint64_t>(*from);
    t->end = static_cast<std::uint64_t>(*to);
    // The transfer is not yet in the table, so a null here leaves nothing behind.
    t->play = PlayConnection(s);
    return t->play ? t : nullptr;
}

int I8NetSdk::I8_NET_DVR_PlayBackByTime(int loginId, int channel, const std::uint8_t* start,
                                        const std::uint8_t* end, std::uint32_t window) {
    // Only set up; kPlayStart begins the playback.
    auto t = SpanTransfer(loginId, Transfer::Play, channel, start, end);
    if (!t) return -1;
    t->window = window;
    return AddTransfer(std::move(t));
}

bool I8NetSdk::I8_NET_DVR_PlayBackControl(int handle, std::uint32_t code, const void* in,
                                          std::uint32_t inLength, void*, std::uint32_t* outLength) {
    // No output is written, so the reported length is always 0.
    if (outLength) *outLength = 0;
    auto t = FindTransfer(handle, -1);
    if (!t) return false;
    std::lock_guard l(t->m);
    if (code == kPlayStart) {
        // Starting twice is accepted, but a failed start stays failed. Backups start in
        // BackupByTime and cannot be started here.
        if (t->id) return true;
        if (t->failed || t->kind == Transfer::Backup) return false;
        t->id = t->kind == Transfer::Play ? t->play->Play(t->channel, t->start, t->end, t->window)
                                          : t->play->Download(t->channel, t->start, t->end, t->path);
        t->failed = t->id == 0;
        return !t->failed;
    }
    // Every other code needs a started playback.
    if (!t->id || t->kind != Transfer::Play) return false;
    switch (code) {
        case kPlayPause:
            return t->play->Control(t->id, sim::PlayOp::Pause, 0);
        case kPlayResume:
            return t->play->Control(t->id, sim::PlayOp::Resume, 0);
        case kPlayFast:
            return t->play->Control(t->id, sim::PlayOp::Faster, 0);
        case kPlaySlow:
            return t->play->Control(t->id, sim::PlayOp::Slower, 0);
        case kPlayStartAudio:
            // The recording's sound is the device's; the picture goes on without it.
            t->sound = true;
            return true;
        case kPlayStopAudio:
            // Stopping sound that was not started is refused.
            if (!t->sound) return false;
            t->sound = false;
            return true;
        case kPlayAudioVolume: {
            // The first 4 bytes are read as a little-endian u32 volume.
            if (!in || inLength < 4) return false;
            t->volume = sim::rec::GetU32(static_cast<const std::uint8_t*>(in));
            return true;
        }
        case kPlaySetTime: {
            if (!in || inLength < I8Time::kSize) return false;
            const auto time = I8TimeToSeconds(DecodeI8Time(
                std::span<const std::uint8_t, I8Time::kSize>(static_cast<const std::uint8_t*>(in), 24)));
            // The seek must fall within the span, ends included. For a span of 10:00-11:00, 11:00
            // is accepted and 11:00:01 is refused.
            if (!time || *time < static_cast<std::int64_t>(t->start) ||
                *time > static_cast<std::int64_t>(t->end))
                return false;
            return t->play->Control(t->id, sim::PlayOp::Seek, *time);
        }
        default:
            return false;
    }
}

bool I8NetSdk::I8_NET_DVR_StopPlayBack(int handle) {
    // Ends only playbacks.
    return EndTransfer(handle, Transfer::Play);
}

bool I8NetSdk::I8_NET_DVR_PlayBackCaptureFile(int handle, const char* path) {
    auto t = FindTransfer(handle, Transfer::Play);
    // Needs a non-empty path and a started playback.
    if (!t || !path || !*path) return false;
    std::lock_guard l(t->m);
    return t->id && t->play->Snapshot(t->id, path);
}

bool I8NetSdk::I8_NET_DVR_PlayBackSaveData(int handle, const char* path) {
    auto t = FindTransfer(handle, Transfer::Play);
    if (!t || !path || !*path) return false;
    std::lock_guard l(t->m);
    return t->id && t->play->SaveTo(t->id, path);
}

bool I8NetSdk::I8_NET_DVR_StopPlayBackSave(int handle) {
    auto t = FindTransfer(handle, Transfer::Play);
    if (!t) return false;
    std::lock_guard l(t->m);
    return t->id && t->play->StopSave(t->id);
}

bool I8NetSdk::I8_NET_DVR_GetPlayBackOsdTime(int handle, std::uint8_t* time) {
    auto t = FindTransfer(handle, Transfer::Play);
    if (!t || !time) return false;
    std::uint64_t ms;
    {
        std::lock_guard l(t->m);
        if (!t->id) return false;
        // The time of the picture on screen, as a device's OSD shows it.
        ms = t->play->ShownTimeMs(t->id).value_or(0);
    }
    // A time of 0 counts as unknown.
    if (ms == 0) return false;
    // Milliseconds are truncated to seconds: 1999 ms gives 1 s.
    const auto cal = I8TimeFromSeconds(static_cast<std::int64_t>(ms / 1000));
    if (!cal) return false;
    EncodeI8Time(*cal, std::span<std::uint8_t, I8Time::kSize>(time, I8Time::kSize));
    return true;
}

int I8NetSdk::I8_NET_DVR_GetPlayBackPos(int handle) {
    auto t = FindTransfer(handle, Transfer::Play);
    if (!t) return -1;
    std::lock_guard l(t->m);
    // 0 before the start.
    return t->id ? t->play->Percent(t->id) : 0;
}

int I8NetSdk::I8_NET_DVR_GetFileByTimeV3(int loginId, int channel, const std::uint8_t* start,
                                         const std::uint8_t* end, const char* path, int, int) {
    // A non-empty path is required. The download begins only at kPlayStart.
    if (!path || !*path) return -1;
    auto t = SpanTransfer(loginId, Transfer::Download, channel, start, end);
    if (!t) return -1;
    t->path = path;
    return AddTransfer(std::move(t));
}

int I8NetSdk::I8_NET_DVR_GetDownloadPos(int handle) {
    auto t = FindTransfer(handle, Transfer::Download);
    if (!t) return -1;
    std::lock_guard l(t->m);
    // Answers -1 once the start failed, and 0 before the start.
    if (t->failed) return -1;
    return t->id ? t->play->Percent(t->id) : 0;
}

bool I8NetSdk::I8_NET_DVR_StopGetFile(int handle) {
    return EndTransfer(handle, Transfer::Download);
}

int I8NetSdk::I8_NET_DVR_BackupByTime(int loginId, const std::uint8_t* params) {
    auto s = table_.FindLogin(loginId);
    if (!s || !params) return -1;
    const I8BackupCond c =
        DecodeBackupCond(std::span<const std::uint8_t, I8BackupCond::kSize>(params, I8BackupCond::kSize));
    const auto from = I8TimeToSeconds(c.start);
    const auto to = I8TimeToSeconds(c.stop);
    // The disk name must not be empty; the same channel and time rules apply as for other
    // transfers.
    if (c.channel < 1 || c.channel > s->channels || !from || !to || *to <= *from || c.disk.empty()) return -1;
    auto t = std::make_shared<Transfer>();
    t->loginId = loginId;
    t->kind = Transfer::Backup;
    t->channel = static_cast<std::uint16_t>(c.channel - 1);
    t->play = PlayConnection(s);
    if (!t->play) return -1;
    // The device copies the span to its own disk: the simulator plays it at download speed and
    // the copy is counted, not kept. A refusal shows in the progress.
    t->id = t->play->Download(t->channel, static_cast<std::uint64_t>(*from), static_cast<std::uint64_t>(*to),
                              "", &t->failure);
    t->failed = t->id == 0;
    // A handle is given even when the start failed, so the caller can read the failure through
    // GetBackupProgress.
    return AddTransfer(std::move(t));
}

bool I8NetSdk::I8_NET_DVR_GetBackupProgress(int handle, std::uint32_t* state) {
    auto t = FindTransfer(handle, Transfer::Backup);
    if (!t || !state) return false;
    std::lock_guard l(t->m);
    if (t->failed) {
        // A device with nothing stored in the span says so.
        *state = t->failure == sim::Status::NotFound ? kBackupNoRecords : kBackupFailed;
        return true;
    }
    switch (t->play->TransferState(t->id)) {
        case sim::SimPlaySession::State::Running:
            *state = static_cast<std::uint32_t>(std::clamp(t->play->Percent(t->id), 0, 99));
            break;
        case sim::SimPlaySession::State::Finished:
            *state = kBackupDone;
            break;
        // Every state other than running or finished reads as failed.
        default:
            *state = kBackupFailed;
            break;
    }
    return true;
}

bool I8NetSdk::I8_NET_DVR_StopBackup(int handle) {
    // Ends only backups.
    return EndTransfer(handle, Transfer::Backup);
}

// --- Inspection ---

int I8NetSdk::Sessions() const {
    // The number of logins in the table.
    return table_.Logins();
}

int I8NetSdk::InitCount() const {
    std::lock_guard l(m_);
    return initCount_;
}

std::uint64_t I8NetSdk::FramesPresented(int playHandle) const {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    // 0 for an unknown handle or a login that is gone.
    return s ? s->sim->FramesPresented(st->streamId) : 0;
}

std::uint64_t I8NetSdk::PlaybackFramesPresented(int handle) const {
    auto t = FindTransfer(handle, Transfer::Play);
    if (!t) return 0;
    std::lock_guard l(t->m);
    // 0 before the playback is started.
    return t->id ? t->play->FramesPresented(t->id) : 0;
}

int I8NetSdk::OpenTransfers() const {
    // Counts transfers plus searches not yet closed or taken by logout.
    return table_.Transfers() + static_cast<int>(finds_.Size());
}

namespace {
I8NetSdk& TheLibrary() {
    // Made on first use and destroyed at exit, where its destructor logs every login out.
    static I8NetSdk sdk;
    return sdk;
}
}  // namespace

II8NetSdk& DefaultI8NetSdk() {
    // Both entry points return the same object, so calls made through either interface share
    // logins and handles.
    return TheLibrary();
}

II8PlaySdk& DefaultI8PlaySdk() {
    return TheLibrary();
}

}  // namespace kv::i8
