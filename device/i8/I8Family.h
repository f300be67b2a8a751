#pragma once
// Registers the I8 family (type 3) with a device factory.
#include "device/DeviceFactory.h"

namespace kv {

// False when the type code is already taken in that factory.
bool RegisterI8Family(DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
