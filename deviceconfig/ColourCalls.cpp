/*
 * Each call asks the device for its picture colour capability and forwards the channel and colours
 * to it; a device without that capability gives false and no call is made.
 */
#include "deviceconfig/ColourCalls.h"

#include "device/CDevice.h"

namespace kv::cfg {

bool ReadDeviceColours(CDevice& device, int channel, Colours& out) {
    auto* colour = device.As<IPictureColour>();
    return colour && colour->ReadColours(channel, out);
}

bool WriteDeviceColours(CDevice& device, int channel, const Colours& c) {
    auto* colour = device.As<IPictureColour>();
    return colour && colour->WriteColours(channel, c);
}

bool RestoreDeviceColours(CDevice& device, int channel, const Colours& c) {
    auto* colour = device.As<IPictureColour>();
    return colour && colour->RestoreColours(channel, c);
}

}  // namespace kv::cfg
