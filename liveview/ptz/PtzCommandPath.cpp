#include "liveview/ptz/PtzCommandPath.h"

#include "device/CDeviceList.h"
#include "hub/stores/CUserData.h"

namespace kv {

bool SelectedChannel(const IPtzTarget& target, _stVideoWindowInfo& slot) {
    const int window = target.SelectedWindow();
    if (window < 0) return false;
    _stVideoWindowInfo s = target.WindowSlot(window);
    if (!s.device) return false;
    slot = s;
    return true;
}

int SendPTZCommand(IPtzTarget& target, std::uint8_t code, std::uint8_t param1, std::uint8_t param2) {
    _stVideoWindowInfo slot;
    if (!SelectedChannel(target, slot)) {
        target.ShowTip("tips", kSelectDeviceText);
        return 0;
    }
    if (!target.CheckPermission(RIGHT_PTZ)) return 0;
    // The window may still name a device that was just deleted: only a listed one is called.
    CDevice::CallbackGuard device = target.Devices().GuardListed(slot.device);
    if (!device) return 0;
    const _stPTZCommand command{code, param1, param2, static_cast<std::uint8_t>(slot.channel & 0xFF)};
    return device->PTZControl(slot.channel, &command);
}

}  // namespace kv
