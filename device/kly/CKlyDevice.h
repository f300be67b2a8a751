#pragma once
// A device of the maker's own family (type 1), reached through the maker's device library.
// Its messages and packets come through the library-wide callbacks of CKlyLibrary, not the
// per-device pair.
#include <array>
#include <atomic>
#include <cstdint>

#include "device/CDevice.h"
#include "device/kly/CKlySDKApi.h"
#include "platform/AutoResetEvent.h"
#include "sdk/klydecodekit/KlyRecords.h"

class CKlyDevice : public CDevice,
                   public kv::IRemoteParams,
                   public kv::IPtzControl,
                   public kv::ITalk,
                   public kv::IDeviceControl,
                   public kv::IFirmwareUpdate,
                   public kv::IDigitalZoom {
public:
    // How long WaitReply waits for the reply event.
    static constexpr int kReplyWaitMs = 3500;
    // WaitReply's result when the wait ran out.
    static constexpr int kWaitTimedOut = 0x102;

    CKlyDevice();  // on the program's library
    explicit CKlyDevice(IKlyDecodeKit& kit);
    ~CKlyDevice() override;

    CKlySDKApi& Sdk() { return sdk_; }
    // The live-video request last built for a channel (zero until its first StartRealPlay).
    const std::array<std::uint8_t, KlyRealPlayRequest::kSize>& RealPlayRequest(int ch) const;

    void SetDeviceId(int id) override;
    void SetInfoBlock(const _stDeviceInfoBlock& block) override;
    int LoadRecord(std::FILE* file) override;
    int SaveRecord(std::FILE* file) override;
    int Login() override;
    int Logout(int flag) override;
    int ShowPlay(int ch) override;
    int HidePlay(int ch) override;
    int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) override;
    int StopRealPlayEx(int ch, int flag) override;
    int StopRealPlay(int ch) override;
    int SetStreamType(int ch, int stream) override;
    int ChangeWindow(int ch, kv::SurfaceId window, int displayFlag) override;
    int SetVolume(int ch, std::uint16_t volume) override;
    int SetMute(int ch, int mute) override;
    int OpenSoundVoice(int ch, int on) override;
    int OpenSound(int ch) override;
    int CloseSound(int ch) override;
    int CapturePicture(int ch, const char* path) override;
    int GetParam(int ch, int type, void* block) override;
    int SetParam(int ch, int type, const void* block) override;
    int SetDefaultParam(int ch, int type) override;
    int PTZControl(int ch, const _stPTZCommand* command) override;
    int StartTalk() override;
    int SetTalkVolume(std::uint16_t volume) override;
    int StopTalk() override;
    int Reboot() override;
    int GetLog(void* buffer) override;
    int ResetParam() override;
    int WaitReply() override;
    void SignalReply() override;
    int GetReplyResult() override;
    int UpdateRequest(int ignored, const void* request) override;
    int UpdateFile(int ignored, const void* pieceHeader, const void* data) override;
    int SetSrcRect(int deviceId, int ch, const kv::DeviceRect* rect, int on) override;
    int GetSrcRect(int deviceId, int ch, kv::DeviceRect* rect) override;
    int ClearAlarm(int deviceId, int ch, const std::uint8_t* mask) override;
    int StartRemoteRecord(int deviceId, int ch, const std::uint8_t* channelAndOn) override;
    int StopRemoteRecord(int deviceId, int ch, const std::uint8_t* channelAndOn) override;

private:
    int Id() const { return Record().deviceId; }
    // Live-video calls need a logged-in device and a channel of the 32 the library knows.
    bool ChannelCallAllowed(int ch) const { return IsLoggedIn() && ch >= 0 && ch < kMaxChannels; }

    CKlySDKApi sdk_;
    std::array<std::array<std::uint8_t, KlyRealPlayRequest::kSize>, kMaxChannels> requests_{};
    kv::AutoResetEvent reply_{true};
    std::atomic<int> replyWord_{0};
};
