/*
 * Wraps the I8 vendor network library as a device: login and logout, live play per channel, sound,
 * PTZ, talk, vendor configuration slots and picture colours. Each call goes to the library with
 * the current login id or the channel's play handle, both held in atomics because library
 * callbacks clear them from other threads. Login routes the login id to this device's callback
 * token, and the message and exception callbacks reach the device only through that route, by
 * login id. They turn alarms into alarm records and a lost connection into disconnect messages.
 * The stream callback finds the device by its token, finds the channel by play handle and repacks
 * each frame as a stream packet.
 */
#include "device/i8/CI8Device.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>

#include "device/LoginRoutes.h"
#include "sdk/i8netsdk/I8Records.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

namespace {

using kv::i8::II8NetSdk;

// Packs the callback token into the library's void* user value; OnStandardData turns it back into
// a token to find the device.
void* TokenUser(CDevice::CallbackToken token) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(token));
}

// The library's alarm kinds as the alarm record's.
std::uint8_t AlarmKindOf(std::uint32_t code) {
    // Codes not listed here fall back to ALARM_KIND_OTHER, and two codes map to each of motion and
    // video loss.
    switch (code) {
        case 0:
            return ALARM_KIND_SENSOR;
        case 2:
            return ALARM_KIND_VIDEO_LOSS;
        case 3:
            return ALARM_KIND_MOTION;
        case 6:
            return ALARM_KIND_MOTION;
        case 9:
            return ALARM_KIND_VIDEO_LOSS;
        default:
            return ALARM_KIND_OTHER;
    }
}

}  // namespace

CI8Device::CI8Device() : CI8Device(kv::i8::DefaultI8NetSdk()) {}

// Every channel's play handle starts at 0, meaning no live play, and the library is initialised
// once for each device built.
CI8Device::CI8Device(II8NetSdk& sdk, kv::Clock& clock) : api_(sdk), clock_(clock), sdkApi_(sdk) {
    SetDeviceType(DEVICE_TYPE_I8);
    for (auto& h : playHandles_)
        h.store(0);
    api_.I8_NET_DVR_Init();
}

CI8Device::~CI8Device() {
    // Callbacks are quiesced before the last login id's route is removed.
    QuiesceCallbacks();
    Unroute(loginId_.load());
}

void CI8Device::Route(int loginId) {
    kv::LoginRoutes::Route(&api_, loginId, GetCallbackToken());
}

void CI8Device::Unroute(int loginId) {
    kv::LoginRoutes::Unroute(&api_, loginId, GetCallbackToken());
}

// --- Login ---

int CI8Device::Login() {
    const _stDeviceLoginInfo& r = Record();
    std::uint8_t info[kv::i8::I8DeviceInfo::kSize] = {};
    const int id =
        api_.I8_NET_DVR_Login(r.address.data(), r.controlPort, r.userName.data(), r.password.data(), info);
    // A refused login changes nothing: the old login id and its route stay as they were.
    if (id <= 0) return 0;
    // The old login id is swapped out and unrouted before the new one is routed, so only one login
    // id points at this device. On the first login the old id is 0.
    const int old = loginId_.exchange(id);
    Unroute(old);
    Route(id);
    api_.I8_NET_DVR_SetReconnect(30, 0);
    SetLoggedIn(1);
    return 1;
}

int CI8Device::Logout(int) {
    // A device that is not logged in counts as logged out, so Logout answers 1 without calling the
    // library.
    if (!IsLoggedIn()) return 1;
    const int id = loginId_.load();
    const int result = api_.I8_NET_DVR_Logout(id) ? 1 : 0;
    if (result) {
        Unroute(id);
        int expected = id;
        // The id is cleared only if it is still the one logged out, so a loss handled or a login
        // made meanwhile is not overwritten.
        loginId_.compare_exchange_strong(expected, 0);
        for (auto& h : playHandles_)
            h.store(0);
        talkHandle_.store(0);
        SetLoggedIn(0);
    }
    return result;
}

