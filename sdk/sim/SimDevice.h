#pragma once
// One simulated device's state: its world entry, its listeners, and what clients change
// (parameter blocks, presets, PTZ log, firmware, faults). Fields after `m` are guarded by it.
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
    uint64_t talkBytes = 0;
    bool refuse = false;
    std::chrono::steady_clock::time_point stallUntil{};
    std::chrono::steady_clock::time_point offlineUntil{};

    void Log(const std::string& line);
    void LogLocked(const std::string& line);
    // Back to factory settings: the blocks are made again from the defaults when next read.
    void ResetParams() { params.clear(); }
    // The stored block of a type and channel (device-wide types ignore the channel).
    std::string& Param(uint16_t type, uint16_t channel);
};

}  // namespace kv::sim
