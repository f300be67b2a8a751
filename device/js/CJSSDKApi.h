#pragma once
// The JS family's SDK-call table: constant answers only; the device calls the vendor library
// directly. Its parameter read answers 1 without touching the block.
#include "device/CAVSDKApi.h"

class CJSSDKApi : public CAVSDKApi {
public:
    CJSSDKApi() : CAVSDKApi(DEVICE_TYPE_JS) {}
    int GetParam(Handle, int, int, void*) override { return 1; }
};
