#include "device/qv/CQVDevice.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

namespace {

using kv::qv::QvPlayerHandle;

constexpr std::uint32_t kMediaMaskAll = 0xFF;
constexpr int kPlayMode = 2;
constexpr std::uint32_t kMaxEventLength = 10240;
constexpr std::uint32_t kHevcCodec = 5;  // video codec word of the media description
constexpr std::array<std::uint32_t, kv::qv::kQvVideoAttrWords> kVideoAttr = {4, 1080, 1920, 1000000, 30};
constexpr std::array<std::uint32_t, kv::qv::kQvVideoAttrWords> kRecordVideoAttr = {4, 1080, 1920, 20000000,
                                                                                   30};
constexpr kv::qv::QvAudioAttr kAudioAttr = {1, 64000, 2, 16000, 1, 1, 0, 0, 0};

// The player's audio words for a stream: the fixed ones unless its description announced the
// sound; then its codec, and a codec the player cannot decode is muted rather than played as
// A-law noise.
kv::qv::QvAudioAttr AudioAttrOf(const QvStreamAudio* audio) {
    kv::qv::QvAudioAttr words = kAudioAttr;
    if (!audio) return words;
    switch (audio->codec) {
        case QV_AUDIO_UNANNOUNCED:
        case QV_AUDIO_ALAW:
            break;
        case QV_AUDIO_MULAW:
            words[0] = kv::qv::kQvAudioMuLaw;
            break;
        case QV_AUDIO_AAC:
            words = kv::qv::QvAacAudioAttr(audio->sampleRate, audio->channels, audio->config,
                                           std::min<std::size_t>(audio->configLength, sizeof audio->config));
            break;
        default:
            words[0] = kv::qv::kQvAudioOther;
            break;
    }
    return words;
}

std::mutex& DefaultOptionsMutex() {
    static std::mutex m;
    return m;
}

CQVDevice::Options& DefaultOptionsValue() {
    static CQVDevice::Options options;
    return options;
}

CQVDevice* AsQv(const CDevice::CallbackGuard& guard) {
    return guard && guard->GetDeviceType() == DEVICE_TYPE_QV ? static_cast<CQVDevice*>(guard.get()) : nullptr;
}

CDevice::CallbackToken TokenOf(void* user) {
    return static_cast<CDevice::CallbackToken>(reinterpret_cast<std::uintptr_t>(user));
}

std::uint8_t AlarmKindOf(std::uint32_t eventKind) {
    switch (eventKind) {
        case 4:
            return ALARM_KIND_MOTION;
        case 8:
        case 64:
            return ALARM_KIND_SENSOR;
        case 16:
        case 32:
            return ALARM_KIND_VIDEO_LOSS;
        default:
            return ALARM_KIND_OTHER;
    }
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

void CQVDevice::SetDefaultOptions(const Options& options) {
    std::lock_guard l(DefaultOptionsMutex());
    DefaultOptionsValue() = options;
}

CQVDevice::Options CQVDevice::DefaultOptions() {
    std::lock_guard l(DefaultOptionsMutex());
    return DefaultOptionsValue();
}

CQVDevice::CQVDevice() : CQVDevice(kv::qv::DefaultQvPlayer(), DefaultOptions(), kv::Clock::System()) {}

CQVDevice::CQVDevice(kv::qv::IQvPlayer& player, const Options& options, kv::Clock& clock)
    : player_(player), options_(options), clock_(clock), packet_(kPacketBufferSize), backoff_(options.retry) {
    SetDeviceType(DEVICE_TYPE_QV);
    QV_NET_Init();
    worker_ = std::thread([this] { ReconnectMain(); });
}

CQVDevice::~CQVDevice() {
    // No callback enters the device from here on; then the reconnection thread is stopped and
    // joined, and only then are the stream, the talk and the session closed.
    QuiesceCallbacks();
    reconnectDone_ = true;
    closing_ = true;
    {
        std::lock_guard wl(workerMutex_);
        workerStop_ = true;
    }
    workerCv_.notify_all();
    if (worker_.joinable()) worker_.join();
    {
        Released gone;
        std::lock_guard l(lock_);
        gone = ReleaseSessionLocked(true);
        for (auto& h : players_) {
            const QvPlayerHandle handle = h.exchange(0);
            if (handle) player_.Release(handle);
        }
    }
    QV_NET_DeInit();
}

CQVDevice::Session::~Session() {
    if (raw) QV_NET_Logout(raw);
}

CQVDevice::DetachedStream::DetachedStream(DetachedStream&& other) noexcept
    : stream(std::exchange(other.stream, nullptr)), session(std::move(other.session)) {}

CQVDevice::DetachedStream& CQVDevice::DetachedStream::operator=(DetachedStream&& other) noexcept {
    if (this != &other) {
        if (stream) QV_NET_StopStream(stream);
        stream = std::exchange(other.stream, nullptr);
        session = std::move(other.session);
    }
    return *this;
}

CQVDevice::DetachedStream::~DetachedStream() {
    if (stream) QV_NET_StopStream(stream);
}

void* CQVDevice::CallbackUser() const {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(GetCallbackToken()));
}

bool CQVDevice::HasSession() const {
    std::lock_guard l(lock_);
    return session_ != nullptr;
}

bool CQVDevice::HasStream() const {
    std::lock_guard l(lock_);
    return stream_ != nullptr;
}

QvPlayerHandle CQVDevice::GetPlayer(int ch) const {
    return ValidChannel(ch) ? players_[static_cast<std::size_t>(ch)].load() : 0;
}

std::uint32_t CQVDevice::LastPtzCommand() const {
    std::lock_guard l(lock_);
    return lastPtzCommand_;
}

bool CQVDevice::Reconnecting() const {
    std::lock_guard wl(workerMutex_);
    return repairing_ || lossPending_;
}

void CQVDevice::SetPlayExtra(const void*) {}

// --- Session ---

CQVDevice::SessionPtr CQVDevice::OpenSession() {
    std::array<std::uint8_t, kLoginReplySize> reply{};
    QvDevSession* raw = nullptr;
    const kv::DeviceRecord& rec = Stored();
    const int r = QV_NET_Login(&raw, rec.GetUserName(), rec.GetPassword(), rec.GetAddress(),
                               rec.GetControlPort(), 0, options_.streamProtocol, options_.transport, 0,
                               options_.connectTimeoutMs, nullptr, reply.data(), nullptr);
    if (r != 0 || !raw) return nullptr;
    if (options_.streamProtocol == QV_PROTO_RTSP) QV_NET_SetRtspPort(raw, options_.rtspPort);
    auto session = std::make_shared<Session>();
    session->raw = raw;
    return session;
}

CQVDevice::SessionPtr CQVDevice::SessionOf() {
    std::lock_guard l(lock_);
    return session_;
}

CQVDevice::Released CQVDevice::ReleaseSessionLocked(bool releasePlayer) {
    // Nothing may run on a session that is being closed: the talk and the stream go first.
    StopTalkLocked();
    Released gone;
    gone.stream = StopStreamLocked(releasePlayer);
    {
        std::lock_guard t(talkMutex_);
        talkSession_.reset();
    }
    SetLoggedIn(0);
    gone.session = std::move(session_);
    return gone;
}

int CQVDevice::Login() {
    std::uint64_t epoch = 0;
    {
        Released old;
        std::lock_guard l(lock_);
        epoch = ++sessionEpoch_;
        old = ReleaseSessionLocked(false);
    }
    SessionPtr fresh = OpenSession();
    if (!fresh) return 0;
    std::lock_guard l(lock_);
    // A logout or another login came while this one was on the network: theirs stands.
    if (sessionEpoch_ != epoch) return IsLoggedIn() ? 1 : 0;
    session_ = fresh;
    {
        std::lock_guard t(talkMutex_);
        talkSession_ = fresh;
    }
    SetLoggedIn(1);
    return 1;
}

int CQVDevice::Logout(int) {
    {
        Released gone;
        std::lock_guard l(lock_);
        // Set whether or not a session is open: a repair between two attempts must not log
        // the device back in after the operator logged it out.
        reconnectDone_ = true;
        closing_ = true;
        ++sessionEpoch_;
        gone = ReleaseSessionLocked(true);
    }
    WakeReconnection();
    return 1;
}

// --- Live video ---

CQVDevice::DetachedStream CQVDevice::StopStreamLocked(bool release) {
    const int ch = playingChannel_;
    if (ValidChannel(ch)) {
        const QvPlayerHandle h = players_[static_cast<std::size_t>(ch)];
        if (h) player_.Stop(h);
    }
    // A loss this stream's receive thread reports from now on is stale for the reconnection,
    // and so is a start on the network.
    ++streamEpoch_;
    DetachedStream gone(std::exchange(stream_, nullptr), std::move(streamSession_));
    if (release) {
        if (ValidChannel(ch)) {
            const QvPlayerHandle h = players_[static_cast<std::size_t>(ch)].exchange(0);
            if (h) player_.Release(h);
        }
        playingChannel_ = -1;
    }
    return gone;
}

QvStreamSession* CQVDevice::OpenStream(const SessionPtr& session, int ch, int stream) {
    if (!session) return nullptr;
    QvStreamSession* st = nullptr;
    const int r = QV_NET_StartStream(&st, session->raw, static_cast<std::uint32_t>(ch), kMediaMaskAll,
                                     static_cast<std::uint32_t>(stream), nullptr, &CQVDevice::OnStreamData,
                                     &CQVDevice::OnStreamEvent, CallbackUser());
    return r == 0 ? st : nullptr;
}

void CQVDevice::InstallStreamLocked(QvStreamSession* stream, const SessionPtr& session, bool repaired) {
    stream_ = stream;
    streamSession_ = session;
    streamStarted_ = clock_.SteadyNow();
    streamRepaired_ = repaired;
    bool lostAlready = false;
    {
        std::lock_guard wl(workerMutex_);
        // The stream died before it was taken: the reconnection saw no stream of its own then.
        if (lostStream_ == stream && lostSerial_ == streamEpoch_ && !lossPending_)
            lossPending_ = lostAlready = true;
    }
    if (lostAlready) workerCv_.notify_all();
}

int CQVDevice::StartRealPlay(int ch, kv::SurfaceId window, int, int stream) {
    SessionPtr session;
    std::uint64_t epoch = 0;
    QvPlayerHandle h = 0;
    {
        std::lock_guard l(lock_);
        if (!IsLoggedIn() || !ValidChannel(ch) || stream_ || starting_ || !session_) return 0;
        auto& slot = players_[static_cast<std::size_t>(ch)];
        // A player left behind by a failed start is freed rather than kept for good.
        if (const QvPlayerHandle old = slot.exchange(0)) player_.Release(old);
        if (player_.Initialize(&h) != 0 || h == 0) return 0;
        slot = h;
        player_.SetDrawWnd(h, window);
        player_.SetMediaAttr(h, kv::qv::kQvVideoAttr, kVideoAttr.data());
        player_.SetMediaAttr(h, kv::qv::kQvAudioAttr, kAudioAttr.data());
        if (player_.Play(h, kPlayMode) != 0) return 0;
        playingChannel_ = ch;  // before the stream starts: its first packets come at once
        streamKind_ = stream;
        starting_ = true;
        session = session_;
        epoch = ++streamEpoch_;
    }
    QvStreamSession* st = OpenStream(session, ch, stream);
    DetachedStream unwanted;
    std::unique_lock l(lock_);
    starting_ = false;
    // A stop, logout or new login while the stream started: it is not wanted any more.
    if (st && (streamEpoch_ != epoch || session_ != session)) {
        unwanted = DetachedStream(st, session);
        st = nullptr;
    }
    if (!st) {
        if (streamEpoch_ == epoch) {
            playingChannel_ = -1;
            player_.Stop(h);
        }
        return 0;
    }
    InstallStreamLocked(st, session, false);
    closing_ = false;
    const bool trackLeftOut = QV_NET_StreamDroppedTracks(st) > 0;
    l.unlock();
    // Told once per open of the operator's, not at each repair of the same stream; without the
    // lock, as the application may stop the device from its callback.
    if (trackLeftOut) {
        const auto text = kv::NumberText(ch);
        EmitMessage(MSG_VIDEO_TRACK_DROPPED, text.data(), kv::kNumberTextLength);
    }
    return 1;
}

int CQVDevice::StopRealPlayEx(int ch, int) {
    DetachedStream gone;
    std::lock_guard l(lock_);
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    // The stream is stopped and freed (its receive thread joined) rather than forgotten; the
    // player stays with its window for a restart.
    if (playingChannel_ == ch) gone = StopStreamLocked(false);
    return 1;
}

int CQVDevice::StopRealPlay(int ch) {
    if (!ValidChannel(ch)) return 0;
    {
        DetachedStream gone;
        std::lock_guard l(lock_);
        if (playingChannel_ != ch) return 0;
        // While a lost stream is being repaired the device is logged out and has no stream, yet
        // the operator's stop must still end the repair; so must a stop of a start on the network.
        const bool repairing = !stream_ && !IsLoggedIn();
        if (!repairing && !starting_ &&
            (!IsLoggedIn() || !stream_ || !players_[static_cast<std::size_t>(ch)]))
            return 0;
        closing_ = true;
        gone = StopStreamLocked(true);
    }
    WakeReconnection();
    return 1;
}

int CQVDevice::HidePlay(int ch) {
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    return StopRealPlay(ch);
}

int CQVDevice::ShowPlay(int) {
    return 0;
}

int CQVDevice::SetStreamType(int ch, int stream) {
    return sdk_.SetStreamType(0, ch, stream);
}

int CQVDevice::ChangeWindow(int ch, kv::SurfaceId window, int) {
    StopRealPlay(ch);
    StartRealPlay(ch, window, 1, 0);
    return 0;
}

// --- Sound and talk ---

int CQVDevice::SetVolume(int, std::uint16_t) {
    return 0;
}
int CQVDevice::SetMute(int, int) {
    return 0;
}
int CQVDevice::OpenSoundVoice(int, int) {
    return 0;
}
int CQVDevice::CloseSound(int) {
    return 0;
}
int CQVDevice::StartPlatformTalk(int, kv::SurfaceId) {
    return 0;
}
int CQVDevice::SetTalkVolume(std::uint16_t) {
    return 0;
}

int CQVDevice::OpenSound(int) {
    // The talk call: the client closes a previous call's connection before it opens a new one.
    SessionPtr session;
    if (IsLoggedIn()) session = SessionOf();
    if (session) QV_NET_TalkStart(session->raw);
    return 0;
}

int CQVDevice::StartTalk() {
    std::lock_guard l(lock_);
    // The capture runs on the playing channel's player (channel 0's when none plays).
    int ch = playingChannel_;
    if (!ValidChannel(ch)) ch = 0;
    const QvPlayerHandle h = players_[static_cast<std::size_t>(ch)];
    if (h) player_.StartTalk(h, &CQVDevice::OnTalkAudio, CallbackUser());
    return 1;
}

void CQVDevice::StopTalkLocked() {
    // The call is closed first: a frame the capture thread is sending fails at once, so the
    // capture stops (joins) without waiting on the network.
    if (session_) QV_NET_TalkStop(session_->raw);
    for (const auto& slot : players_) {
        const QvPlayerHandle h = slot;
        if (h) player_.StopTalk(h);
    }
}

int CQVDevice::StopTalk() {
    std::lock_guard l(lock_);
    StopTalkLocked();
    return 1;
}

// --- Pictures and recording ---

int CQVDevice::CapturePicture(int ch, const char* path) {
    std::lock_guard l(lock_);
    if (!IsLoggedIn() || !ValidChannel(ch) || !path) return 0;
    const QvPlayerHandle h = players_[static_cast<std::size_t>(ch)];
    if (!h) return 0;
    std::vector<std::uint8_t> bitmap(kSnapshotCapacity);
    std::uint32_t size = kSnapshotCapacity;
    if (player_.SnapBMP(h, bitmap.data(), &size) != 0) return 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) return 0;
    const std::size_t n = std::min<std::size_t>(size, kSnapshotCapacity);
    if (std::fwrite(bitmap.data(), 1, n, file.get()) != n) return 0;
    return std::fclose(file.release()) == 0 ? 1 : 0;
}

