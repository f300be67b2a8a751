#include "device/xiongmai/CXiongMaiDevice.h"

#include <algorithm>
#include <cstring>

#include "device/xiongmai/PcmToALaw.h"
#include "device/xiongmai/XmLoginRegistry.h"
#include "sdk/h264play/XmFrame.h"
#include "sdk/netsdk/XmRecords.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

namespace {

using kv::xm::XmLoginRegistry;

constexpr std::uint8_t kTalkHeader[6] = {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x02};
constexpr int kTalkPortSetting = 6;

CXiongMaiDevice* AsXiongMai(const CDevice::CallbackGuard& guard) {
    return guard && guard->GetDeviceType() == DEVICE_TYPE_XIONGMAI
               ? static_cast<CXiongMaiDevice*>(guard.get())
               : nullptr;
}

CDevice::CallbackToken TokenOf(void* user) {
    return static_cast<CDevice::CallbackToken>(reinterpret_cast<std::uintptr_t>(user));
}

std::uint8_t AlarmKindOf(std::uint32_t eventKind) {
    switch (eventKind) {
        case 0:
            return ALARM_KIND_SENSOR;
        case 4:
        case 6:
            return ALARM_KIND_MOTION;
        case 5:
        case 9:
            return ALARM_KIND_VIDEO_LOSS;
        default:
            return ALARM_KIND_OTHER;
    }
}

}  // namespace

CXiongMaiDevice::CXiongMaiDevice()
    : CXiongMaiDevice(kv::xm::DefaultNetSdk(), kv::xm::DefaultH264Play(), kv::Clock::System()) {}

CXiongMaiDevice::CXiongMaiDevice(kv::xm::INetSdk& net, kv::xm::IH264Play& play, kv::Clock& clock)
    : net_(net), play_(play), clock_(clock), timer_(clock) {
    SetDeviceType(DEVICE_TYPE_XIONGMAI);
}

CXiongMaiDevice::~CXiongMaiDevice() {
    // No callback runs into the device from here on; then the timer is stopped and joined and
    // every session of the device is closed before its memory goes.
    QuiesceCallbacks();
    {
        std::lock_guard l(timerMutex_);
        reconnectAllowed_ = false;
    }
    timer_.Stop();
    // The device list logs the device out before it deletes it, and StopTalk and StopRealPlay
    // do nothing then: the talk and every channel's stream and play port are released here
    // whatever the login, or they would stay taken for the rest of the program.
    {
        std::lock_guard op(opMutex_);
        EndTalk();
    }
    for (int ch = 0; ch < kMaxChannels; ++ch)
        StopChannel(ch);
    Logout(1);
}

void* CXiongMaiDevice::CallbackUser() const {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(GetCallbackToken()));
}

int CXiongMaiDevice::GetPlayHandle(int ch) const {
    return ValidChannel(ch) ? channels_[static_cast<std::size_t>(ch)].playHandle.load() : 0;
}

int CXiongMaiDevice::GetPlayPort(int ch) const {
    return ValidChannel(ch) ? channels_[static_cast<std::size_t>(ch)].port.load() : -1;
}

kv::SurfaceId CXiongMaiDevice::GetChannelWindow(int ch) const {
    return ValidChannel(ch) ? channels_[static_cast<std::size_t>(ch)].window.load() : 0;
}

void CXiongMaiDevice::StoreWindow(int ch, kv::SurfaceId window) {
    channels_[static_cast<std::size_t>(ch)].window = window;
    // The record's reserved bytes keep the window of each channel (u32 at 2392 + 4 ch).
    auto& reserved = Record().reserved2392;
    for (int i = 0; i < 4; ++i)
        reserved[static_cast<std::size_t>(4 * ch + i)] = static_cast<std::uint8_t>(window >> (8 * i));
}

// --- Session ---

