#pragma once
// The calls the I8 adapter makes into the vendor's library ("I8_NetSDK.dll"), by their names.
// Devices and the family's library hold the table by reference, so tests can point them at a
// recording mock.
//
// The message and exception callbacks are registered library-wide; the library passes the
// login id of the session they concern in their second argument, so the receiver can find the
// device that owns it.
#include <cstdint>

namespace kv::i8 {

// A window handle: a surface id of the media layer, 0 = no window.
using I8Window = std::uint32_t;

// (discovery record, user); the record lives for the call.
using DiscoveryFunc = void (*)(const std::uint8_t* record, void* user);
// (command, login id, buffer, length, user)
using MessageFunc = void (*)(std::uint32_t command, int loginId, const std::uint8_t* buffer,
                             std::uint32_t length, void* user);
// (exception, login id, play handle or 0, user)
using ExceptionFunc = void (*)(std::uint32_t exception, int loginId, int playHandle, void* user);
// (play handle, frame kind, data, length, user)
using StandardDataFunc = void (*)(int playHandle, std::uint32_t kind, const std::uint8_t* data,
                                  std::uint32_t length, void* user);

// Values the adapter and the library agree on.
constexpr std::uint32_t kExceptionMessage = 0x401;  // message number of the exception registration
constexpr std::uint32_t kExceptionLost = 0x9000;    // the connection to the device was lost
constexpr std::uint32_t kCommandAlarm = 0x1100;     // message callback: an alarm, u32 kind at 0
constexpr std::uint32_t kFrameVideo = 4;
constexpr std::uint32_t kFrameAudio = 5;
constexpr std::uint32_t kSubStreamLink = 0x80000000u;

class II8NetSdk {
public:
    virtual ~II8NetSdk() = default;

    virtual bool I8_NET_DVR_Init() = 0;
    virtual bool I8_NET_DVR_Cleanup() = 0;

    virtual bool I8_NET_DVR_StopDiscoveryIPC() = 0;
    virtual bool I8_NET_DVR_SetDiscoveryCallBack(DiscoveryFunc func, void* user) = 0;
    virtual bool I8_NET_DVR_StartDiscoveryIPC() = 0;
    // record: the 468-byte network-change record. Nonzero on success.
    virtual int I8_NET_DVR_ModifyIPC(const std::uint8_t* record) = 0;

    // The login id (> 0), or 0 or below on failure. info: I8DeviceInfo::kSize bytes or null.
    virtual int I8_NET_DVR_Login(const char* address, std::uint16_t port, const char* user,
                                 const char* password, std::uint8_t* info) = 0;
    virtual bool I8_NET_DVR_SetReconnect(std::uint32_t interval, int enable) = 0;
    virtual bool I8_NET_DVR_Logout(int loginId) = 0;
    virtual bool I8_NET_DVR_SetDVRMessageCallBack(MessageFunc func, void* user) = 0;
    virtual bool I8_NET_DVR_SetExceptionCallBack(std::uint32_t message, I8Window window, ExceptionFunc func,
                                                 void* user) = 0;

    // client: the 16-byte client record. The play handle (> 0), or 0 on failure.
    virtual int I8_NET_DVR_RealPlay(int loginId, const std::uint8_t* client, StandardDataFunc func,
                                    void* user, int blocked) = 0;
    // Once it returns, the handle's data callback is not running and is never called again.
    virtual bool I8_NET_DVR_StopRealPlay(int playHandle) = 0;
    virtual bool I8_NET_DVR_SetStandardDataCallBack(int playHandle, StandardDataFunc func, void* user) = 0;
    virtual bool I8_NET_DVR_MakeKeyFrame(int playHandle, int channel) = 0;
    virtual bool I8_NET_DVR_MakeKeyFrameSub(int playHandle, int channel) = 0;
    virtual bool I8_NET_DVR_Volume(int playHandle, std::uint16_t volume) = 0;
    virtual bool I8_NET_DVR_OpenSoundShare(int playHandle) = 0;
    virtual bool I8_NET_DVR_CloseSoundShare(int playHandle) = 0;
    virtual bool I8_NET_DVR_CapturePicture(int playHandle, const char* path) = 0;
    virtual bool I8_NET_DVR_StartRealPlayZoom(int playHandle, int left, int top, int width, int height) = 0;
    virtual bool I8_NET_DVR_StopRealPlayZoom(int playHandle) = 0;

    virtual bool I8_NET_DVR_PTZControlWithSpeed(int playHandle, std::uint32_t command, std::uint32_t stop,
                                                std::uint32_t speed) = 0;
    virtual bool I8_NET_DVR_PTZControl_EX(int playHandle, std::uint32_t command, std::uint32_t stop) = 0;
    virtual bool I8_NET_DVR_PTZPreset_EX(int playHandle, std::uint32_t command, std::uint32_t preset) = 0;
    virtual bool I8_NET_DVR_PTZTrack_EX(int playHandle, std::uint32_t command) = 0;

    // The talk handle (1 or more), or a value below 1.
    virtual int I8_NET_DVR_StartVoiceCom(int loginId, int a, int b, int c, int d) = 0;
    virtual bool I8_NET_DVR_SetVoiceComClientVolume(int talkHandle, std::uint16_t volume) = 0;
    virtual bool I8_NET_DVR_StopVoiceCom(int talkHandle) = 0;

    virtual bool I8_NET_DVR_RestoreConfig(int loginId) = 0;
    virtual bool I8_NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int channel, void* buffer,
                                         std::uint32_t size, std::uint32_t* returned) = 0;
    virtual bool I8_NET_DVR_SetDVRConfig(int loginId, std::uint32_t command, int channel, const void* buffer,
                                         std::uint32_t size) = 0;
    virtual bool I8_NET_DVR_GetRtspConfig(int loginId, int channel, void* buffer, std::uint32_t size) = 0;
    virtual bool I8_NET_DVR_SetRtspConfig(int loginId, int channel, const void* buffer,
                                          std::uint32_t size) = 0;
    virtual bool I8_NET_DVR_RebootDVR(int loginId) = 0;
    // Picture values of a channel: brightness, contrast, saturation, hue, each 0-128.
    virtual bool I8_NET_DVR_SetVideoEffectV3(int loginId, int channel, std::uint32_t brightness,
                                             std::uint32_t contrast, std::uint32_t saturation,
                                             std::uint32_t hue) = 0;
    virtual bool I8_NET_DVR_GetVideoEffectV3(int loginId, int channel, std::uint32_t* brightness,
                                             std::uint32_t* contrast, std::uint32_t* saturation,
                                             std::uint32_t* hue) = 0;
};

// The process's library.
II8NetSdk& DefaultI8NetSdk();

}  // namespace kv::i8
