// The simulator's QV camera is a real one: the device simulator serves its world entry with the
// family's own protocols on the device's address, so the QV adapter logs in, plays live video,
// steers the camera and reads and writes its colour block exactly as with a camera; a wrong or
// refused login fails.
#include <gtest/gtest.h>

#include "QvSimCamera.h"
#include "QvTestSupport.h"
#include "wire/MediaPacket.h"
#include "sdk/sim/SimServer.h"
#include "support/SimTestKit.h"

namespace {

using qvtest::AppSink;
using qvtest::RecordingQvPlayer;

class QvSimulator : public testing::Test {
protected:
    static void SetUpTestSuite() { clip_.Make({}); }
    static void TearDownTestSuite() { clip_.Remove(); }
    void SetUp() override {
        if (!clip_.ok()) GTEST_SKIP() << "ffmpeg with libx264 is needed for the clip";
        std::string err;
        server_ = qvtest::StartSimCamera(clip_, &err);
        ASSERT_TRUE(server_) << err;
        endpoint_ = *server_->Endpoint(qvtest::kSimCamera);
    }
    void Wire(CQVDevice& device, const char* password) {
        qvtest::Wire(device, endpoint_.controlPort, sink_);
        device.Stored().SetAddress(endpoint_.address.c_str());
        device.Stored().SetPassword(password);
    }

    static kvtest::SuiteClip clip_;
    std::unique_ptr<kv::sim::SimServer> server_;
    kv::sim::DeviceEndpoint endpoint_;
    RecordingQvPlayer player_;
    AppSink sink_;
};
kvtest::SuiteClip QvSimulator::clip_;

TEST_F(QvSimulator, WorldCameraPlaysSteersAndKeepsItsColour) {
    CQVDevice device(player_, qvtest::FastOptions());
    Wire(device, "admin");
    ASSERT_EQ(1, device.Login());
    ASSERT_EQ(1, device.StartRealPlay(0, 77, 0, 0));
    auto keys = [](const AppSink& s) {
        size_t n = 0;
        for (const auto& p : s.packets)
            n += kv::IsKeyFramePacket(
                {reinterpret_cast<const std::uint8_t*>(p.bytes.data()), p.bytes.size()});
        return n;
    };
    EXPECT_TRUE(sink_.WaitFor([&](const AppSink& s) { return s.packets.size() >= 30 && keys(s) >= 2; }, 10000));

    const _stPTZCommand up{PTZ_UP, 6, 0, 0}, stop{PTZ_STOP, 0, 0, 0};
    // Nonzero when the camera took the command, as for every family.
    EXPECT_EQ(1, device.PTZControl(0, &up));
    EXPECT_EQ(1, device.PTZControl(0, &stop));
    const auto log = server_->PtzLog("qv-cam");
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(0x1001, log[0].code);
    EXPECT_EQ(6u, log[0].param1);
    EXPECT_EQ(0x1001, log[1].code);
    EXPECT_EQ(0u, log[1].param1);

    // The colour block: hue, saturation, contrast, brightness at 8, 12, 16, 20.
    std::uint8_t block[32] = {};
    ASSERT_EQ(0, device.GetConfig(0, CQVDevice::kColourGetCommand, 0, block, sizeof block, nullptr));
    EXPECT_EQ(50u, qvtest::Le32(std::string(reinterpret_cast<char*>(block), 32), 8));
    block[8] = 70;
    ASSERT_EQ(0, device.SetConfig(0, CQVDevice::kColourSetCommand, 0, block, sizeof block));
    std::uint8_t back[32] = {};
    ASSERT_EQ(0, device.GetConfig(0, CQVDevice::kColourGetCommand, 0, back, sizeof back, nullptr));
    EXPECT_EQ(70, back[8]);

    EXPECT_EQ(1, device.StopRealPlay(0));
    EXPECT_EQ(1, device.Logout(1));
}

TEST_F(QvSimulator, WrongOrRefusedLoginsFail) {
    CQVDevice wrong(player_, qvtest::FastOptions());
    Wire(wrong, "nope");
    EXPECT_EQ(0, wrong.Login());
    CQVDevice right(player_, qvtest::FastOptions());
    Wire(right, "admin");
    ASSERT_TRUE(server_->SetRefuseLogins("qv-cam", true));
    EXPECT_EQ(0, right.Login());
    ASSERT_TRUE(server_->SetRefuseLogins("qv-cam", false));
    EXPECT_EQ(1, right.Login());
    // Every login command the camera was asked, refused ones included, is what a rate is
    // counted from.
    EXPECT_EQ(server_->LoginAttempts("qv-cam"), 3u);
}

}  // namespace
