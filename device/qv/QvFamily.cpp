/*
 * Registers the QV family with the device factory: its type code, display name, factories that
 * build a fresh CQVDevice and CQVLibrary on each call, and the capability flags the family offers.
 */
#include "device/qv/QvFamily.h"

#include "device/qv/CQVDevice.h"
#include "device/qv/CQVLibrary.h"

namespace kv {

bool RegisterQvFamily(DeviceFactory& factory) {
    DeviceFamily family;
    family.typeCode = DEVICE_TYPE_QV;
    family.name = "IPC-HI";
    family.createDevice = [] { return std::make_unique<CQVDevice>(); };
    family.createLibrary = [] { return std::make_unique<CQVLibrary>(); };
    family.capabilities = kCapLanSearch | kCapTalk | kCapReportsMessages | kCapStreamPackets |
                          kCapRestoresStreams | kCapRestartsForStreamKind | kCapFrontSettings;
    // The factory's answer is returned unchanged.
    return factory.Register(std::move(family));
}

}  // namespace kv
