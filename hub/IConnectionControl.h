#pragma once
// The device connection thread as its users see it: the device tree pauses it while it adds or
// removes devices and wakes it for new ones, the program lets it reopen channels after a
// reconnect, and tests follow its rounds. The hub makes and stops the thread itself.

class IConnectionControl {
public:
    virtual ~IConnectionControl() = default;

    // Starts the thread, made on first use; the hub's initial update does.
    virtual bool Start() = 0;
    // Stops it within the hub's timing; true when it ended.
    virtual bool Stop() = 0;
    // The device panel pauses the thread while it adds or removes devices.
    virtual void SetPaused(bool paused) = 0;
    // Pauses it and waits until its round holds no device (before removing devices under the
    // device-event lock).
    virtual void PauseAndWait() = 0;
    // New or reconnected devices: start the next login round now.
    virtual void Wake() = 0;
    virtual bool FirstRoundDone() const = 0;
    // Rounds the thread has ended so far (tests wait for the next one).
    virtual int RoundsDone() const = 0;
    // From now on a device that logs in again reopens its channels in the grid windows that
    // still hold them.
    virtual void EnableReopenAfterReconnect() = 0;
    virtual bool ReopenAfterReconnect() const = 0;
};
