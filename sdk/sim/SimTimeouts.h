#pragma once
// Every wait of the simulator's clients and of the stand-ins built on them. Tests scale
// them down instead of sleeping for the real periods.
#include <chrono>

namespace kv::sim {

struct SimTimeouts {
    std::chrono::milliseconds connect{3000};    // TCP connect to a device
    std::chrono::milliseconds reply{5000};      // one request's answer
    std::chrono::milliseconds search{4000};     // a LAN search round
    std::chrono::milliseconds reconnect{5000};  // pause between reconnection attempts
    std::chrono::milliseconds stop{3000};       // a worker thread's bounded end

    SimTimeouts Scaled(double factor) const {
        auto s = [factor](std::chrono::milliseconds d) {
            auto v = static_cast<long long>(static_cast<double>(d.count()) * factor);
            return std::chrono::milliseconds(v < 1 ? 1 : v);
        };
        return {s(connect), s(reply), s(search), s(reconnect), s(stop)};
    }
};

}  // namespace kv::sim
