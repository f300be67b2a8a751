#include "liveview/ptz/PtzCommandPath.h"

#include "device/CDevice.h"
#include "hub/stores/CUserData.h"
#include "wire/PTZCommand.h"

namespace kv {

bool SelectedChannel(const IPtzTarget& target, _stVideoWindowInfo& slot) {
    const int window = target.SelectedWindow();
    if (window < 0) return false;
    _stVideoWindowInfo s = target.WindowSlot(window);
    if (!s.device) return false;
    slot = s;
    return true;
}

IDeviceCommands::Work PtzWork(int channel, std::uint8_t code, std::uint8_t param1, std::uint8_t param2) {
    return [=](CDevice& device) {
        const _stPTZCommand command{code, param1, param2, static_cast<std::uint8_t>(channel & 0xFF)};
        // Nonzero when the camera took the command, whatever the family; a family without PTZ
        // answers as a refusal.
        auto* ptz = device.As<IPtzControl>();
        return ptz ? ptz->PTZControl(channel, &command) : 0;
    };
}

bool PtzMove(std::uint8_t code) {
    return (code >= PTZ_UP && code <= PTZ_DOWN_RIGHT) || (code >= PTZ_IRIS_OPEN && code <= PTZ_FOCUS_FAR);
}

std::function<void()> PtzRefusalNotice(std::uint8_t code, PtzTip tip) {
    if (code == PTZ_STOP || !tip) return {};
    return [tip = std::move(tip)] { tip("tips", kPtzRefusedText); };
}

IDeviceCommands::Done PtzDone(PtzAnswer answer, std::function<void()> refused) {
    if (!answer && !refused) return {};
    return [answer = std::move(answer), refused = std::move(refused)](CommandOutcome outcome, int result) {
        // The move that replaced it answers for the button instead.
        if (outcome == CommandOutcome::kReplaced) return;
        const int answered = outcome == CommandOutcome::kDone ? result : 0;
        if (answered == 0 && refused && outcome != CommandOutcome::kCancelled) refused();
        if (answer) answer(answered);
    };
}

void PostPtz(IDeviceCommands& commands, int deviceId, int channel, std::uint8_t code, std::uint8_t param1,
             std::uint8_t param2, PtzAnswer answer, std::function<void()> refused) {
    IDeviceCommands::Done done = PtzDone(std::move(answer), std::move(refused));
    IDeviceCommands::Work work = PtzWork(channel, code, param1, param2);
    // A key held against a stalled device keeps one move of its channel waiting, the latest.
    if (PtzMove(code))
        commands.PostReplacing(deviceId, channel, std::move(work), std::move(done));
    else
        commands.Post(deviceId, std::move(work), std::move(done));
}

int SendPTZCommand(IPtzTarget& target, std::uint8_t code, std::uint8_t param1, std::uint8_t param2,
                   PtzAnswer answer) {
    _stVideoWindowInfo slot;
    if (!SelectedChannel(target, slot)) {
        target.ShowTip("tips", kSelectDeviceText);
        return 0;
    }
    if (!target.CheckPermission(RIGHT_PTZ)) return 0;
    // The window may still name a device that was just deleted: the queue calls only a listed one.
    // A move, preset or lens command the camera did not take is told; a stop is not (the move
    // before it was).
    std::function<void()> refused =
        PtzRefusalNotice(code, [&target](const std::string& caption, const std::string& text) {
            target.ShowTip(caption, text);
        });
    PostPtz(target.Commands(), slot.deviceId, slot.channel, code, param1, param2, std::move(answer),
            std::move(refused));
    return 1;
}

}  // namespace kv
