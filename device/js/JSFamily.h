#pragma once
// Registers the JS family (type 11) with a device factory.
#include "device/DeviceFactory.h"

namespace kv {

// False when the type code is already taken in that factory.
bool RegisterJSFamily(DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
