#pragma once
// Registers the platform-relayed family (type 4) with a device factory. Its devices use the
// maker's device library (registered by the maker's family) and the platform client, which the
// application creates itself: the family has no library object of its own.
#include "device/DeviceFactory.h"

namespace kv {

// False when the type code is already taken in that factory.
bool RegisterKlyPltFamily(DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
