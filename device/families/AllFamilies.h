#pragma once
// Registers every device family the suite speaks to with a device factory. Programs and tools
// call this once at start-up, instead of naming the families one by one.
#include "device/DeviceFactory.h"

namespace kv {

// True when every family is in the table afterwards (a family already registered stays as it
// was, so a second call changes nothing).
bool RegisterAllFamilies(DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
