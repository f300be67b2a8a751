#pragma once
// One simulated device's state: its world entry, its listeners, and what clients change
// (parameter blocks, presets, PTZ log, firmware, faults, alarm outputs, manual recordings).
// Fields after `m` are guarded by it. The network settings (cfg.address, cfg.mask,
// cfg.gateway, the ports in cfg and below, the listeners) may change while the simulator
// runs: they are written under both the server's network lock and `m`, and read under
// either of them; cfg.recordings is guarded by `m`.
#include "sdk/sim/SimServer.h"
#include "sdk/sim/SimSocket.h"
#include "sdk/sim/SimWorld.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kv::sim {

inline constexpr size_t kMaxPtzLog = 10000;
inline constexpr size_t kMaxDeviceLog = 500;

struct SimDevice {
    DeviceConfig cfg;
    SimSocket controlListener;
    SimSocket mediaListener;
    uint16_t controlPort = 0;
    uint16_t mediaPort = 0;

    mutable std::mutex m;
    std::condition_variable cv;  // a stall ends or a connection stops
    std::map<std::pair<uint16_t, uint16_t>, std::string> params;
    std::map<uint16_t, std::set<int>> presets;
    std::vector<PtzLogEntry> ptzLog;
    std::deque<std::string> log;
    std::optional<FirmwareResult> firmware;
    int fwFailPiece = -1;                    // the next upload refuses this piece, once
    std::chrono::milliseconds fwLatency{0};  // each firmware answer waits this long
    uint64_t talkBytes = 0;
    uint64_t loginAttempts = 0;  // accepted or refused, since the start
    bool refuse = false;
    std::chrono::steady_clock::time_point stallUntil{};
    std::chrono::steady_clock::time_point offlineUntil{};
    uint32_t alarmOutputsActive = 0;                       // bit i: alarm output i is on
    std::map<uint16_t, ManualRecording> manualRecordings;  // running ones, by channel

    void Log(const std::string& line);
    void LogLocked(const std::string& line);
    // Back to factory settings: the blocks are made again from the defaults when next read.
    void ResetParams() { params.clear(); }
    // The stored block of a type and channel (device-wide types ignore the channel).
    std::string& Param(uint16_t type, uint16_t channel);
    // Every alarm output of the device, as a mask.
    uint32_t AllAlarmOutputs() const;
    // Ends the running manual recording of a channel: it joins the device's recordings.
    void EndManualRecordingLocked(uint16_t channel, int64_t now);
    // The recordings of a channel, the running manual ones ending now.
    std::vector<RecordingConfig> RecordingsLocked(uint16_t channel, int64_t now) const;
};

}  // namespace kv::sim
