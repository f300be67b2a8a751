#pragma once
// The I8 family's SDK-call table: restoring a device's configuration is the one call the device
// makes through it; login, logout and the start and stop of live video are wrapped but unused.
#include "device/CAVSDKApi.h"
#include "sdk/i8netsdk/II8NetSdk.h"

class CI8SDKApi : public CAVSDKApi {
public:
    explicit CI8SDKApi(kv::i8::II8NetSdk& sdk) : CAVSDKApi(DEVICE_TYPE_I8), sdk_(sdk) {}

    int Login(Handle, const _stDeviceLoginInfo& record) override;
    int Logout(Handle loginId, int, int) override;
    int RealPlay(Handle loginId, int ch, const void* client) override;
    int StopRealPlay(Handle playHandle, int) override;
    // Restores the whole device configuration, whatever the channel and type.
    int SetDefaultParam(Handle loginId, int ch, int type) override;

private:
    kv::i8::II8NetSdk& sdk_;
};
