#pragma once
// The fixture of the remote playback suite, parameterised by family: the clip made once for
// the suite, the zone of the device's clock (CST-8) for each test, the simulator running the
// family's device, a headless window, and the family's rig with one engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "PlayFamily.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/sim/SimServer.h"
#include "support/FoundRecords.h"
#include "support/SimTestKit.h"
#include "support/TestUtil.h"

namespace playsim {

// The engines' clip: ffmpeg's test pattern, 176 x 144, one second, a key picture every 5.
inline const kvtest::ClipShape kClip{"176x144", 1, 5};

// The engines' waits get a longer limit than the kit's default.
inline bool WaitFor(const std::function<bool()>& pred,
                    std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return kvtest::WaitFor(pred, limit);
}

class PlaySimTest : public ::testing::TestWithParam<PlayFamily> {
protected:
    static void SetUpTestSuite() { clip_.Make(kClip); }
    static void TearDownTestSuite() { clip_.Remove(); }

    const PlayFamily& F() const { return GetParam(); }

    void SetUp() override {
        if (!clip_.ok()) GTEST_SKIP() << "ffmpeg with libx264 is needed to make the clip";
        tz_ = std::make_unique<kvtest::ScopedEnv>("TZ", "CST-8");
        tzset();
        kv::sim::WorldConfig world;
        world.devices = {WorldDevice(F())};
        std::string error;
        server_ = kvtest::StartSimServer(world, clip_.dir(), &error);
        ASSERT_TRUE(server_) << error;
        surface_ = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{176, 144});
        window_ = registry_.Register(surface_);
        ep_ = *server_->Endpoint(F().device);
        rig_ = F().makeRig(RigContext{&registry_, server_.get(), ep_, F().password, window_, surface_});
        engine_ = rig_->NewEngine(found_);
    }
    // Nothing of the engine outlives it: the library keeps only the rig's own starts and no
    // session, transfer or search.
    void TearDown() override {
        engine_.reset();
        if (rig_) {
            EXPECT_EQ(rig_->LibraryUsers(), rig_->OwnLibraryUsers()) << "every start was released";
            // Counts the stand-in does not keep read as 0.
            EXPECT_EQ(rig_->Sessions().value_or(0), 0) << "the engine left sessions open";
            EXPECT_EQ(rig_->OpenTransfers().value_or(0), 0) << "the engine left transfers open";
            EXPECT_EQ(rig_->OpenSearches().value_or(0), 0) << "the engine left searches open";
        }
        rig_.reset();
        if (server_) server_->Stop();
        tz_.reset();
        tzset();
    }

    // Logs the engine in with the device's account.
    void LogIn() { LogIn(*engine_); }
    void LogIn(CDlgPlayRemoteTime& engine) {
        const int s = engine.Login("admin", F().password.c_str(), ep_.address.c_str(), ep_.controlPort,
                                   F().device.c_str());
        if (F().sessions)
            ASSERT_GE(s, 1);
        else
            ASSERT_EQ(s, CDlgPlayRemoteTime::kNoHandle);
        ASSERT_TRUE(engine.LoginSucceeded());
    }
    // The day's records of a channel and record type, in the order of their start.
    std::vector<_stRemoteFileInfo> Search(int channel, int typeIndex, std::size_t expected) {
        auto records = rig_->Search(*engine_, found_, kDay, channel, typeIndex, expected);
        std::sort(records.begin(), records.end(),
                  [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
        return records;
    }
    // The record type a found record of the given device code carries.
    std::uint8_t Reported(std::uint16_t deviceType) const {
        return F().reportsRecordType ? static_cast<std::uint8_t>(deviceType) : 0;
    }

    inline static kvtest::SuiteClip clip_;
    std::unique_ptr<kvtest::ScopedEnv> tz_;
    kv::SurfaceRegistry registry_;
    std::shared_ptr<kv::HeadlessSurface> surface_;
    kv::SurfaceId window_ = 0;
    std::unique_ptr<kv::sim::SimServer> server_;
    kv::sim::DeviceEndpoint ep_;
    kvtest::FoundRecords found_;
    std::unique_ptr<PlayRig> rig_;
    std::unique_ptr<CDlgPlayRemoteTime> engine_;
};

}  // namespace playsim
