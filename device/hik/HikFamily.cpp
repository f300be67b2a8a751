#include "device/hik/HikFamily.h"

#include "device/hik/CHikDevice.h"
#include "device/hik/CHikPlayRemoteTime.h"

namespace kv {

bool RegisterHikFamily(DeviceFactory& factory) {
    DeviceFamily family;
    family.typeCode = DEVICE_TYPE_HIK;
    family.name = "NVR_HIK";
    family.createDevice = [] { return std::make_unique<CHikDevice>(); };
    family.createRemotePlay = [] { return std::make_unique<CHikPlayRemoteTime>(); };
    // The library draws the pictures and keeps the stream: no packets reach the program.
    family.capabilities = kCapTalk | kCapReportsMessages | kCapRestoresStreams | kCapRestartsForStreamKind |
                          kCapStreamCommandRestarts | kCapFrontSettings;
    return factory.Register(std::move(family));
}

}  // namespace kv
