#pragma once
// The QV family's SDK call table: the family reaches its cameras through the embedded camera
// client, so every slot is a constant answer. The device asks it for the stream-type switch
// (0) and for parameter blocks (1, buffer untouched).
#include "device/CAVSDKApi.h"

class CQVSDKApi final : public CAVSDKApi {
public:
    CQVSDKApi() : CAVSDKApi(DEVICE_TYPE_QV) {}

    int GetParam(Handle, int, int, void*) override { return 1; }
    int SetParam(Handle, int, int, const void*) override { return 1; }
    int SetStreamType(Handle, int /*ch*/, int /*stream*/) { return 0; }
};
