/*
 * Implements the NET_DVR calls on top of sim::SimVendorSession connections. A login opens a
 * connection and registers a Session in table_. Live streams, talks, transfers and file searches
 * are then recorded under its login id, and each call finds its handle in table_ and forwards to
 * the current connection through Sim(). A keeper thread, started by the first login, runs a pass
 * at least once a second. The pass treats a dropped connection, or a live stream with no frame
 * within stallLimit, as a lost login: it fails that login's transfers and reports through the
 * user's exception callback. When reconnect is on, it logs in again after growing waits and
 * restores the live streams under their old handles.
 */
#include "sdk/hcnetsdk/HcNetSdk.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/Log.h"
#include "platform/RetryBackoff.h"
#include "sdk/hcnetsdk/HikAviWriter.h"
#include "sdk/hcnetsdk/HikPlayRecords.h"
#include "sdk/simvendor/NetDvrPtzCode.h"
#include "sdk/simvendor/SimRecordBytes.h"
#include "sdk/simvendor/SimSound.h"
#include "sdk/simvendor/SimTransfer.h"
#include "sdk/simvendor/SimVendorSession.h"

namespace kv::hik {

namespace {

// Ties the find result constants to SimFindJob's numbering, so NET_DVR_FindNextFile_V30 can return
// a Next value cast straight to int.
static_assert(sim::SimFindJob::NumberedAs(kFindFile, kFindNoFile, kFindSearching, kFindNoMore, kFindFailed));

constexpr std::uint32_t kFamily = 6;

using SteadyClock = std::chrono::steady_clock;

using sim::rec::GetU32;
using sim::rec::PutU32;

}  // namespace

// Writes channel, link mode and window as u32 values at offsets 0, 4 and 8; any later bytes of the
// array stay zero.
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

// A live stream: the session's simulator connection draws it and plays its sound. It keeps what
// it was started with, so that a reconnection restores it under the same handle.
struct HcNetSdk::Stream {
    int handle = 0;
    int loginId = 0;
    std::uint8_t channel = 0;
    sim::StreamKind kind = sim::StreamKind::Main;
    SurfaceId window = 0;
    // Restore replaces this id on each reconnection, so callers read it again for every call and
    // never cache it.
    std::atomic<std::uint32_t> streamId{0};
    std::atomic<bool> soundOn{false};
    // -1 means the caller never set a volume, so Restore leaves the volume of a restored stream
    // alone.
    std::atomic<int> volume{-1};  // none set
    // The arrival of the last frame (or the start): the keeper's stall watch.
    std::atomic<SteadyClock::rep> lastFrame{0};
    // Counted by the frame callback that RequestOf installs on every start, so the count carries
    // over restores.
    std::atomic<std::uint64_t> frames{0};  // received, also across restores
    std::mutex m;  // a restore against a stop
    // Guarded by m. Restore checks it under the same lock, so a stream stopped during a
    // reconnection is not started again.
    bool stopped = false;

    // Stored as raw steady-clock ticks so the time fits in an atomic that the frame callback and
    // the keeper share.
    void Touch() { lastFrame = SteadyClock::now().time_since_epoch().count(); }
    SteadyClock::time_point LastFrame() const {
        return SteadyClock::time_point(SteadyClock::duration(lastFrame.load()));
    }
};

namespace {

// Used for the first start and for every restore. The callback holds the shared_ptr, so the Stream
// outlives its table entry for as long as the connection keeps the callback.
sim::StreamRequest RequestOf(const std::shared_ptr<HcNetSdk::Stream>& st) {
    sim::StreamRequest request;
    request.channel = st->channel;
    request.kind = st->kind;
    request.window = st->window;
    request.onFrame = [st](const sim::StreamData&) {
        st->Touch();
        st->frames.fetch_add(1, std::memory_order_relaxed);
    };
    return request;
}

}  // namespace

// A playback, download or backup of a time span: the simulator plays it once it is started. A
// playback plays its sound and may be copied to a file; a download is written as AVI; a backup
// is the device's own copy, counted and not kept.
struct HcNetSdk::Transfer final : sim::SimTransfer {
    enum class Kind { Play, Download, Backup };
    explicit Transfer(const std::string& audioOutput) : sound(audioOutput) {}
    Kind kind = Kind::Play;
    sim::SimSound sound;
    std::string path;  // the download's file
    HikAviWriter avi;
    bool aviOpen = false;
    std::ofstream save;  // the played stream, while saved

protected:
    // In a playback, A-law audio goes to the sound output and other media goes to the save file
    // only while one is open. A download writes only non-audio data to the AVI, mapping H265 to
    // H265 and every other codec to H264. A backup drops all media.
    void OnMedia(const sim::PlaybackData& d) override {
        if (kind == Kind::Play) {
            if (d.codec == sim::Codec::G711A) {
                sound.Play(d.data);
            } else if (save.is_open()) {
                save.write(d.data.data(), static_cast<std::streamsize>(d.data.size()));
            }
            return;
        }
        if (kind == Kind::Download && aviOpen && d.codec != sim::Codec::G711A)
            avi.Write(d.data, d.key,
                      d.codec == sim::Codec::H265 ? HikAviWriter::Codec::H265 : HikAviWriter::Codec::H264);
    }
    // The download's file is finished when it is to be kept, else abandoned.
    void OnClosed(bool keep) override {
        // aviOpen is set only by a download whose file opened, and it is cleared here so the file
        // is finished or abandoned only once.
        if (!aviOpen) return;
        aviOpen = false;
        if (keep && avi.Finish()) return;
        if (keep) {
            LogLine("hik stand-in: download %d: %s", handle, avi.LastError().c_str());
            // A kept download whose file cannot be finished turns Finished into Failed, so
            // NET_DVR_GetDownloadPos reports -1 rather than 100.
            if (state == State::Finished) state = State::Failed;
        }
        avi.Abandon();
    }
    void OnReleased() override {
        sound.Close();
        if (save.is_open()) save.close();
    }
};

struct HcNetSdk::Session {
    int id = 0;
    std::uint8_t firstChannel = 1;
    std::uint16_t channels = 0;
    // What logging in again takes.
    std::string address;
    std::uint16_t port = 0;
    std::string user;
    std::string password;

