#pragma once
// What the simulator tests of remote playback share: a real H.264 clip made with ffmpeg, a
// world of one device with stored recordings, and waits with a limit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk/sim/SimWorld.h"
#include "support/SimTestKit.h"

namespace playsim {

// A fixed day, so that the recordings and the searched span do not depend on the test's date:
// 2026-12-14 00:00:00 UTC.
constexpr std::int64_t kDay = 1797206400;

struct Recording {
    std::uint16_t channel;
    std::uint16_t type;
    std::int64_t start;
    std::uint32_t duration;
};
// Channel 0: two recordings of the day (type `typeA` 20 s at 08:00, type `typeB` 6 s at 09:00)
// and one of the day before; channel 1: one at 10:00.
std::vector<Recording> Recordings(std::uint16_t typeA, std::uint16_t typeB);

// The engines' clip: ffmpeg's test pattern, 176 x 144, one second, a key picture every 5.
inline const kvtest::ClipShape kClip{"176x144", 1, 5};

kv::sim::DeviceConfig Device(const std::string& name, std::uint32_t family, const std::string& password,
                             std::uint8_t firstChannel, const std::vector<Recording>& recordings);

// The engines' waits get a longer limit than the kit's default.
inline bool WaitFor(const std::function<bool()>& pred,
                    std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return kvtest::WaitFor(pred, limit);
}

}  // namespace playsim
