/*
 * Keeps a simulated device's event log, parameter blocks, alarm outputs and manual recordings. Log
 * takes the device mutex and then calls LogLocked, while the other Locked methods rely on the
 * caller to hold it. Param builds a default block the first time a type and channel is asked for.
 * An ended manual recording is stored with the device's recordings, and RecordingsLocked lists the
 * stored ones together with a running one.
 */
#include "sdk/sim/SimDevice.h"

#include "sdk/sim/SimParamBlocks.h"

#include <algorithm>
#include <ctime>

namespace kv::sim {

void SimDevice::Log(const std::string& line) {
    std::lock_guard<std::mutex> l(m);
    LogLocked(line);
}

// Each line gets a UTC timestamp; the oldest lines are dropped once the log holds more than
// kMaxDeviceLog.
void SimDevice::LogLocked(const std::string& line) {
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
    log.push_back(stamp + line);
    while (log.size() > kMaxDeviceLog)
        log.pop_front();
}

std::string& SimDevice::Param(uint16_t type, uint16_t channel) {
    // Types that are not per channel share one block under channel 0.
    uint16_t ch = ParamPerChannel(type) ? channel : 0;
    auto key = std::make_pair(type, ch);
    auto it = params.find(key);
    if (it == params.end()) it = params.emplace(key, DefaultParamBlock(type, ch, cfg)).first;
    return it->second;
}

uint32_t SimDevice::AllAlarmOutputs() const {
    // Four outputs give 0xF and zero outputs give 0; 32 or more is special-cased, because shifting
    // a 32-bit 1 by 32 is undefined.
    return cfg.alarmOutputs >= 32 ? 0xFFFFFFFFu : (1u << cfg.alarmOutputs) - 1;
}

void SimDevice::EndManualRecordingLocked(uint16_t channel, int64_t now) {
    auto it = manualRecordings.find(channel);
    if (it == manualRecordings.end()) return;
    const auto start = static_cast<int64_t>(it->second.start);
    RecordingConfig r;
    r.channel = channel;
    r.type = it->second.recordType;
    r.start = start;
    // A recording stopped within its first second still holds that second.
    r.duration = static_cast<uint32_t>(std::max<int64_t>(now - start, 1));
    cfg.recordings.push_back(r);
    manualRecordings.erase(it);
}

// A running recording is reported with its duration so far, but it stays among the manual
// recordings.
std::vector<RecordingConfig> SimDevice::RecordingsLocked(uint16_t channel, int64_t now) const {
    std::vector<RecordingConfig> out;
    for (const auto& r : cfg.recordings)
        if (r.channel == channel) out.push_back(r);
    if (auto it = manualRecordings.find(channel); it != manualRecordings.end()) {
        RecordingConfig r;
        r.channel = channel;
        r.type = it->second.recordType;
        r.start = static_cast<int64_t>(it->second.start);
        r.duration = static_cast<uint32_t>(std::max<int64_t>(now - r.start, 1));
        out.push_back(r);
    }
    return out;
}

}  // namespace kv::sim
