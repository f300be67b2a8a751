#pragma once
// The configuration device as the parameter bridge calls it: found by id in the device list
// for each call on the bridge's worker, so a device deleted meanwhile answers with failure.
#include <memory>

#include "deviceconfig/ParamBridge.h"

class CDeviceList;

namespace kv::cfg {

std::shared_ptr<IParamDevice> ListedParamDevice(CDeviceList& devices, int deviceId);

}  // namespace kv::cfg
