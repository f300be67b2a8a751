/*
 * Fills in one family record and hands it to the factory, returning what Register returns; each
 * factory lambda makes a fresh, default-constructed device, remote player or library object.
 */
#include "device/xiongmai/XiongMaiFamily.h"

#include "device/xiongmai/CXMPlayRemoteTime.h"
#include "device/xiongmai/CXiongMaiDevice.h"
#include "device/xiongmai/CXiongMaiLibrary.h"

namespace kv {

bool RegisterXiongMaiFamily(DeviceFactory& factory) {
    DeviceFamily family;
    family.typeCode = DEVICE_TYPE_XIONGMAI;
    family.name = "IPC-HI NEW";
    family.createDevice = [] { return std::make_unique<CXiongMaiDevice>(); };
    family.createRemotePlay = [] { return std::make_unique<CXMPlayRemoteTime>(); };
    family.createLibrary = [] { return std::make_unique<CXiongMaiLibrary>(); };
    // The family's capability flags, combined into one bitwise OR.
    family.capabilities = kCapLanSearch | kCapDigitalZoom | kCapTalk | kCapReportsMessages |
                          kCapStreamPackets | kCapRestoresStreams | kCapRestartsForStreamKind |
                          kCapStreamCommandRestarts | kCapWholePictureRect | kCapFrontSettings |
                          kCapWebConfigControl;
    return factory.Register(std::move(family));
}

}  // namespace kv