    // Copies the pointer under m, so the caller keeps its connection alive even if the keeper
    // swaps in a new one meanwhile.
    std::shared_ptr<sim::SimVendorSession> Sim() const {
        std::lock_guard l(m);
        return sim;
    }

    mutable std::mutex m;
    std::shared_ptr<sim::SimVendorSession> sim;  // a closed one while the login is lost
    // Set by MarkLost and cleared only by a successful Reconnect; while it is set, the keeper
    // retries instead of watching streams.
    bool lost = false;
    // Every keeper step and every Report checks this under m, so nothing follows once Logout sets
    // it.
    bool closed = false;  // logged out: nothing more is done or reported for it
    SteadyClock::time_point lastTry{};
    // Counts every login attempt since the first login; a success never resets it.
    int tries = 0;
    // After a failed attempt: the reconnect interval, doubling up to the bound (none before the
    // first attempt, which goes at once).
    std::optional<kv::RetryBackoff> backoff;
    // Zero until a failure, so the first attempt after a loss is due at once; a success sets it
    // back to zero.
    std::chrono::milliseconds nextWait{0};
    // Lets Logout abort an Open that Reconnect runs without holding m.
    std::shared_ptr<sim::SimVendorSession> attempt;  // a login under way, closed by a logout

    // The simulator's channel of an SDK channel number; -1 when the device has no such channel.
    int SimChannel(std::uint32_t sdkChannel) const {
        // With firstChannel 1 and 4 channels, SDK channel 1 maps to 0 and 4 maps to 3, while 0 and
        // 5 give -1. The subtraction runs only when sdkChannel is at least firstChannel, so it
        // cannot wrap.
        if (sdkChannel < firstChannel || sdkChannel - firstChannel >= channels) return -1;
        return static_cast<int>(sdkChannel - firstChannel);
    }
};

HcNetSdk::HcNetSdk() : HcNetSdk(Options{}) {}
HcNetSdk::HcNetSdk(Options options)
    : options_(std::move(options)), reconnectMs_(options_.timeouts.reconnect.count()) {
    // The registry must outlive a process-wide library, whose streams blank their windows.
    if (!options_.registry) SurfaceRegistry::Instance();
}

// Logouts come first, so streams, reports and connections end while the keeper can still be
// joined. Then the keeper stops, and then every connection left over is reaped.
HcNetSdk::~HcNetSdk() {
    CloseAll();
    StopKeeper();
    sim::SimVendorSession::ReapAll();
}

// Works on a snapshot of the ids; a login logged out meanwhile just makes its NET_DVR_Logout
// return false.
void HcNetSdk::CloseAll() {
    for (int id : table_.LoginIds())
        NET_DVR_Logout(id);
}

// Logins are refused while this count is zero.
bool HcNetSdk::NET_DVR_Init() {
    std::lock_guard l(m_);
    ++initCount_;
    return true;
}

bool HcNetSdk::NET_DVR_Cleanup() {
    {
        std::lock_guard l(m_);
        // A Cleanup with no matching Init fails and changes nothing.
        if (initCount_ == 0) return false;
        // Every user starts and releases the library: only the last release ends what is left.
        if (--initCount_ > 0) return true;
    }
    // Runs outside m_, because each logout may block on a report in progress.
    CloseAll();
    return true;
}

int HcNetSdk::NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user,
                                const char* password, std::uint8_t* deviceInfo) {
    // -1 is the failure value of every handle-returning call in this file.
    if (!address || !user || !password) return -1;
    {
        std::lock_guard l(m_);
        if (initCount_ == 0) return -1;
    }
    // The session is filled in completely before it enters the table, so the keeper never sees it
    // half set.
    auto session = std::make_shared<Session>();
    session->sim = NewSim();
    session->address = address;
    session->port = port;
    session->user = user;
    session->password = password;
    sim::LoginReply reply;
    // A refused login is never registered, and the session is dropped here.
    if (session->sim->Open(address, port, user, password, &reply) != sim::Status::Ok) return -1;
    session->firstChannel = reply.identity.firstChannel;
    session->channels = reply.identity.channels;
    if (deviceInfo) {
        // At most 47 serial bytes are copied, so byte 47 stays zero and ends the text. The buffer
        // must hold kDeviceInfoSize bytes. A channel count of 300 is reported as 255.
        std::fill(deviceInfo, deviceInfo + kDeviceInfoSize, 0);
        // Serial text at 0 (48 bytes), channel count at 68, first channel at 69.
        std::copy_n(reply.identity.serial.begin(), std::min<std::size_t>(reply.identity.serial.size(), 47),
                    deviceInfo);
        deviceInfo[68] = static_cast<std::uint8_t>(std::min<int>(reply.identity.channels, 255));
        deviceInfo[69] = reply.identity.firstChannel;
    }
    session->id = table_.NewLoginId();
    table_.AddLogin(session->id, session);
    // Starts the keeper only once: later logins find it joinable.
    StartKeeper();
    return session->id;
}

