#pragma once
// Registers every device family the program speaks to with the family table, the platform
// family included. The program calls it once at start-up.
#include "device/DeviceFactory.h"

namespace kv {

void RegisterProgramFamilies(DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
