// Live video of a QV device from a real RTSP server: GStreamer's, started by the test on
// 127.0.0.1 (tests/netlivec/gst_rtsp_peer.py). The stream road and transport are the family's
// settings; the pictures must reach the application and the headless window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "QvTestSupport.h"
#include "device/MediaPacket.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/fakecam/FakeCamera.h"
#include "sdk/qvplayer/QvPlayer.h"
#include "support/TestUtil.h"

extern char** environ;

namespace {

using qvtest::AppSink;

constexpr int kFrames = 60;

// The peer script as a child process, ended (and reaped) with the test.
class PeerProcess {
public:
    explicit PeerProcess(const std::string& mode) {
        const std::string script = (kvtest::SourceDir() / "tests/netlivec/gst_rtsp_peer.py").string();
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::string frames = std::to_string(kFrames);
        std::string py = "/usr/bin/python3";
        std::string m = mode;
        char* argv[] = {py.data(), const_cast<char*>(script.c_str()), m.data(), frames.data(), nullptr};
        if (posix_spawn(&pid_, py.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c[256];
            ssize_t n = read(out[0], c, sizeof c);
            if (n <= 0) break;
            line.append(c, static_cast<size_t>(n));
        }
        close(out[0]);
        line = line.substr(0, line.find('\n'));
        if (line.rfind("READY ", 0) == 0) {
            port_ = static_cast<uint16_t>(std::stoi(line.substr(6)));
        } else {
            why_ = line.empty() ? "the GStreamer peer did not start" : line;
        }
    }
    ~PeerProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    uint16_t port() const { return port_; }
    const std::string& why() const { return why_; }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string why_;
};

struct Road {
    const char* name;
    const char* peerMode;
    uint32_t protocol;
    uint32_t transport;
    bool audio;
};

void PlayFromPeer(const Road& road) {
    SCOPED_TRACE(road.name);
    PeerProcess peer(road.peerMode);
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
