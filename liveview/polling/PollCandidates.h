#pragma once
// The devices whose channels the polling page offers, read from the device list. A poll window
// names its device by the device-number text alone (the runner and the group tab find the
// device again by it), so the page can only offer a device by a number that is its own.
#include <string>
#include <vector>

#include "hub/DeviceState.h"
#include "liveview/polling/PollEditModel.h"

class CDeviceList;

namespace kv {

// The number a device gets when it is added to the tree: its id in eight digits. Families with
// kCapOwnDeviceNumber announce their number when they log in instead.
std::string DeviceNumberForId(int deviceId);

// The devices in list order with their names, numbers and channel names. A device without
// kCapOwnDeviceNumber that has no number yet gets DeviceNumberForId (a group file written
// without numbers leaves them empty), and `gaveNumbers` is set so the caller saves the tree;
// numbers are read and set under the device-state lock of `state`. No device is asked
// anything: this runs on the GUI thread.
std::vector<CandidateDevice> CollectCandidateDevices(CDeviceList& devices, IDeviceState& state,
                                                     bool* gaveNumbers = nullptr);

}  // namespace kv
