#include "sdk/sim/SimDevice.h"

#include "sdk/sim/SimParamBlocks.h"

#include <ctime>

namespace kv::sim {

void SimDevice::Log(const std::string& line) {
    std::lock_guard<std::mutex> l(m);
    LogLocked(line);
}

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
    uint16_t ch = ParamPerChannel(type) ? channel : 0;
    auto key = std::make_pair(type, ch);
    auto it = params.find(key);
    if (it == params.end()) it = params.emplace(key, DefaultParamBlock(type, ch, cfg)).first;
    return it->second;
}

}  // namespace kv::sim
