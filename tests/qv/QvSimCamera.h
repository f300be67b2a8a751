#pragma once
// The simulator serving one QV camera, "qv-cam" (user and password "admin", one channel playing
// the suite's clip), as the QV tests that need a real peer start it.
#include <memory>
#include <string>

#include "sdk/sim/SimServer.h"
#include "support/SimTestKit.h"
#include "wire/DeviceTypes.h"

namespace qvtest {

inline constexpr const char* kSimCamera = "qv-cam";

// Null (and *err set) when the simulator does not start.
inline std::unique_ptr<kv::sim::SimServer> StartSimCamera(const kvtest::SuiteClip& clip, std::string* err) {
    kv::sim::DeviceConfig cam;
    cam.name = kSimCamera;
    cam.family = DEVICE_TYPE_QV;
    cam.user = "admin";
    cam.password = "admin";
    kvtest::StreamClip(cam, 1);
    kv::sim::WorldConfig world;
    world.devices.push_back(cam);
    return kvtest::StartSimServer(world, clip.dir(), err);
}

}  // namespace qvtest
