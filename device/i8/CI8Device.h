#pragma once
// An I8 NVR or camera (type 3). The library draws live video itself and hands every frame to
// the device as well, which turns it into stream packets. A lost connection is reported as
// device messages and the device is left logged out, so that the automatic login brings it
// back. Alarms come through the library's message callback.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "device/CDevice.h"
#include "device/i8/CI8SDKApi.h"
#include "platform/Clock.h"
#include "sdk/i8netsdk/II8NetSdk.h"

class CI8Device : public CDevice,
                  public kv::IRemoteParams,
                  public kv::IPtzControl,
                  public kv::ITalk,
                  public kv::IFirmwareUpdate,
                  public kv::IDigitalZoom,
                  public kv::IPictureColour {
public:
    CI8Device();  // on the program's library
    explicit CI8Device(kv::i8::II8NetSdk& sdk, kv::Clock& clock = kv::Clock::System());
    ~CI8Device() override;

    CI8SDKApi& Sdk() { return sdkApi_; }

    int Login() override;
    int Logout(int flag) override;
    int HidePlay(int ch) override;
    int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) override;
    int StopRealPlayEx(int ch, int flag) override;
    int StopRealPlay(int ch) override;
    int ChangeWindow(int ch, kv::SurfaceId window, int displayFlag) override;
    int SetVolume(int ch, std::uint16_t volume) override;
    int SetMute(int ch, int mute) override;
    int OpenSoundVoice(int ch, int on) override;
    int OpenSound(int ch) override;
    int CloseSound(int ch) override;
    int CapturePicture(int ch, const char* path) override;
    int SetDefaultParam(int ch, int type) override;
    int PTZControl(int ch, const _stPTZCommand* command) override;
    int StartTalk() override;
    int SetTalkVolume(std::uint16_t volume) override;
    int StopTalk() override;
    // This family cannot take firmware: the upgrade page must report it as not supported.
    int UpdateRequest(int ignored, const void* request) override;
    int UpdateFile(int ignored, const void* pieceHeader, const void* data) override;
    int SetSrcRect(int deviceId, int ch, const kv::DeviceRect* rect, int on) override;

    // Vendor-only slots 83-91 (callers check type code 3 first).
    int GetDVRConfig(int unused, std::uint32_t command, int ch, void* buffer, std::uint32_t size,
                     std::uint32_t* returned);  // 83
    int SetDVRConfig(int unused, std::uint32_t command, int ch, const void* buffer,
                     std::uint32_t size);                                           // 84
    int GetRtspConfig(int unused, int ch, void* buffer, std::uint32_t size);        // 85
    int SetRtspConfig(int unused, int ch, const void* buffer, std::uint32_t size);  // 86
    int RebootDVR(int unused);                                                      // 87
    // Picture values of a channel (0-128 each): the image colour panel writes and reads them.
    int SetVideoEffectV3(int ch, std::uint32_t brightness, std::uint32_t contrast, std::uint32_t saturation,
                         std::uint32_t hue);  // 88
    int GetVideoEffectV3(int ch, std::uint32_t* brightness, std::uint32_t* contrast,
                         std::uint32_t* saturation,
                         std::uint32_t* hue);  // 89
    int GetRealPlayHandle(int ch) const;       // 90
    // The colour panel's four values (the picture colour capability).
    bool ReadColours(int ch, kv::PictureColours& out) override;
    bool WriteColours(int ch, const kv::PictureColours& colours) override;
    int GetLoginId(int unused = 0) const;      // 91

    // The library-wide callbacks. The message and exception callbacks find the device by the
    // login id the library passes (their user value is the library table); the stream callback
    // finds it by its token.
    static void OnSdkMessage(std::uint32_t command, int loginId, const std::uint8_t* buffer,
                             std::uint32_t length, void* user);
    static void OnSdkException(std::uint32_t exception, int loginId, int playHandle, void* user);
    static void OnStandardData(int playHandle, std::uint32_t kind, const std::uint8_t* data,
                               std::uint32_t length, void* user);

    // Longest alarm buffer the device reads.
    static constexpr std::uint32_t kMaxAlarmBuffer = 10240;

private:
    struct ChannelPackets {
        std::mutex m;  // one channel's packet is built and handed on at a time
        std::vector<std::uint8_t> buffer;
        std::uint32_t videoSecond = 0;
        kv::Clock::Steady videoTick{};
        std::uint32_t audioSecond = 0;
        kv::Clock::Steady audioTick{};
    };

    bool InRange(int ch) const { return IsLoggedIn() && ch >= 0 && ch < kMaxChannels; }
    int Handle(int ch) const { return playHandles_[static_cast<std::size_t>(ch)].load(); }
    void HandleAlarm(const std::uint8_t* buffer, std::uint32_t length);
    void HandleLost(int loginId);
    void HandleFrame(int playHandle, std::uint32_t kind, const std::uint8_t* data, std::uint32_t length);
    void Route(int loginId);
    void Unroute(int loginId);

    kv::i8::II8NetSdk& api_;
    kv::Clock& clock_;
    CI8SDKApi sdkApi_;
    std::atomic<int> loginId_{0};
    std::array<std::atomic<int>, kMaxChannels> playHandles_{};
    std::atomic<int> talkHandle_{0};
    // The command that PTZ_STOP repeats with the stop flag; 0 until a movement was sent.
    std::atomic<std::uint32_t> lastPtz_{0};
    std::array<ChannelPackets, kMaxChannels> packets_;
};