int CQVDevice::StartSdkRecord(int, int ch, const char* filePath, int) {
    std::lock_guard l(lock_);
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    const QvPlayerHandle h = players_[static_cast<std::size_t>(ch)];
    if (!h) return 0;
    return player_.StartRecord(h, filePath, 4, 0, kRecordVideoAttr.data(), kAudioAttr.data()) == 0 ? 1 : 0;
}

int CQVDevice::StopSdkRecord(int, int ch) {
    std::lock_guard l(lock_);
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    const QvPlayerHandle h = players_[static_cast<std::size_t>(ch)];
    if (!h) return 0;
    player_.StopRecord(h);
    return 1;
}

// --- Parameters, PTZ and the rest ---

int CQVDevice::GetParam(int ch, int type, void* block) {
    return sdk_.GetParam(GetDeviceId(), ch, type, block);
}

int CQVDevice::SetParam(int ch, int type, const void* block) {
    return sdk_.SetParam(GetDeviceId(), ch, type, block);
}

int CQVDevice::SetDefaultParam(int, int) {
    return 0;
}

int CQVDevice::PTZControl(int ch, const _stPTZCommand* command) {
    return PtzClientCode(ch, command) == 0 ? 1 : 0;
}

int CQVDevice::PtzClientCode(int ch, const _stPTZCommand* command) {
    if (!command) return 0;
    std::unique_lock l(lock_);
    std::uint32_t qvCommand = 0;
    std::uint32_t value = command->param1;
    bool movement = true;
    switch (command->code) {
        case PTZ_STOP:
            qvCommand = lastPtzCommand_;
            value = 0;
            movement = false;
            break;
        case PTZ_UP:
            qvCommand = 0x1001;
            break;
        case PTZ_DOWN:
            qvCommand = 0x1002;
            break;
        case PTZ_LEFT:
            qvCommand = 0x1003;
            break;
        case PTZ_RIGHT:
            qvCommand = 0x1004;
            break;
        case PTZ_AUTO:
            qvCommand = 0x100E;
            value = 0;
            break;
        // The camera's preset commands take no preset number.
        case PTZ_SET_PRESET:
        case PTZ_CLEAR_PRESET:
            qvCommand = 0x100C;
            value = 0;
            movement = false;
            break;
        case PTZ_CALL_PRESET:
        case PTZ_PATTERN_START:
            qvCommand = 0x100D;
            value = 0;
            movement = false;
            break;
        case PTZ_IRIS_OPEN:
            qvCommand = 0x100A;
            break;
        case PTZ_IRIS_CLOSE:
            qvCommand = 0x1009;
            break;
        case PTZ_ZOOM_IN:
            qvCommand = 0x1008;
            break;
        case PTZ_ZOOM_OUT:
            qvCommand = 0x1007;
            break;
        case PTZ_FOCUS_NEAR:
            qvCommand = 0x1006;
            break;
        case PTZ_FOCUS_FAR:
            qvCommand = 0x1005;
            break;
        default:
            return 0;
    }
    if (movement) lastPtzCommand_ = qvCommand;
    const SessionPtr session = session_;
    l.unlock();
    if (!session) return QV_NET_PtzControl(nullptr, static_cast<std::uint32_t>(ch), qvCommand, value);
    std::lock_guard c(session->commands);
    return QV_NET_PtzControl(session->raw, static_cast<std::uint32_t>(ch), qvCommand, value);
}

