/*
 * A device reached through the platform server that forwards each platform operation to its
 * PltDeviceLink member, passing itself where the link takes a host. Through the private
 * PltDeviceHost hooks the link reads login state and per-channel windows, plays frames on the
 * device's own video and audio players, and sends packets out through EmitData.
 */
#include "device/pltserver/CKlyPltDevice.h"

#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "wire/MediaPacket.h"

// Uses the process-wide decode kit instance.
CKlyPltDevice::CKlyPltDevice() : CKlyPltDevice(KlyDecodeKit::Instance()) {}

CKlyPltDevice::CKlyPltDevice(IKlyDecodeKit& kit) : CKlyDevice(kit) {
    SetDeviceType(DEVICE_TYPE_KLYPLT);
    // The login record is cleared before its vendor type is set, so no earlier value survives.
    Record() = _stDeviceLoginInfo{};
    Record().vendorType = DEVICE_TYPE_KLYPLT;
}

CKlyPltDevice::~CKlyPltDevice() {
    // Relayed media reaches the device on the client's thread: none may be in progress while
    // the players go.
    QuiesceCallbacks();
}

void CKlyPltDevice::SetInfoBlock(const _stDeviceInfoBlock&) {}
// The qualified calls pick the kv::IDeviceControl versions directly, without virtual dispatch.
int CKlyPltDevice::WaitReply() {
    return kv::IDeviceControl::WaitReply();
}
void CKlyPltDevice::SignalReply() {
    kv::IDeviceControl::SignalReply();
}
int CKlyPltDevice::GetReplyResult() {
    return kv::IDeviceControl::GetReplyResult();
}

int CKlyPltDevice::StartPlatformTalk(int, kv::SurfaceId window) {
    return link_.StartPlatformTalk(*this, window);
}

const char* CKlyPltDevice::GetDevNum(char* out) {
    return link_.GetDevNum(out);
}
void CKlyPltDevice::SetDevNum(const char* text) {
    link_.SetDevNum(text, Record());
}
void CKlyPltDevice::ReservedPlatformOperation(int) {}
void CKlyPltDevice::SetPlatformLib(CKlyPltLibrary* library) {
    link_.SetPlatformLib(library);
}

int CKlyPltDevice::QueryValue(int ignored, int a, std::uint32_t* out) {
    return link_.QueryValue(ignored, a, out);
}
int CKlyPltDevice::QueryText(int ignored, int a, char* out32) {
    return link_.QueryText(ignored, a, out32);
}
int CKlyPltDevice::SendCommand(int ignored, int a, const char* text) {
    return link_.SendCommand(ignored, a, text);
}
int CKlyPltDevice::SendPlatformMessage(int ignored, int a, const char* data, std::uint16_t length,
                                       const char* text) {
    return link_.SendPlatformMessage(ignored, a, data, length, text);
}

void CKlyPltDevice::OnRelayedMedia(std::uint16_t command, const kv::plt::MediaMessage& message) {
    link_.Media().OnMessage(*this, command, message);
}

const char* CKlyPltDevice::RelayDeviceNumber() const {
    // A null buffer is passed, so only the returned pointer carries the number.
    return link_.GetDevNum(nullptr);
}

bool CKlyPltDevice::PltLoggedIn() const {
    return IsLoggedIn() != 0;
}

kv::SurfaceId CKlyPltDevice::PltChannelWindow(int channel) const {
    // Channels outside 0 to kMaxChannels - 1 have no window.
    if (channel < 0 || channel >= kMaxChannels) return 0;
    const auto& request = RealPlayRequest(channel);
    // The window is little-endian in bytes 48–51 of the channel's live-video request: bytes 0x10,
    // 0x20, 0, 0 give 0x2010.
    const kv::SurfaceId window =
        static_cast<kv::SurfaceId>(request[48]) | (static_cast<kv::SurfaceId>(request[49]) << 8) |
        (static_cast<kv::SurfaceId>(request[50]) << 16) | (static_cast<kv::SurfaceId>(request[51]) << 24);
    // A zero window on channel 0 falls back to the window that platform talk set.
    if (window == 0 && channel == 0) return talkWindow_.load();
    return window;
}

void CKlyPltDevice::PltSetChannelWindow(int channel, kv::SurfaceId window) {
    // Only channel 0 keeps a window; calls for other channels are ignored.
    if (channel == 0) talkWindow_ = window;
}

int CKlyPltDevice::PltStartAudio(kv::SurfaceId window) {
    return audio_.StartAudio(window, 0);
}

void CKlyPltDevice::PltPlayVideoFrame(std::span<const std::uint8_t> frame) {
    // The frame size is narrowed to int for the player.
    video_.SendOneFrame1(frame.data(), static_cast<int>(frame.size()), 0);
}

void CKlyPltDevice::PltPlayAudioFrame(std::span<const std::uint8_t> data) {
    audio_.SendOneFrame(data.data(), static_cast<int>(data.size()), 0);
}

void CKlyPltDevice::PltEmitPacket(std::uint8_t channel, std::uint32_t kind, std::uint8_t* packet,
                                  std::uint32_t length) {
    EmitData(channel, kind, kv::kDataKind2, packet, length);
}
