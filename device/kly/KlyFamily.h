#pragma once
// Registers the maker's device family (type 1) with a device factory: its device, its library
// and what it can do.
#include "device/DeviceFactory.h"

namespace kv {

// False when the type code is already taken in that factory.
bool RegisterKlyFamily(DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