int CQVDevice::SetConfig(int, std::uint32_t command, int, const void* data, std::uint32_t size) {
    const SessionPtr session = SessionOf();
    if (!session) return 0;
    std::lock_guard c(session->commands);
    return QV_NET_SetConfig(session->raw, command, data, size);
}

int CQVDevice::GetConfig(int, std::uint32_t command, int, void* buffer, std::uint32_t size, std::uint32_t*) {
    const SessionPtr session = SessionOf();
    std::uint32_t room = size;
    if (!session) return QV_NET_GetConfig(nullptr, command, buffer, &room);
    std::lock_guard c(session->commands);
    return QV_NET_GetConfig(session->raw, command, buffer, &room);
}

int CQVDevice::ThirdOperation() {
    return 0;
}

int CQVDevice::Reboot() {
    return 0;
}
int CQVDevice::GetLog(void*) {
    return 0;
}
int CQVDevice::ResetParam() {
    return 0;
}
int CQVDevice::ReservedOperation(int, int, int, int, int) {
    return 0;
}
int CQVDevice::WaitReply() {
    return 1;
}
void CQVDevice::SignalReply() {}
int CQVDevice::GetReplyResult() {
    return 1;
}
int CQVDevice::UpdateRequest(int, const void*) {
    return 1;
}
int CQVDevice::UpdateFile(int, const void*, const void*) {
    return 1;
}
int CQVDevice::ClearAlarm(int, int, const std::uint8_t*) {
    return 1;
}
int CQVDevice::StartRemoteRecord(int, int, const std::uint8_t*) {
    return 1;
}
int CQVDevice::StopRemoteRecord(int, int, const std::uint8_t*) {
    return 1;
}
int CQVDevice::SetSrcRect(int, int, const kv::DeviceRect*, int) {
    return 0;
}

