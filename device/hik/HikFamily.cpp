#include "device/hik/HikFamily.h"

#include "device/hik/CHikDevice.h"

namespace kv {

bool RegisterHikFamily(DeviceFactory& factory) {
    DeviceFamily family;
    family.typeCode = DEVICE_TYPE_HIK;
    family.name = "NVR_HIK";
    family.createDevice = [] { return std::make_unique<CHikDevice>(); };
    family.capabilities = kCapTalk | kCapRemotePlayback;
    return factory.Register(std::move(family));
}

}  // namespace kv