bool HcNetSdk::NET_DVR_Logout(int loginId) {
    // Removes the login together with its streams and transfers, so their handles fail from here
    // on.
    auto parts = table_.TakeLogin(loginId);
    if (!parts.login) return false;
    Session& s = *parts.login;
    std::shared_ptr<sim::SimVendorSession> current;
    std::shared_ptr<sim::SimVendorSession> attempt;
    {
        // Setting closed under s.m shuts out the keeper's pass, MarkLost, Reconnect and Report,
        // which all test it under this lock.
        std::lock_guard l(s.m);
        s.closed = true;
        current = s.sim;
        attempt = s.attempt;
    }
    // A login again under way gives up at once; a restore under way ends first.
    if (attempt) attempt->Abort();
    // Taking each stream's lock waits out any Restore already running on it and keeps later ones
    // from starting it.
    for (auto& [h, st] : parts.streams) {
        std::lock_guard l(st->m);
        st->stopped = true;
    }
    // Blocks while a report for this login is inside the user's callback, so none runs after
    // Logout returns. A logout made from within that callback, on the keeper thread, does not
    // wait.
    WaitReports(loginId);
    auto finds = finds_.TakeLogin(loginId);
    // Ends the talk, the live streams and the connection: no push comes any more.
    sim::SimVendorSession::Dispose(std::move(current));
    // Searches still asking end at once.
    for (auto& f : finds)
        f->Join();
    // Transfers are abandoned last, after their connection has been disposed.
    for (auto& [h, t] : parts.transfers) {
        std::lock_guard l(t->m);
        t->Abandoned();
    }
    return true;
}

bool HcNetSdk::NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int, std::uint8_t* buffer,
                                    std::uint32_t size, std::uint32_t* returned) {
    auto s = table_.FindLogin(loginId);
    // Only kDeviceConfigCommand is answered, and the caller's buffer must hold kDeviceConfigSize
    // bytes.
    if (!s || !buffer || command != kDeviceConfigCommand || size < kDeviceConfigSize) return false;
    std::fill(buffer, buffer + kDeviceConfigSize, 0);
    PutU32(buffer, static_cast<std::uint32_t>(kDeviceConfigSize));
    // The channel count byte sits 4 bytes before the first channel, and counts above 255 are
    // clamped to 255.
    buffer[kFirstChannelOffset - 4] = static_cast<std::uint8_t>(std::min<int>(s->channels, 255));
    PutU32(buffer + kFirstChannelOffset, s->firstChannel);
    if (returned) *returned = static_cast<std::uint32_t>(kDeviceConfigSize);
    return true;
}

// The data callback and user value are ignored: the stream draws into the client's window and
// counts its own frames.
int HcNetSdk::NET_DVR_RealPlay_V30(int loginId, const std::uint8_t* client, RealDataFunc, void*, int) {
    auto s = table_.FindLogin(loginId);
    if (!s || !client) return -1;
    const HikClientInfo ci =
        DecodeClientInfo(std::span<const std::uint8_t, HikClientInfo::kSize>(client, 16));
    const int channel = s->SimChannel(ci.channel);
    if (channel < 0) return -1;
    auto st = std::make_shared<Stream>();
    st->loginId = loginId;
    st->channel = static_cast<std::uint8_t>(channel);
    // The kSubStreamLink bit in the link mode selects the sub stream; without it the main stream
    // plays.
    st->kind = (ci.linkMode & kSubStreamLink) ? sim::StreamKind::Sub : sim::StreamKind::Main;
    st->window = ci.window;
    // Set before the start so the keeper measures a stall from now rather than from clock zero.
    st->Touch();
    st->streamId = s->Sim()->StartStream(RequestOf(st));
    // A zero id means the start failed, and then no handle is given out.
    if (!st->streamId) return -1;
    st->handle = table_.NewHandle();
    table_.AddStream(st);
    return st->handle;
}

