#pragma once
// Applies a parsed device-list push to the hub: the media server into the hub's connection
// record, new devices into its device list, then one tree rebuild. Runs on the hub's thread.
#include "device/ctrlclient/CtrlProtocol.h"
#include "device/ctrlclient/ICtrlClientOwner.h"

namespace kv::ctrl {

struct PushOutcome {
    int added = 0;    // devices new to the list
    int known = 0;    // ids already listed (left as they are)
    int refused = 0;  // the owner made no device, or the list would not take it
    int mediaServers = 0;
};

PushOutcome ApplyDeviceListPush(const DeviceListPush& push, ICtrlClientOwner& owner);

}  // namespace kv::ctrl
