#pragma once
// The base of the playback engines' simulator fixtures: the clip made once for the suite, the
// zone of the device's clock (CST-8) for each test, the simulator running one device and a
// headless window.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "PlaySimKit.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/sim/SimServer.h"
#include "support/SimTestKit.h"
#include "support/TestUtil.h"

namespace playsim {

class PlaySimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { clip_.Make(kClip); }
    static void TearDownTestSuite() { clip_.Remove(); }

    // Skips the test without the clip; pins the zone, starts the simulator with `device`,
    // registers the window and reads the device's endpoint. The caller's SetUp returns when
    // IsSkipped() or HasFatalFailure().
    void StartDevice(const kv::sim::DeviceConfig& device) {
        if (!clip_.ok()) GTEST_SKIP() << "ffmpeg with libx264 is needed to make the clip";
        tz_ = std::make_unique<kvtest::ScopedEnv>("TZ", "CST-8");
        tzset();
        kv::sim::WorldConfig world;
        world.devices = {device};
        std::string error;
        server_ = kvtest::StartSimServer(world, clip_.dir(), &error);
        ASSERT_TRUE(server_) << error;
        surface_ = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{176, 144});
        window_ = registry_.Register(surface_);
        ep_ = *server_->Endpoint(device.name);
    }
    // Stops the simulator and gives the zone back; the fixture releases its engine and library
    // first.
    void StopDevice() {
        if (server_) server_->Stop();
        tz_.reset();
        tzset();
    }

    inline static kvtest::SuiteClip clip_;
    std::unique_ptr<kvtest::ScopedEnv> tz_;
    kv::SurfaceRegistry registry_;
    std::shared_ptr<kv::HeadlessSurface> surface_;
    kv::SurfaceId window_ = 0;
    std::unique_ptr<kv::sim::SimServer> server_;
    kv::sim::DeviceEndpoint ep_;
};

}  // namespace playsim
