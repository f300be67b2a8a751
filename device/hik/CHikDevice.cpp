/*
 * Drives a device of the Hik family through an IHcNetSdk object, covering login, live play per
 * channel, sound, PTZ, two-way talk and exception reports. opMutex_ guards the login id, the play
 * handles, the talk handle and the stored configuration. The play handles are also atomics, which
 * KeptStreamPackets and HandleException read without the lock. A successful login registers a
 * LoginRoutes entry from the SDK object and login id to this device, and OnSdkException resolves
 * reports through it. Frames of ended streams accumulate in endedFrames_.
 */
#include "device/hik/CHikDevice.h"

#include "device/LoginRoutes.h"
#include "wire/DeviceMessage.h"

namespace {

// The SDK's PTZ commands.
constexpr std::uint32_t kTiltUp = 21;
constexpr std::uint32_t kAutoPan = 29;
constexpr std::uint32_t kPresetSet = 8;
constexpr std::uint32_t kPresetClear = 9;
constexpr std::uint32_t kPresetGoto = 39;

// A little-endian read that yields 0 when the buffer holds fewer than at + 4 bytes, as it does
// before the first login fills config_.
std::uint32_t ReadU32(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (b.size() < at + 4) return 0;
    return b[at] | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

CHikDevice::CHikDevice() : CHikDevice(kv::hik::DefaultHcNetSdk()) {}

CHikDevice::CHikDevice(kv::hik::IHcNetSdk& sdk) : net_(sdk) {
    SetDeviceType(DEVICE_TYPE_HIK);
    // -1 marks a channel with no play handle.
    for (auto& h : playHandles_)
        h.store(-1);
    net_.NET_DVR_Init();
    // The SDK object itself is the callback's user pointer; OnSdkException pairs it with the
    // reported login id to find the device.
    net_.NET_DVR_SetExceptionCallBack_V30(0, 0, &CHikDevice::OnSdkException, &net_);
}

CHikDevice::~CHikDevice() {
    QuiesceCallbacks();
    kv::LoginRoutes::Unroute(&net_, loginId_, GetCallbackToken());
    net_.NET_DVR_Cleanup();
}

int CHikDevice::GetLoginId() const {
    std::lock_guard op(opMutex_);
    return loginId_;
}

int CHikDevice::GetPlayHandle(int ch) const {
    std::lock_guard op(opMutex_);
    return ValidChannel(ch) ? playHandles_[static_cast<std::size_t>(ch)].load() : -1;
}

int CHikDevice::GetTalkHandle() const {
    std::lock_guard op(opMutex_);
    return talkHandle_;
}

std::uint32_t CHikDevice::GetFirstSdkChannel() const {
    std::lock_guard op(opMutex_);
    return ReadU32(config_, kv::hik::kFirstChannelOffset);
}

int CHikDevice::Login() {
    std::lock_guard op(opMutex_);
    std::array<std::uint8_t, kv::hik::kDeviceInfoSize> info{};
    // The previous login's route is dropped first, so reports for the old id stop reaching this
    // device even when the new login fails.
    kv::LoginRoutes::Unroute(&net_, loginId_, GetCallbackToken());
    const kv::DeviceRecord& rec = Stored();
    loginId_ = net_.NET_DVR_Login_V30(rec.GetAddress(), rec.GetControlPort(), rec.GetUserName(),
                                      rec.GetPassword(), info.data());
    // On failure loginId_ holds -1, and the logged-in state is not changed.
    if (loginId_ == -1) return 0;
    kv::LoginRoutes::Route(&net_, loginId_, GetCallbackToken());
    // The buffer is sized once and reused by later logins; the SDK fills it with the configuration
    // whose first-channel number StartRealPlay and GetFirstSdkChannel read.
    if (config_.empty()) config_.assign(kv::hik::kDeviceConfigSize, 0);
    std::uint32_t returned = 0;
    net_.NET_DVR_GetDVRConfig(loginId_, kv::hik::kDeviceConfigCommand, 0, config_.data(),
                              static_cast<std::uint32_t>(config_.size()), &returned);
    SetLoggedIn(1);
    return 1;
}

int CHikDevice::Logout(int) {
    int id;
    {
        std::lock_guard op(opMutex_);
        // Logging out a device that is not logged in counts as success.
        if (!IsLoggedIn()) return 1;
        id = loginId_;
    }
    {
        // The logout ends the login's live streams.
        std::lock_guard op(opMutex_);
        for (const auto& h : playHandles_)
            RetireFrames(h.load());
    }
    // Not under the lock: the library waits for a report about the login to end, and the
    // report's callback may log the device out itself.
    if (!net_.NET_DVR_Logout(id)) return 0;
    // After the SDK call, the logged-in state is cleared only when loginId_ still equals the id
    // logged out, so a login made meanwhile stays in force.
    std::lock_guard op(opMutex_);
    kv::LoginRoutes::Unroute(&net_, id, GetCallbackToken());
    if (loginId_ == id) SetLoggedIn(0);
    return 1;
}

int CHikDevice::StartRealPlay(int ch, kv::SurfaceId window, int, int stream) {
    std::lock_guard op(opMutex_);
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    kv::hik::HikClientInfo client;
    // The channel is offset by the device's first channel: a first channel of 1 and ch 2 give SDK
    // channel 3.
    client.channel = ReadU32(config_, kv::hik::kFirstChannelOffset) + static_cast<std::uint32_t>(ch);
    client.linkMode = stream ? kv::hik::kSubStreamLink : 0;
    client.window = window;
    const auto record = kv::hik::EncodeClientInfo(client);
    std::atomic<int>& slot = playHandles_[static_cast<std::size_t>(ch)];
    // A stream already on the slot is stopped, and its frames counted, before the new one starts,
    // so a restart keeps the count.
    if (slot.load() > 0) {
        RetireFrames(slot.load());
        net_.NET_DVR_StopRealPlay(slot.load());
        slot.store(-1);
    }
    const int handle = net_.NET_DVR_RealPlay_V30(loginId_, record.data(), nullptr, nullptr, 0);
    // A failed start is stored too, so the slot holds the SDK's negative result instead of the old
    // handle.
    slot.store(handle);
    if (handle < 0) return 0;
    // A key frame is requested on the new stream, from the sub or main stream to match the link
    // mode.
    if (stream)
        net_.NET_DVR_MakeKeyFrameSub(handle, ch);
    else
        net_.NET_DVR_MakeKeyFrame(handle, ch);
    return 1;
}

void CHikDevice::RetireFrames(int playHandle) {
    // Only positive handles are counted, so -1 and failed starts add nothing.
    if (playHandle > 0) endedFrames_.fetch_add(net_.RealPlayFrames(playHandle), std::memory_order_relaxed);
}

std::uint64_t CHikDevice::KeptStreamPackets() const {
    // Reads only atomics, without opMutex_: the ended-stream total plus the SDK's current count
    // for each live handle.
    std::uint64_t frames = endedFrames_.load(std::memory_order_relaxed);
    for (const auto& h : playHandles_)
        if (h.load() > 0) frames += net_.RealPlayFrames(h.load());
    return frames;
}

int CHikDevice::StopRealPlayEx(int ch, int) {
    return StopRealPlay(ch);
}

int CHikDevice::StopRealPlay(int ch) {
    std::lock_guard op(opMutex_);
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    std::atomic<int>& handle = playHandles_[static_cast<std::size_t>(ch)];
    if (handle.load() != -1) {
        // The count is taken before the stop and added only when the stop succeeds; on failure the
        // handle stays in place and 0 is returned.
        const std::uint64_t frames = net_.RealPlayFrames(handle.load());
        if (!net_.NET_DVR_StopRealPlay(handle.load())) return 0;
        endedFrames_.fetch_add(frames, std::memory_order_relaxed);
    }
    // An empty slot also ends here, so stopping a channel that is not playing returns 1.
    handle.store(-1);
    return 1;
}

int CHikDevice::HidePlay(int ch) {
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    return StopRealPlay(ch);
}

int CHikDevice::SetVolume(int ch, std::uint16_t volume) {
    std::lock_guard op(opMutex_);
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    return net_.NET_DVR_Volume(playHandles_[static_cast<std::size_t>(ch)], volume) ? 1 : 0;
}

int CHikDevice::SetMute(int ch, int) {
    // No SDK call is made; the result reflects only the login state and the channel range.
    return IsLoggedIn() && ValidChannel(ch) ? 1 : 0;
}

int CHikDevice::OpenSoundVoice(int ch, int) {
    std::lock_guard op(opMutex_);
    // Needs no login, only a play handle of at least 1.
    if (!ValidChannel(ch)) return 0;
    const int handle = playHandles_[static_cast<std::size_t>(ch)];
    return handle >= 1 && net_.NET_DVR_OpenSoundShare(handle) ? 1 : 0;
}

int CHikDevice::OpenSound(int ch) {
    std::lock_guard op(opMutex_);
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    return net_.NET_DVR_OpenSoundShare(playHandles_[static_cast<std::size_t>(ch)]) ? 1 : 0;
}

int CHikDevice::CloseSound(int ch) {
    std::lock_guard op(opMutex_);
    if (!ValidChannel(ch)) return 0;
    const int handle = playHandles_[static_cast<std::size_t>(ch)];
    return handle >= 1 && net_.NET_DVR_CloseSoundShare(handle) ? 1 : 0;
}

int CHikDevice::CapturePicture(int ch, const char* path) {
    std::lock_guard op(opMutex_);
    if (!IsLoggedIn() || !ValidChannel(ch)) return 0;
    return net_.NET_DVR_CapturePicture(playHandles_[static_cast<std::size_t>(ch)], path) ? 1 : 0;
}

int CHikDevice::PTZControl(int ch, const _stPTZCommand* command) {
    if (!command || !ValidChannel(ch)) return 0;
    std::lock_guard op(opMutex_);
    const int handle = playHandles_[static_cast<std::size_t>(ch)];
    // Every movement and lens action is stopped with the tilt-up command and the stop flag:
    // that is the command the devices of this family accept as "stop" for all of them.
    auto move = [&](std::uint32_t sdkCommand, std::uint32_t stopWith) {
        // The stop command is recorded even when the SDK rejects the move.
        lastPtzCommand_ = stopWith;
        return net_.NET_DVR_PTZControl(handle, sdkCommand, 0) ? 1 : 0;
    };
    auto preset = [&](std::uint32_t sdkCommand) {
        // The preset number comes from param1; param2 is not used.
        return net_.NET_DVR_PTZPreset(handle, sdkCommand, command->param1) ? 1 : 0;
    };
    auto track = [&](std::uint32_t sdkCommand) { return net_.NET_DVR_PTZTrack(handle, sdkCommand) ? 1 : 0; };
    switch (command->code) {
        case PTZ_STOP:
            // Nothing moved yet: there is nothing to stop.
            if (!lastPtzCommand_) return 0;
            // Repeats the last recorded command with stop flag 1.
            return net_.NET_DVR_PTZControl(handle, *lastPtzCommand_, 1) ? 1 : 0;
        case PTZ_UP:
            return move(21, kTiltUp);
        case PTZ_DOWN:
            return move(22, kTiltUp);
        case PTZ_LEFT:
            return move(23, kTiltUp);
        case PTZ_RIGHT:
            return move(24, kTiltUp);
        case PTZ_AUTO:
            // Auto pan is the one movement stopped with its own command.
            return move(kAutoPan, kAutoPan);
        case PTZ_SET_PRESET:
            return preset(kPresetSet);
        case PTZ_CLEAR_PRESET:
            return preset(kPresetClear);
        case PTZ_CALL_PRESET:
            return preset(kPresetGoto);
        case PTZ_PATTERN_START:
            return track(34);
        case PTZ_PATTERN_STOP:
            return track(35);
        case PTZ_PATTERN_RUN:
            return track(36);
        case PTZ_IRIS_OPEN:
            return move(15, kTiltUp);
        case PTZ_IRIS_CLOSE:
            return move(16, kTiltUp);
        case PTZ_ZOOM_IN:
            return move(11, kTiltUp);
        case PTZ_ZOOM_OUT:
            return move(12, kTiltUp);
        case PTZ_FOCUS_NEAR:
            return move(13, kTiltUp);
        case PTZ_FOCUS_FAR:
            return move(14, kTiltUp);
        // Any other code returns 0 without an SDK call.
        default:
            return 0;
    }
}

int CHikDevice::StartTalk() {
    std::lock_guard op(opMutex_);
    // talkHandle_ 0 means no talk, so StartTalk while a talk runs returns 0, as does a login id
    // below 1.
    if (loginId_ < 1 || talkHandle_ != 0) return 0;
    const int handle = net_.NET_DVR_StartVoiceCom(loginId_, nullptr, nullptr);
    if (handle < 1) return 0;
    talkHandle_ = handle;
    return 1;
}

int CHikDevice::SetTalkVolume(std::uint16_t volume) {
    std::lock_guard op(opMutex_);
    if (loginId_ < 1 || talkHandle_ < 1) return 0;
    return net_.NET_DVR_SetVoiceComClientVolume(talkHandle_, volume) ? 1 : 0;
}

int CHikDevice::StopTalk() {
    std::lock_guard op(opMutex_);
    if (!IsLoggedIn() || loginId_ < 1 || talkHandle_ < 1) return 0;
    // The SDK's result is not checked; the handle is cleared so a new talk can start.
    net_.NET_DVR_StopVoiceCom(talkHandle_);
    talkHandle_ = 0;
    return 1;
}

void CHikDevice::OnSdkException(std::uint32_t exception, int loginId, int handle, void* user) {
    if (!user) return;
    auto guard = kv::LoginRoutes::Guard(user, loginId);
    // A report for an SDK object and login id with no route, as after logout or destruction, is
    // dropped.
    if (!guard) return;
    static_cast<CHikDevice*>(guard.get())->HandleException(exception, handle);
}

void CHikDevice::HandleException(std::uint32_t exception, int handle) {
    // The channel of a stream report; the library keeps the handles through a reconnection.
    int ch = -1;
    // A handle of 0 or below skips the search; if two channels held the same handle, the last one
    // wins.
    for (int c = 0; c < kMaxChannels && handle > 0; ++c)
        if (playHandles_[static_cast<std::size_t>(c)].load() == handle) ch = c;
    switch (exception) {
        case kv::hik::kExceptionPreview:
        case kv::hik::kPreviewReconnected:
            // Stream reports for a handle that no channel holds are dropped; the message payload
            // is the channel number as text.
            if (ch >= 0) {
                const auto text = kv::NumberText(ch);
                EmitMessage(
                    exception == kv::hik::kExceptionPreview ? MSG_VIDEO_DISCONNECTED : MSG_VIDEO_OPENED,
                    text.data(), kv::kNumberTextLength);
            }
            break;
        case kv::hik::kExceptionExchange:
            EmitMessage(MSG_DEVICE_DISCONNECTED, nullptr, 0);
            break;
        case kv::hik::kExchangeResumed:
            EmitMessage(MSG_DEVICE_RECONNECTED, nullptr, 0);
            break;
        default:
            break;
    }
}

int CHikDevice::UpdateRequest(int, const void*) {
    // Both update calls return 0 and do nothing else.
    return 0;
}

int CHikDevice::UpdateFile(int, const void*, const void*) {
    return 0;
}
