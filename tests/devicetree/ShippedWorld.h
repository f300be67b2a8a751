#pragma once
// The device tree the run command starts with: the group file kvdemohome writes for the shipped
// world, loaded into a test host's tree, device list and grid windows.
#include <string>

#include "TreeTestHost.h"

namespace kv {
class DeviceFactory;
}

namespace kvtest {

// False, with the reason, when the program or the loading fails (or leaves something out).
bool LoadShippedGroupFile(TreeTestHost& host, kv::DeviceFactory& factory, std::string* why);

}  // namespace kvtest