int CQVDevice::GetSrcRect(int, int, kv::DeviceRect* rect) {
    // The family's cameras report 1900 wide, not 1920.
    if (rect) *rect = kv::DeviceRect{0, 0, 1900, 1200};
    return 1;
}

// --- Callbacks ---

int CQVDevice::OnStreamData(QvStreamSession* stream, std::uint32_t kind, const std::uint8_t* payload,
                            std::uint32_t length, std::uint32_t timestamp, std::uint32_t,
                            const QvMediaDesc* desc, void* user) {
    auto guard = CDevice::GuardCallback(TokenOf(user));
    const bool hevc = desc && desc->videoCodec == kHevcCodec;
    if (auto* device = AsQv(guard)) device->HandleStreamData(stream, kind, payload, length, timestamp, hevc);
    return 0;
}

int CQVDevice::OnStreamEvent(QvStreamSession*, std::uint32_t kind, const std::uint8_t*, std::uint32_t length,
                             std::uint32_t, std::uint32_t, void* user) {
    auto guard = CDevice::GuardCallback(TokenOf(user));
    if (auto* device = AsQv(guard)) device->HandleStreamEvent(kind, length);
    return 0;
}

int CQVDevice::OnTalkAudio(const std::uint8_t* frame, std::uint32_t length, std::uint32_t timeLow,
                           std::uint32_t timeHigh, void* user) {
    if (!user) return 0;
    auto guard = CDevice::GuardCallback(TokenOf(user));
    if (auto* device = AsQv(guard)) device->HandleTalkAudio(frame, length, timeLow, timeHigh);
    return 0;
}

