/*
 * Registers the family's factory record: each factory lambda makes a fresh object per call, the
 * remote player uses the kit of the program's library, and the capability flags tell other code,
 * such as UploadFirmware, what it may ask of this family.
 */
#include "device/kly/KlyFamily.h"

#include "device/kly/CKlyDevice.h"
#include "device/kly/CKlyLibrary.h"
#include "device/kly/CKlyPlayRemoteTime.h"

namespace kv {

bool RegisterKlyFamily(DeviceFactory& factory) {
    DeviceFamily family;
    family.typeCode = DEVICE_TYPE_KLY;
    family.name = "kly";
    family.createDevice = [] { return std::make_unique<CKlyDevice>(); };
    family.createLibrary = [] { return std::make_unique<CKlyLibrary>(); };
    family.createRemotePlay = [] { return std::make_unique<CKlyPlayRemoteTime>(); };
    // These flags are the only place the factory learns what this family supports.
    family.capabilities = kCapStoresRecord | kCapParamBlocks | kCapFirmwareUpdate | kCapLanSearch |
                          kCapDigitalZoom | kCapTalk | kCapReportsMessages | kCapStreamPackets |
                          kCapDeviceControl | kCapRestoresStreams | kCapMovesStreams | kCapHiddenMainStream |
                          kCapOwnDeviceNumber | kCapFrontSettings | kCapWebPage;
    return factory.Register(std::move(family));
}

}  // namespace kv