bool HcNetSdk::NET_DVR_StopRealPlay(int playHandle) {
    auto st = table_.TakeStream(playHandle);
    if (!st) return false;
    std::uint32_t id;
    {
        std::lock_guard l(st->m);
        st->stopped = true;
        id = st->streamId;
    }
    // Once the login is gone there is no connection left to stop the stream on.
    if (auto s = table_.FindLogin(st->loginId)) s->Sim()->StopStream(id);
    return true;
}

std::uint64_t HcNetSdk::RealPlayFrames(int playHandle) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    return st ? st->frames.load(std::memory_order_relaxed) : 0;
}

// Like the calls below, this tests only the login before using st, so it relies on StreamAndLogin
// returning no login whenever the stream is unknown.
bool HcNetSdk::NET_DVR_MakeKeyFrame(int playHandle, int) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    return s && s->Sim()->KeyFrame(st->streamId);
}

bool HcNetSdk::NET_DVR_MakeKeyFrameSub(int playHandle, int channel) {
    return NET_DVR_MakeKeyFrame(playHandle, channel);
}

bool HcNetSdk::NET_DVR_Volume(int playHandle, std::uint16_t volume) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    if (!s) return false;
    // Kept so Restore can apply it again. The 0..65535 range is scaled to 0..1, so 32768 becomes
    // about 0.5.
    st->volume = volume;
    return s->Sim()->SetVolume(st->streamId, volume / 65535.0);
}

bool HcNetSdk::NET_DVR_OpenSoundShare(int playHandle) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    if (!s) return false;
    // Kept so a restored stream gets its sound back.
    st->soundOn = true;
    return s->Sim()->Sound(st->streamId, true);
}

bool HcNetSdk::NET_DVR_CloseSoundShare(int playHandle) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    if (!s) return false;
    st->soundOn = false;
    return s->Sim()->Sound(st->streamId, false);
}

bool HcNetSdk::NET_DVR_CapturePicture(int playHandle, const char* path) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    return s && path && s->Sim()->Snapshot(st->streamId, path);
}

bool HcNetSdk::Ptz(int playHandle, int code, std::uint32_t value, std::uint32_t raw) {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    // A negative code means the command has no mapping, and the call fails without reaching the
    // connection.
    if (!s || code < 0) return false;
    // The play handle names the channel.
    return s->Sim()->Ptz(st->channel, static_cast<std::uint16_t>(code), value, value, raw);
}

bool HcNetSdk::NET_DVR_PTZControl(int playHandle, std::uint32_t command, std::uint32_t stop) {
    const int code = sim::NetDvrPtzCode(command);
    // With stop nonzero the code becomes 0 and value is the stop flag. A mapped code 5 with stop 1
    // becomes Ptz(handle, 0, 1, command).
    return Ptz(playHandle, code < 0 ? -1 : (stop ? 0 : code), stop, command);
}

bool HcNetSdk::NET_DVR_PTZPreset(int playHandle, std::uint32_t command, std::uint32_t preset) {
    // Only commands 8, 9 and 39 are accepted, as codes 10, 11 and 12; any other command fails in
    // Ptz.
    const int code = command == 8 ? 10 : command == 9 ? 11 : command == 39 ? 12 : -1;
    return Ptz(playHandle, code, preset, command);
}

bool HcNetSdk::NET_DVR_PTZTrack(int playHandle, std::uint32_t command) {
    const int code = command == 34 ? 13 : command == 35 ? 14 : command == 36 ? 15 : -1;
    return Ptz(playHandle, code, 0, command);
}

int HcNetSdk::NET_DVR_StartVoiceCom(int loginId, VoiceDataFunc, void*) {
    auto s = table_.FindLogin(loginId);
    // One talk per session.
    if (!s || !s->Sim()->TalkStart()) return -1;
    return table_.AddTalk(loginId);
}

bool HcNetSdk::NET_DVR_SetVoiceComClientVolume(int talkHandle, std::uint16_t volume) {
    auto s = table_.TalkLogin(talkHandle);
    if (!s) return false;
    // Scaled like the stream volume, from 0..65535 to 0..1.
    s->Sim()->SetTalkVolume(volume / 65535.0);
    return true;
}

