#pragma once
// A vendor library's numbers for the simulator's alarm kinds. A device that names its own
// vendor code keeps it.
#include <cstdint>

#include "sdk/sim/SimProtocol.h"

namespace kv::sim {

struct VendorAlarmCodes {
    std::uint32_t sensor = 0;
    std::uint32_t motion = 0;
    std::uint32_t videoLoss = 0;
    std::uint32_t other = 0;

    std::uint32_t Of(const AlarmPush& a) const {
        if (a.vendorCode) return a.vendorCode;
        switch (a.kind) {
            case AlarmKind::Sensor:
                return sensor;
            case AlarmKind::Motion:
                return motion;
            case AlarmKind::VideoLoss:
                return videoLoss;
            default:
                return other;
        }
    }
};

}  // namespace kv::sim
