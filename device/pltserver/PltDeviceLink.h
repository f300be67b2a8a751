#pragma once
// The platform side of a platform-relayed device: its device number, the platform client it
// talks through, platform talk and the four requests it passes on to the client, and its relayed
// media. The device class forwards its platform operations here.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "device/pltserver/PltDeviceHost.h"
#include "device/pltserver/PltRelayedMedia.h"
#include "wire/DeviceLoginInfo.h"

class CKlyPltLibrary;

class PltDeviceLink {
public:
    static constexpr std::size_t kDevNumSize = 32;

    // Copies the device number (terminated, 32 bytes at most) into out when out is not null;
    // returns the link's own text.
    const char* GetDevNum(char* out) const;
    // Ignored for null; otherwise at most 31 bytes of whole characters go into the record's device-number
    // field (byte 136) and the link's own, both cleared first and terminated.
    void SetDevNum(const char* text, _stDeviceLoginInfo& record);
    void SetPlatformLib(CKlyPltLibrary* library) { library_ = library; }
    CKlyPltLibrary* GetPlatformLib() const { return library_; }

    // Platform talk, once per device: 0 unless the host is logged in, talk was not started
    // before and a client is set. Starts the audio player on the window, makes the window channel
    // 0's, and sends the talk request with the server address of the client's settings. 0 (and
    // talk not marked started) when the request could not be sent.
    int StartPlatformTalk(PltDeviceHost& host, kv::SurfaceId window);

    // Passed on to the client with this device's number; 0 without a client.
    int QueryValue(int ignored, int a, std::uint32_t* out);
    int QueryText(int ignored, int a, char* out32);
    int SendCommand(int ignored, int a, const char* text);
    int SendPlatformMessage(int ignored, int a, const char* data, std::uint16_t length, const char* text);

    kv::PltRelayedMedia& Media() { return media_; }

private:
    mutable std::mutex mutex_;  // the device number
    std::array<char, kDevNumSize> devNum_{};
    std::atomic<CKlyPltLibrary*> library_{nullptr};
    kv::PltRelayedMedia media_;
};
