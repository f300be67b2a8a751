#pragma once
// Registers the XiongMai family (type 5) with a device factory.
#include "device/DeviceFactory.h"

namespace kv {

bool RegisterXiongMaiFamily(DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
