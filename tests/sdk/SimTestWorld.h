#pragma once
// A small world for in-process simulator tests: hand-made H.264 clips in a temporary
// folder (so the tests need no encoder) and devices on free loopback ports.
#include "sdk/sim/SimTimeouts.h"
#include "sdk/sim/SimWorld.h"
#include "support/TestUtil.h"

#include <chrono>
#include <string>

namespace simtest {

// Bound of every wait for something that must happen; never reached when the code works.
inline constexpr std::chrono::seconds kMust{10};
// The simulator's waits at half their length.
inline const kv::sim::SimTimeouts kFast = kv::sim::SimTimeouts{}.Scaled(0.5);

// An Annex-B H.264 stream of `units` pictures with a key picture every `gop`; picture i
// carries i in its payload, so a test can tell units apart.
std::string MakeH264(int units, int gop);

kv::sim::DeviceConfig Device(const std::string& name, uint32_t family, uint16_t channels = 2);

struct TestWorld {
    kvtest::TempDir dir;
    kv::sim::WorldConfig world;
    TestWorld();  // writes "clip.h264" (50 units, GOP 25) into dir
};

}  // namespace simtest