bool HcNetSdk::NET_DVR_StopVoiceCom(int talkHandle) {
    std::shared_ptr<Session> s;
    if (!table_.TakeTalk(talkHandle, &s) || !s) return false;
    s->Sim()->TalkStop();
    return true;
}

int HcNetSdk::AddTransfer(std::shared_ptr<Transfer> t) {
    // Transfers take their handles from the same counter as streams and searches.
    t->handle = table_.NewHandle();
    table_.AddTransfer(t);
    return t->handle;
}

bool HcNetSdk::StartTransfer(const std::shared_ptr<Transfer>& t) {
    auto s = table_.FindLogin(t->loginId);
    // Fails once the login is gone, and then the transfer stays idle.
    return s && s->Sim()->StartTransfer(t);
}

bool HcNetSdk::EndTransfer(int handle, int kind) {
    // Matching on kind means a handle can be ended only through its own stop call: a playback
    // handle, for example, fails in NET_DVR_StopGetFile.
    auto t = table_.TakeTransfer(handle, [&](const Transfer& x) { return static_cast<int>(x.kind) == kind; });
    if (!t) return false;
    if (auto s = table_.FindLogin(t->loginId)) {
        s->Sim()->StopTransfer(t);
    } else {
        std::lock_guard l(t->m);
        // With no connection left, the transfer is marked stopped directly under its lock.
        t->Stopped();
    }
    return true;
}

int HcNetSdk::NET_DVR_FindFile_V40(int loginId, const std::uint8_t* cond) {
    auto s = table_.FindLogin(loginId);
    if (!s || !cond) return -1;
    const HikFileCond c =
        DecodeFileCond(std::span<const std::uint8_t, HikFileCond::kSize>(cond, HikFileCond::kSize));
    const int channel = s->SimChannel(c.channel);
    const auto start = HikTimeToSeconds(c.start);
    const auto stop = HikTimeToSeconds(c.stop);
    // Equal start and stop times are accepted here, while a span transfer needs stop after start.
    if (channel < 0 || !start || !stop || *stop < *start) return -1;
    sim::RecFindRequest req;
    req.channel = static_cast<std::uint16_t>(channel);
    // File type 0xFF is widened to 0xFFFF; every other type is passed as it is.
    req.type = c.fileType == 0xFF ? 0xFFFF : static_cast<std::uint16_t>(c.fileType);
    req.start = static_cast<std::uint64_t>(*start);
    req.end = static_cast<std::uint64_t>(*stop);
    const int handle = table_.NewHandle();
    // The job holds the session and calls Sim() when it runs, so it searches on whichever
    // connection is current at that moment.
    finds_.Start(handle, loginId, [s, req](std::vector<sim::RecordInfo>* files) {
        return s->Sim()->Client().FindRecords(req, files) == sim::Status::Ok;
    });
    return handle;
}

int HcNetSdk::NET_DVR_FindNextFile_V30(int findHandle, std::uint8_t* found) {
    if (!found) return -1;
    sim::RecordInfo r;
    const auto next = finds_.TakeNext(findHandle, &r);
    if (!next) return -1;
    // Any outcome other than a file is returned as its own number, which the static_assert ties to
    // the kFind constants.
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
    auto s = table_.FindLogin(loginId);
    if (!s) return nullptr;
    const int channel = s->SimChannel(sdkChannel);
    const auto from = HikTimeToSeconds(start);
    const auto to = HikTimeToSeconds(stop);
    // The span needs to after from, so a start and stop in the same second are refused.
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
    // Without a registry in the options, the program's registry is used.
    t->DrawInto(c.window, options_.registry ? *options_.registry : SurfaceRegistry::Instance());
    return AddTransfer(std::move(t));
}

