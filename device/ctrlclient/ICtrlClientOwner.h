#pragma once
// What the control client needs of the hub that owns it. The client never touches the hub's
// device list, connection record or tree from its network thread: it parses a device-list
// push there and posts the result, which the hub applies on its own thread.
#include <functional>
#include <memory>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "device/ctrlclient/CtrlServerConfig.h"

class ICtrlClientOwner {
public:
    virtual ~ICtrlClientOwner() = default;

    // Queues a task for the hub's thread (never runs it on the caller's). The owner outlives
    // every task it accepts.
    virtual void PostToHub(std::function<void()> task) = 0;

    // The rest is called on the hub's thread only.
    virtual CtrlServerConfig& CtrlConfig() = 0;
    virtual CDeviceList& Devices() = 0;
    // A device named by the server: a device of the maker's family with no login data.
    virtual std::unique_ptr<CDevice> NewServerDevice() = 0;
    virtual void RefreshDeviceTree() = 0;
};
