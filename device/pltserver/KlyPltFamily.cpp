/*
 * Describes the platform-relayed device family to the factory and registers it: its type code, its
 * name, a creator for new devices and its capability mask.
 */
#include "device/pltserver/KlyPltFamily.h"

#include "device/pltserver/CKlyPltDevice.h"

namespace kv {

bool RegisterKlyPltFamily(DeviceFactory& factory) {
    DeviceFamily family;
    family.typeCode = DEVICE_TYPE_KLYPLT;
    family.name = "klyplt";
    family.createDevice = [] { return std::make_unique<CKlyPltDevice>(); };
    family.capabilities = kCapStoresRecord | kCapParamBlocks | kCapFirmwareUpdate | kCapDigitalZoom |
                          kCapTalk | kCapReportsMessages | kCapStreamPackets | kCapDeviceControl |
                          kCapMovesStreams | kCapPlatformRelayed | kCapFrontSettings;
    // Passes on the factory's answer, so registering a type code that is already taken gives
    // false.
    return factory.Register(std::move(family));
}

}  // namespace kv