int CXiongMaiDevice::Login() {
    std::array<std::uint8_t, kv::xm::XmLoginInfo::kSize> info{};
    {
        std::lock_guard op(opMutex_);
        net_.SetConnectTime(kConnectWaitMs, 1);
        int error = 0;
        const kv::DeviceRecord& rec = Stored();
        const int id = net_.Login(rec.GetAddress(), rec.GetControlPort(), rec.GetUserName(),
                                  rec.GetPassword(), info.data(), &error, 0);
        loginId_ = id;
        if (id <= 0) return 0;
        SetLoggedIn(1);
        XmLoginRegistry::Instance().Add(&net_, id, GetCallbackToken());
        {
            std::lock_guard l(timerMutex_);
            reconnectAllowed_ = true;
        }
        net_.StartAlarmListen(id);
        net_.SetDisconnectCallback(&CXiongMaiDevice::OnSdkDisconnect, &net_);
        net_.SetAlarmCallback(&CXiongMaiDevice::OnSdkAlarm, &net_);
    }
    // No lock is held while the application hears of it (it may call back into the device).
    const std::uint64_t total = std::uint64_t{kv::xm::ReadU32(info, kv::xm::XmLoginInfo::kChannelsOffset)} +
                                kv::xm::ReadU32(info, kv::xm::XmLoginInfo::kExtraChannelsOffset);
    const auto text = kv::NumberText(static_cast<int>(std::min<std::uint64_t>(total, 999)));
    EmitMessage(MSG_CHANNEL_COUNT, text.data(), kv::kNumberTextLength);
    return 1;
}

int CXiongMaiDevice::Logout(int flag) {
    if (flag) {
        // The operator's logout (or the removal of the device) ends any repair in progress:
        // the timer is stopped and joined before the session is closed.
        {
            std::lock_guard l(timerMutex_);
            reconnectAllowed_ = false;
        }
        timer_.Stop();
        // A repair that was running while the timer stopped may have logged in again.
        std::lock_guard l(timerMutex_);
        reconnectAllowed_ = false;
    }
    int id;
    {
        std::lock_guard op(opMutex_);
        if (!IsLoggedIn()) return 1;
        id = loginId_;
        loginId_ = -1;
        SetLoggedIn(0);
        if (id != 0) {
            XmLoginRegistry::Instance().Remove(&net_, id, GetCallbackToken());
            net_.StopAlarmListen(id);
        }
    }
    // Outside the lock: closing the session waits for its callbacks on other threads, which
    // may be calling into this device.
    if (id != 0) net_.Logout(id);
    return 1;
}

// --- Live video ---

void CXiongMaiDevice::StopPlayHandle(int handle) {
    net_.DelRealDataCallback(handle, &CXiongMaiDevice::OnRealData, CallbackUser());
    net_.StopRealPlay(handle, 0);
}

void CXiongMaiDevice::ReleasePort(int port) {
    play_.CloseStream(port);
    play_.Stop(port);
    play_.FreePort(port);
}

void CXiongMaiDevice::StopChannel(int ch) {
    Channel& c = channels_[static_cast<std::size_t>(ch)];
    int handle, port;
    {
        std::lock_guard op(opMutex_);
        handle = c.playHandle.exchange(-1);
        port = c.port.exchange(-1);
    }
    // Outside the lock: the stop waits for the channel's data callback on another thread,
    // which may itself be calling into this device. Once it returns no callback uses the port.
    if (handle > 0) StopPlayHandle(handle);
    if (port >= 0) ReleasePort(port);
}

