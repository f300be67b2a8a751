#pragma once
// The device event thread: the one consumer of the hub's device message queue. It applies each
// message in the order the devices sent them, under the device-event lock: event list line,
// online state and tree icon, channel playing flags and tree marks, version and number,
// information block and channel count. The daily link log entry and the alarm reaction follow
// once the lock is free: a log write may wait on the disk, and the lock is the GUI's too.
// While a polling round runs, video messages only add event lines.
#include <chrono>
#include <optional>
#include <string>

#include "platform/WorkerThread.h"
#include "wire/AlarmInfo.h"

class COrvikHub;
class CDevice;
struct __MessageINFO;

class DeviceEventThread {
public:
    // The notice of a channel whose live video opened with the camera's sound left out.
    static constexpr char kTrackLeftOutText[] =
        "the camera's sound track collided with its video and was left out";

    explicit DeviceEventThread(COrvikHub& hub);
    ~DeviceEventThread();

    bool Start();
    // Waits up to `limit`, then frees every message still queued.
    bool Stop(std::chrono::milliseconds limit);
    bool Running() const { return thread_.Running(); }

    // Applies one message, its state under the device-event lock (the thread's step).
    void Apply(const __MessageINFO& message);
    // Messages applied so far; what they changed is visible once this counts them.
    std::uint64_t Applied() const { return applied_.load(); }

private:
    void Body(kv::WorkerThread& self);
    // What a message leads to outside the hub's state, done after the lock is released.
    struct Followup {
        int linkConnected = -1;  // a daily link entry to write: 1 connected, 0 disconnected
        std::optional<AlarmInfo> alarm;
    };
    void ApplyLocked(CDevice& device, const __MessageINFO& message, Followup& followup);
    void AddEventLine(const CDevice& device, const char* word);
    void ApplyVersionAndNumber(CDevice& device, const __MessageINFO& message);

    COrvikHub& hub_;
    kv::WorkerThread thread_;
    std::atomic<std::uint64_t> applied_{0};
};
