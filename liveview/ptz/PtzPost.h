#pragma once
// A PTZ command on its way to a device: built as work for the device's command worker, whose
// answer comes back on the GUI thread. Every panel, pop-out and keyboard sends through here.
#include <cstdint>
#include <functional>

#include "hub/DeviceCommandQueue.h"

namespace kv {

// The device's answer to a PTZ command, on the GUI thread: 0 also when the device was gone.
using PtzAnswer = std::function<void(int answer)>;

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