int CXiongMaiDevice::StartRealPlay(int ch, kv::SurfaceId window, int, int stream) {
    // The port of a stream being replaced goes back to the player, or every restart of a
    // playing channel would hold one more port for good.
    if (ValidChannel(ch) && channels_[static_cast<std::size_t>(ch)].playHandle > 0) StopChannel(ch);
    // A start from another thread (the family's own reconnection beside the application's)
    // may have begun a stream since: the one replaced here is stopped once the lock is left,
    // or its stream, port and picture engine would live on unseen.
    int replacedHandle = -1, replacedPort = -1;
    const int started = [&] {
        std::lock_guard op(opMutex_);
        if (ValidChannel(ch)) StoreWindow(ch, window);
        const int id = loginId_;
        if (id <= 0 || !ValidChannel(ch)) return 0;
        Channel& c = channels_[static_cast<std::size_t>(ch)];
        const auto client =
            kv::xm::EncodeClientInfo({static_cast<std::uint32_t>(ch), static_cast<std::uint32_t>(stream)});
        const int handle = net_.RealPlay(id, client.data());
        if (handle <= 0) return 0;
        int port = -1;
        if (!play_.GetFreePort(&port)) {
            net_.StopRealPlay(handle, 0);
            return 0;
        }
        replacedHandle = c.playHandle.exchange(handle);
        replacedPort = c.port.exchange(port);
        net_.MakeKeyFrame(id, ch, stream);
        c.decoderOpened = 0;
        if (!net_.SetRealDataCallback(handle, &CXiongMaiDevice::OnRealData, CallbackUser())) {
            play_.FreePort(port);
            c.port = -1;
            net_.StopRealPlay(handle, 0);
            c.playHandle = -1;
            return 0;
        }
        return 1;
    }();
    if (replacedHandle > 0) StopPlayHandle(replacedHandle);
    if (replacedPort >= 0) ReleasePort(replacedPort);
    return started;
}

int CXiongMaiDevice::StopRealPlayEx(int ch, int) {
    return StopRealPlay(ch);
}

int CXiongMaiDevice::StopRealPlay(int ch) {
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    StopChannel(ch);
    return 1;
}

int CXiongMaiDevice::HidePlay(int ch) {
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    return StopRealPlay(ch);
}

int CXiongMaiDevice::SetVolume(int ch, std::uint16_t) {
    return IsLoggedIn() && ValidChannel(ch) ? 1 : 0;
}

int CXiongMaiDevice::SetMute(int ch, int) {
    return IsLoggedIn() && ValidChannel(ch) ? 1 : 0;
}

int CXiongMaiDevice::OpenSoundVoice(int ch, int) {
    std::lock_guard op(opMutex_);
    if (!ValidChannel(ch)) return 0;
    const int handle = channels_[static_cast<std::size_t>(ch)].playHandle;
    return handle > 0 && net_.OpenSound(handle) ? 1 : 0;
}

int CXiongMaiDevice::OpenSound(int ch) {
    std::lock_guard op(opMutex_);
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    const int port = channels_[static_cast<std::size_t>(ch)].port;
    return port != 0 && play_.PlaySound(port) ? 1 : 0;
}

int CXiongMaiDevice::CloseSound(int ch) {
    std::lock_guard op(opMutex_);
    if (!ValidChannel(ch)) return 0;
    const Channel& c = channels_[static_cast<std::size_t>(ch)];
    const int port = c.port;
    return c.playHandle > 0 && port != 0 && play_.StopSound(port) ? 1 : 0;
}

int CXiongMaiDevice::CapturePicture(int ch, const char* path) {
    std::lock_guard op(opMutex_);
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    return play_.CatchPicture(channels_[static_cast<std::size_t>(ch)].port, path, 0) ? 1 : 0;
}

int CXiongMaiDevice::GetVideoColor(int ch, int region, int* v1, int* v2, int* v3, int* v4) {
    std::lock_guard op(opMutex_);
    if (!ValidChannel(ch)) return 0;
    const Channel& c = channels_[static_cast<std::size_t>(ch)];
    return c.playHandle > 0 && play_.GetColor(c.port, region, v1, v2, v3, v4) ? 1 : 0;
}

int CXiongMaiDevice::SetVideoColor(int ch, int, int v1, int v2, int v3, int v4) {
    std::lock_guard op(opMutex_);
    if (!ValidChannel(ch)) return 0;
    const Channel& c = channels_[static_cast<std::size_t>(ch)];
    return c.playHandle > 0 && play_.SetColor(c.port, 0, v1, v2, v3, v4) ? 1 : 0;
}