bool HcNetSdk::NET_DVR_PlayBackControl(int handle, std::uint32_t code, std::uint32_t value,
                                       std::uint32_t* out) {
    // out is always cleared, though no code in this function sets it afterwards.
    if (out) *out = 0;
    auto t = table_.FindTransfer(handle);
    if (!t) return false;
    // Start works in any state; every other code needs a running transfer.
    if (code == kPlayStart) return StartTransfer(t);
    auto s = table_.FindLogin(t->loginId);
    if (!s) return false;
    sim::PlayControlRequest r;
    {
        std::lock_guard l(t->m);
        if (t->state != Transfer::State::Running) return false;
        switch (code) {
            case kPlayStartAudio:
                // The sound codes act on the transfer's own output under its lock, while the play
                // operations below are sent after the lock is released.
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
    return s->Sim()->ControlTransfer(t, r);
}

bool HcNetSdk::NET_DVR_PlayBackControl_V40(int handle, std::uint32_t code, const void* in,
                                           std::uint32_t inLength, void* out, std::uint32_t* outLength) {
    if (outLength) *outLength = 0;
    (void)out;
    // Every code except set-time goes to NET_DVR_PlayBackControl with value 0, and out is never
    // written.
    if (code != kPlaySetTime) return NET_DVR_PlayBackControl(handle, code, 0, nullptr);
    if (!in || inLength < HikTime::kSize) return false;
    const auto time = HikTimeToSeconds(DecodeHikTime(
        std::span<const std::uint8_t, HikTime::kSize>(static_cast<const std::uint8_t*>(in), HikTime::kSize)));
    auto t = table_.FindTransfer(handle);
    if (!t || !time) return false;
    auto s = table_.FindLogin(t->loginId);
    if (!s) return false;
    sim::PlayControlRequest r;
    {
        std::lock_guard l(t->m);
        if (t->state != Transfer::State::Running || t->kind != Transfer::Kind::Play) return false;
        // A seek must stay within the requested span, ends included, and applies only to a running
        // playback.
        if (*time < static_cast<std::int64_t>(t->request.start) ||
            *time > static_cast<std::int64_t>(t->request.end))
            return false;
    }
    r.op = sim::PlayOp::Seek;
    r.value = *time;
    return s->Sim()->ControlTransfer(t, r);
}

bool HcNetSdk::NET_DVR_StopPlayBack(int handle) {
    return EndTransfer(handle, static_cast<int>(Transfer::Kind::Play));
}

bool HcNetSdk::NET_DVR_PlayBackCaptureFile(int handle, const char* path) {
    auto t = table_.FindTransfer(handle);
    if (!t || !path || !*path) return false;
    std::lock_guard l(t->m);
    return t->Snapshot(path);
}

bool HcNetSdk::NET_DVR_PlayBackSaveData(int handle, const char* path) {
    auto t = table_.FindTransfer(handle);
    if (!t || !path || !*path) return false;
    std::lock_guard l(t->m);
    // Only a playback can be saved, and only one file at a time.
    if (t->kind != Transfer::Kind::Play || t->save.is_open()) return false;
    t->save.open(path, std::ios::binary | std::ios::trunc);
    return t->save.is_open();
}

bool HcNetSdk::NET_DVR_StopPlayBackSave(int handle) {
    auto t = table_.FindTransfer(handle);
    if (!t) return false;
    std::lock_guard l(t->m);
    if (!t->save.is_open()) return false;
    t->save.close();
    return true;
}

bool HcNetSdk::NET_DVR_GetPlayBackOsdTime(int handle, std::uint8_t* time) {
    auto t = table_.FindTransfer(handle);
    if (!t || !time) return false;
    std::uint64_t ms;
    {
        std::lock_guard l(t->m);
        // The time of the picture on screen, as a device's OSD shows it.
        const auto shown = t->kind == Transfer::Kind::Play ? t->ShownTimeMs() : std::nullopt;
        // A shown time of 0 counts as no picture yet.
        if (!shown || *shown == 0) return false;
        ms = *shown;
    }
    // Milliseconds are cut to whole seconds, so 12345678 ms becomes 12345 s.
    const auto cal = HikTimeFromSeconds(static_cast<std::int64_t>(ms / 1000));
    if (!cal) return false;
    EncodeHikTime(*cal, std::span<std::uint8_t, HikTime::kSize>(time, HikTime::kSize));
    return true;
}

int HcNetSdk::NET_DVR_GetPlayBackPos(int handle) {
    auto t = table_.FindTransfer(handle);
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
    // A download whose file cannot be opened is never registered.
    if (!t->avi.Open(path, 25)) {
        LogLine("hik stand-in: %s", t->avi.LastError().c_str());
        return -1;
    }
    t->aviOpen = true;
    return AddTransfer(std::move(t));
}

int HcNetSdk::NET_DVR_GetDownloadPos(int handle) {
    auto t = table_.FindTransfer(handle);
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
    // Unlike a playback or download, which waits for kPlayStart through NET_DVR_PlayBackControl, a
    // backup starts at once.
    const int handle = AddTransfer(t);
    StartTransfer(t);  // a refusal shows in the progress
    return handle;
}

bool HcNetSdk::NET_DVR_GetBackupProgress(int handle, std::uint32_t* state) {
    auto t = table_.FindTransfer(handle);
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
    return table_.Logins();
}

int HcNetSdk::InitCount() const {
    std::lock_guard l(m_);
    return initCount_;
}

std::uint64_t HcNetSdk::FramesPresented(int playHandle) const {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    return s ? s->Sim()->FramesPresented(st->streamId) : 0;
}

bool HcNetSdk::WaitIdle(int playHandle, std::chrono::milliseconds timeout) const {
    auto [st, s] = table_.StreamAndLogin(playHandle);
    return s && s->Sim()->WaitIdle(st->streamId, timeout);
}

int HcNetSdk::ReconnectTries(int loginId) const {
    auto s = table_.FindLogin(loginId);
    if (!s) return 0;
    std::lock_guard l(s->m);
    return s->tries;
}

// --- Lost logins ---

bool HcNetSdk::NET_DVR_SetExceptionCallBack_V30(std::uint32_t, HikWindow, ExceptionFunc func, void* user) {
    // Each call replaces the single callback used for every login.
    exception_.Set(sim::UserCallback<ExceptionFunc>{func, user});
    return true;
}

bool HcNetSdk::NET_DVR_SetReconnect(std::uint32_t interval, int enable) {
    // An interval of 0 keeps the previous one. A backoff already running keeps its old policy
    // until a success resets it.
    if (interval > 0) reconnectMs_ = interval;
    reconnect_ = enable != 0;
    // Wakes the keeper so a change takes effect on the next pass rather than after the current
    // wait.
    WakeKeeper();
    return true;
}

std::chrono::milliseconds HcNetSdk::ReconnectInterval() const {
    return std::chrono::milliseconds(reconnectMs_.load());
}

std::shared_ptr<sim::SimVendorSession> HcNetSdk::NewSim() {
    auto session = std::make_shared<sim::SimVendorSession>(
        kFamily, sim::VendorSessionOptions{
                     options_.timeouts, options_.registry, options_.audioInput, options_.audioOutput, {}});
    sim::SimVendorSession::Handlers h;
    // The keeper logs in again from its own thread: a connection cannot reopen from its callback.
    h.onLost = [this] { WakeKeeper(); };
    session->SetHandlers(std::move(h));
    return session;
}

void HcNetSdk::StartKeeper() {
    std::lock_guard l(keeperMutex_);
    // keeperStop_ keeps the thread from starting again once StopKeeper has run.
    if (keeper_.joinable() || keeperStop_) return;
    keeper_ = std::thread([this] {
        // Recorded so WaitReports can tell when a logout comes from within a report.
        keeperId_ = std::this_thread::get_id();
        KeeperLoop();
    });
}

void HcNetSdk::StopKeeper() {
    {
        std::lock_guard l(keeperMutex_);
        keeperStop_ = true;
    }
    keeperCv_.notify_all();
    if (keeper_.joinable()) keeper_.join();
}

void HcNetSdk::WakeKeeper() {
    {
        std::lock_guard l(keeperMutex_);
        keeperWake_ = true;
    }
    keeperCv_.notify_all();
}

void HcNetSdk::KeeperLoop() {
    for (;;) {
        // The pass runs without keeperMutex_. A wake during the pass leaves keeperWake_ set, so
        // the wait below returns at once.
        const auto next = KeepPass();
        std::unique_lock l(keeperMutex_);
        keeperCv_.wait_until(l, next, [this] { return keeperStop_ || keeperWake_; });
        if (keeperStop_) return;
        keeperWake_ = false;
    }
}

SteadyClock::time_point HcNetSdk::KeepPass() {
    // The deadline starts one second away, and the nearest stall deadline or reconnect due time
    // pulls it earlier.
    auto next = SteadyClock::now() + std::chrono::seconds(1);
    for (int id : table_.LoginIds()) {
        auto s = table_.FindLogin(id);
        if (!s) continue;
        bool lost;
        std::shared_ptr<sim::SimVendorSession> current;
        {
            std::lock_guard l(s->m);
            if (s->closed) continue;
            lost = s->lost;
            current = s->sim;
        }
        if (!lost) {
            const auto now = SteadyClock::now();
            const auto streams = table_.StreamsWhere([id](const Stream& st) { return st.loginId == id; });
            bool stalled = false;
            for (const auto& st : streams) {
                const auto due = st->LastFrame() + options_.stallLimit;
                // With stallLimit 5 s and the last frame at 10 s, the stream counts as stalled at
                // 16 s. At 12 s it is not, and next becomes at most 15 s.
                if (due <= now)
                    stalled = true;
                else
                    next = std::min(next, due);
            }
            if (current->Connected() && !stalled) continue;
            LogLine("hik stand-in: login %d %s", id,
                    stalled ? "delivers no live video: connection given up" : "lost its connection");
            MarkLost(*s, streams);
        }
        // Sessions that are already lost, or lost just now, are retried only while reconnect is
        // on.
        if (!reconnect_) continue;
        SteadyClock::time_point due;
        {
            std::lock_guard l(s->m);
            // The first try after a loss is due at once, because nextWait is still zero.
            due = s->lastTry + s->nextWait;
        }
        if (due <= SteadyClock::now()) {
            Reconnect(*s);
            std::lock_guard l(s->m);
            // After a success nextWait is zero, so next becomes now and another pass follows at
            // once.
            due = SteadyClock::now() + s->nextWait;
        }
        next = std::min(next, due);
    }
    return next;
}

void HcNetSdk::MarkLost(Session& s, const std::vector<std::shared_ptr<Stream>>& streams) {
    std::shared_ptr<sim::SimVendorSession> dead;
    {
        std::lock_guard l(s.m);
        // Returning early makes each loss be marked and reported only once.
        if (s.closed || s.lost) return;
        s.lost = true;
        dead = s.sim;
    }
    // Nothing more comes from the old connection, and a stalled device is not waited for (no
    // logout is sent). The session stays in place, failing every call, until a new one replaces
    // it or the logout disposes of it. Closed here, the client never delivers its loss: the
    // downloads and playbacks it carried fail now (they would wait for data for ever).
    dead->Client().Close();
    dead->FailTransfers();
    dead->Close();
    // One preview exception is reported for each live stream handle, then one exchange exception
    // for the login.
    for (const auto& st : streams)
        Report(s, kExceptionPreview, st->handle);
    Report(s, kExceptionExchange, 0);
}

void HcNetSdk::Reconnect(Session& s) {
    // Built before the lock is taken, and dropped unused if the session is closed or no longer
    // lost.
    auto fresh = NewSim();
    {
        std::lock_guard l(s.m);
        if (s.closed || !s.lost) return;
        s.attempt = fresh;
        s.lastTry = SteadyClock::now();
        ++s.tries;
    }
    // Runs without s.m, so Logout can take the lock meanwhile and abort this attempt.
    const sim::Status status = fresh->Open(s.address, s.port, s.user, s.password);
    bool taken = false;
    {
        std::lock_guard l(s.m);
        s.attempt.reset();
        // A logout during the Open leaves closed set, and the fresh connection is disposed instead
        // of taken.
        if (status == sim::Status::Ok && !s.closed) {
            s.sim = fresh;
            s.lost = false;
            taken = true;
            s.backoff.reset();
            s.nextWait = std::chrono::milliseconds(0);
        } else {
            // A refusing or silent device is asked ever more rarely, as every family does.
            if (!s.backoff) {
                // The first wait is the reconnect interval, and the bound is raised to at least
                // that. The backoff lasts through a run of failures and is reset on success.
                kv::BackoffPolicy policy;
                policy.first = ReconnectInterval();
                policy.bound = std::max(policy.bound, policy.first);
                s.backoff.emplace(policy);
            }
            s.nextWait = s.backoff->NextWait();
        }
    }
    if (!taken) {
        sim::SimVendorSession::Dispose(std::move(fresh));
        return;
    }
    LogLine("hik stand-in: login %d is connected again", s.id);
    std::vector<int> restored;
    // Streams are restored outside s.m. Then resumed is reported, and after it one reconnected
    // report for each handle that came back.
    for (const auto& st : table_.StreamsWhere([&](const Stream& x) { return x.loginId == s.id; }))
        if (Restore(st, *fresh)) restored.push_back(st->handle);
    Report(s, kExchangeResumed, 0);
    for (int handle : restored)
        Report(s, kPreviewReconnected, handle);
}

bool HcNetSdk::Restore(const std::shared_ptr<Stream>& st, sim::SimVendorSession& session) {
    // Holding the stream's lock makes a concurrent StopRealPlay wait until the restore has either
    // finished or not started.
    std::lock_guard l(st->m);
    if (st->stopped) return false;
    // A stream that does not come back stalls, and the login is given up again.
    st->Touch();
    const std::uint32_t id = session.StartStream(RequestOf(st));
    if (!id) return false;
    st->streamId = id;
    // Asks the new stream for a key frame, then applies any volume set earlier and sound that was
    // on.
    session.KeyFrame(id);
    if (const int volume = st->volume; volume >= 0) session.SetVolume(id, volume / 65535.0);
    if (st->soundOn) session.Sound(id, true);
    return true;
}

void HcNetSdk::Report(Session& s, std::uint32_t exception, int handle) {
    {
        std::lock_guard l(reportMutex_);
        // The closed test and the marking of reporting_ happen under both locks, so a Logout
        // either stops this report or waits for it.
        std::lock_guard sl(s.m);
        if (s.closed) return;
        reporting_ = s.id;
    }
    // The callback runs with neither lock held, so it may call back into this API.
    exception_.Invoke(
        [&](const sim::UserCallback<ExceptionFunc>& cb) { cb.func(exception, s.id, handle, cb.user); });
    {
        std::lock_guard l(reportMutex_);
        reporting_ = 0;
    }
    reportCv_.notify_all();
}

void HcNetSdk::WaitReports(int loginId) {
    // A logout from within the callback would otherwise wait for its own report.
    if (std::this_thread::get_id() == keeperId_.load()) return;  // from inside the report
    std::unique_lock l(reportMutex_);
    reportCv_.wait(l, [&] { return reporting_ != loginId; });
}

IHcNetSdk& DefaultHcNetSdk() {
    // Created on first use and destroyed at exit; the destructor logs out every login still open.
    static HcNetSdk sdk;
    return sdk;
}

}  // namespace kv::hik