void CQVDevice::HandleStreamData(QvStreamSession* stream, std::uint32_t kind, const std::uint8_t* payload,
                                 std::uint32_t length, std::uint32_t timestamp, bool hevc) {
    if (kind == QV_MEDIA_LOST && !payload && length == 3) {
        // The receive thread cannot stop its own stream: the reconnection thread takes over.
        {
            std::lock_guard wl(workerMutex_);
            lossPending_ = true;
            lostStream_ = stream;
            lostSerial_ = streamEpoch_.load();
        }
        workerCv_.notify_all();
        return;
    }
    if ((kind != QV_MEDIA_VIDEO && kind != QV_MEDIA_AUDIO) || !payload) return;
    const bool video = kind == QV_MEDIA_VIDEO;
    const int ch = playingChannel_;
    const QvPlayerHandle h = ValidChannel(ch) ? players_[static_cast<std::size_t>(ch)].load() : 0;
    std::lock_guard l(packetMutex_);
    if (!video) {
        PutPacket(false, payload, length, timestamp, 0);
        if (h) {
            FollowAnnouncedAudio(stream, h);
            player_.InputAudioData(h, payload, length, timestamp, 0);
        }
        return;
    }
    // Parameter sets that come alone are carried into the next key frame, for the application
    // and the player alike; a new stream starts with none.
    if (framesStream_ != stream) {
        frames_.Reset();
        framesStream_ = stream;
    }
    kv::qv::QvFrameAssembler::Frame frame;
    if (!frames_.Take(payload, length, hevc, &frame)) return;
    PutPacket(true, frame.data, frame.length, timestamp, frame.type);
    if (h) player_.InputVideoData(h, frame.data, frame.length, timestamp, 0);
}

