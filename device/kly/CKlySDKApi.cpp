/*
 * Adapts the device-call table to this family's library: each slot turns the Handle into the
 * library's int id and the channel into one byte, then calls the matching KLYVS_ function on the
 * kit and returns its result. Login encodes the record into its fixed wire layout first. GetParam
 * and SetParam build their switches from three shared call lists, one per way of passing the
 * channel, so a parameter type added to a list reaches both directions. Slots 28 to 32 pass their
 * arguments on as they come.
 */
#include "device/kly/CKlySDKApi.h"

#include <array>

#include "wire/DeviceParams.h"

namespace {
// Every KLYVS_ call takes the id as an int, so the Handle is narrowed here once for all slots.
int Id(CAVSDKApi::Handle id) {
    return static_cast<int>(id);
}
// Channels travel as one byte, so numbers above 255 wrap: 257 reaches the library as 1.
std::uint8_t Ch(int ch) {
    return static_cast<std::uint8_t>(ch);
}
// Views a caller's request or block as the byte pointer the library calls take.
const std::uint8_t* Bytes(const void* p) {
    return static_cast<const std::uint8_t*>(p);
}
}  // namespace

CKlySDKApi::CKlySDKApi(IKlyDecodeKit& kit) : CAVSDKApi(1), kit_(kit) {}

int CKlySDKApi::Login(Handle, const _stDeviceLoginInfo& record) {
    // The record is encoded into a zeroed buffer of its wire size; the Handle argument is not
    // passed on, because the library's login takes the encoded record alone.
    std::array<std::uint8_t, _stDeviceLoginInfo::kSize> bytes{};
    kv::EncodeLoginInfo(record, bytes);
    return kit_.KLYVS_Login(bytes.data());
}

// The middle argument is dropped; only the id and the flag reach the library.
int CKlySDKApi::Logout(Handle id, int, int flag) {
    return kit_.KLYVS_Logout(Id(id), flag);
}
int CKlySDKApi::ShowPlay(Handle id, int ch) {
    return kit_.KLYVS_ShowPlay(Id(id), Ch(ch));
}
int CKlySDKApi::HidePlay(Handle id, int ch) {
    return kit_.KLYVS_HidePlay(Id(id), Ch(ch));
}
int CKlySDKApi::RealPlay(Handle id, int, const void* request) {
    return kit_.KLYVS_RealPlay(Id(id), Bytes(request));
}
int CKlySDKApi::StopRealPlay(Handle id, int ch) {
    return kit_.KLYVS_StopRealPlay(Id(id), Ch(ch));
}
int CKlySDKApi::ChangeWindow(Handle id, int ch, kv::SurfaceId window, int flag) {
    return kit_.KLYVS_ChangeWindow(Id(id), Ch(ch), window, flag);
}
int CKlySDKApi::SetVolume(Handle id, int ch, std::uint16_t volume) {
    return kit_.KLYVS_SetVolume(Id(id), Ch(ch), volume);
}
int CKlySDKApi::SetMute(Handle id, int ch, int mute) {
    return kit_.KLYVS_SetMute(Id(id), Ch(ch), mute);
}
int CKlySDKApi::OpenSound(Handle id, int ch) {
    return kit_.KLYVS_OpenSound(Id(id), Ch(ch));
}
int CKlySDKApi::CloseSound(Handle id, int ch) {
    return kit_.KLYVS_CloseSound(Id(id), Ch(ch));
}
int CKlySDKApi::CapturePicture(Handle id, int ch, const char* path) {
    return kit_.KLYVS_CapturePicture(Id(id), Ch(ch), path);
}

// Each call list expands its macro once per (get, set, code) entry into a case that returns the
// get call's result; the three forms differ only in how the channel is passed: not at all, as one
// byte, or as 32 bits.
int CKlySDKApi::GetParam(Handle handle, int ch, int type, void* block) {
    const int id = Id(handle);
    auto* out = static_cast<std::uint8_t*>(block);
    switch (type) {
#define KLY_GET_NO_CHANNEL(get, set, code) \
    case code:                             \
        return kit_.get(id, out);
#define KLY_GET_BYTE_CHANNEL(get, set, code) \
    case code:                               \
        return kit_.get(id, Ch(ch), out);
#define KLY_GET_WORD_CHANNEL(get, set, code) \
    case code:                               \
        return kit_.get(id, static_cast<std::uint32_t>(ch), out);
        KLY_PARAM_CALLS_NO_CHANNEL(KLY_GET_NO_CHANNEL)
        KLY_PARAM_CALLS_BYTE_CHANNEL(KLY_GET_BYTE_CHANNEL)
        KLY_PARAM_CALLS_WORD_CHANNEL(KLY_GET_WORD_CHANNEL)
#undef KLY_GET_NO_CHANNEL
#undef KLY_GET_BYTE_CHANNEL
#undef KLY_GET_WORD_CHANNEL
        default:
            // Reset (12) has no block to read; unknown types reach nothing.
            return 0;
    }
}

