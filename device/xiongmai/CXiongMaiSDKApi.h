#pragma once
// The family's SDK-call table: the device calls its libraries directly, so every slot keeps the
// base's constant answer.
#include "device/CAVSDKApi.h"
#include "wire/DeviceTypes.h"

class CXiongMaiSDKApi final : public CAVSDKApi {
public:
    CXiongMaiSDKApi() : CAVSDKApi(DEVICE_TYPE_XIONGMAI) {}
};