void CQVDevice::FollowAnnouncedAudio(const QvStreamSession* stream, QvPlayerHandle player) {
    if (player == audioPlayer_ && stream == audioStream_) return;
    if (player != audioPlayer_) audioWords_ = kAudioAttr;  // as StartRealPlay set up the player
    audioPlayer_ = player;
    audioStream_ = stream;
    const kv::qv::QvAudioAttr words = AudioAttrOf(QV_NET_StreamAudio(stream));
    if (words == audioWords_) return;  // a QV camera's stream keeps the player as it was set up
    player_.SetMediaAttr(player, kv::qv::kQvAudioAttr, words.data());
    audioWords_ = words;
}

void CQVDevice::PutPacket(bool video, const std::uint8_t* payload, std::uint32_t length,
                          std::uint32_t timestamp, std::uint8_t frameType) {
    using L = kv::MediaPacketLayout;
    const std::size_t prefix = video ? L::kVideoPrefix : L::kAudioPrefix;
    // A frame whose packet would not fit the packet buffer is dropped.
    if (std::size_t{length} + prefix > packet_.size()) return;
    const int playing = playingChannel_;
    const auto ch = static_cast<std::uint8_t>(ValidChannel(playing) ? playing : 0);
    const auto seconds = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_.WallNow().time_since_epoch()).count());
    const auto sub = static_cast<std::uint16_t>(timestamp);
    std::size_t n = 0;
    if (video) {
        const _stFrameHeader header = _stFrameHeader::Video(ch, frameType, length, seconds, sub);
        n = kv::BuildVideoPacket(header, seconds, {payload, length}, packet_);
    } else {
        n = kv::BuildAudioPacket(_stFrameHeader::Audio(ch, length, seconds, sub), {payload, length}, packet_);
    }
    if (n == 0) return;
    EmitData(ch, video ? kv::kDataKindVideo : kv::kDataKindAudio, kv::kDataKind2, packet_.data(),
             static_cast<std::uint32_t>(n));
}