// --- Live video ---

int CI8Device::HidePlay(int ch) {
    // Live play is hidden by stopping it; an out-of-range channel or a logged-out device answers
    // 0.
    return InRange(ch) ? StopRealPlay(ch) : 0;
}

int CI8Device::StartRealPlay(int ch, kv::SurfaceId window, int, int stream) {
    if (!InRange(ch)) return 0;
    // Both callbacks get &api_ as their user value, the library table that LoginRoutes::Guard
    // looks the login id up in, rather than this device.
    api_.I8_NET_DVR_SetDVRMessageCallBack(&CI8Device::OnSdkMessage, &api_);
    api_.I8_NET_DVR_SetExceptionCallBack(kv::i8::kExceptionMessage, window, &CI8Device::OnSdkException,
                                         &api_);
    auto& handle = playHandles_[static_cast<std::size_t>(ch)];
    if (handle.load() > 0) {
        api_.I8_NET_DVR_StopRealPlay(handle.load());
        // While the new play is being opened the handle is -1: positive handles only count as
        // playing, and HandleFrame matches no frame to it.
        handle.store(-1);
    }
    kv::i8::I8ClientInfo client;
    // The library counts channels from 1, so channel 0 goes out as 1.
    client.channel = static_cast<std::uint32_t>(ch + 1);
    client.linkMode = stream ? kv::i8::kSubStreamLink : 0;
    client.window = window;
    const auto bytes = kv::i8::EncodeClientInfo(client);
    const int h =
        api_.I8_NET_DVR_RealPlay(loginId_.load(), bytes.data(), nullptr, TokenUser(GetCallbackToken()), 0);
    if (h <= 0) {
        handle.store(0);
        return 0;
    }
    handle.store(h);
    // The frame callback is set only after a play handle exists, and a key frame is asked for on
    // the stream just opened, main or sub.
    api_.I8_NET_DVR_SetStandardDataCallBack(h, &CI8Device::OnStandardData, TokenUser(GetCallbackToken()));
    if (stream)
        api_.I8_NET_DVR_MakeKeyFrameSub(h, ch);
    else
        api_.I8_NET_DVR_MakeKeyFrame(h, ch);
    return 1;
}

int CI8Device::StopRealPlayEx(int ch, int) {
    return StopRealPlay(ch);
}

int CI8Device::StopRealPlay(int ch) {
    if (!InRange(ch)) return 0;
    auto& handle = playHandles_[static_cast<std::size_t>(ch)];
    const int h = handle.load();
    // If the library refuses to stop, the handle is kept and 0 is returned; a handle of 0 or -1 is
    // simply cleared.
    if (h > 0 && !api_.I8_NET_DVR_StopRealPlay(h)) return 0;
    handle.store(0);
    return 1;
}

int CI8Device::ChangeWindow(int ch, kv::SurfaceId window, int) {
    // The restart always uses the main stream (stream 0) whatever was playing before, and the
    // answer is 1 even if starting fails.
    StopRealPlay(ch);
    StartRealPlay(ch, window, 1, 0);
    return 1;
}

int CI8Device::SetVolume(int ch, std::uint16_t volume) {
    return InRange(ch) && api_.I8_NET_DVR_Volume(Handle(ch), volume) ? 1 : 0;
}

int CI8Device::SetMute(int ch, int) {
    return InRange(ch) ? 1 : 0;
}

int CI8Device::OpenSoundVoice(int ch, int) {
    // Unlike OpenSound, this checks for a live play handle and does not require a login.
    if (ch < 0 || ch >= kMaxChannels || Handle(ch) < 1) return 0;
    return api_.I8_NET_DVR_OpenSoundShare(Handle(ch)) ? 1 : 0;
}

int CI8Device::OpenSound(int ch) {
    return InRange(ch) && api_.I8_NET_DVR_OpenSoundShare(Handle(ch)) ? 1 : 0;
}

