#pragma once
// The configuration device as the parameter bridge calls it: found by id among the listed devices
// for each call on the bridge's worker, so a device deleted meanwhile answers with failure.
#include <memory>

#include "deviceconfig/ParamBridge.h"

namespace kv {
class IDeviceLookup;
}

namespace kv::cfg {

std::shared_ptr<IParamDevice> ListedParamDevice(IDeviceLookup& devices, int deviceId);

}  // namespace kv::cfg
