// RTSP and RTSP over HTTP against a real peer: GStreamer's RTSP server, started by the test on
// 127.0.0.1. The frames the client hands on must decode.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "PeerClient.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "sdk/fakecam/FakeCamera.h"
#include "support/DecodeCounter.h"
#include "support/RtspPeerProcess.h"
#include "support/TestUtil.h"

extern char** environ;

namespace {

constexpr int kFrames = 60;

using kvtest::RtspPeerProcess;

struct PeerRun : PeerClient {
    int Start(uint32_t protocol, uint32_t transport, uint16_t peerPort, uint32_t mask) {
        return Run({protocol, transport, peerPort}, mask);
    }
    // Waits until the video stops growing (the peer's clip ended) or the bound passes.
    size_t WaitForVideo(size_t wanted, int boundMs) {
        auto videoCount = [](StreamCollector& c) {
            size_t n = 0;
            for (const auto& m : c.media)
                n += m.mask == QV_MEDIA_VIDEO;
            return n;
        };
        got.WaitUntil([&](StreamCollector& c) { return videoCount(c) >= wanted; }, boundMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::lock_guard<std::mutex> g(got.lock);
        return videoCount(got);
    }
    int Decode(int* badSize, size_t* audio) {
        kvtest::DecodeCounter dec;
        *audio = 0;
        std::lock_guard<std::mutex> g(got.lock);
        for (const auto& m : got.media) {
            if (m.mask == QV_MEDIA_VIDEO) {
                dec.Feed(m.payload);
            } else if (m.mask == QV_MEDIA_AUDIO) {
                ++*audio;
            }
        }
        dec.Finish();
        *badSize = dec.errors + (dec.width != 320 || dec.height != 240);
        return dec.frames;
    }
};

void ExpectFramesDecode(PeerRun& run, bool wantAudio) {
    const size_t units = run.WaitForVideo(kFrames - 3, 15000);
    int bad = 0;
    size_t audio = 0;
    const int frames = run.Decode(&bad, &audio);
    EXPECT_GE(units, static_cast<size_t>(kFrames - 3));
    EXPECT_LE(units, static_cast<size_t>(kFrames));
    EXPECT_GE(frames, kFrames - 3);
    EXPECT_LE(frames, kFrames);
    EXPECT_EQ(0, bad);
    if (wantAudio) {
        EXPECT_GT(audio, 0u);
    }
}

// GStreamer's own control names ("stream=0") and its content base with a trailing slash.
TEST(RtspRealPeer, InterleavedTcpPlaysAndDecodes) {
    RtspPeerProcess peer({"--frames", std::to_string(kFrames), "--controls", "stock"});
    if (!peer.port()) GTEST_SKIP() << peer.why();
    PeerRun run;
    ASSERT_EQ(0, run.Start(QV_PROTO_RTSP, QV_TRANSPORT_TCP, peer.port(), 3));
    EXPECT_EQ(6u, run.stream->cseq);  // OPTIONS, DESCRIBE, two SETUPs, PLAY with CSeq 5
    EXPECT_NE('\0', run.stream->sessionText[0]);
    EXPECT_EQ(nullptr, strchr(run.stream->sessionText, ';'));
    ExpectFramesDecode(run, true);
}

TEST(RtspRealPeer, UdpTransportNamesTheBoundPorts) {
    RtspPeerProcess peer({"--frames", std::to_string(kFrames), "--controls", "track"});
    if (!peer.port()) GTEST_SKIP() << peer.why();
    PeerRun run;
    ASSERT_EQ(0, run.Start(QV_PROTO_RTSP, QV_TRANSPORT_UDP, peer.port(), 3));
    ASSERT_NE(nullptr, run.stream->firstReceiver);
    EXPECT_EQ(1u, run.stream->firstReceiver->udp);
    ExpectFramesDecode(run, true);
}

TEST(RtspRealPeer, TunnelOverHttpPlaysAndDecodes) {
    RtspPeerProcess peer({"--frames", std::to_string(kFrames), "--tunnel"});
    if (!peer.port()) GTEST_SKIP() << peer.why();
    PeerRun run;
    ASSERT_EQ(0, run.Start(QV_PROTO_RTSP_OVER_HTTP, QV_TRANSPORT_TCP, peer.port(), 1));
    EXPECT_NE(run.stream->socket, run.stream->secondSocket);
    ExpectFramesDecode(run, false);
}

// Payload type numbers belong to one media line: the server announces its video and its A-law
// sound both as 96. Each track's packets stay its own, the video decodes whole and the sound
// arrives, over interleaved TCP, UDP and the tunnel.
TEST(RtspRealPeer, VideoAndAudioOnOnePayloadTypeStayApart) {
    struct Case {
        const char* name;
        uint32_t protocol;
        uint32_t transport;
        std::vector<std::string> options;
    } cases[] = {
        {"interleaved TCP", QV_PROTO_RTSP, QV_TRANSPORT_TCP, {}},
        {"UDP", QV_PROTO_RTSP, QV_TRANSPORT_UDP, {}},
        {"tunnel", QV_PROTO_RTSP_OVER_HTTP, QV_TRANSPORT_TCP, {"--tunnel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = {"--frames", std::to_string(kFrames), "--audio-pt", "96"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RtspPeerProcess peer(options);
        if (!peer.port()) GTEST_SKIP() << peer.why();
        PeerRun run;
        ASSERT_EQ(0, run.Start(c.protocol, c.transport, peer.port(), 3));
        ExpectFramesDecode(run, true);
        for (QvReceiver* rc : {run.stream->firstReceiver, run.stream->secondReceiver}) {
            if (!rc) continue;
            EXPECT_EQ(0u, rc->unsetChannelDrops.load());
            EXPECT_EQ(0u, rc->unknownTypeDrops.load());
        }
    }
}

TEST(RtspRealPeer, ServerThatDropsTheSessionFailsCleanly) {
    RtspPeerProcess peer({"--frames", std::to_string(kFrames), "--nosession"});
    if (!peer.port()) GTEST_SKIP() << peer.why();
    PeerRun run;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-18, run.Start(QV_PROTO_RTSP, QV_TRANSPORT_TCP, peer.port(), 3));  // PLAY answered 454
    EXPECT_EQ(nullptr, run.stream);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_TRUE(run.got.HasSessionEvent(QV_EVENT_FAILED));
    EXPECT_EQ(0u, run.got.MediaCount());
}

// The livestream road end to end: an H.264 clip made by the ffmpeg program, cut into frames by
// the fake camera, sent in long interleaved packets; every frame must reach the caller whole.
TEST(LiveStreamClip, FramesFromTheFakeCameraDecode) {
    kvtest::TempDir dir;
    const std::string clip = (dir / "clip.264").string();
    std::string ffmpeg = "/usr/bin/ffmpeg";
    if (access(ffmpeg.c_str(), X_OK) != 0) GTEST_SKIP() << "ffmpeg program not installed";
    std::vector<std::string> args = {
        ffmpeg,      "-loglevel", "error", "-f",      "lavfi", "-i", "testsrc=size=320x240:rate=25",
        "-frames:v", "40",        "-c:v",  "libx264", "-g",    "10", "-pix_fmt",
        "yuv420p",   "-f",        "h264",  clip};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, ffmpeg.c_str(), nullptr, nullptr, argv.data(), environ));
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    kvfake::FakeCameraConfig cfg;
    cfg.transport = "RTP/AVP/TCP;unicast;hisiinterleaved=0-1";
    const auto units = kvfake::FakeCamera::SplitAccessUnits(kvtest::ReadFile(clip));
    ASSERT_EQ(40u, units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        cfg.mediaChunks.push_back(kvfake::FakeCamera::Interleaved(4, 96, static_cast<uint16_t>(i),
                                                                  static_cast<uint32_t>(i * 3600), units[i]));
    }
    cfg.mediaWithAnswer = true;
    kvfake::FakeCamera cam(cfg);
    ASSERT_TRUE(cam.Start());
    StreamCollector got;
    uint8_t reply[151];
    QvDevSession* s = nullptr;
    ASSERT_EQ(0, QV_NET_Login(&s, "admin", "qelvo", "127.0.0.1", cam.port(), 0, QV_PROTO_HTTP_LIVE,
                              QV_TRANSPORT_TCP, 0, 2000, nullptr, reply, nullptr));
    QvStreamSession* st = nullptr;
    ASSERT_EQ(0, QV_NET_StartStream(&st, s, 0, 3, 0, nullptr, &StreamCollector::OnMedia, nullptr, &got));
    EXPECT_TRUE(got.WaitUntil([](auto& c) { return c.media.size() == 40; }, 10000));
    QV_NET_StopStream(st);
    QV_NET_Logout(s);
    kvtest::DecodeCounter dec;
    for (const auto& m : got.media)
        dec.Feed(m.payload);
    dec.Finish();
    EXPECT_EQ(40, dec.frames);
    EXPECT_EQ(0, dec.errors);
    EXPECT_EQ(320, dec.width);
    // Whole frames as the camera sent them: the first one starts with its parameter sets.
    ASSERT_FALSE(got.media.empty());
    EXPECT_EQ(units[0], got.media[0].payload);
    EXPECT_EQ(7, got.media[0].payload[4] & 0x0F);
}

}  // namespace
