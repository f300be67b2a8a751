#pragma once
// What the platform-relayed device gives its platform parts: its login state, the windows of its
// live-video requests, its two players and its data callback.
#include <cstdint>
#include <span>

#include "wire/DeviceTypes.h"

class PltDeviceHost {
public:
    virtual ~PltDeviceHost() = default;
    virtual bool PltLoggedIn() const = 0;
    // Window of a channel's live-video request (0 = none).
    virtual kv::SurfaceId PltChannelWindow(int channel) const = 0;
    virtual void PltSetChannelWindow(int channel, kv::SurfaceId window) = 0;
    // The audio player's StartAudio(window, 0); nonzero on success.
    virtual int PltStartAudio(kv::SurfaceId window) = 0;
    // The video player's SendOneFrame1(frame, length, 0) and the audio player's
    // SendOneFrame(data, length, 0).
    virtual void PltPlayVideoFrame(std::span<const std::uint8_t> frame) = 0;
    virtual void PltPlayAudioFrame(std::span<const std::uint8_t> data) = 0;
    // Hands a stream packet to the application's data callback, when one is set.
    virtual void PltEmitPacket(std::uint8_t channel, std::uint32_t kind, std::uint8_t* packet,
                               std::uint32_t length) = 0;
};
