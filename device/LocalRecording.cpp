#include "device/LocalRecording.h"

#include "platform/TextHelpers.h"

namespace kv {

bool CanRecordLocally(const CDevice& device, const DeviceFactory& families) {
    // A type no family registered (a test double) is not known to withhold its packets.
    const DeviceFamily* family = families.Find(device.GetDeviceType());
    return !family || family->Has(kCapStreamPackets);
}

std::string RefusedRecordingRow(const CDevice& device, int channel, const std::string& refusal) {
    return ChannelEventText(device.Stored().GetName(), channel, refusal);
}

}  // namespace kv
