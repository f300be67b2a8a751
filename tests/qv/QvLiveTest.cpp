// Live video of the QV family end to end: the fake camera streams an H.264 clip made by the
// ffmpeg program over the livestream request; the adapter hands packets to the application
// and the player stand-in decodes into a headless surface. Snapshots, recording, a dropped
// connection and talk from a WAV "microphone" ride on the same road.
#include <gtest/gtest.h>

#include <thread>

#include "QvTestSupport.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "media/audio/G711.h"
#include "media/audio/WavFile.h"
#include "media/audio/WavFileAudioInput.h"
#include "sdk/fakecam/FakeCamera.h"
#include "sdk/qvplayer/QvPlayer.h"
#include "support/TestUtil.h"
#include "wire/MediaPacket.h"

namespace {

using kvfake::FakeCamera;
using qvtest::AppSink;

// Forty frames, plus one audio chunk the camera sends after them, so every test waits for kFrames
// + 1 packets before it checks anything.
constexpr int kFrames = 40;

// Each test gets a fresh fake camera streaming the clip, a 320x240 headless surface, a player that
// reads a WAV file as its microphone, and a device wired to the camera and to sink_.
class QvLive : public testing::Test {
protected:
    void SetUp() override {
        const std::string clip = (dir_ / "clip.264").string();
        // MakeClip is asked for exactly kFrames pictures, and the check below needs one access
        // unit per picture, because the tests index units_ by frame number.
        if (!qvtest::MakeClip(clip, kFrames))
            GTEST_SKIP() << "the ffmpeg program (with libx264) is not installed";
        units_ = FakeCamera::SplitAccessUnits(kvtest::ReadFile(clip));
        ASSERT_EQ(static_cast<size_t>(kFrames), units_.size());
        kvfake::FakeCameraConfig cfg;
        // Picture i goes out on channel 3, payload type 96, with sequence i and timestamp i *
        // 3600, so the last picture carries 39 * 3600 = 140400, the pts checked on the surface.
        for (size_t i = 0; i < units_.size(); ++i)
            cfg.mediaChunks.push_back(FakeCamera::Interleaved(3, 96, static_cast<uint16_t>(i),
                                                              static_cast<uint32_t>(i * 3600), units_[i]));
        // A single 320-byte chunk of payload type 97 follows the video; it reaches the application
        // as a 350-byte packet and the player as one audio frame.
        cfg.mediaChunks.push_back(FakeCamera::Interleaved(3, 97, 99, 0, std::string(320, '\xD5')));
        cfg.chunkGapMs = 2;
        cam_ = std::make_unique<FakeCamera>(cfg);
        ASSERT_TRUE(cam_->Start());

        surface_ = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{320, 240});
        window_ = registry_.Register(surface_);
        kv::qv::QvPlayer::Options po;
        po.audioOutput = "null";
        po.registry = &registry_;
        wav_ = (dir_ / "mic.wav").string();
        kv::WavData wav;
        // The sawtooth repeats every 40 samples and 40 divides 320, so each 320-sample talk frame
        // holds the same samples; the talk test encodes just the first 320 to check the sent
        // audio.
        wav.samples.assign(8000, 0);
        for (size_t i = 0; i < wav.samples.size(); ++i)
            wav.samples[i] = static_cast<int16_t>((i % 40) * 400 - 8000);
        ASSERT_TRUE(kv::WavFile::Write(wav_, wav));
        po.makeAudioInput = [path = wav_] {
            return std::make_unique<kv::WavFileAudioInput>(path, false, 20);
        };
        player_ = std::make_unique<kv::qv::QvPlayer>(po);
        device_ = std::make_unique<CQVDevice>(*player_, qvtest::FastOptions());
        qvtest::Wire(*device_, cam_->port(), sink_);
    }
    // The device was built on *player_, so it goes first.
    void TearDown() override {
        device_.reset();
        player_.reset();
    }
    size_t VideoPackets() const {
        std::lock_guard l(sink_.m);
        size_t n = 0;
        for (const auto& p : sink_.packets)
            n += kv::PacketKind({reinterpret_cast<const uint8_t*>(p.bytes.data()), p.bytes.size()}) ==
                 kv::MediaKind::Video;
        return n;
    }

