#pragma once
// The LangChi family's SDK-call table: nearly all constant answers, since the device calls the
// vendor library directly. Its logout slot releases the library.
#include "device/CAVSDKApi.h"
#include "sdk/netclient/INetClient.h"

class CLangChiSDKApi : public CAVSDKApi {
public:
    explicit CLangChiSDKApi(kv::lc::INetClient& net) : CAVSDKApi(DEVICE_TYPE_LANGCHI), net_(net) {}

    int Logout(Handle, int, int) override { return net_.Cleanup(); }
    int StopRealPlay(Handle, int) override { return 0; }
    int SetVolume(Handle, int, std::uint16_t) override { return 1; }
    int SetMute(Handle, int, int) override { return 1; }
    int GetParam(Handle, int, int, void*) override { return 1; }
    int SetParam(Handle, int, int, const void*) override { return 1; }

private:
    kv::lc::INetClient& net_;
};
