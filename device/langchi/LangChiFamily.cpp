/*
 * Fills in the LangChi family descriptor: its type code, its display name, factories for its
 * device, remote-playback engine and library, and its capability flags. It then registers the
 * descriptor and returns the factory's answer, which is false when the type code is already taken.
 */
#include "device/langchi/LangChiFamily.h"

#include "device/langchi/CLangChiDevice.h"
#include "device/langchi/CLangChiLibrary.h"
#include "device/langchi/CLangChiPlayRemoteTime.h"

namespace kv {

bool RegisterLangChiFamily(DeviceFactory& factory) {
    DeviceFamily family;
    family.typeCode = DEVICE_TYPE_LANGCHI;
    family.name = "IPC";  // as the add-device dialog shows the family
    family.createDevice = [] { return std::make_unique<CLangChiDevice>(); };
    family.createRemotePlay = [] { return std::make_unique<CLangChiPlayRemoteTime>(); };
    family.createLibrary = [] { return std::make_unique<CLangChiLibrary>(); };
    family.capabilities = kCapLanSearch | kCapDigitalZoom | kCapTalk | kCapReportsMessages |
                          kCapStreamPackets | kCapRestoresStreams | kCapMovesStreams |
                          kCapRestartsForStreamKind | kCapFrontSettings;
    return factory.Register(std::move(family));
}

}  // namespace kv