    kvtest::TempDir dir_;
    std::vector<std::string> units_;
    std::unique_ptr<FakeCamera> cam_;
    kv::SurfaceRegistry registry_;
    std::shared_ptr<kv::HeadlessSurface> surface_;
    kv::SurfaceId window_ = 0;
    std::string wav_;
    std::unique_ptr<kv::qv::QvPlayer> player_;
    AppSink sink_;
    std::unique_ptr<CQVDevice> device_;
};

TEST_F(QvLive, ClipPlaysIntoTheSurfaceAndReachesTheApplication) {
    ASSERT_EQ(1, device_->Login());
    ASSERT_EQ(1, device_->StartRealPlay(0, window_, 0, 0));
    ASSERT_TRUE(sink_.WaitFor([](const AppSink& s) { return s.packets.size() >= kFrames + 1; }, 15000));
    EXPECT_EQ(static_cast<size_t>(kFrames), VideoPackets());
    {
        std::lock_guard l(sink_.m);
        // Every picture whole, in order; the first one opens with its parameter sets.
        const auto& first = sink_.packets[0].bytes;
        EXPECT_TRUE(kv::IsKeyFramePacket({reinterpret_cast<const uint8_t*>(first.data()), first.size()}));
        for (int i = 0; i < kFrames; ++i)
            EXPECT_EQ(units_[static_cast<size_t>(i)], sink_.packets[static_cast<size_t>(i)].bytes.substr(38));
        EXPECT_EQ(320u + 30u, sink_.packets[kFrames].bytes.size());
    }
    const auto h = device_->GetPlayer(0);
    ASSERT_TRUE(surface_->WaitForPresentCount(1, std::chrono::seconds(10)));
    ASSERT_TRUE(player_->WaitIdle(h, std::chrono::seconds(5)));
    auto frame = surface_->LastFrame();
    ASSERT_TRUE(frame);
    // A live decoder that falls behind may skip pictures, but the window ends on the last one.
    EXPECT_EQ((kFrames - 1) * 3600, frame->pts);
    EXPECT_EQ(320, frame->width);
    EXPECT_EQ(240, frame->height);
    // videoUnitsIn counts what the player received, so all 40 appear even if the decoder skipped
    // some.
    EXPECT_EQ(static_cast<uint64_t>(kFrames), player_->GetStats(h).videoUnitsIn);
    // Waits up to about a second for the trailing audio chunk to reach the player.
    for (int i = 0; i < 500 && player_->GetStats(h).audioFramesIn == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(1u, player_->GetStats(h).audioFramesIn);

    // A snapshot of the last picture, full size, as a 24-bit bitmap.
    const std::string snap = (dir_ / "snap.bmp").string();
    ASSERT_EQ(1, device_->CapturePicture(0, snap.c_str()));
    const std::string bmp = kvtest::ReadFile(snap);
    // A 54-byte header plus 320 * 240 * 3 = 230400 pixel bytes; each 960-byte row is already a
    // multiple of four, so rows need no padding.
    ASSERT_EQ(54u + 320u * 240u * 3u, bmp.size());
    EXPECT_EQ("BM", bmp.substr(0, 2));
    EXPECT_EQ(320u, qvtest::Le32(bmp, 18));
    EXPECT_EQ(240u, qvtest::Le32(bmp, 22));
    EXPECT_EQ(24, qvtest::Le16(bmp, 28));

    EXPECT_EQ(1, device_->StopRealPlay(0));
    EXPECT_EQ(0u, player_->PlayerCount());
}

TEST_F(QvLive, RecordingWritesTheStreamFromItsFirstKeyFrame) {
    ASSERT_EQ(1, device_->Login());
    ASSERT_EQ(1, device_->StartRealPlay(0, window_, 0, 0));
    const std::string path = (dir_ / "rec.264").string();
    ASSERT_EQ(1, device_->StartSdkRecord(0, 0, path.c_str(), 0));
    ASSERT_TRUE(sink_.WaitFor([](const AppSink& s) { return s.packets.size() >= kFrames + 1; }, 15000));
    ASSERT_EQ(1, device_->StopSdkRecord(0, 0));
    const std::string rec = kvtest::ReadFile(path);
    ASSERT_FALSE(rec.empty());
    // Byte 4 follows a four-byte start code; its low five bits give NAL type 7, a sequence
    // parameter set.
    EXPECT_EQ(7, rec[4] & 0x1F) << "starts at a sequence parameter set";
    // What was recorded is a tail of the clip made of whole frames.
    std::string clip;
    for (const auto& u : units_)
        clip += u;
    ASSERT_LE(rec.size(), clip.size());
    // Recording starts after the stream does, so early pictures may be missing; matching a suffix
    // of the clip shows nothing after the first key frame was lost or reordered.
    EXPECT_EQ(clip.substr(clip.size() - rec.size()), rec);
}

TEST_F(QvLive, DroppedConnectionIsRepairedAndPicturesFlowAgain) {
    ASSERT_EQ(1, device_->Login());
    ASSERT_EQ(1, device_->StartRealPlay(0, window_, 0, 0));
    ASSERT_TRUE(sink_.WaitFor([](const AppSink& s) { return s.packets.size() >= kFrames + 1; }, 15000));
    ASSERT_TRUE(surface_->WaitForPresentCount(1, std::chrono::seconds(10)));
    ASSERT_TRUE(player_->WaitIdle(device_->GetPlayer(0), std::chrono::seconds(5)));
    const uint64_t before = surface_->PresentCount();
    cam_->DropConnections();
    // The drop must produce four messages, whose codes come in the order checked next.
    ASSERT_TRUE(sink_.WaitFor([](const AppSink& s) { return s.messages.size() >= 4; }, 15000));
    EXPECT_EQ((std::vector<uint16_t>{2, 4, 1, 3}), sink_.Codes());
    // The camera sends the clip again on the new stream: the same window shows it.
    EXPECT_TRUE(sink_.WaitFor([](const AppSink& s) { return s.packets.size() >= 2 * (kFrames + 1); }, 15000));
    EXPECT_TRUE(surface_->WaitForPresentCount(before + 1, std::chrono::seconds(10)));
    // One livestream request from StartRealPlay and one from the repair.
    EXPECT_EQ(2u, cam_->LiveRequests().size());
}

TEST_F(QvLive, TalkSendsTheMicrophoneToTheCameraUntilStopped) {
    ASSERT_EQ(1, device_->Login());
    ASSERT_EQ(1, device_->StartRealPlay(0, window_, 0, 0));
    EXPECT_EQ(0, device_->OpenSound(0));
    ASSERT_TRUE(cam_->WaitFor([&] { return cam_->TalkRequests().size() >= 2; }, 5000));
    ASSERT_EQ(1, device_->StartTalk());
    // The whole second of sound: 25 frames of 320 A-law bytes, each as "$" + RTP (16 bytes).
    const size_t packet = 16 + 320;
    ASSERT_TRUE(cam_->WaitFor([&] { return cam_->TalkAudio().size() >= 25 * packet; }, 10000));
    const std::string audio = cam_->TalkAudio();
    // Exactly 25 frames: the 8000 samples of the file and no more reach the camera.
    ASSERT_EQ(25u * packet, audio.size());
    EXPECT_EQ('$', audio[0]);
    uint8_t expect[320];
    std::vector<int16_t> pcm(320);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>((i % 40) * 400 - 8000);
    kv::G711::EncodeALaw(pcm.data(), pcm.size(), expect);
    // Bytes 16 to 335 are the first frame's payload, compared with the same samples encoded by
    // G711.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(expect), 320), audio.substr(16, 320));
    EXPECT_EQ(1, device_->StopTalk());
    EXPECT_EQ(25u, player_->GetStats(device_->GetPlayer(0)).talkFramesOut);
    // After StopTalk only the stream's connection stays open on the camera.
    EXPECT_TRUE(cam_->WaitFor([&] { return cam_->OpenConnections() == 1; }, 5000))
        << "only the stream is left";
}

}  // namespace
