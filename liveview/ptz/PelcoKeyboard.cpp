#include "liveview/ptz/PelcoKeyboard.h"

#include <vector>

#include "hub/stores/CUserData.h"

namespace kv {

int DispatchPelcoFrame(IKeyboardTarget& target, PelcoProtocol protocol, const PelcoFrame& frame) {
    _stPTZCommand command = MapPelcoFrame(protocol, frame);
    const int address = static_cast<std::int8_t>(frame.address);
    if (address < 1 || address > target.WindowMode()) return 0;
    const int window = address - 1;
    target.SelectWindow(window);
    const _stVideoWindowInfo slot = target.WindowSlot(window);
    if (!slot.device) return 0;
    // A keyboard steers only for an operator who may steer from the panel (silently: the
    // keyboard has no screen to show a refusal on).
    if (!target.HasRight(RIGHT_PTZ)) return 0;
    PostPtz(target.Commands(), slot.deviceId, slot.channel, command.code, command.param1, command.param2);
    return 1;
}

int PelcoKeyboard::OnBytes(std::span<const std::uint8_t> bytes) {
    int sent = 0;
    std::vector<PelcoFrame> frames;
    for (std::uint8_t b : bytes) {
        const PelcoProtocol protocol = protocol_ ? protocol_() : PelcoProtocol::kD;
        frames.clear();
        (protocol == PelcoProtocol::kD ? d_ : p_).Feed(b, frames);
        for (const PelcoFrame& f : frames)
            sent += DispatchPelcoFrame(target_, protocol, f);
    }
    return sent;
}

}  // namespace kv
