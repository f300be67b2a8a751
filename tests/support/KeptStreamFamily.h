#pragma once
// Registers the Hikvision type code as a family whose library keeps its stream (no packets
// reach the program), as the real family is; a family already registered under the code stays.
// True when the code's family hands no packets afterwards.
#include <memory>

#include "device/DeviceFactory.h"
#include "wire/DeviceTypes.h"

namespace kvtest {

inline bool RegisterKeptStreamFamily() {
    kv::DeviceFamily keeps;
    keeps.typeCode = DEVICE_TYPE_HIK;
    keeps.name = "NVR_HIK";
    keeps.createDevice = [] { return std::unique_ptr<CDevice>(); };
    keeps.capabilities = kv::kCapReportsMessages;
    kv::DeviceFactory::Instance().Register(std::move(keeps));
    return !kv::DeviceFactory::Instance().Has(DEVICE_TYPE_HIK, kv::kCapStreamPackets);
}

}  // namespace kvtest