int CI8Device::CloseSound(int ch) {
    if (ch < 0 || ch >= kMaxChannels || Handle(ch) < 1) return 0;
    return api_.I8_NET_DVR_CloseSoundShare(Handle(ch)) ? 1 : 0;
}

int CI8Device::CapturePicture(int ch, const char* path) {
    return InRange(ch) && path && api_.I8_NET_DVR_CapturePicture(Handle(ch), path) ? 1 : 0;
}

int CI8Device::SetDefaultParam(int ch, int type) {
    return sdkApi_.SetDefaultParam(loginId_.load(), ch, type);
}

int CI8Device::SetSrcRect(int, int ch, const kv::DeviceRect* rect, int on) {
    // An out-of-range channel still answers 1. With on set and no rect nothing is sent; otherwise
    // the rect becomes origin and size, e.g. left 10, right 110 gives width 100.
    if (ch < 0 || ch >= kMaxChannels) return 1;
    if (on && rect)
        api_.I8_NET_DVR_StartRealPlayZoom(Handle(ch), rect->left, rect->top, rect->right - rect->left,
                                          rect->bottom - rect->top);
    else if (!on)
        api_.I8_NET_DVR_StopRealPlayZoom(Handle(ch));
    return 1;
}

int CI8Device::UpdateRequest(int, const void*) {
    return 0;
}

int CI8Device::UpdateFile(int, const void*, const void*) {
    return 0;
}

// --- PTZ ---

int CI8Device::PTZControl(int ch, const _stPTZCommand* command) {
    if (!command || ch < 0 || ch >= kMaxChannels) return 0;
    const int h = Handle(ch);
    // param1 is the speed for movements and the preset number for preset commands.
    const std::uint32_t speed = command->param1;
    auto move = [&](std::uint32_t cmd) {
        const bool ok = api_.I8_NET_DVR_PTZControlWithSpeed(h, cmd, 0, speed);
        // Every movement records 21, so PTZ_STOP after any direction repeats command 21 with the
        // stop flag.
        lastPtz_.store(21);
        return ok ? 1 : 0;
    };
    auto lens = [&](std::uint32_t cmd, std::uint32_t last) {
        const bool ok = api_.I8_NET_DVR_PTZControl_EX(h, cmd, 0);
        lastPtz_.store(last);
        return ok ? 1 : 0;
    };
    switch (command->code) {
        case PTZ_STOP: {
            // Before any movement there is nothing to stop.
            const std::uint32_t last = lastPtz_.load();
            if (last == 0) return 0;
            // The stop repeats the last command with flag 1; lastPtz_ is not reset, so a later
            // stop repeats the same command.
            return api_.I8_NET_DVR_PTZControl_EX(h, last, 1) ? 1 : 0;
        }
        case PTZ_UP:
            return move(21);
        case PTZ_DOWN:
            return move(22);
        case PTZ_LEFT:
            return move(23);
        case PTZ_RIGHT:
            return move(24);
        case PTZ_AUTO:
            return lens(29, 29);
        case PTZ_SET_PRESET:
            return api_.I8_NET_DVR_PTZPreset_EX(h, 8, command->param1) ? 1 : 0;
        case PTZ_CLEAR_PRESET:
            return api_.I8_NET_DVR_PTZPreset_EX(h, 9, command->param1) ? 1 : 0;
        case PTZ_CALL_PRESET:
            return api_.I8_NET_DVR_PTZPreset_EX(h, 39, command->param1) ? 1 : 0;
        case PTZ_PATTERN_START:
            return api_.I8_NET_DVR_PTZTrack_EX(h, 34) ? 1 : 0;
        case PTZ_PATTERN_STOP:
            return api_.I8_NET_DVR_PTZTrack_EX(h, 35) ? 1 : 0;
        case PTZ_PATTERN_RUN:
            return api_.I8_NET_DVR_PTZTrack_EX(h, 36) ? 1 : 0;
        // Every lens action, like every movement, is stopped with command 21.
        case PTZ_IRIS_OPEN:
            return lens(15, 21);
        case PTZ_IRIS_CLOSE:
            return lens(16, 21);
        case PTZ_ZOOM_IN:
            return lens(11, 21);
        case PTZ_ZOOM_OUT:
            return lens(12, 21);
        case PTZ_FOCUS_NEAR:
            return lens(13, 21);
        case PTZ_FOCUS_FAR:
            return lens(14, 21);
        default:
            return 0;
    }
}