void CQVDevice::HandleStreamEvent(std::uint32_t kind, std::uint32_t length) {
    if (length > kMaxEventLength) return;
    // Events come on the live stream: the alarm is of the channel that stream plays.
    const int ch = std::clamp(playingChannel_.load(), 0, 255);
    const AlarmInfo info = AlarmInfo::Arrived(static_cast<std::uint32_t>(GetDeviceId()), AlarmKindOf(kind),
                                              static_cast<std::uint8_t>(ch), clock_.WallNow());
    const auto bytes = kv::EncodeAlarmInfo(info);
    EmitMessage(MSG_DEVICE_ALARM, reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::uint16_t>(bytes.size()));
}

void CQVDevice::HandleTalkAudio(const std::uint8_t* frame, std::uint32_t length, std::uint32_t timeLow,
                                std::uint32_t timeHigh) {
    SessionPtr session;
    {
        std::lock_guard t(talkMutex_);
        session = talkSession_;
    }
    if (session && frame) QV_NET_TalkSendAudio(session->raw, frame, length, timeLow, timeHigh);
}

// --- Reconnection ---

void CQVDevice::WakeReconnection() {
    {
        std::lock_guard wl(workerMutex_);
        // A stop or logout takes back a reconnection the messages have not shown yet.
        if (closing_) wantConnected_ = announcedConnected_;
    }
    workerCv_.notify_all();
}

std::optional<CQVDevice::Announcement> CQVDevice::WantStateLocked(bool connected, int ch) {
    wantConnected_ = connected;
    wantChannel_ = ch;
    return PublishStateLocked();
}

kv::Clock::Steady CQVDevice::PublishDueLocked() const {
    return announcedOnce_ ? lastAnnounce_ + options_.messageInterval : kv::Clock::Steady{};
}

std::optional<CQVDevice::Announcement> CQVDevice::PublishStateLocked() {
    if (wantConnected_ == announcedConnected_) return std::nullopt;
    const kv::Clock::Steady now = clock_.SteadyNow();
    if (now < PublishDueLocked()) return std::nullopt;  // the worker publishes it when due
    announcedConnected_ = wantConnected_;
    announcedOnce_ = true;
    lastAnnounce_ = now;
    return Announcement{wantConnected_, wantChannel_};
}

void CQVDevice::Announce(const std::optional<Announcement>& change) {
    // Without any lock: the application may stop or log out the device from its callback.
    if (!change) return;
    const auto text = kv::NumberText(change->channel);
    if (change->connected) {
        EmitMessage(MSG_DEVICE_RECONNECTED, nullptr, 0);
        EmitMessage(MSG_VIDEO_OPENED, text.data(), kv::kNumberTextLength);
    } else {
        EmitMessage(MSG_DEVICE_DISCONNECTED, nullptr, 0);
        EmitMessage(MSG_VIDEO_DISCONNECTED, text.data(), kv::kNumberTextLength);
    }
}

void CQVDevice::ReconnectMain() {
    std::unique_lock wl(workerMutex_);
    for (;;) {
        auto wake = [this] { return workerStop_ || lossPending_; };
        if (wantConnected_ != announcedConnected_) {
            // A state change waits for the message interval.
            clock_.WaitUntil(wl, workerCv_, PublishDueLocked(), wake);
        } else {
            workerCv_.wait(wl, wake);
        }
        if (workerStop_) return;
        if (const auto change = PublishStateLocked()) {
            wl.unlock();
            Announce(change);
            wl.lock();
        }
        if (!lossPending_) continue;
        lossPending_ = false;
        QvStreamSession* lost = std::exchange(lostStream_, nullptr);
        const std::uint64_t serial = lostSerial_;
        repairing_ = true;
        wl.unlock();
        RunReconnection(lost, serial);
        wl.lock();
        repairing_ = false;
    }
}