int CXiongMaiDevice::SetSrcRect(int, int ch, const kv::DeviceRect* rect, int on) {
    std::lock_guard op(opMutex_);
    if (!ValidChannel(ch)) return 1;
    const int port = channels_[static_cast<std::size_t>(ch)].port;
    if (port == 0) return 1;
    if (on && rect) {
        const kv::xm::XmRect r{rect->left, rect->top, rect->right, rect->bottom};
        play_.SetDisplayRegion(port, 0, &r, 0, 1);
    } else {
        play_.SetDisplayRegion(port, 0, nullptr, 0, 0);
    }
    return 1;
}

int CXiongMaiDevice::GetSrcRect(int, int ch, kv::DeviceRect* rect) {
    std::lock_guard op(opMutex_);
    if (!ValidChannel(ch) || !rect) return 1;
    const int port = channels_[static_cast<std::size_t>(ch)].port;
    if (port == 0) return 1;
    int width = 0;
    int height = 0;
    play_.GetPictureSize(port, &width, &height);
    *rect = kv::DeviceRect{0, 0, width, height};
    return 1;
}

int CXiongMaiDevice::UpdateRequest(int, const void*) {
    return 0;
}

int CXiongMaiDevice::UpdateFile(int, const void*, const void*) {
    return 0;
}

// --- PTZ ---

int CXiongMaiDevice::PTZControl(int ch, const _stPTZCommand* command) {
    if (!command) return 0;
    std::lock_guard op(opMutex_);
    const int id = loginId_;
    // Movements and lens actions: (command, the command to repeat with the stop flag).
    auto move = [&](int sdkCommand) {
        lastPtzCommand_ = sdkCommand;
        return net_.PtzControl(id, ch, sdkCommand, 0, kPtzSpeed) ? 1 : 0;
    };
    auto extended = [&](int sdkCommand, int a) {
        return net_.PtzControlEx(id, sdkCommand, command->param1, a, 3, 0, 0) ? 1 : 0;
    };
    switch (command->code) {
        case PTZ_STOP:
            // Nothing moved yet: there is nothing to stop.
            if (!lastPtzCommand_) return 0;
            return net_.PtzControl(id, ch, *lastPtzCommand_, 1, kPtzSpeed) ? 1 : 0;
        case PTZ_UP:
            return move(0);
        case PTZ_DOWN:
            return move(1);
        case PTZ_LEFT:
            return move(2);
        case PTZ_RIGHT:
            return move(3);
        case PTZ_AUTO:
            lastPtzCommand_ = 24;
            return extended(24, 1);
        case PTZ_SET_PRESET:
            return extended(17, 2);
        case PTZ_CLEAR_PRESET:
            return extended(18, 2);
        case PTZ_CALL_PRESET:
            return extended(19, 2);
        case PTZ_PATTERN_START:
            return extended(26, 1);
        case PTZ_PATTERN_STOP:
            return extended(29, 1);
        case PTZ_PATTERN_RUN:
            return extended(28, 1);
        case PTZ_IRIS_OPEN:
            return move(12);
        case PTZ_IRIS_CLOSE:
            return move(13);
        case PTZ_ZOOM_IN:
            return move(9);
        case PTZ_ZOOM_OUT:
            return move(8);
        case PTZ_FOCUS_NEAR:
            return move(11);
        case PTZ_FOCUS_FAR:
            return move(10);
        default:
            return 0;
    }
}

// --- Talk ---

void CXiongMaiDevice::CloseTalkPort() {
    play_.CloseStream(kv::xm::kTalkPort);
    play_.StopSound(kv::xm::kTalkPort);
    play_.Stop(kv::xm::kTalkPort);
}

