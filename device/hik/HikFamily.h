#pragma once
// Registers the Hikvision family (type 6) with a device factory. It has no library object and
// no LAN search.
#include "device/DeviceFactory.h"

namespace kv {

bool RegisterHikFamily(DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
