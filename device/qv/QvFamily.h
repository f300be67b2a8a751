#pragma once
// Registers the QV family (type 10) with a device factory.
#include "device/DeviceFactory.h"

namespace kv {

bool RegisterQvFamily(DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
