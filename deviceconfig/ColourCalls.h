#pragma once
// The image colour calls of the devices whose family has them (the picture colour capability).
// Run on a device worker: they wait for the device. False for a device of a family without
// colours and for a refused call.
#include "deviceconfig/VideoParamRules.h"

class CDevice;

namespace kv::cfg {

bool ReadDeviceColours(CDevice& device, int channel, Colours& out);
bool WriteDeviceColours(CDevice& device, int channel, const Colours& c);
// The colour panel's restore; QV's reads the device's block and writes it back with the
// channel and the colours, its other bytes as the device gave them.
bool RestoreDeviceColours(CDevice& device, int channel, const Colours& c);

}  // namespace kv::cfg
