/*
 * Describes the I8 family to the device factory: its type code, its display name, factories for
 * the device, remote playback and library objects, and its capability flags. It then hands the
 * description to the factory.
 */
#include "device/i8/I8Family.h"

#include "device/i8/CANNSPlayRemoteTime.h"
#include "device/i8/CI8Device.h"
#include "device/i8/CI8Library.h"

namespace kv {

bool RegisterI8Family(DeviceFactory& factory) {
    DeviceFamily family;
    family.typeCode = DEVICE_TYPE_I8;
    family.name = "NVR";  // as the add-device dialog shows the family
    // Each factory makes a fresh object on every call.
    family.createDevice = [] { return std::make_unique<CI8Device>(); };
    family.createRemotePlay = [] { return std::make_unique<CANNSPlayRemoteTime>(); };
    family.createLibrary = [] { return std::make_unique<CI8Library>(); };
    family.capabilities = kCapLanSearch | kCapDigitalZoom | kCapTalk | kCapReportsMessages |
                          kCapStreamPackets | kCapRestoresStreams | kCapRestartsForStreamKind |
                          kCapStreamCommandRestarts | kCapFrontSettings;
    return factory.Register(std::move(family));
}

}  // namespace kv
