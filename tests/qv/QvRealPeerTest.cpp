// Live video of a QV device from a real RTSP server: GStreamer's, started by the test on
// 127.0.0.1 (tests/netlivec/gst_rtsp_peer.py) and set up as servers met in the field are: other
// control names, parameter sets only in the description, once at the start or aggregated with
// the key frames, AAC sound on a dynamic payload type, a session time-out, RTCP reports before
// the answers; over TCP, UDP and the HTTP tunnel. The clip comes from the ffmpeg program and
// ffprobe is the judge: every picture must decode from the packets the application receives,
// and the packets marked as key frames must be the clip's key frames; the player must play the
// clip's tone.
#include <gtest/gtest.h>

#include <thread>

#include "QvTestSupport.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "media/audio/WavFile.h"
#include "sdk/fakecam/FakeCamera.h"
#include "sdk/qvplayer/QvPlayer.h"
#include "support/DecodeCounter.h"
#include "support/PeerClips.h"
#include "support/RtspPeerProcess.h"
#include "support/TestUtil.h"
#include "support/Tone.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

namespace {

using kvtest::PeerClip;
using kvtest::RtspPeerProcess;
using qvtest::AppSink;

struct Road {
    const char* name;
    PeerClip clip;
    std::vector<std::string> peerOptions;  // besides the clip
    uint32_t protocol;
    uint32_t transport;
};

PeerClip Clip(PeerClip::ParameterSets parameterSets, bool aac, bool h265 = false) {
    PeerClip c;
    c.parameterSets = parameterSets;
    c.aac = aac;
    c.h265 = h265;
    return c;
}

// The player played the clip's sound: its 440 Hz tone at the clip's 16 kHz, not the noise
// its AAC bytes make when taken for A-law.
void ExpectTheClipsTone(const std::filesystem::path& soundPath) {
    const auto sound = kv::WavFile::Read(soundPath.string());
    ASSERT_TRUE(sound) << "the player played no sound";
    EXPECT_EQ((kv::AudioFormat{16000, 1}), sound->format);
    const int rate = sound->format.sampleRate;
    ASSERT_GE(sound->samples.size(), static_cast<size_t>(rate)) << "at least one second of the two";
    // A second from the middle (AAC's first frames ramp up).
    const auto from =
        sound->samples.begin() + static_cast<std::ptrdiff_t>((sound->samples.size() - rate) / 2);
    const std::vector<int16_t> second(from, from + rate);
    EXPECT_NEAR(440, kvtest::DominantFrequency(second, rate), 10);
    EXPECT_GT(kvtest::ToneShare(second, rate, 440), 0.8) << "the tone carries the sound's energy";
}

void PlayFromPeer(const Road& road) {
    SCOPED_TRACE(road.name);
    kvtest::TempDir dir;
    const auto clipPath = dir / "clip.mkv";
    std::string why;
    if (!kvtest::MakePeerClip(road.clip, clipPath, &why)) GTEST_SKIP() << why;
    const std::vector<int> keys = kvtest::ProbeKeyFrames(clipPath);
    ASSERT_EQ(static_cast<size_t>(road.clip.frames), keys.size()) << "ffprobe reads the clip";
    kvfake::FakeCamera control;  // answers the login check
    ASSERT_TRUE(control.Start());
    std::vector<std::string> options = {"--clip", clipPath.string()};
    if (road.clip.h265) options.insert(options.end(), {"--codec", "h265"});
    if (road.clip.aac) options.insert(options.end(), {"--audio", "aac"});
    // The tunnel runs on the camera's control port, which takes its commands too.
    if (road.protocol == QV_PROTO_RTSP_OVER_HTTP)
        options.insert(options.end(), {"--qvnet-port", std::to_string(control.port())});
    options.insert(options.end(), road.peerOptions.begin(), road.peerOptions.end());
    RtspPeerProcess peer(options);
    if (!peer.port()) GTEST_SKIP() << peer.why();

    kv::SurfaceRegistry registry;
    auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{320, 240});
    const kv::SurfaceId window = registry.Register(surface);
    kv::qv::QvPlayer::Options po;
    // The player's sound goes to a file, to be heard by the test.
    const auto soundPath = dir / "sound.wav";
    po.audioOutput = "file:" + soundPath.string();
    po.registry = &registry;
    kv::qv::QvPlayer player(po);
    CQVDevice::Options options2 = qvtest::FastOptions();
    options2.streamProtocol = road.protocol;
    options2.transport = road.transport;
    options2.rtspPort = peer.port();
    AppSink sink;
    auto videoCount = [](const AppSink& s) {
        size_t n = 0;
        for (const auto& p : s.packets)
            n += p.kind == kv::kDataKindVideo;
        return n;
    };
    {
        CQVDevice device(player, options2);
        qvtest::Wire(device, road.protocol == QV_PROTO_RTSP_OVER_HTTP ? peer.port() : control.port(), sink);
        ASSERT_EQ(1, device.Login());
        ASSERT_EQ(1, device.StartRealPlay(0, window, 0, 0));
        const size_t frames = static_cast<size_t>(road.clip.frames);
        EXPECT_TRUE(sink.WaitFor([&](const AppSink& s) { return videoCount(s) >= frames; }, 20000));
        ASSERT_TRUE(surface->WaitForPresentCount(1, std::chrono::seconds(10)));
        // Nothing more may come: the clip has ended.
        EXPECT_FALSE(sink.WaitFor([&](const AppSink& s) { return videoCount(s) > frames; }, 200));
        ASSERT_TRUE(player.WaitIdle(device.GetPlayer(0), std::chrono::seconds(5)));
        const auto frame = surface->LastFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(320, frame->width);
        EXPECT_EQ(240, frame->height);
        EXPECT_EQ(1, device.StopRealPlay(0));
    }

