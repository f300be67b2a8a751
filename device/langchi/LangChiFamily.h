#pragma once
// Registers the LangChi family (type 2) with a device factory.
#include "device/DeviceFactory.h"

namespace kv {

// False when the type code is already taken in that factory.
bool RegisterLangChiFamily(DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