int CXiongMaiDevice::StartTalk() {
    std::lock_guard op(opMutex_);
    {
        // The microphone starts before the talk session exists: what it hears meanwhile is kept
        // and sent once the session is there, instead of losing the first words.
        std::lock_guard l(talkBufferMutex_);
        talkStarting_ = true;
        talkPending_.clear();
    }
    const int handle = OpenTalk();
    std::lock_guard l(talkBufferMutex_);
    talkStarting_ = false;
    if (handle > 0) {
        talkHandle_ = handle;
        for (const auto& frame : talkPending_)
            net_.VoiceComSendData(handle, frame.data(), static_cast<int>(frame.size()));
    }
    talkPending_.clear();
    return handle > 0 ? 1 : 0;
}

int CXiongMaiDevice::OpenTalk() {
    using kv::xm::kTalkPort;
    if (!play_.StartCapture(&CXiongMaiDevice::OnCapturedAudio, 16, 8000, 640, CallbackUser())) return 0;
    const std::uint8_t header = 0;
    if (!play_.OpenStream(kTalkPort, &header, 1, kv::xm::kStreamBufferSize)) {
        play_.StopCapture();
        return 0;
    }
    if (!play_.SetStreamOpenMode(kTalkPort, 0) || !play_.SetPortSetting(kTalkPort, kTalkPortSetting) ||
        !play_.Play(kTalkPort, 0)) {
        play_.CloseStream(kTalkPort);
        play_.StopCapture();
        return 0;
    }
    if (!play_.PlaySound(kTalkPort)) {
        play_.CloseStream(kTalkPort);
        play_.Stop(kTalkPort);
        play_.StopCapture();
        return 0;
    }
    const int handle = net_.StartVoiceCom(loginId_, &CXiongMaiDevice::OnTalkData, CallbackUser());
    if (handle <= 0) {
        play_.StopCapture();
        CloseTalkPort();
        return 0;
    }
    return handle;
}

void CXiongMaiDevice::EndTalk() {
    const int handle = talkHandle_;
    if (handle != 0) {
        play_.StopCapture();
        CloseTalkPort();
        net_.StopVoiceCom(handle);
    }
    talkHandle_ = 0;
}

int CXiongMaiDevice::StopTalk() {
    std::lock_guard op(opMutex_);
    if (!IsLoggedIn()) return 0;
    EndTalk();
    return 1;
}

// --- Callbacks ---

void CXiongMaiDevice::OnSdkDisconnect(int loginId, int state, void*, void* user) {
    if (!user) return;
    const auto token = XmLoginRegistry::Instance().Find(static_cast<const kv::xm::INetSdk*>(user), loginId);
    auto guard = CDevice::GuardCallback(token);
    if (auto* device = AsXiongMai(guard)) device->HandleDisconnect(loginId, state);
}

bool CXiongMaiDevice::OnSdkAlarm(int loginId, const kv::xm::XmAlarmItem* item, void*, void* user) {
    if (!user || !item) return true;
    const auto token = XmLoginRegistry::Instance().Find(static_cast<const kv::xm::INetSdk*>(user), loginId);
    auto guard = CDevice::GuardCallback(token);
    if (auto* device = AsXiongMai(guard)) device->HandleAlarm(*item);
    return true;
}

int CXiongMaiDevice::OnRealData(int playHandle, const kv::xm::XmStreamItem* item, void* user) {
    if (!user || !item) return -1;
    auto guard = CDevice::GuardCallback(TokenOf(user));
    if (auto* device = AsXiongMai(guard)) device->HandleRealData(playHandle, *item);
    return -1;
}

void CXiongMaiDevice::OnCapturedAudio(const std::uint8_t* pcm, std::uint32_t length, void* user) {
    if (!user || !pcm) return;
    auto guard = CDevice::GuardCallback(TokenOf(user));
    if (auto* device = AsXiongMai(guard)) device->HandleCapturedAudio(pcm, length);
}

