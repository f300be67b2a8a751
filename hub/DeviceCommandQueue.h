#pragma once
// The one path from the GUI to devices. The GUI posts a command for a device id; a worker runs
// it with the device held through the device list's guard, after every command posted for the
// same device before it and beside those of other devices; the result goes back to the GUI
// thread through the GUI dispatcher. A device that stalls holds one worker, never the GUI.
//
//   GUI → DeviceCommandQueue::Post → device worker → PostToGui → the caller's done → view
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "device/CDevice.h"
#include "platform/WorkerThread.h"

namespace kv {

enum class CommandOutcome {
    kDone,       // the command ran; its result is the device's answer
    kNoDevice,   // the device was deleted before the command ran: dropped
    kCancelled,  // the queue shut down before the command ran
    kReplaced,   // a newer command of its kind took its place before it ran
};

// What the GUI's command paths need: the live grid and the dialogs take this, so that their
// rules can be tested with commands that run at once.
class IDeviceCommands {
public:
    using Work = std::function<int(CDevice&)>;
    using Done = std::function<void(CommandOutcome, int result)>;
    virtual ~IDeviceCommands() = default;
    // Runs work on the device off the caller's thread; done (may be empty) runs on the GUI
    // thread with the outcome and work's result (0 unless it ran).
    virtual void Post(int deviceId, Work work, Done done) = 0;
    // The same for a device the caller made and the device list does not hold (a found device
    // under test): the command keeps it alive, and its commands run in order under its id.
    virtual void PostOwned(std::shared_ptr<CDevice> device, Work work, Done done) = 0;
    // Like Post, for a command that a newer one of the same device and kind (>= 0) replaces
    // while it waits, so that a stream of them against a stalled device stays bounded: the newer
    // one takes the waiting one's place, whose done hears kReplaced. Only commands of other
    // replaceable kinds are passed over in looking for it; any other command waiting after it
    // keeps it, so the newer one queues behind that command instead.
    virtual void PostReplacing(int deviceId, int kind, Work work, Done done) = 0;
    // Holds a listed device for a short read on the caller's thread; empty when it is gone.
    virtual CDevice::CallbackGuard Hold(int deviceId) = 0;
};

// Posts work for one device bound beforehand, its answer coming back on the GUI thread: Post for
// a listed device, PostOwned for a device under test.
using DevicePoster = std::function<void(IDeviceCommands::Work, IDeviceCommands::Done)>;

class DeviceCommandQueue : public IDeviceCommands {
public:
    // Finds a device by id and holds it (the device list's FindDeviceGuarded).
    using Resolve = std::function<CDevice::CallbackGuard(int deviceId)>;
    static constexpr int kDefaultWorkers = 4;

    explicit DeviceCommandQueue(Resolve resolve, int workers = kDefaultWorkers);
    // Shuts down with a bound of one second when Shutdown has not run.
    ~DeviceCommandQueue() override;
    DeviceCommandQueue(const DeviceCommandQueue&) = delete;
    DeviceCommandQueue& operator=(const DeviceCommandQueue&) = delete;

    void Post(int deviceId, Work work, Done done) override;
    void PostOwned(std::shared_ptr<CDevice> device, Work work, Done done) override;
    void PostReplacing(int deviceId, int kind, Work work, Done done) override;
    CDevice::CallbackGuard Hold(int deviceId) override;

    // Refuses new commands and cancels the waiting ones (their callers are told), then waits up
    // to `bound` for the running ones. False when one still runs: its worker is left behind
    // (logged) with the queue's shared state, and nothing it holds is freed.
    bool Shutdown(std::chrono::milliseconds bound);
    // Commands posted and not yet finished (waiting or running).
    std::size_t Unfinished() const;

private:
    struct Command;
    struct State;
    void Enqueue(int deviceId, Command command);
    std::shared_ptr<State> state_;
    std::vector<std::unique_ptr<WorkerThread>> workers_;
};

}  // namespace kv
