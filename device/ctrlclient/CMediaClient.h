#pragma once
// The hub's second control-server client, for the media server. It has the control client's
// shape but the program never connects it: it only owns a connection, if one is ever given.
#include <cstdint>
#include <memory>

#include "device/ctrlclient/CtrlServerConfig.h"
#include "device/ctrlclient/CtrlTransport.h"
#include "device/ctrlclient/ICtrlClientOwner.h"

class CMediaClient {
public:
    CMediaClient() = default;
    ~CMediaClient();  // closes the connection when one is present
    CMediaClient(const CMediaClient&) = delete;
    CMediaClient& operator=(const CMediaClient&) = delete;

    void SetOwner(ICtrlClientOwner* owner) { owner_ = owner; }
    ICtrlClientOwner* Owner() const { return owner_; }
    bool HasTransport() const { return transport_ != nullptr; }
    const CtrlServerConfig& Config() const { return config_; }

private:
    ICtrlClientOwner* owner_ = nullptr;
    std::unique_ptr<kv::ctrl::Transport> transport_;
    CtrlServerConfig config_;
};
