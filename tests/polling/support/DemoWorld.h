#pragma once
// The shipped simulator world as the program holds it after start-up: the group file that
// kvdemohome writes for it, loaded through the family table into a device list, with the
// maker's devices carrying the numbers their logins announce (their serials). No device is
// logged in.
#include <mutex>
#include <string>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "hub/CDeviceTree.h"
#include "hub/CVideoWindowSlots.h"
#include "sdk/sim/SimWorld.h"
#include "support/TestDeviceState.h"
#include "support/TestUtil.h"

namespace kvtest {

class DemoWorld {
public:
    DemoWorld();
    ~DemoWorld();

    // Empty when the world is loaded; what went wrong otherwise.
    const std::string& Error() const { return error_; }
    const kv::sim::WorldConfig& World() const { return world_; }
    CDeviceList& Devices() { return devices_; }
    // The lock that guards the devices' numbers (the hub's device-event lock).
    kvtest::TestDeviceState& StateLock() { return state_; }
    // The listed device of the world device's name, or null.
    CDevice* Find(const std::string& name);

private:
    std::string error_;
    kv::sim::WorldConfig world_;
    kv::DeviceFactory factory_;
    CDeviceList devices_;
    CVideoWindowSlots windows_;
    CDeviceTree tree_;
    kvtest::TestDeviceState state_;
    TempDir home_;
};

}  // namespace kvtest
