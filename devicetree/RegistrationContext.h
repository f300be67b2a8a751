#pragma once
// What the registration dialogs need of the program: login type, family table, default logins,
// the libraries to search, the network change of found devices, the preview window, and the
// view's message box and window slots.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devicetree/DeviceDefaults.h"
#include "devicetree/FoundDevices.h"
#include "devicetree/SearchSession.h"
#include "hub/DeviceState.h"

class CDevice;
class CVideoWindowSlots;

namespace kv {

class DeviceFactory;
class IDeviceCommands;

struct RegistrationContext {
    int loginType = 1;
    const DeviceFactory* factory = nullptr;
    DeviceDefaults defaults;
    // The libraries a search asks, in order (the caller leaves out those the login type skips).
    std::vector<SearchSession::Library> searchLibraries;
    // How long a search lists results after its vendor searches were started.
    int searchMs = 4000;
    // Whether a found device is registered already (kv::IsListedDevice on the program's list).
    std::function<bool(const _stNetDeviceAddr&)> isAdded;
    NetworkChange networkChange;
    // Shows the live preview of a temporary device modally; the preview and its device commands
    // share the device, and its logout frees it.
    std::function<void(std::shared_ptr<CDevice> device)> preview;
    int previewDeviceId = 8888;
    // The application message box (source texts; translated by it); the button pressed.
    std::function<int(const std::string& text, const std::string& caption, unsigned type)> message;
    // Edit mode: the device command queue (a reconnecting edit stops and logs out on it), the
    // grid's window slots (a disconnected device's windows are emptied) and the
    // device's tree icon.
    IDeviceCommands* commands = nullptr;
    CVideoWindowSlots* windows = nullptr;
    IDeviceState* deviceState = nullptr;  // the lock over the device state the hub's threads change
    std::function<void(CDevice&)> updateDeviceIcon;
};

}  // namespace kv
