#pragma once
// A Hikvision DVR, NVR or camera (type 6). The vendor library logs in, draws live video into
// the window and plays talk itself; the device hands no stream packets to the application. The
// library also logs a lost login in again and restores its live video by itself: the device
// stays logged in meanwhile and turns the library's exception reports into the device messages
// (video lost 4 and disconnected 2, then reconnected 1 and video opened 3). Operations run on
// their caller's thread; the reports come on the library's thread, without the device's lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "device/CDevice.h"
#include "device/hik/CHikSDKApi.h"
#include "sdk/hcnetsdk/IHcNetSdk.h"

class CHikDevice final : public CDevice,
                         public kv::IPtzControl,
                         public kv::ITalk,
                         public kv::IFirmwareUpdate {
public:
    CHikDevice();
    explicit CHikDevice(kv::hik::IHcNetSdk& sdk);
    ~CHikDevice() override;

    int Login() override;
    int Logout(int flag) override;
    int HidePlay(int ch) override;
    int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) override;
    int StopRealPlayEx(int ch, int flag) override;
    int StopRealPlay(int ch) override;
    int SetVolume(int ch, std::uint16_t volume) override;
    int SetMute(int ch, int mute) override;
    int OpenSoundVoice(int ch, int on) override;
    int OpenSound(int ch) override;
    int CloseSound(int ch) override;
    int CapturePicture(int ch, const char* path) override;
    int PTZControl(int ch, const _stPTZCommand* command) override;
    int StartTalk() override;
    int SetTalkVolume(std::uint16_t volume) override;
    int StopTalk() override;
    // This family cannot take a firmware image: the upgrade page must say so.
    int UpdateRequest(int ignored, const void* request) override;
    int UpdateFile(int ignored, const void* pieceHeader, const void* data) override;
    // The frames its library drew of the device's live streams, ended ones included.
    std::uint64_t KeptStreamPackets() const override;

    // Inspection.
    int GetLoginId() const;
    int GetPlayHandle(int ch) const;
    int GetTalkHandle() const;
    // The SDK channel number of channel 0 read at login (0 before a successful read).
    std::uint32_t GetFirstSdkChannel() const;

private:
    static bool ValidChannel(int ch) { return ch >= 0 && ch < kMaxChannels; }
    // The library-wide exception callback; its user value is the library.
    static void OnSdkException(std::uint32_t exception, int loginId, int handle, void* user);
    void HandleException(std::uint32_t exception, int handle);
    // Keeps the count of a live stream that is about to end (under opMutex_).
    void RetireFrames(int playHandle);

    CHikSDKApi sdk_;
    kv::hik::IHcNetSdk& net_;
    mutable std::recursive_mutex opMutex_;
    int loginId_ = 0;
    // Read by the exception reports without the lock.
    std::array<std::atomic<int>, kMaxChannels> playHandles_;
    std::atomic<std::uint64_t> endedFrames_{0};  // of the live streams that ended
    int talkHandle_ = 0;
    std::optional<std::uint32_t> lastPtzCommand_;
    std::vector<std::uint8_t> config_;  // read at the first login, kept until destruction
};
