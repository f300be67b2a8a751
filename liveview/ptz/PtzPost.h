#pragma once
// A PTZ command on its way to a device: built as work for the device's command worker, whose
// answer comes back on the GUI thread. Every panel, pop-out and keyboard sends through here.
#include <cstdint>
#include <functional>
#include <string>

#include "hub/DeviceCommandQueue.h"

namespace kv {

// The device's answer to a PTZ command, on the GUI thread: 0 also when the device was gone.
using PtzAnswer = std::function<void(int answer)>;

// A command the camera did not take (or whose device is offline or gone).
inline constexpr char kPtzRefusedText[] = "the camera did not take the PTZ command";
// The sliding notice of a panel's or pop-out's host (caption, text; source texts).
using PtzTip = std::function<void(const std::string& caption, const std::string& text)>;
// What runs when the camera did not take `code` (PostPtz's `refused`): the refusal notice
// through `tip` for a move, preset or lens command; nothing for a stop (the move before it
// was told).
std::function<void()> PtzRefusalNotice(std::uint8_t code, PtzTip tip);
// The done of a PTZ command's work: `answer` (may be empty) gets the device's answer (0 also
// when the device was gone), after `refused` (may be empty) when the camera did not take it;
// neither runs for a move a newer one replaced, and `refused` not when the queue shut down.
IDeviceCommands::Done PtzDone(PtzAnswer answer, std::function<void()> refused);

// The work that sends one PTZ command to a channel of the device it runs on; its result is
// nonzero when the camera took the command, whatever codes the family's library answers with.
IDeviceCommands::Work PtzWork(int channel, std::uint8_t code, std::uint8_t param1, std::uint8_t param2);
// A move (direction, iris, zoom, focus) that runs until a stop: a newer move of the channel
// replaces one still waiting for the device; stops, presets and the rest keep their order.
bool PtzMove(std::uint8_t code);
// Posts a PTZ command for a channel of a listed device; answer (may be empty) gets its answer,
// but not for a move that a newer one replaced before it ran. `refused` (may be empty) runs
// first when the camera did not take the command or its device was gone (not when the queue
// shut down).
void PostPtz(IDeviceCommands& commands, int deviceId, int channel, std::uint8_t code, std::uint8_t param1,
             std::uint8_t param2, PtzAnswer answer = {}, std::function<void()> refused = {});

}  // namespace kv
