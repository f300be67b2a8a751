// The QV player stand-in on its own: handles, the play state, BMP snapshots into a caller's
// buffer, recording, the talk capture and the sound each codec word asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "QvTestSupport.h"
#include "media/HeadlessSurface.h"
#include "media/audio/G711.h"
#include "media/audio/WavFile.h"
#include "media/audio/WavFileAudioInput.h"
#include "sdk/fakecam/FakeCamera.h"
#include "sdk/qvplayer/QvPlayer.h"
#include "support/AacTone.h"
#include "support/TestUtil.h"
#include "support/Tone.h"

namespace {

using kv::qv::QvPlayer;

QvPlayer::Options Headless(kv::SurfaceRegistry& registry) {
    QvPlayer::Options o;
    o.audioOutput = "null";
    o.registry = &registry;
    return o;
}

// A handle stops working once it is released, and handles that were never issued (0, -1, 999) are
// refused the same way: every call answers kQvPlayerBadHandle rather than reporting a bad
// argument. Only Initialize with a null out-pointer answers kQvPlayerBadArg.
TEST(QvPlayer, UnknownOrReleasedHandlesFailEveryCall) {
    kv::SurfaceRegistry registry;
    QvPlayer player(Headless(registry));
    kv::qv::QvPlayerHandle h = 0;
    ASSERT_EQ(0, player.Initialize(&h));
    EXPECT_NE(0, h);
    EXPECT_EQ(1u, player.PlayerCount());
    EXPECT_EQ(0, player.Release(h));
    EXPECT_EQ(0u, player.PlayerCount());
    const std::uint32_t words[9] = {};
    std::uint8_t byte = 0;
    std::uint32_t size = 1;
    // The released handle h is in the list, so a released handle does not stay usable.
    for (kv::qv::QvPlayerHandle bad : {h, 0, -1, 999}) {
        SCOPED_TRACE("handle " + std::to_string(bad));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.SetDrawWnd(bad, 1));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.SetMediaAttr(bad, 0, words));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.Play(bad, 2));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.Stop(bad));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.InputVideoData(bad, &byte, 1, 0, 0));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.InputAudioData(bad, &byte, 1, 0, 0));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.SnapBMP(bad, &byte, &size));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.StartTalk(bad, nullptr, nullptr));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.StopTalk(bad));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.StartRecord(bad, "/tmp/x", 4, 0, words, words));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.StopRecord(bad));
        EXPECT_EQ(kv::qv::kQvPlayerBadHandle, player.Release(bad));
    }
    EXPECT_EQ(kv::qv::kQvPlayerBadArg, player.Initialize(nullptr));
}

