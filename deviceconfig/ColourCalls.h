#pragma once
// The image colour calls of the vendor families that have them (LangChi, I8, XiongMai, QV),
// each with a buffer of its own family's size per call. Run on a device worker: they wait for
// the device. False for a device of another family and for a refused call.
#include "deviceconfig/VideoParamRules.h"

class CDevice;

namespace kv::cfg {

bool ReadDeviceColours(CDevice& device, int channel, Colours& out);
bool WriteDeviceColours(CDevice& device, int channel, const Colours& c);
// QV's restore: the device's block is read and written back with the channel and the colours,
// its other bytes as the device gave them.
bool RestoreQvColours(CDevice& device, int channel, const Colours& c);

}  // namespace kv::cfg