// --- Talk ---

int CI8Device::StartTalk() {
    const int id = loginId_.load();
    // Only one talk session at a time: a second StartTalk while one is open answers 0.
    if (id < 1 || talkHandle_.load() != 0) return 0;
    const int h = api_.I8_NET_DVR_StartVoiceCom(id, 0, 1, 0, 0);
    if (h < 1) return 0;
    talkHandle_.store(h);
    return 1;
}

int CI8Device::SetTalkVolume(std::uint16_t volume) {
    if (loginId_.load() < 1 || talkHandle_.load() < 1) return 0;
    return api_.I8_NET_DVR_SetVoiceComClientVolume(talkHandle_.load(), volume) ? 1 : 0;
}

int CI8Device::StopTalk() {
    if (!IsLoggedIn() || loginId_.load() < 1 || talkHandle_.load() < 1) return 0;
    // The handle is cleared by the exchange before the library is told to stop, so a concurrent
    // StopTalk sees 0 and does nothing.
    api_.I8_NET_DVR_StopVoiceCom(talkHandle_.exchange(0));
    return 1;
}

// --- Vendor-only slots ---

int CI8Device::GetDVRConfig(int, std::uint32_t command, int ch, void* buffer, std::uint32_t size,
                            std::uint32_t* returned) {
    // These slots forward the login id as it stands; with no login it is 0 and the library decides
    // the outcome.
    return api_.I8_NET_DVR_GetDVRConfig(loginId_.load(), command, ch, buffer, size, returned) ? 1 : 0;
}

int CI8Device::SetDVRConfig(int, std::uint32_t command, int ch, const void* buffer, std::uint32_t size) {
    return api_.I8_NET_DVR_SetDVRConfig(loginId_.load(), command, ch, buffer, size) ? 1 : 0;
}

int CI8Device::GetRtspConfig(int, int ch, void* buffer, std::uint32_t size) {
    return api_.I8_NET_DVR_GetRtspConfig(loginId_.load(), ch, buffer, size) ? 1 : 0;
}

int CI8Device::SetRtspConfig(int, int ch, const void* buffer, std::uint32_t size) {
    return api_.I8_NET_DVR_SetRtspConfig(loginId_.load(), ch, buffer, size) ? 1 : 0;
}

int CI8Device::RebootDVR(int) {
    return api_.I8_NET_DVR_RebootDVR(loginId_.load()) ? 1 : 0;
}

int CI8Device::SetVideoEffectV3(int ch, std::uint32_t brightness, std::uint32_t contrast,
                                std::uint32_t saturation, std::uint32_t hue) {
    const int id = loginId_.load();
    // A login id of 0 answers 0 without calling the library, so ReadColours and WriteColours fail
    // while logged out.
    if (id <= 0) return 0;
    return api_.I8_NET_DVR_SetVideoEffectV3(id, ch, brightness, contrast, saturation, hue) ? 1 : 0;
}

int CI8Device::GetVideoEffectV3(int ch, std::uint32_t* brightness, std::uint32_t* contrast,
                                std::uint32_t* saturation, std::uint32_t* hue) {
    const int id = loginId_.load();
    if (id <= 0) return 0;
    return api_.I8_NET_DVR_GetVideoEffectV3(id, ch, brightness, contrast, saturation, hue) ? 1 : 0;
}