TEST(QvPlayer, DecodesOnlyWhilePlayingAndSnapshotsIntoTheBuffer) {
    kvtest::TempDir dir;
    const std::string clip = (dir / "clip.264").string();
    // The H.264 clip of 12 pictures is made with the ffmpeg program. Without it there is nothing
    // to decode, so the test is skipped rather than failed.
    if (!qvtest::MakeClip(clip, 12)) GTEST_SKIP() << "the ffmpeg program (with libx264) is not installed";
    // One access unit per picture: 12 pictures split into 12 units, each fed as one InputVideoData
    // call.
    const auto units = kvfake::FakeCamera::SplitAccessUnits(kvtest::ReadFile(clip));
    ASSERT_EQ(12u, units.size());
    kv::SurfaceRegistry registry;
    // The window is 160x120, half the clip's 320x240. This lets the test tell the scaled picture
    // on screen from the full-size snapshot.
    auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{160, 120});
    const kv::SurfaceId window = registry.Register(surface);
    QvPlayer player(Headless(registry));
    kv::qv::QvPlayerHandle h = 0;
    ASSERT_EQ(0, player.Initialize(&h));
    ASSERT_EQ(0, player.SetDrawWnd(h, window));
    auto feed = [&](const std::string& u, std::uint32_t ts) {
        return player.InputVideoData(h, reinterpret_cast<const std::uint8_t*>(u.data()),
                                     static_cast<std::uint32_t>(u.size()), ts, 0);
    };
    // Video fed before Play is refused with kQvPlayerFailed, not queued.
    EXPECT_EQ(kv::qv::kQvPlayerFailed, feed(units[0], 0)) << "not playing yet";
    // The buffer is filled with 0xEE so that any byte SnapBMP does not write stays recognisable.
    // 400000 bytes is more than the 230454 a full-size snapshot needs.
    std::vector<std::uint8_t> buffer(400000, 0xEE);
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    EXPECT_EQ(kv::qv::kQvPlayerFailed, player.SnapBMP(h, buffer.data(), &size)) << "no picture yet";

    // Only after Play are units accepted and decoded. The meaning of the second argument is not
    // exercised here.
    ASSERT_EQ(0, player.Play(h, 2));
    for (std::size_t i = 0; i < units.size(); ++i)
        ASSERT_EQ(0, feed(units[i], static_cast<std::uint32_t>(i)));
    // WaitIdle blocks until the queued units are decoded. Only then can the surface have presented
    // a frame and a snapshot exist.
    ASSERT_TRUE(player.WaitIdle(h, std::chrono::seconds(10)));
    ASSERT_TRUE(surface->WaitForPresentCount(1, std::chrono::seconds(5)));
    EXPECT_EQ(160, surface->LastFrame()->width) << "scaled to the window";

    // Full size, whatever the window: 54 + 320 x 240 x 3 bytes.
    const std::uint32_t bmpSize = 54 + 320 * 240 * 3;
    // 1000 is below the 230454 bytes needed. The call fails, overwrites size with the needed count
    // and leaves the buffer untouched, so a caller can retry with a big enough buffer.
    size = 1000;
    EXPECT_EQ(kv::qv::kQvPlayerFailed, player.SnapBMP(h, buffer.data(), &size));
    EXPECT_EQ(bmpSize, size) << "the size needed is reported";
    EXPECT_EQ(0xEE, buffer[0]) << "nothing written into a buffer too small";
    size = static_cast<std::uint32_t>(buffer.size());
    ASSERT_EQ(0, player.SnapBMP(h, buffer.data(), &size));
    EXPECT_EQ(bmpSize, size);
    EXPECT_EQ('B', buffer[0]);
    EXPECT_EQ('M', buffer[1]);
    // The byte just past the bitmap is still 0xEE: exactly size bytes are written, no more.
    EXPECT_EQ(0xEE, buffer[bmpSize]);

    ASSERT_EQ(0, player.Stop(h));
    // After Stop, feeding is refused again, as before Play.
    EXPECT_EQ(kv::qv::kQvPlayerFailed, feed(units[0], 0)) << "stopped";
    // 14 feeds were made, but only the 12 accepted between Play and Stop are counted.
    EXPECT_EQ(12u, player.GetStats(h).videoUnitsIn);
}

TEST(QvPlayer, RecordingStartsAtParameterSetsAndNeedsAWritableFile) {
    kv::SurfaceRegistry registry;
    QvPlayer player(Headless(registry));
    kv::qv::QvPlayerHandle h = 0;
    ASSERT_EQ(0, player.Initialize(&h));
    ASSERT_EQ(0, player.Play(h, 2));
    kvtest::TempDir dir;
    const std::uint32_t words[9] = {};
    // A path in a directory that does not exist cannot be opened and fails, while an empty path is
    // refused as a bad argument before any open is tried.
    EXPECT_EQ(kv::qv::kQvPlayerFailed,
              player.StartRecord(h, (dir / "no/such/x.264").string().c_str(), 4, 0, words, words));
    EXPECT_EQ(kv::qv::kQvPlayerBadArg, player.StartRecord(h, "", 4, 0, words, words));
    // StopRecord with no recording running fails instead of succeeding quietly.
    EXPECT_EQ(kv::qv::kQvPlayerFailed, player.StopRecord(h)) << "no recording runs";
    const std::string path = (dir / "rec.264").string();
    ASSERT_EQ(0, player.StartRecord(h, path.c_str(), 4, 0, words, words));
    // After the start code, 0x41 is the H.264 NAL header of a non-key slice and 0x67 that of a
    // sequence parameter set. The readable suffixes make the file contents easy to compare.
    const std::string p1 = std::string("\x00\x00\x00\x01\x41", 5) + "slice-1";
    const std::string sps = std::string("\x00\x00\x00\x01\x67", 5) + "sps";
    const std::string p2 = std::string("\x00\x00\x00\x01\x41", 5) + "slice-2";
    for (const std::string* u : {&p1, &sps, &p2})
        player.InputVideoData(h, reinterpret_cast<const std::uint8_t*>(u->data()),
                              static_cast<std::uint32_t>(u->size()), 0, 0);
    ASSERT_EQ(0, player.StopRecord(h));
    // slice-1, fed before any parameter set, is dropped. The file starts at the sequence parameter
    // set and keeps every unit after it.
    EXPECT_EQ(sps + p2, kvtest::ReadFile(path));
}

