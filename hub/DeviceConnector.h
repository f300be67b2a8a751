#pragma once
// The device connection thread: round after round it walks the device list, logs in every
// device that is not logged in and that the operator has not disconnected (status 5), marks
// it online and, when the hub allows it, reopens its channels in the grid windows that still
// hold them; a device whose family is repairing its link itself is left to that repair. Between
// rounds it waits (5 s by default) unless woken; while paused it does nothing. A device whose login failed is not tried again before its back-off wait has passed,
// however often the thread is woken, so a refusing device never sees a flood of logins. A login may take
// seconds: the device is held by its callback guard meanwhile, never under the device list's lock, so packets
// and other devices are not held up.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "platform/Clock.h"
#include "platform/RetryBackoff.h"

#include "platform/WorkerThread.h"

class COrvikHub;
class CDevice;

class DeviceConnector {
public:
    explicit DeviceConnector(COrvikHub& hub);
    ~DeviceConnector();

    bool Start();
    // Sets the stop and pause switches and waits up to `limit`.
    bool Stop(std::chrono::milliseconds limit);
    bool Running() const { return thread_.Running(); }
    void SetPaused(bool paused) { paused_.store(paused); }
    // Pauses and waits until no device is held by the round (a device being logged in holds
    // its callback guard, and its state is then written under the device-event lock: whoever
    // removes devices under that lock must wait here first, before taking it).
    void PauseAndWaitIdle();
    bool Paused() const { return paused_.load(); }
    void Wake() { thread_.Wake(); }
    // Set at the end of the first round and stays set.
    bool RoundComplete() const { return roundComplete_.load(); }
    int Rounds() const { return rounds_.load(); }

private:
    struct Busy {
        explicit Busy(DeviceConnector& c);
        ~Busy();
        DeviceConnector& c_;
    };
    void Body(kv::WorkerThread& self);
    // One round; false when the thread must stop.
    bool Round(kv::WorkerThread& self);
    void OnLoggedIn(CDevice& device);
    void ReopenChannels(CDevice& device);

    COrvikHub& hub_;
    kv::WorkerThread thread_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> roundComplete_{false};
    std::atomic<int> rounds_{0};
    std::mutex busyMutex_;
    std::condition_variable busyCv_;
    bool busy_ = false;  // the round holds a device
    // The time the next round is due: the round wait, or sooner when a back-off ends first.
    std::chrono::milliseconds NextRoundWait() const;

    struct Retry {
        kv::RetryBackoff backoff;
        kv::Clock::Steady due;
    };
    std::set<int> failing_;       // devices whose last login failed (logged once)
    std::map<int, Retry> retry_;  // by device id, only on the connection thread
};
