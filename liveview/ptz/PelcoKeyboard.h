#pragma once
// A serial PTZ keyboard's frames turned into grid selections and PTZ commands: the frame's
// camera address selects grid window address - 1 (among the windows of the current layout),
// and the command is posted to the device that window shows. The protocol is looked up for
// every byte, so a change on the settings page applies to the next byte; each protocol keeps
// its own parser.
#include <cstdint>
#include <functional>
#include <span>

#include "liveview/ptz/PelcoParser.h"
#include "liveview/ptz/PtzCommandPath.h"

namespace kv {

// What the keyboard needs of the grid and the view, beyond the command path's.
class IKeyboardTarget : public IPtzTarget {
public:
    // The window count of the grid's current layout.
    virtual int WindowMode() const = 0;
    // Selects a grid window as a click does (frames, current device and channel, side panel).
    virtual void SelectWindow(int window) = 0;
    // The operator's right, asked without showing anything.
    virtual bool HasRight(int bit) const = 0;
};

// One frame: 1 when a command was posted to a window's device, 0 otherwise (address outside
// the layout, empty window, no PTZ right).
int DispatchPelcoFrame(IKeyboardTarget& target, PelcoProtocol protocol, const PelcoFrame& frame);

class PelcoKeyboard {
public:
    using ProtocolSource = std::function<PelcoProtocol()>;

    PelcoKeyboard(IKeyboardTarget& target, ProtocolSource protocol)
        : target_(target), protocol_(std::move(protocol)) {}

    // Bytes as they arrived; frames complete are dispatched in order. The number dispatched.
    int OnBytes(std::span<const std::uint8_t> bytes);

private:
    IKeyboardTarget& target_;
    ProtocolSource protocol_;
    PelcoParser d_{PelcoProtocol::kD};
    PelcoParser p_{PelcoProtocol::kP};
};

}  // namespace kv
