#pragma once
// The family's SDK-call table: the device calls its library directly, so every slot keeps the
// base's constant answer.
#include "device/CAVSDKApi.h"
#include "wire/DeviceTypes.h"

class CHikSDKApi final : public CAVSDKApi {
public:
    CHikSDKApi() : CAVSDKApi(DEVICE_TYPE_HIK) {}
};
