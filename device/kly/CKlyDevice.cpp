/*
 * Adapts one device of the maker's family to the program's device interfaces by forwarding each
 * call to the library wrapper `sdk_`, under the device id kept in the stored login record. Login
 * first enters that id and the device's callback token in CKlyLibrary's directory, so the
 * library-wide relays can route this device's messages and packets. The destructor undoes this in
 * order: it quiesces callbacks, removes the directory entry, then logs out if still logged in.
 * Channel calls are refused (result 0) unless the device is logged in and the channel is in range.
 * StartRealPlay encodes its request into a per-channel buffer that this object keeps.
 */
#include "device/kly/CKlyDevice.h"

#include <algorithm>
#include <chrono>

#include "device/kly/CKlyLibrary.h"
#include "sdk/klydecodekit/KlyDecodeKit.h"

// Uses the program-wide kit instance, so a default-built device and the library object talk to the
// same kit.
CKlyDevice::CKlyDevice() : CKlyDevice(KlyDecodeKit::Instance()) {}

// The record is reset before its vendor type is set; swapping the two steps would zero the type
// again.
CKlyDevice::CKlyDevice(IKlyDecodeKit& kit) : sdk_(kit) {
    SetDeviceType(DEVICE_TYPE_KLY);
    Record() = _stDeviceLoginInfo{};
    Record().vendorType = DEVICE_TYPE_KLY;
}

CKlyDevice::~CKlyDevice() {
    // No relay may be inside a callback of this device from here on.
    QuiesceCallbacks();
    // Removes the entry only if it still holds this device's token, so a newer device logged in
    // under the same id keeps its routing.
    CKlyLibrary::DetachDevice(Id(), GetCallbackToken());
    // A device destroyed while logged in (not through the device list) ends its session.
    if (IsLoggedIn()) sdk_.Logout(Id(), 0, 1);
}

const std::array<std::uint8_t, KlyRealPlayRequest::kSize>& CKlyDevice::RealPlayRequest(int ch) const {
    // Out-of-range channels are clamped instead of indexing past the table: ch -5 reads channel
    // 0's request, and ch 40 reads channel 31's.
    return requests_[static_cast<std::size_t>(std::clamp(ch, 0, kMaxChannels - 1))];
}

void CKlyDevice::SetDeviceId(int id) {
    CDevice::SetDeviceId(id);
    // Id() reads the record, so the record's id must follow the base id for every later library
    // call to use the new number.
    Record().deviceId = id;
}

void CKlyDevice::SetInfoBlock(const _stDeviceInfoBlock& block) {
    StoreInfoBlock(block);
}

int CKlyDevice::LoadRecord(std::FILE* file) {
    return LoadRecordEntry(file);
}

int CKlyDevice::SaveRecord(std::FILE* file) {
    return SaveRecordEntry(file);
}

int CKlyDevice::Login() {
    // Attaches before the library login, so that messages the library relays for this id during or
    // right after login find a directory entry instead of being dropped.
    CKlyLibrary::AttachDevice(Id(), GetCallbackToken());
    // Works on a copy of the login record with the current id written in; the stored record is not
    // changed here.
    _stDeviceLoginInfo record = GetLoginRecord();
    record.deviceId = Id();
    const int result = sdk_.Login(Id(), record);
    // The logged-in state takes the library's result directly, so a 0 result leaves the device
    // logged out and every gated channel call refused.
    SetLoggedIn(result);
    return result;
}

int CKlyDevice::Logout(int flag) {
    const int result = sdk_.Logout(Id(), 0, flag);
    // A failed logout keeps the device marked logged in.
    if (result) SetLoggedIn(0);
    return result;
}

int CKlyDevice::ShowPlay(int ch) {
    return ChannelCallAllowed(ch) ? sdk_.ShowPlay(Id(), ch) : 0;
}

int CKlyDevice::HidePlay(int ch) {
    return ChannelCallAllowed(ch) ? sdk_.HidePlay(Id(), ch) : 0;
}

int CKlyDevice::StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) {
    if (!ChannelCallAllowed(ch)) return 0;
    const _stDeviceLoginInfo& record = Record();
    KlyRealPlayRequest request;
    request.stream = static_cast<std::uint8_t>(stream);
    request.channel = static_cast<std::uint8_t>(ch);
    request.deviceId = static_cast<std::uint32_t>(Id());
    request.displayFlag = static_cast<std::uint8_t>(displayFlag);
    request.mediaPort = record.mediaPort;
    // The media address is the second address; a record that never had one set uses the first.
    const auto& address = record.address2[0] != '\0' ? record.address2 : record.address;
    // Copies every character of the chosen field except its last one.
    std::copy(address.begin(), address.end() - 1, request.address.begin());
    request.window = window;
    std::copy(record.playExtra.begin(), record.playExtra.end(), request.playExtra.begin());
    // The channel was range-checked above, so it indexes the table directly. The encoded bytes
    // stay in this object after the call, and RealPlayRequest can return them later.
    auto& bytes = requests_[static_cast<std::size_t>(ch)];
    bytes = kv::EncodeRealPlayRequest(request);
    return sdk_.RealPlay(Id(), ch, bytes.data());
}

