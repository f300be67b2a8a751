#pragma once
// The base of the I8, LangChi and JS fixtures against the in-process device simulator: a real
// clip in a private folder, the simulator running the test's world and one headless window.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/sim/SimServer.h"
#include "sdk/simvendor/SimVendorSession.h"
#include "support/SimTestKit.h"
#include "support/TestUtil.h"

namespace kvtest {

class VendorSimTest : public ::testing::Test {
public:
    // A device of the world on 127.0.0.1 with the account admin / 1234, the MAC address
    // 00:1A:2B:3C:4D:<macTail> and every channel playing the clip.
    static kv::sim::DeviceConfig WorldDevice(const std::string& name, std::uint32_t family,
                                             std::uint16_t channels, std::uint8_t macTail) {
        kv::sim::DeviceConfig d;
        d.name = name;
        d.family = family;
        d.address = "127.0.0.1";
        d.user = "admin";
        d.password = "1234";
        d.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, macTail};
        StreamClip(d, channels);
        return d;
    }

protected:
    // Makes the clip (skipping the test without ffmpeg), starts the simulator with `world` and
    // registers the window. The caller's SetUp returns when IsSkipped() or HasFatalFailure().
    void StartWorld(const kv::sim::WorldConfig& world) {
        if (!MakeH264Clip(dir.path(), "clip.h264")) GTEST_SKIP() << "ffmpeg cannot make a clip";
        std::string err;
        server = StartSimServer(world, dir.path(), &err);
        ASSERT_TRUE(server) << err;
        surface = std::make_shared<kv::HeadlessSurface>();
        window = registry.Register(surface);
    }
    // The library's sessions: the simulator's time-outs scaled down, the fixture's windows, no
    // sound devices.
    kv::sim::VendorSessionOptions Session() {
        kv::sim::VendorSessionOptions o;
        o.timeouts = kv::sim::SimTimeouts{}.Scaled(0.2);
        o.registry = &registry;
        o.audioOutput = "null";
        o.audioInput = "null";
        return o;
    }

    TempDir dir;
    std::unique_ptr<kv::sim::SimServer> server;
    kv::SurfaceRegistry registry;
    std::shared_ptr<kv::HeadlessSurface> surface;
    kv::SurfaceId window = 0;
};

}  // namespace kvtest
