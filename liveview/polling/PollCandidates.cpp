/*
 * Walks the device list under callback guards and turns each device into a CandidateDevice. A
 * device that lacks a number, and whose family does not announce its own, is given one based on
 * its id.
 */
#include "liveview/polling/PollCandidates.h"

#include <algorithm>
#include <cstdio>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "wire/DeviceTypes.h"

namespace kv {

std::string DeviceNumberForId(int deviceId) {
    char number[32];
    // Id 42 becomes "00000042", zero-padded to at least eight characters.
    std::snprintf(number, sizeof number, "%08ld", static_cast<long>(deviceId));
    return number;
}

std::vector<CandidateDevice> CollectCandidateDevices(CDeviceList& devices, IDeviceState& state,
                                                     bool* gaveNumbers) {
    std::vector<CandidateDevice> out;
    const int count = devices.GetCount();
    for (int i = 0; i < count; ++i) {
        CDevice::CallbackGuard device = devices.GetAtGuarded(i);
        // A device that cannot be guarded is left out of the result.
        if (!device) continue;
        CandidateDevice c;
        state.WithDeviceState([&] {
            c.deviceNumber = device->GetDevNumId();
            if (c.deviceNumber.empty() && !FamilyHas(device->GetDeviceType(), kCapOwnDeviceNumber)) {
                c.deviceNumber = DeviceNumberForId(device->GetDeviceId());
                device->SetDevNumId(c.deviceNumber.c_str());
                if (gaveNumbers) *gaveNumbers = true;
            }
        });
        c.name = device->Stored().GetName();
        // The stored count is held to 0 .. kMaxChannels, and a null channel name becomes an empty
        // string, so channelNames has one entry per channel.
        const int channels = std::clamp(device->Stored().GetChannelCount(), 0, CDevice::kMaxChannels);
        for (int ch = 0; ch < channels; ++ch) {
            const char* name = device->Stored().GetChannelName(ch);
            c.channelNames.push_back(name ? name : "");
        }
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace kv