int CKlyDevice::StopRealPlayEx(int ch, int flag) {
    return ChannelCallAllowed(ch) ? sdk_.StopRealPlayEx(Id(), ch, flag) : 0;
}

int CKlyDevice::StopRealPlay(int ch) {
    if (!ChannelCallAllowed(ch)) return 0;
    // The stored playing flag is cleared before the library call and whatever its result.
    Stored().SetChannelPlaying(ch, 0);
    return sdk_.StopRealPlay(Id(), ch);
}

int CKlyDevice::SetStreamType(int ch, int stream) {
    return ChannelCallAllowed(ch) ? sdk_.SetStreamType(Id(), ch, stream) : 0;
}

int CKlyDevice::ChangeWindow(int ch, kv::SurfaceId window, int displayFlag) {
    return ChannelCallAllowed(ch) ? sdk_.ChangeWindow(Id(), ch, window, displayFlag) : 0;
}

int CKlyDevice::SetVolume(int ch, std::uint16_t volume) {
    return ChannelCallAllowed(ch) ? sdk_.SetVolume(Id(), ch, volume) : 0;
}

int CKlyDevice::SetMute(int ch, int mute) {
    return ChannelCallAllowed(ch) ? sdk_.SetMute(Id(), ch, mute) : 0;
}

int CKlyDevice::OpenSoundVoice(int ch, int on) {
    return ChannelCallAllowed(ch) ? sdk_.OpenSoundVoice(Id(), ch, on) : 0;
}

int CKlyDevice::OpenSound(int ch) {
    return ChannelCallAllowed(ch) ? sdk_.OpenSound(Id(), ch) : 0;
}

int CKlyDevice::CloseSound(int ch) {
    return ChannelCallAllowed(ch) ? sdk_.CloseSound(Id(), ch) : 0;
}

int CKlyDevice::CapturePicture(int ch, const char* path) {
    return ChannelCallAllowed(ch) ? sdk_.CapturePicture(Id(), ch, path) : 0;
}

// Parameter, PTZ, talk and maintenance calls are not gated on login or channel range; the
// library's result is passed back unchanged.
int CKlyDevice::GetParam(int ch, int type, void* block) {
    return sdk_.GetParam(Id(), ch, type, block);
}

int CKlyDevice::SetParam(int ch, int type, const void* block) {
    return sdk_.SetParam(Id(), ch, type, block);
}

int CKlyDevice::SetDefaultParam(int ch, int type) {
    return sdk_.SetDefaultParam(Id(), ch, type);
}

int CKlyDevice::PTZControl(int ch, const _stPTZCommand* command) {
    return sdk_.PTZControl(Id(), ch, command);
}

int CKlyDevice::StartTalk() {
    return sdk_.StartTalk(Id());
}

int CKlyDevice::SetTalkVolume(std::uint16_t volume) {
    return sdk_.SetTalkVolume(Id(), volume);
}

int CKlyDevice::StopTalk() {
    return sdk_.StopTalk(Id());
}

int CKlyDevice::Reboot() {
    return sdk_.Reboot(Id());
}

int CKlyDevice::GetLog(void* buffer) {
    return sdk_.GetLog(Id(), buffer);
}

int CKlyDevice::ResetParam() {
    return sdk_.ResetParam(Id());
}

int CKlyDevice::WaitReply() {
    // Returns 0 when the reply event is set within 3500 ms, and kWaitTimedOut (0x102) otherwise.
    return reply_.WaitFor(std::chrono::milliseconds(kReplyWaitMs)) ? 0 : kWaitTimedOut;
}

void CKlyDevice::SignalReply() {
    reply_.Set();
}

int CKlyDevice::GetReplyResult() {
    return replyWord_.load();
}

int CKlyDevice::UpdateRequest(int ignored, const void* request) {
    return sdk_.UpdateRequest(Id(), ignored, request);
}

int CKlyDevice::UpdateFile(int ignored, const void* pieceHeader, const void* data) {
    return sdk_.UpdateFile(Id(), ignored, pieceHeader, data);
}

// Uses the caller's device id rather than Id(). Whatever the last argument is, 0 is always passed
// on.
int CKlyDevice::SetSrcRect(int deviceId, int ch, const kv::DeviceRect* rect, int) {
    return sdk_.SetSrcRect(deviceId, ch, rect, 0);
}

int CKlyDevice::GetSrcRect(int deviceId, int ch, kv::DeviceRect* rect) {
    return sdk_.GetSrcRect(deviceId, ch, rect);
}

int CKlyDevice::ClearAlarm(int deviceId, int ch, const std::uint8_t* mask) {
    return sdk_.ClearAlarm(deviceId, ch, mask);
}

int CKlyDevice::StartRemoteRecord(int deviceId, int ch, const std::uint8_t* channelAndOn) {
    // The remote-record calls map to the library's manual-record entry points.
    return sdk_.StartRemoteManRecord(deviceId, ch, channelAndOn);
}

int CKlyDevice::StopRemoteRecord(int deviceId, int ch, const std::uint8_t* channelAndOn) {
    return sdk_.StopRemoteManRecord(deviceId, ch, channelAndOn);
}
