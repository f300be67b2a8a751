#pragma once
// A device of the maker's family reached through an account on the platform server (type 4,
// "KLY-VMSP"). Control and live video go through the maker's device library as for any maker's
// device; it also carries its platform number, the platform client, platform talk and relayed
// media from the client.
#include <atomic>
#include <cstdint>

#include "device/kly/CKlyDevice.h"
#include "device/pltserver/CPlayAudio.h"
#include "device/pltserver/CPlayVideo.h"
#include "device/pltserver/PltDeviceHost.h"
#include "device/pltserver/PltDeviceLink.h"
#include "device/pltserver/PltRelayTarget.h"

class CKlyPltLibrary;

class CKlyPltDevice : public CKlyDevice,
                      public kv::IPlatformRelay,
                      public PltRelayTarget,
                      private PltDeviceHost {
public:
    CKlyPltDevice();
    explicit CKlyPltDevice(IKlyDecodeKit& kit);
    ~CKlyPltDevice() override;

    // No information block and no reply event of its own.
    void SetInfoBlock(const _stDeviceInfoBlock& block) override;
    int WaitReply() override;
    void SignalReply() override;
    int GetReplyResult() override;
    int StartPlatformTalk(int ignored, kv::SurfaceId window) override;

    // --- Operations of the platform device ---
    // The platform relay capability: the platform number and the platform client.
    const char* GetDevNum(char* out) override;
    void SetDevNum(const char* text) override;
    void SetPlatformLibrary(CKlyPltLibrary* library) override { SetPlatformLib(library); }
    virtual void ReservedPlatformOperation(int value);
    virtual void SetPlatformLib(CKlyPltLibrary* library);
    virtual int QueryValue(int ignored, int a, std::uint32_t* out);
    virtual int QueryText(int ignored, int a, char* out32);
    virtual int SendCommand(int ignored, int a, const char* text);
    virtual int SendPlatformMessage(int ignored, int a, const char* data, std::uint16_t length,
                                    const char* text);

    void OnRelayedMedia(std::uint16_t command, const kv::plt::MediaMessage& message) override;
    const char* RelayDeviceNumber() const override;

    PltDeviceLink& Link() { return link_; }
    CPlayVideo& VideoPlayer() { return video_; }
    CPlayAudio& AudioPlayer() { return audio_; }

private:
    bool PltLoggedIn() const override;
    kv::SurfaceId PltChannelWindow(int channel) const override;
    void PltSetChannelWindow(int channel, kv::SurfaceId window) override;
    int PltStartAudio(kv::SurfaceId window) override;
    void PltPlayVideoFrame(std::span<const std::uint8_t> frame) override;
    void PltPlayAudioFrame(std::span<const std::uint8_t> data) override;
    void PltEmitPacket(std::uint8_t channel, std::uint32_t kind, std::uint8_t* packet,
                       std::uint32_t length) override;

    PltDeviceLink link_;
    // Destroyed in reverse order: the audio player first, then the video player.
    CPlayVideo video_;
    CPlayAudio audio_;
    // Channel 0's window as platform talk set it, until a live-video request gives it one.
    std::atomic<kv::SurfaceId> talkWindow_{0};
};
