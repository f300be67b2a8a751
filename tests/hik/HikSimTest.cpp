// The Hikvision family end to end against the in-process device simulator: login, live video
// drawn into the window by the library with nothing handed to the application, PTZ reaching the
// device, a lost connection that goes unreported and is repaired by logging in again, talk, and
// no LAN search for this family.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "FakeHub.h"
#include "device/DeviceFactory.h"
#include "device/hik/CHikDevice.h"
#include "device/hik/HikFamily.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/hcnetsdk/HcNetSdk.h"
#include "sdk/sim/SimServer.h"
#include "support/SimTestKit.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;

namespace {

using kvtest::WaitFor;

class HikSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kvtest::MakeH264Clip(dir_.path(), "clip.h264", {"176x144", 1, 5}))
            GTEST_SKIP() << "ffmpeg with libx264 is needed to make the clip";
        kv::sim::DeviceConfig d;
        d.name = "hik-a";
        d.family = 6;
        d.address = "127.0.0.1";
        d.user = "admin";
        d.password = "12345";
        d.firstChannel = 33;
        kvtest::StreamClip(d, 2);
        kv::sim::WorldConfig world;
        world.devices = {d};
        std::string error;
        server_ = kvtest::StartSimServer(world, dir_.path(), &error);
        ASSERT_TRUE(server_) << error;
        kv::hik::HcNetSdk::Options o;
        o.timeouts = kv::sim::SimTimeouts{}.Scaled(0.5);
        o.audioInput = "null";
        o.audioOutput = "null";
        o.registry = &registry_;
        sdk_ = std::make_unique<kv::hik::HcNetSdk>(o);
        surface_ = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{176, 144});
        window_ = registry_.Register(surface_);
        dev_ = std::make_unique<CHikDevice>(*sdk_);
        const auto ep = server_->Endpoint("hik-a");
        ASSERT_TRUE(ep.has_value());
        dev_->SetDeviceId(61);
        dev_->SetAddress(ep->address.c_str());
        dev_->SetControlPort(ep->controlPort);
        dev_->SetUserName("admin");
        dev_->SetPassword("12345");
        dev_->SetChannelCount(2);
        hub_.Attach(*dev_);
    }
    void TearDown() override {
        dev_.reset();
        sdk_.reset();
        if (server_) server_->Stop();
    }
    kvtest::TempDir dir_;
    kv::SurfaceRegistry registry_;
    std::shared_ptr<kv::HeadlessSurface> surface_;
    kv::SurfaceId window_ = 0;
    std::unique_ptr<kv::sim::SimServer> server_;
    std::unique_ptr<kv::hik::HcNetSdk> sdk_;
    kvtest::FakeHub hub_;
    std::unique_ptr<CHikDevice> dev_;
};

TEST_F(HikSimTest, LiveVideoIsDrawnIntoTheWindowAndNothingIsHandedBack) {
    EXPECT_EQ(sdk_->InitCount(), 1);
    ASSERT_EQ(dev_->Login(), 1);
    EXPECT_EQ(dev_->GetFirstSdkChannel(), 33u);
    ASSERT_EQ(dev_->StartRealPlay(1, window_, 0, 1), 1);
    ASSERT_TRUE(surface_->WaitForPresentCount(3, 10s));
    const int handle = dev_->GetPlayHandle(1);
    ASSERT_GE(handle, 1);
    kvtest::TempDir out;
    const std::string bmp = (out.path() / "snap.bmp").string();
    EXPECT_EQ(dev_->CapturePicture(1, bmp.c_str()), 1);
    EXPECT_EQ(kvtest::ReadFile(bmp).substr(0, 2), "BM");
    EXPECT_EQ(dev_->StopRealPlay(1), 1);
    EXPECT_EQ(hub_.PacketCount(), 0u);
    EXPECT_EQ(hub_.MessageCount(), 0u);
    EXPECT_EQ(dev_->Logout(1), 1);
    EXPECT_EQ(server_->Sessions("hik-a"), 0);
}

TEST_F(HikSimTest, PtzOfAPlayingChannelReachesTheDevice) {
    ASSERT_EQ(dev_->Login(), 1);
    ASSERT_EQ(dev_->StartRealPlay(1, window_, 0, 0), 1);
    const _stPTZCommand left{PTZ_LEFT, 30, 30, 1};
    const _stPTZCommand stop{PTZ_STOP, 0, 0, 1};
    const auto preset = _stPTZCommand::Preset(PTZ_SET_PRESET, 4, 1);
    EXPECT_EQ(dev_->PTZControl(1, &left), 1);
    EXPECT_EQ(dev_->PTZControl(1, &stop), 1);
    EXPECT_EQ(dev_->PTZControl(1, &preset), 1);
    const auto log = server_->PtzLog("hik-a");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].channel, 1);
    EXPECT_EQ(log[0].code, PTZ_LEFT);
    EXPECT_EQ(log[1].code, PTZ_STOP);
    EXPECT_EQ(log[1].param3, 21u);  // the stop goes out as tilt-up with the stop flag
    EXPECT_EQ(server_->Presets("hik-a", 1), std::vector<int>{4});
}

TEST_F(HikSimTest, LostConnectionGoesUnreportedAndALoginRepairsIt) {
    ASSERT_EQ(dev_->Login(), 1);
    ASSERT_EQ(dev_->StartRealPlay(0, window_, 0, 0), 1);
    ASSERT_TRUE(surface_->WaitForPresentCount(1, 10s));
    ASSERT_TRUE(server_->DropConnections("hik-a"));
    ASSERT_TRUE(WaitFor([&] { return server_->Sessions("hik-a") == 0; }));
    EXPECT_TRUE(dev_->IsLoggedIn());  // the family does not notice
    EXPECT_EQ(hub_.MessageCount(), 0u);
    EXPECT_EQ(dev_->StartRealPlay(0, window_, 0, 0), 0);  // the session is gone
    // The operator logs the device out and in again: live video returns.
    EXPECT_EQ(dev_->Logout(1), 1);
    ASSERT_EQ(dev_->Login(), 1);
    const auto before = surface_->PresentCount();
    ASSERT_EQ(dev_->StartRealPlay(0, window_, 0, 0), 1);
    EXPECT_TRUE(surface_->WaitForPresentCount(before + 2, 10s));
    EXPECT_EQ(hub_.MessageCount(), 0u);
    EXPECT_EQ(hub_.PacketCount(), 0u);
}

TEST_F(HikSimTest, TalkRunsInTheLibrary) {
    ASSERT_EQ(dev_->Login(), 1);
    EXPECT_EQ(dev_->StartTalk(), 1);
    EXPECT_EQ(dev_->SetTalkVolume(0x8000), 1);
    EXPECT_EQ(dev_->StopTalk(), 1);
    dev_->SetPassword("wrong");
    dev_->Logout(1);
    EXPECT_EQ(dev_->Login(), 0);
}

TEST_F(HikSimTest, FamilyOffersNoLanSearch) {
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterHikFamily(factory));
    EXPECT_EQ(factory.CreateLibrary(6), nullptr);
    EXPECT_FALSE(factory.Has(6, kv::kCapLanSearch));
}

}  // namespace