void CQVDevice::RunReconnection(QvStreamSession* lost, std::uint64_t serial) {
    int ch = 0;
    bool quiet = false;
    bool repaired = false;
    kv::Clock::Steady::duration lived{};
    {
        Released gone;
        std::lock_guard l(lock_);
        // A loss of a stream that was stopped or replaced since it was reported is stale.
        if (!lost || streamEpoch_ != serial || stream_ != lost) return;
        ch = ValidChannel(playingChannel_) ? playingChannel_.load() : 0;
        quiet = closing_;
        lived = clock_.SteadyNow() - streamStarted_;
        repaired = streamRepaired_;
        if (closing_) {
            StopTalkLocked();
            gone.stream = StopStreamLocked(false);
        } else {
            gone = ReleaseSessionLocked(false);
            // Cleared under the lock: a Logout that comes after it sets it again and is seen by
            // the first attempt, never overwritten by it.
            reconnectDone_ = false;
        }
    }
    std::optional<Announcement> change;
    {
        std::lock_guard wl(workerMutex_);
        // A repaired stream that died soon after it started counts as a failed attempt; the loss
        // of one that played long enough, or of the operator's own, is repaired at once.
        if (lived >= options_.stableTime || !repaired) {
            backoff_.Reset();
            pause_ = std::chrono::milliseconds(0);
        } else {
            pause_ = backoff_.NextWait();
        }
        if (!quiet) change = WantStateLocked(false, ch);
    }
    Announce(change);
    if (quiet) return;
    for (;;) {
        {
            std::unique_lock wl(workerMutex_);
            if (pause_.count() > 0)
                clock_.WaitUntil(wl, workerCv_, clock_.SteadyNow() + pause_,
                                 [this] { return workerStop_ || reconnectDone_.load() || closing_.load(); });
            if (workerStop_) return;
            change = PublishStateLocked();
        }
        Announce(change);
        if (reconnectDone_ || CallbacksClosing()) return;
        std::uint64_t epoch = 0;
        std::uint64_t streamEpoch = 0;
        QvPlayerHandle h = 0;
        {
            std::lock_guard l(lock_);
            if (closing_ || reconnectDone_) return;
            // The operator (or the program's login round) opened live video again meanwhile:
            // that stream stands, and logging in again here would cut it.
            if (stream_ || starting_) return;
            epoch = sessionEpoch_;
            streamEpoch = ++streamEpoch_;
            h = players_[static_cast<std::size_t>(ch)];
            if (h) player_.Play(h, kPlayMode);
            playingChannel_ = ch;
        }
        SessionPtr fresh = OpenSession();
        QvStreamSession* st = OpenStream(fresh, ch, 0);
        bool installed = false;
        {
            // Unless installed, the attempt's stream and session end here, outside the lock: no
            // session is left open between attempts.
            DetachedStream unwanted(st, fresh);
            std::lock_guard l(lock_);
            if (st && sessionEpoch_ == epoch && streamEpoch_ == streamEpoch && !closing_ && !reconnectDone_ &&
                !stream_ && !starting_) {
                unwanted.stream = nullptr;
                session_ = fresh;
                {
                    std::lock_guard t(talkMutex_);
                    talkSession_ = fresh;
                }
                SetLoggedIn(1);
                InstallStreamLocked(st, fresh, true);
                reconnectDone_ = true;
                closing_ = false;
                installed = true;
            } else if (h && streamEpoch_ == streamEpoch) {
                player_.Stop(h);
            }
        }
        fresh.reset();
        {
            std::lock_guard wl(workerMutex_);
            if (installed) {
                change = WantStateLocked(true, ch);
            } else {
                pause_ = backoff_.NextWait();
            }
        }
        if (installed) {
            Announce(change);
            return;
        }
    }
}

bool CQVDevice::ReadColours(int ch, kv::PictureColours& out) {
    kv::QvColourBlock block = kv::QvColourRequest(ch);
    std::uint32_t length = 0;
    if (GetConfig(0, kColourGetCommand, ch, block.data(), kv::kQvColourSize, &length) != 0) return false;
    out = kv::DecodeQvColours(block);
    return true;
}

bool CQVDevice::WriteColours(int ch, const kv::PictureColours& colours) {
    kv::QvColourBlock block{};
    kv::EncodeQvColours(block, ch, colours);
    return SetConfig(0, kColourSetCommand, ch, block.data(), kv::kQvColourSize) == 0;
}

bool CQVDevice::RestoreColours(int ch, const kv::PictureColours& colours) {
    kv::QvColourBlock block = kv::QvColourRequest(ch);
    std::uint32_t length = 0;
    GetConfig(0, kColourGetCommand, ch, block.data(), kv::kQvColourSize, &length);
    kv::EncodeQvColours(block, ch, colours);
    return SetConfig(0, kColourSetCommand, ch, block.data(), kv::kQvColourSize) == 0;
}