void CXiongMaiDevice::OnTalkData(int, const std::uint8_t* data, std::uint32_t length, int, void* user) {
    if (!user || !data) return;
    auto guard = CDevice::GuardCallback(TokenOf(user));
    if (auto* device = AsXiongMai(guard)) device->HandleTalkData(data, length);
}

void CXiongMaiDevice::HandleDisconnect(int loginId, int state) {
    if (state != 1) return;
    std::lock_guard l(timerMutex_);
    if (!reconnectAllowed_ || timer_.Running()) return;
    if (loginId == loginId_) {
        const int count = std::clamp(Stored().GetChannelCount(), 0, kMaxChannels);
        for (int ch = 0; ch < count; ++ch) {
            const auto text = kv::NumberText(ch);
            EmitMessage(MSG_VIDEO_DISCONNECTED, text.data(), kv::kNumberTextLength);
        }
        EmitMessage(MSG_DEVICE_DISCONNECTED, nullptr, 0);
    }
    const CallbackToken token = GetCallbackToken();
    timer_.Start(kReconnectPeriod, [token] {
        auto guard = CDevice::GuardCallback(token);
        if (auto* device = AsXiongMai(guard)) device->ReconnectTick();
    });
}

void CXiongMaiDevice::ReconnectTick() {
    {
        std::lock_guard l(timerMutex_);
        if (!reconnectAllowed_) return;
    }
    if (!Reconnect()) return;
    std::lock_guard l(timerMutex_);
    timer_.Stop();  // from the timer's own thread: ends the loop once this tick returns
}

bool CXiongMaiDevice::Reconnect() {
    // Each step takes the operation lock for itself: none is held across the blocking login or
    // the messages, so the operator's operations never wait behind a repair.
    StopRealPlay(0);
    StopTalk();
    CloseSound(0);
    Logout(0);
    if (!Login() || Stored().GetChannelCount() < 1) return false;
    // A restart that fails is a failed attempt: the timer tries again rather than leaving a
    // logged-in device with a dark channel that nothing would repair.
    if (!StartRealPlay(0, channels_[0].window, 0, 0)) return false;
    EmitMessage(MSG_DEVICE_RECONNECTED, nullptr, 0);
    const auto text = kv::NumberText(0);
    EmitMessage(MSG_VIDEO_OPENED, text.data(), kv::kNumberTextLength);
    return true;
}

void CXiongMaiDevice::HandleAlarm(const kv::xm::XmAlarmItem& item) {
    // The library's item has no time: the alarm carries the moment it arrived, as the other
    // families' alarms do.
    if (item.channel > 255) return;
    const AlarmInfo info = AlarmInfo::Arrived(static_cast<std::uint32_t>(GetDeviceId()), AlarmKindOf(item.eventKind),
                                              static_cast<std::uint8_t>(item.channel), clock_.WallNow());
    const auto bytes = kv::EncodeAlarmInfo(info);
    EmitMessage(MSG_DEVICE_ALARM, reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::uint16_t>(bytes.size()));
}

void CXiongMaiDevice::HandleRealData(int playHandle, const kv::xm::XmStreamItem& item) {
    std::vector<std::uint8_t> packet;
    int packetChannel = 0;
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        Channel& c = channels_[static_cast<std::size_t>(ch)];
        if (c.playHandle != playHandle) continue;
        std::lock_guard l(c.streamMutex);
        const int port = c.port;
        if (!c.decoderOpened) {
            const kv::SurfaceId window = c.window;
            if (window == 0) {
                // Without a window the first item only marks the channel started.
                c.decoderOpened = 1;
                return;
            }
            const std::uint8_t header = 0;
            if (!play_.OpenStream(port, &header, 1, kv::xm::kStreamBufferSize)) return;
            play_.SetStreamOpenMode(port, 0);
            if (!play_.Play(port, window)) {
                play_.CloseStream(port);
                return;
            }
            c.decoderOpened = 1;
        }
        play_.InputData(port, item.data, item.length);
        std::size_t prefix = 0;
        if (item.frameKind == kv::xm::kItemKeyPicture)
            prefix = kv::xm::kKeyPrefix;
        else if (item.frameKind == kv::xm::kItemPicture)
            prefix = kv::xm::kPicturePrefix;
        else
            continue;
        // An item too short to hold its prefix and a frame type is dropped, never read past.
        if (!item.data || item.length < prefix + 5) continue;
        packet = BuildStreamPacket(ch, item.data + prefix, static_cast<std::uint32_t>(item.length - prefix));
        packetChannel = ch;
        break;  // a play handle belongs to one channel
    }
    // Handed on with no lock held: the application may stop the channel from its callback.
    if (!packet.empty())
        EmitData(static_cast<std::uint8_t>(packetChannel), kv::kDataKindVideo, kv::kDataKind2, packet.data(),
                 static_cast<std::uint32_t>(packet.size()));
}