int CI8Device::GetRealPlayHandle(int ch) const {
    // Needs no login, only a valid channel index, so it may return 0 or the -1 used while a play
    // is being opened.
    return ch >= 0 && ch < kMaxChannels ? Handle(ch) : 0;
}

int CI8Device::GetLoginId(int) const {
    return loginId_.load();
}

// --- Library callbacks ---

void CI8Device::OnSdkMessage(std::uint32_t command, int loginId, const std::uint8_t* buffer,
                             std::uint32_t length, void* user) {
    // Only alarm commands are passed on; Guard finds the device routed to this login id in the
    // table, and a login no longer routed drops the message.
    if (command != kv::i8::kCommandAlarm || !user) return;
    auto guard = kv::LoginRoutes::Guard(user, loginId);
    if (!guard) return;
    static_cast<CI8Device*>(guard.get())->HandleAlarm(buffer, length);
}

void CI8Device::HandleAlarm(const std::uint8_t* buffer, std::uint32_t length) {
    // Buffers longer than kMaxAlarmBuffer or shorter than the 4-byte code are ignored.
    if (length > kMaxAlarmBuffer || !buffer || length < 4) return;
    // The code is read little-endian: bytes 03 00 00 00 give 3, which AlarmKindOf maps to motion.
    const std::uint32_t code = buffer[0] | (static_cast<std::uint32_t>(buffer[1]) << 8) |
                               (static_cast<std::uint32_t>(buffer[2]) << 16) |
                               (static_cast<std::uint32_t>(buffer[3]) << 24);
    // The library names the alarm's channel in the byte after the kind.
    const std::uint8_t channel = length > 4 ? buffer[4] : 0;
    const AlarmInfo info = AlarmInfo::Arrived(static_cast<std::uint32_t>(GetDeviceId()), AlarmKindOf(code),
                                              channel, clock_.WallNow());
    const auto bytes = kv::EncodeAlarmInfo(info);
    EmitMessage(MSG_DEVICE_ALARM, reinterpret_cast<const char*>(bytes.data()), AlarmInfo::kSize);
}

void CI8Device::OnSdkException(std::uint32_t exception, int loginId, int, void* user) {
    if (exception != kv::i8::kExceptionLost || !user) return;
    auto guard = kv::LoginRoutes::Guard(user, loginId);
    if (!guard) return;
    static_cast<CI8Device*>(guard.get())->HandleLost(loginId);
}

void CI8Device::HandleLost(int loginId) {
    // Only the current login's loss counts, and only once.
    int expected = loginId;
    // The compare-exchange succeeds only while this login id is current, so a repeated loss
    // report, or one for a replaced login, does nothing.
    if (!loginId_.compare_exchange_strong(expected, 0)) return;
    // A negative channel count yields no per-channel messages; a count above kMaxChannels is cut
    // to kMaxChannels.
    const int channels = std::clamp(Record().channelCount, 0, kMaxChannels);
    for (int ch = 0; ch < channels; ++ch) {
        const auto text = kv::NumberText(ch);
        EmitMessage(MSG_VIDEO_DISCONNECTED, text.data(), kv::kNumberTextLength);
    }
    EmitMessage(MSG_DEVICE_DISCONNECTED, nullptr, 0);
    // The dead login is given back before the automatic login makes a new one.
    Unroute(loginId);
    api_.I8_NET_DVR_Logout(loginId);
    // The play and talk handles belong to the dead login, so they are cleared without asking the
    // library to stop them.
    for (auto& h : playHandles_)
        h.store(0);
    talkHandle_.store(0);
    SetLoggedIn(0);
}

void CI8Device::OnStandardData(int playHandle, std::uint32_t kind, const std::uint8_t* data,
                               std::uint32_t length, void* user) {
    if (!user) return;
    // The user value is the token packed by TokenUser; GuardCallback finds nothing once the
    // device's callbacks are gone.
    auto guard = CDevice::GuardCallback(static_cast<CallbackToken>(reinterpret_cast<std::uintptr_t>(user)));
    if (!guard) return;
    static_cast<CI8Device*>(guard.get())->HandleFrame(playHandle, kind, data, length);
}

