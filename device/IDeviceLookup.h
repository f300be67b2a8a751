#pragma once
// Finding listed devices, for code that looks devices up and never adds or removes one: each
// answer holds the device for the length of its guard (CDevice::CallbackGuard), empty when the
// device is not listed. The device list implements it; the hub hands it out with the grid's
// windows (IGridLookup).
#include <functional>

#include "device/CDevice.h"

namespace kv {

class IDeviceLookup {
public:
    virtual ~IDeviceLookup() = default;
    virtual CDevice::CallbackGuard FindDeviceGuarded(int id) = 0;
    // The first device whose device number equals the text exactly.
    virtual CDevice::CallbackGuard FindByDevNumIdGuarded(const char* text) = 0;
    // A device known only by a pointer that may be stale (a grid window's); the pointer itself
    // is never followed.
    virtual CDevice::CallbackGuard GuardListed(const CDevice* device) = 0;
    // Each listed device in id order, held while `visit` runs.
    virtual void ForEachDevice(const std::function<void(CDevice&)>& visit) = 0;
};

}  // namespace kv
