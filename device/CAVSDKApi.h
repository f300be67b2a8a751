#pragma once
// A family's table of thin calls into its vendor SDK, embedded in each device of the family.
// The first argument is the device's SDK handle or login identity, as the family defines it.
// The base answers 0 for every call: a family overrides the calls its SDK offers.
#include <cstdint>

#include "wire/DeviceLoginInfo.h"
#include "wire/DeviceTypes.h"
#include "wire/PTZCommand.h"

class CAVSDKApi {
public:
    using Handle = std::int64_t;

    explicit CAVSDKApi(int vendorType = 0) : vendorType_(vendorType) {}
    virtual ~CAVSDKApi() = default;
    CAVSDKApi(const CAVSDKApi&) = delete;
    CAVSDKApi& operator=(const CAVSDKApi&) = delete;

    int GetVendorType() const { return vendorType_; }

    virtual int Login(Handle, const _stDeviceLoginInfo&) { return 0; }
    virtual int Logout(Handle, int /*ignored*/, int /*flag*/) { return 0; }
    virtual int ShowPlay(Handle, int /*ch*/) { return 0; }
    virtual int HidePlay(Handle, int /*ch*/) { return 0; }
    virtual int RealPlay(Handle, int /*ch*/, const void* /*request*/) { return 0; }
    virtual int StopRealPlay(Handle, int /*ch*/) { return 0; }
    virtual int ChangeWindow(Handle, int /*ch*/, kv::SurfaceId, int /*flag*/) { return 0; }
    virtual int SetVolume(Handle, int /*ch*/, std::uint16_t) { return 0; }
    virtual int SetMute(Handle, int /*ch*/, int /*mute*/) { return 0; }
    virtual int OpenSound(Handle, int /*ch*/) { return 0; }
    virtual int CloseSound(Handle, int /*ch*/) { return 0; }
    virtual int CapturePicture(Handle, int /*ch*/, const char* /*path*/) { return 0; }
    virtual int GetParam(Handle, int /*ch*/, int /*type*/, void* /*block*/) { return 0; }
    virtual int SetParam(Handle, int /*ch*/, int /*type*/, const void* /*block*/) { return 0; }
    virtual int SetDefaultParam(Handle, int /*ch*/, int /*type*/) { return 0; }
    virtual int PTZControl(Handle, int /*ch*/, const _stPTZCommand*) { return 0; }
    virtual int StartTalk(Handle) { return 0; }
    virtual int SetTalkVolume(Handle, std::uint16_t) { return 0; }
    virtual int StopTalk(Handle) { return 0; }
    virtual int Reboot(Handle) { return 0; }
    virtual int GetLog(Handle, void* /*buffer*/) { return 0; }

private:
    const int vendorType_;
};