    std::lock_guard l(sink.m);
    kvtest::DecodeCounter decoder(road.clip.h265);
    std::vector<int> marked;
    size_t audio = 0;
    for (const auto& p : sink.packets) {
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(p.bytes.data()),
                                             p.bytes.size());
        const auto view = kv::ParseMediaPacket(bytes);
        ASSERT_TRUE(view);
        EXPECT_EQ(0, p.channel);
        if (view->kind == kv::MediaKind::Audio) {
            ++audio;
            continue;
        }
        marked.push_back(kv::IsKeyFramePacket(bytes) ? 1 : 0);
        decoder.Feed(p.bytes.substr(kv::MediaPacketLayout::kVideoPrefix));
    }
    decoder.Finish();
    EXPECT_EQ(road.clip.frames, decoder.frames) << "every picture of the clip decodes";
    EXPECT_EQ(0, decoder.errors);
    EXPECT_EQ(keys, marked) << "the key-frame packets are the clip's key frames";
    if (road.clip.aac) {
        EXPECT_GT(audio, 0u) << "AAC on payload type 100 is sound";
        ExpectTheClipsTone(soundPath);
    }
    for (const auto& m : sink.messages)
        EXPECT_NE(MSG_DEVICE_ALARM, m.code) << "no media payload is taken for an alarm";
}

using Sets = PeerClip::ParameterSets;

TEST(QvRealPeer, RtspInterleavedOverTcp) {
    // Control names "track1", "track2"; parameter sets once at the start; an RTCP report before
    // every answer, the PLAY answer included.
    PlayFromPeer({"RTSP, TCP",
                  Clip(Sets::OnceAtStart, true),
                  {"--controls", "track", "--config-interval", "0", "--rtcp-first"},
                  QV_PROTO_RTSP,
                  QV_TRANSPORT_TCP});
}

TEST(QvRealPeer, RtspOverUdpKeepsTheSessionAlive) {
    // GStreamer's own control names; parameter sets in the description alone; a session that
    // expires two seconds after the client was last heard from, while the clip lasts four (a
    // shorter expiry than the keepalive's half of it left a loaded machine too little margin).
    PeerClip clip = Clip(Sets::InHeaderOnly, true);
    clip.frames = 100;
    PlayFromPeer({"RTSP, UDP",
                  clip,
                  {"--controls", "stock", "--config-interval", "0", "--timeout", "2"},
                  QV_PROTO_RTSP,
                  QV_TRANSPORT_UDP});
}

TEST(QvRealPeer, RtspTunnelledOverHttp) {
    // Parameter sets before every key frame, aggregated with it; RTCP before every answer.
    PlayFromPeer({"RTSP over HTTP",
                  Clip(Sets::EveryKeyFrame, true),
                  {"--tunnel", "--config-interval", "-1", "--aggregate", "--rtcp-first"},
                  QV_PROTO_RTSP_OVER_HTTP,
                  QV_TRANSPORT_TCP});
}

TEST(QvRealPeer, H265OverRtsp) {
    PlayFromPeer({"RTSP, TCP, H.265",
                  Clip(Sets::InHeaderOnly, false, true),
                  {"--controls", "stock", "--config-interval", "0"},
                  QV_PROTO_RTSP,
                  QV_TRANSPORT_TCP});
}

}  // namespace