// Mirrors GetParam from the same three lists, using each entry's set call, and adds the reset
// type, which writes no block.
int CKlySDKApi::SetParam(Handle handle, int ch, int type, const void* block) {
    const int id = Id(handle);
    const std::uint8_t* in = Bytes(block);
    switch (type) {
#define KLY_SET_NO_CHANNEL(get, set, code) \
    case code:                             \
        return kit_.set(id, in);
#define KLY_SET_BYTE_CHANNEL(get, set, code) \
    case code:                               \
        return kit_.set(id, Ch(ch), in);
#define KLY_SET_WORD_CHANNEL(get, set, code) \
    case code:                               \
        return kit_.set(id, static_cast<std::uint32_t>(ch), in);
        KLY_PARAM_CALLS_NO_CHANNEL(KLY_SET_NO_CHANNEL)
        KLY_PARAM_CALLS_BYTE_CHANNEL(KLY_SET_BYTE_CHANNEL)
        KLY_PARAM_CALLS_WORD_CHANNEL(KLY_SET_WORD_CHANNEL)
#undef KLY_SET_NO_CHANNEL
#undef KLY_SET_BYTE_CHANNEL
#undef KLY_SET_WORD_CHANNEL
        case PARAM_RESET:
            // Writing the reset type restores the factory settings; it carries no block.
            return kit_.KLYVS_ResetParam(id);
        // Types in none of the lists, and not reset, answer 0 without a call.
        default:
            return 0;
    }
}

int CKlySDKApi::SetDefaultParam(Handle id, int, int type) {
    // The library restores the serial port block only.
    return type == PARAM_RS ? kit_.KLYVS_SetDefaultParam(Id(id), PARAM_RS) : 0;
}

int CKlySDKApi::PTZControl(Handle id, int ch, const _stPTZCommand* command) {
    // A null command answers 0 before the library is reached; otherwise its code and both
    // parameters go on unchanged.
    if (!command) return 0;
    return kit_.KLYVS_PTZControl(Id(id), Ch(ch), command->code, command->param1, command->param2);
}

int CKlySDKApi::StartTalk(Handle id) {
    return kit_.KLYVS_StartTalk(Id(id));
}
int CKlySDKApi::SetTalkVolume(Handle id, std::uint16_t volume) {
    return kit_.KLYVS_SetTalkVolume(Id(id), volume);
}
int CKlySDKApi::StopTalk(Handle id) {
    return kit_.KLYVS_StopTalk(Id(id));
}
int CKlySDKApi::Reboot(Handle id) {
    return kit_.KLYVS_RebootDevice(Id(id));
}
int CKlySDKApi::GetLog(Handle id, void* buffer) {
    return kit_.KLYVS_GetLog(Id(id), static_cast<char*>(buffer));
}
int CKlySDKApi::StopRealPlayEx(Handle id, int ch, int flag) {
    return kit_.KLYVS_StopRealPlayEx(Id(id), Ch(ch), flag);
}
int CKlySDKApi::SetStreamType(Handle id, int ch, int stream) {
    return kit_.KLYVS_SetStreamType(Id(id), Ch(ch), stream);
}
int CKlySDKApi::OpenSoundVoice(Handle id, int ch, int on) {
    return kit_.KLYVS_OpenSoundVoice(Id(id), Ch(ch), on);
}
int CKlySDKApi::ResetParam(Handle id) {
    return kit_.KLYVS_ResetParam(Id(id));
}
int CKlySDKApi::UpdateRequest(Handle id, int a, const void* request) {
    return kit_.KLYVS_UpdateRequest(Id(id), a, Bytes(request));
}
int CKlySDKApi::UpdateFile(Handle id, int a, const void* pieceHeader, const void* data) {
    return kit_.KLYVS_UpdateFile(Id(id), a, Bytes(pieceHeader), Bytes(data));
}
// The fourth argument is dropped; a, b and c go on unchanged, as in the slots below.
int CKlySDKApi::SetSrcRect(int a, int b, const kv::DeviceRect* c, int) {
    return kit_.KLYVS_SetSrcRect(a, b, c);
}
int CKlySDKApi::GetSrcRect(int a, int b, kv::DeviceRect* c) {
    return kit_.KLYVS_GetSrcRect(a, b, c);
}
int CKlySDKApi::ClearAlarm(int a, int b, const std::uint8_t* c) {
    return kit_.KLYVS_ClearAlarm(a, b, c);
}
int CKlySDKApi::StartRemoteManRecord(int a, int b, const std::uint8_t* c) {
    return kit_.KLYVS_StartRemoteManRecord(a, b, c);
}
int CKlySDKApi::StopRemoteManRecord(int a, int b, const std::uint8_t* c) {
    return kit_.KLYVS_StopRemoteManRecord(a, b, c);
}
