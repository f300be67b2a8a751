// The colour panel's QV calls against the fake camera (the real camera client underneath): the
// 32-byte block carries the channel and the four values in their places, and the restore keeps
// the camera's own bytes around them.
#include <gtest/gtest.h>

#include <array>

#include "deviceconfig/ColourCalls.h"
#include "platform/Clock.h"
#include "qv/QvTestSupport.h"
#include "sdk/fakecam/FakeCamera.h"

namespace {

using kv::cfg::Colours;

struct QvRig {
    QvRig() {
        started = cam.Start();
        device = std::make_unique<CQVDevice>(player, qvtest::FastOptions(), clock);
        qvtest::Wire(*device, cam.port(), sink);
    }
    std::array<std::uint8_t, 32> CameraBlock(int channel) {
        std::array<std::uint8_t, 32> block{};
        block[4] = static_cast<std::uint8_t>(channel);
        std::uint32_t length = 0;
        EXPECT_EQ(0, device->GetConfig(0, CQVDevice::kColourGetCommand, channel, block.data(), 32, &length));
        return block;
    }
    kvfake::FakeCamera cam;
    bool started = false;
    qvtest::RecordingQvPlayer player;
    kv::ManualClock clock;
    qvtest::AppSink sink;
    std::unique_ptr<CQVDevice> device;
};

TEST(ColourCalls, QvColoursTravelInTheirBlockAndTheRestoreKeepsTheCamerasBytes) {
    QvRig rig;
    ASSERT_TRUE(rig.started);
    Colours c{};
    EXPECT_FALSE(kv::cfg::ReadDeviceColours(*rig.device, 1, c)) << "not logged in";
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_TRUE(kv::cfg::ReadDeviceColours(*rig.device, 1, c));
    EXPECT_EQ(c, (Colours{50, 50, 50, 50}));

    // brightness 10, hue 20, saturation 30, contrast 40 for channel 1.
    ASSERT_TRUE(kv::cfg::WriteDeviceColours(*rig.device, 1, Colours{10, 20, 30, 40}));
    const std::array<std::uint8_t, 32> written = {0, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0,
                                                  40, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rig.CameraBlock(1), written);
    ASSERT_TRUE(kv::cfg::ReadDeviceColours(*rig.device, 1, c));
    EXPECT_EQ(c, (Colours{10, 20, 30, 40}));

    // The camera's first word and tail go back as it gave them.
    std::array<std::uint8_t, 32> own = written;
    own[0] = 0x11, own[3] = 0x22;
    for (std::size_t i = 24; i < 32; ++i)
        own[i] = 0x5A;
    ASSERT_EQ(0, rig.device->SetConfig(0, CQVDevice::kColourSetCommand, 1, own.data(), 32));
    ASSERT_TRUE(kv::cfg::RestoreDeviceColours(*rig.device, 2, Colours{50, 50, 50, 50}));
    std::array<std::uint8_t, 32> restored = own;
    restored[4] = 2;
    for (std::size_t at : {8u, 12u, 16u, 20u})
        restored[at] = 50;
    EXPECT_EQ(rig.CameraBlock(2), restored);
}

TEST(ColourCalls, DevicesOfOtherFamiliesAreNotCalled) {
    CDevice plain;  // the base answers as a family without colour calls
    Colours c{1, 2, 3, 4};
    EXPECT_FALSE(kv::cfg::ReadDeviceColours(plain, 0, c));
    EXPECT_EQ(c, (Colours{1, 2, 3, 4}));
    EXPECT_FALSE(kv::cfg::WriteDeviceColours(plain, 0, c));
    EXPECT_FALSE(kv::cfg::RestoreDeviceColours(plain, 0, c));
}

}  // namespace