void CI8Device::HandleFrame(int playHandle, std::uint32_t kind, const std::uint8_t* data,
                            std::uint32_t length) {
    // A handle of 0 is skipped because idle channels hold 0 and would otherwise match.
    if (!data || playHandle == 0) return;
    int ch = -1;
    for (int i = 0; i < kMaxChannels; ++i) {
        if (Handle(i) == playHandle) {
            ch = i;
            break;
        }
    }
    if (ch < 0) return;
    using L = kv::MediaPacketLayout;
    const bool video = kind == kv::i8::kFrameVideo;
    if (!video && kind != kv::i8::kFrameAudio) return;
    // The frame type is read from the fifth byte: a shorter frame is no picture.
    if (video && length < 5) return;
    const std::size_t prefix = video ? L::kVideoPrefix : L::kAudioPrefix;
    // Frames that would not fit in kMaxPacket after the packet's prefix are dropped rather than
    // cut.
    if (length > L::kMaxPacket - prefix) return;

    const auto wall = clock_.WallNow();
    const auto seconds = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count());
    const auto tick = clock_.SteadyNow();
    ChannelPackets& p = packets_[static_cast<std::size_t>(ch)];
    // The lock is held until EmitData returns, so the shared buffer is not rebuilt by another
    // frame of this channel while it is handed on.
    std::lock_guard lock(p.m);
    std::uint32_t& second = video ? p.videoSecond : p.audioSecond;
    kv::Clock::Steady& since = video ? p.videoTick : p.audioTick;
    // The millisecond field counts from the first frame of each wall-clock second, separately for
    // video and audio: frames at ticks t and t+40 ms in second 100 give 0 and 40, and the first
    // frame of second 101 resets to 0.
    if (seconds != second) since = tick;
    const auto ms = static_cast<std::uint16_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(tick - since).count());
    second = seconds;

    p.buffer.resize(prefix + length);
    const std::span<const std::uint8_t> payload(data, length);
    std::size_t n;
    if (video) {
        const auto header =
            _stFrameHeader::Video(static_cast<std::uint8_t>(ch), data[4] & 0x0F, length, seconds, ms);
        n = kv::BuildVideoPacket(header, seconds, payload, p.buffer);
    } else {
        const auto header = _stFrameHeader::Audio(0, length, seconds, ms);
        n = kv::BuildAudioPacket(header, payload, p.buffer);
    }
    // A build that reports 0 bytes emits nothing.
    if (n == 0) return;
    EmitData(static_cast<std::uint8_t>(ch), video ? kv::kDataKindVideo : kv::kDataKindAudio, kv::kDataKind2,
             p.buffer.data(), static_cast<std::uint32_t>(n));
}

bool CI8Device::ReadColours(int ch, kv::PictureColours& out) {
    std::uint32_t b = 0, c = 0, s = 0, h = 0;
    if (!GetVideoEffectV3(ch, &b, &c, &s, &h)) return false;
    // The values are stored in the order brightness, hue, saturation, contrast, as they came from
    // GetVideoEffectV3.
    out = {static_cast<int>(b), static_cast<int>(h), static_cast<int>(s), static_cast<int>(c)};
    return true;
}

bool CI8Device::WriteColours(int ch, const kv::PictureColours& c) {
    auto u = [](int v) { return static_cast<std::uint32_t>(v); };
    // The values are read by their named indices and cast to unsigned, so a negative value reaches
    // the library as a large number.
    return SetVideoEffectV3(ch, u(c[kv::kBrightness]), u(c[kv::kContrast]), u(c[kv::kSaturation]),
                            u(c[kv::kHue])) != 0;
}
