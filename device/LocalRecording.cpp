#include "device/LocalRecording.h"

namespace kv {

bool CanRecordLocally(const CDevice& device, const DeviceFactory& families) {
    // A type no family registered (a test double) is not known to withhold its packets.
    const DeviceFamily* family = families.Find(device.GetDeviceType());
    return !family || family->Has(kCapStreamPackets);
}

}  // namespace kv