// Streams whose key frames do not open with a bare H.264 sequence parameter set: an access unit
// delimiter first (standard RTSP servers send one), or H.265 with its video parameter set.
TEST(QvPlayer, RecordingStartsAtParameterSetsBehindADelimiterAndForH265) {
    const std::string sc("\x00\x00\x00\x01", 4);
    // before arrives ahead of any parameter set and must be dropped. opening carries the parameter
    // sets and must start the file whole; after follows it.
    struct Case {
        const char* name;
        std::string before, opening, after;
    } cases[] = {
        {"H.264 with delimiters", sc + "\x09\xf0" + sc + "\x41\x9a\x01\x02",
         sc + "\x09\xf0" + sc + "\x67\x42\x00\x1e" + sc + "\x68\xce\x38\x80" + sc + "\x65\x88\x84",
         sc + "\x09\xf0" + sc + "\x41\x9a\x05\x06"},
        {"H.265", sc + "\x02\x01\xd0\x11",
         sc + "\x40\x01\x0c\x01" + sc + "\x42\x01\x01\x01" + sc + "\x44\x01\xc1\x72" + sc +
             "\x26\x01\xaf\x05",
         sc + "\x02\x01\xd0\x22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own registry, player and file, so a recording state left by one codec
        // cannot affect the next.
        kv::SurfaceRegistry registry;
        QvPlayer player(Headless(registry));
        kv::qv::QvPlayerHandle h = 0;
        ASSERT_EQ(0, player.Initialize(&h));
        ASSERT_EQ(0, player.Play(h, 2));
        kvtest::TempDir dir;
        const std::uint32_t words[9] = {};
        const std::string path = (dir / "rec.bin").string();
        ASSERT_EQ(0, player.StartRecord(h, path.c_str(), 4, 0, words, words));
        for (const std::string* u : {&c.before, &c.opening, &c.after})
            player.InputVideoData(h, reinterpret_cast<const std::uint8_t*>(u->data()),
                                  static_cast<std::uint32_t>(u->size()), 0, 0);
        ASSERT_EQ(0, player.StopRecord(h));
        // The whole opening unit is written as received, delimiter included. The recording does
        // not start at the parameter-set NAL inside it.
        EXPECT_EQ(c.opening + c.after, kvtest::ReadFile(path));
        EXPECT_EQ(0, player.Release(h));
    }
}

// Collects what the talk callback hands out. The callback may run on another thread than the test,
// so frames is guarded by m, and calls is atomic for the unlocked polling loop.
struct TalkFrames {
    std::mutex m;
    std::vector<std::pair<std::string, std::uint64_t>> frames;
    std::atomic<int> calls{0};
    // The capture time arrives as two 32-bit halves and is joined into one 64-bit value, e.g. hi
    // 1, lo 5 gives 4294967301. Returning 0 accepts the frame.
    static int On(const std::uint8_t* f, std::uint32_t n, std::uint32_t lo, std::uint32_t hi, void* user) {
        auto* self = static_cast<TalkFrames*>(user);
        std::lock_guard l(self->m);
        self->frames.emplace_back(std::string(reinterpret_cast<const char*>(f), n),
                                  (std::uint64_t{hi} << 32) | lo);
        ++self->calls;
        return 0;
    }
};

TEST(QvPlayer, TalkHandsOutFortyMillisecondALawFramesUntilStopped) {
    kvtest::TempDir dir;
    const std::string wav = (dir / "mic.wav").string();
    kv::WavData data;
    data.samples.assign(1000, 1000);  // 3 whole frames and 40 samples
    ASSERT_TRUE(kv::WavFile::Write(wav, data));
    kv::SurfaceRegistry registry;
    QvPlayer::Options o = Headless(registry);
    // The player builds its capture input from this factory when talk starts, here reading the
    // file written above.
    o.makeAudioInput = [wav] { return std::make_unique<kv::WavFileAudioInput>(wav, false, 20); };
    QvPlayer player(o);
    kv::qv::QvPlayerHandle h = 0;
    ASSERT_EQ(0, player.Initialize(&h));
    TalkFrames got;
    // A null callback is refused before any capture starts.
    EXPECT_EQ(kv::qv::kQvPlayerBadArg, player.StartTalk(h, nullptr, &got));
    ASSERT_EQ(0, player.StartTalk(h, &TalkFrames::On, &got));
    // Polls for up to 500 × 2 ms, about one second, until three frames have come.
    for (int i = 0; i < 500 && got.calls < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(0, player.StopTalk(h));
    const int after = got.calls;
    // Exactly three: the 40 samples left after three 320-sample frames are never handed out as a
    // short frame.
    EXPECT_EQ(3, after);
    std::lock_guard l(got.m);
    for (std::size_t i = 0; i < got.frames.size(); ++i) {
        EXPECT_EQ(320u, got.frames[i].first.size());
        // Each frame is 320 A-law bytes, one per sample; 320 samples at 8 kHz are 40 ms. The
        // capture times are therefore 0, 40000 and 80000 microseconds.
        EXPECT_EQ(i * 40000u, got.frames[i].second) << "capture time in microseconds";
    }
    std::uint8_t expect[1];
    const std::int16_t sample = 1000;
    kv::G711::EncodeALaw(&sample, 1, expect);
    // The constant 1000 sample encodes to one A-law byte, and the first byte handed out must be
    // that byte.
    EXPECT_EQ(static_cast<char>(expect[0]), got.frames[0].first[0]);
    EXPECT_EQ(0, player.Release(h));
    // Neither StopTalk nor Release leads to another callback after the count taken at StopTalk.
    EXPECT_EQ(after, got.calls.load());
}

// The input cannot open its file, so StartTalk fails. StopTalk afterwards still answers 0 although
// no talk runs.
TEST(QvPlayer, TalkWithoutMicrophoneFails) {
    kv::SurfaceRegistry registry;
    QvPlayer::Options o = Headless(registry);
    o.makeAudioInput = [] {
        return std::make_unique<kv::WavFileAudioInput>("/nonexistent/mic.wav", false, 20);
    };
    QvPlayer player(o);
    kv::qv::QvPlayerHandle h = 0;
    ASSERT_EQ(0, player.Initialize(&h));
    TalkFrames got;
    EXPECT_EQ(kv::qv::kQvPlayerFailed, player.StartTalk(h, &TalkFrames::On, &got));
    EXPECT_EQ(0, player.StopTalk(h));
}

// The audio words choose the decoder: G.711 and AAC are heard as the tone they carry, any
// other codec (or an AAC configuration the decoder refuses) is not played at all.
TEST(QvPlayer, SoundIsDecodedAsTheAudioWordsSay) {
    using Bytes = std::vector<std::uint8_t>;
    // A 440 Hz tone of 1.5 s, encoded as AAC at 16 kHz. An empty result means FFmpeg lacks an
    // encoder.
    const kvtest::AacTone aac = kvtest::EncodeAacTone(16000, 440, 1.5);
    if (aac.units.empty()) GTEST_SKIP() << "FFmpeg has no AAC encoder";
    // The same 440 Hz tone at amplitude 8000, generated directly as 8 kHz samples for the G.711
    // cases.
    std::vector<std::int16_t> tone(12000);  // 1.5 s at 8 kHz
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(
            8000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 8000));
    auto g711 = [&](bool aLaw) {
        std::vector<Bytes> frames;
        // 12000 samples make 37 whole 320-sample frames. The last 160 samples are left out.
        for (std::size_t at = 0; at + 320 <= tone.size(); at += 320) {
            Bytes f(320);
            (aLaw ? kv::G711::EncodeALaw : kv::G711::EncodeMuLaw)(tone.data() + at, 320, f.data());
            frames.push_back(std::move(f));
        }
        return frames;
    };
    std::vector<Bytes> aacPayloads;
    // Two AAC units go into each payload; an odd last unit would be left out.
    for (std::size_t i = 0; i + 2 <= aac.units.size(); i += 2)
        aacPayloads.push_back(kvtest::AacHbrPayload(aac, i, 2));
    const kv::qv::QvAudioAttr aacWords =
        kv::qv::QvAacAudioAttr(16000, 1, aac.config.data(), aac.config.size());
    // fixed serves as the A-law case. with() copies it and replaces only word 0, the codec, so
    // every other case differs from A-law in that word alone.
    const kv::qv::QvAudioAttr fixed = {1, 64000, 2, 16000, 1, 1, 0, 0, 0};
    auto with = [&](std::uint32_t codec) {
        kv::qv::QvAudioAttr w = fixed;
        w[0] = codec;
        return w;
    };
    struct Case {
        const char* name;
        kv::qv::QvAudioAttr words;
        std::vector<Bytes> frames;
        int rate;  // 0: nothing is played
    } cases[] = {
        {"A-law", fixed, g711(true), 8000},
        {"mu-law", with(kv::qv::kQvAudioMuLaw), g711(false), 8000},
        {"AAC", aacWords, aacPayloads, 16000},
        {"another codec", with(kv::qv::kQvAudioOther), g711(true), 0},
        {"G.726's word", with(4), g711(true), 0},
        {"AAC without configuration", kv::qv::QvAacAudioAttr(16000, 1, nullptr, 0), aacPayloads, 0},
        {"AAC with too long a configuration", kv::qv::QvAacAudioAttr(16000, 1, Bytes(13).data(), 13),
         aacPayloads, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const auto wav = dir / "sound.wav";
        kv::SurfaceRegistry registry;
        QvPlayer::Options o = Headless(registry);
        // The player's sound goes to a WAV file so the test can read back what was played.
        o.audioOutput = "file:" + wav.string();
        {
            // The player lives in its own scope so it is destroyed, and its file output with it,
            // before the file is read.
            QvPlayer player(o);
            kv::qv::QvPlayerHandle h = 0;
            ASSERT_EQ(0, player.Initialize(&h));
            ASSERT_EQ(0, player.SetMediaAttr(h, kv::qv::kQvAudioAttr, c.words.data()));
            ASSERT_EQ(0, player.Play(h, 2));
            for (const auto& f : c.frames)
                EXPECT_EQ(0, player.InputAudioData(h, f.data(), static_cast<std::uint32_t>(f.size()), 0, 0));
            // Every frame is counted as input, even for the cases that are muted.
            EXPECT_EQ(c.frames.size(), player.GetStats(h).audioFramesIn);
            ASSERT_EQ(0, player.Release(h));
        }
        if (c.rate == 0) {
            // A refused codec produces no file at all, not a file of noise.
            EXPECT_FALSE(std::filesystem::exists(wav)) << "muted, not played as noise";
            continue;
        }
        const auto sound = kv::WavFile::Read(wav.string());
        ASSERT_TRUE(sound);
        EXPECT_EQ((kv::AudioFormat{c.rate, 1}), sound->format);
        ASSERT_GE(sound->samples.size(), static_cast<std::size_t>(c.rate));
        // The last second of the sound, c.rate samples, is judged.
        const std::vector<std::int16_t> second(sound->samples.end() - c.rate, sound->samples.end());
        EXPECT_NEAR(440, kvtest::DominantFrequency(second, c.rate), 10);
        // Besides the 440 Hz peak being within 10 Hz, the tone must hold over 80% of the energy of
        // that second.
        EXPECT_GT(kvtest::ToneShare(second, c.rate, 440), 0.8);
    }
}

}  // namespace
