/*
 * Describes the JS family to the device factory, with device and library factories and its
 * capability flags; no remote-playback factory is set.
 */
#include "device/js/JSFamily.h"

#include "device/js/CJSDevice.h"
#include "device/js/CJSLibrary.h"

namespace kv {

bool RegisterJSFamily(DeviceFactory& factory) {
    DeviceFamily family;
    family.typeCode = DEVICE_TYPE_JS;
    family.name = "IPC";  // as the add-device dialog shows the family
    // A fresh device or library is made on each call.
    family.createDevice = [] { return std::make_unique<CJSDevice>(); };
    family.createLibrary = [] { return std::make_unique<CJSLibrary>(); };
    family.capabilities = kCapLanSearch | kCapTalk | kCapReportsMessages | kCapStreamPackets |
                          kCapRestoresStreams | kCapFrontSettings | kCapWebConfigControl |
                          kCapTextSearchRecords;
    return factory.Register(std::move(family));
}

}  // namespace kv
