// Live video of a QV device from a real RTSP server: GStreamer's, started by the test on
// 127.0.0.1 (tests/netlivec/gst_rtsp_peer.py). The stream road and transport are the family's
// settings; the pictures must reach the application and the headless window.
#include <gtest/gtest.h>

#include <thread>

#include "QvTestSupport.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/fakecam/FakeCamera.h"
#include "sdk/qvplayer/QvPlayer.h"
#include "support/RtspPeerProcess.h"
#include "support/TestUtil.h"
#include "wire/MediaPacket.h"

namespace {

using qvtest::AppSink;

constexpr int kFrames = 60;

using kvtest::RtspPeerProcess;

struct Road {
    const char* name;
    const char* peerMode;
    uint32_t protocol;
    uint32_t transport;
    bool audio;
};

void PlayFromPeer(const Road& road) {
    SCOPED_TRACE(road.name);
    RtspPeerProcess peer(road.peerMode, kFrames);
    if (!peer.port()) GTEST_SKIP() << peer.why();
    kvfake::FakeCamera control;  // answers the login check on the control port
    ASSERT_TRUE(control.Start());

    kv::SurfaceRegistry registry;
    auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{320, 240});
    const kv::SurfaceId window = registry.Register(surface);
    kv::qv::QvPlayer::Options po;
    po.audioOutput = "null";
    po.registry = &registry;
    kv::qv::QvPlayer player(po);
    CQVDevice::Options options = qvtest::FastOptions();
    options.streamProtocol = road.protocol;
    options.transport = road.transport;
    options.rtspPort = peer.port();
    AppSink sink;
    {
        CQVDevice device(player, options);
        // The tunnel runs on the control port itself.
        qvtest::Wire(device, road.protocol == QV_PROTO_RTSP_OVER_HTTP ? peer.port() : control.port(), sink);
        ASSERT_EQ(1, device.Login());
        ASSERT_EQ(1, device.StartRealPlay(0, window, 0, 0));
        auto videoCount = [](const AppSink& s) {
            size_t n = 0;
            for (const auto& p : s.packets)
                n += p.kind == kv::kDataKindVideo;
            return n;
        };
        EXPECT_TRUE(sink.WaitFor([&](const AppSink& s) { return videoCount(s) >= kFrames - 3; }, 20000));
        ASSERT_TRUE(surface->WaitForPresentCount(1, std::chrono::seconds(10)));
        ASSERT_TRUE(player.WaitIdle(device.GetPlayer(0), std::chrono::seconds(5)));
        const auto frame = surface->LastFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(320, frame->width);
        EXPECT_EQ(240, frame->height);
        std::lock_guard l(sink.m);
        size_t keys = 0;
        size_t audio = 0;
        for (const auto& p : sink.packets) {
            const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(p.bytes.data()),
                                                 p.bytes.size());
            const auto view = kv::ParseMediaPacket(bytes);
            ASSERT_TRUE(view);
            EXPECT_EQ(0, p.channel);
            keys += kv::IsKeyFramePacket(bytes);
            audio += view->kind == kv::MediaKind::Audio;
        }
        EXPECT_GE(keys, 1u) << "frames with parameter sets are key-frame packets";
        if (road.audio) {
            EXPECT_GT(audio, 0u);
        }
    }
}

TEST(QvRealPeer, RtspInterleavedOverTcp) {
    PlayFromPeer({"RTSP, TCP", "rtsp", QV_PROTO_RTSP, QV_TRANSPORT_TCP, true});
}

TEST(QvRealPeer, RtspOverUdp) {
    PlayFromPeer({"RTSP, UDP", "rtsp", QV_PROTO_RTSP, QV_TRANSPORT_UDP, true});
}

TEST(QvRealPeer, RtspTunnelledOverHttp) {
    PlayFromPeer({"RTSP over HTTP", "tunnel", QV_PROTO_RTSP_OVER_HTTP, QV_TRANSPORT_TCP, false});
}

}  // namespace