std::vector<std::uint8_t> CXiongMaiDevice::BuildStreamPacket(int ch, const std::uint8_t* frame,
                                                             std::uint32_t n) {
    using L = kv::MediaPacketLayout;
    Channel& c = channels_[static_cast<std::size_t>(ch)];
    if (std::size_t{n} + L::kVideoPrefix > L::kMaxPacket) return {};
    const auto seconds = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_.WallNow().time_since_epoch()).count());
    const auto tick = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.SteadyNow().time_since_epoch()).count());
    if (seconds != c.videoSecond) c.videoTick = tick;
    const auto millis = static_cast<std::uint16_t>(tick - c.videoTick);
    c.videoSecond = seconds;
    const _stFrameHeader header =
        _stFrameHeader::Video(static_cast<std::uint8_t>(ch), frame[4] & 0x0F, n, seconds, millis);
    std::vector<std::uint8_t> packet(n + L::kVideoPrefix, 0);
    const std::size_t length = kv::BuildVideoPacket(header, seconds, {frame, n}, packet);
    packet.resize(length);
    return packet;
}

void CXiongMaiDevice::HandleCapturedAudio(const std::uint8_t* pcm, std::uint32_t length) {
    const std::uint32_t k = length / 2;
    if (k + kTalkHeaderSize > kTalkBufferSize) return;
    std::lock_guard l(talkBufferMutex_);
    const int handle = talkHandle_;
    if (handle <= 0 && (!talkStarting_ || talkPending_.size() >= kMaxPendingTalk)) return;
    if (talkBuffer_.empty()) talkBuffer_.resize(kTalkBufferSize);
    std::fill(talkBuffer_.begin(), talkBuffer_.end(), 0);
    std::uint32_t count = 0;
    PcmToALaw(pcm, talkBuffer_.data() + kTalkHeaderSize, length, &count);
    std::memcpy(talkBuffer_.data(), kTalkHeader, sizeof kTalkHeader);
    talkBuffer_[6] = static_cast<std::uint8_t>(count & 0xFF);
    talkBuffer_[7] = static_cast<std::uint8_t>(count >> 8);
    const auto* frame = talkBuffer_.data();
    if (handle <= 0) {
        talkPending_.emplace_back(frame, frame + count + kTalkHeaderSize);
        return;
    }
    net_.VoiceComSendData(handle, frame, static_cast<int>(count + kTalkHeaderSize));
}

void CXiongMaiDevice::HandleTalkData(const std::uint8_t* data, std::uint32_t length) {
    play_.InputData(kv::xm::kTalkPort, data, length);
}

bool CXiongMaiDevice::ReadColours(int ch, kv::PictureColours& out) {
    int b = 0, c = 0, s = 0, h = 0;
    if (!GetVideoColor(ch, 0, &b, &c, &s, &h)) return false;
    out = {b, h, s, c};
    return true;
}

bool CXiongMaiDevice::WriteColours(int ch, const kv::PictureColours& c) {
    return SetVideoColor(ch, 0, c[kv::kBrightness], c[kv::kContrast], c[kv::kSaturation], c[kv::kHue]) != 0;
}
