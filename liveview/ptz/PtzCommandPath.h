#pragma once
// The one road from the PTZ and preset panels to the camera of the selected grid window: a
// command goes to the device and channel of that window at the moment it is sent, after the
// operator's PTZ right is checked. Runs on the GUI thread; the device call runs on the device's
// command worker and its answer comes back on the GUI thread.
#include <cstdint>
#include <string>

#include "hub/CVideoWindowSlots.h"
#include "liveview/ptz/PtzPost.h"

class CDeviceList;

namespace kv {

inline constexpr char kSelectDeviceText[] = "please select device you want to control, warning";

// What the command path reads of the grid and the hub view.
class IPtzTarget {
public:
    virtual ~IPtzTarget() = default;
    // The grid's selected window, -1 for none.
    virtual int SelectedWindow() const = 0;
    virtual _stVideoWindowInfo WindowSlot(int window) const = 0;
    virtual CDeviceList& Devices() = 0;
    // Where device calls go.
    virtual IDeviceCommands& Commands() = 0;
    // The operator's right; the refusal text is shown here.
    virtual bool CheckPermission(int bit) = 0;
    // The sliding notice (source texts; translated by the view).
    virtual void ShowTip(const std::string& caption, const std::string& text) = 0;
};

// The selected window's slot when it shows a device; false (nothing written) otherwise.
bool SelectedChannel(const IPtzTarget& target, _stVideoWindowInfo& slot);

// COrvikView::SendPTZCommand: 1 when the command was posted to the selected window's device,
// 0 when nothing was sent (no selected window or device, with the tip; no right). The device's
// answer goes to `answer` later; a command other than a stop that the camera did not take is
// told with a tip (kPtzRefusedText).
int SendPTZCommand(IPtzTarget& target, std::uint8_t code, std::uint8_t param1, std::uint8_t param2,
                   PtzAnswer answer = {});

}  // namespace kv
