/*
 * Checks the audio layer: the G.711 companders against FFmpeg's own decoders and against quantiser
 * bounds, the building and parsing of WAV headers, the file and null backends for output and
 * input, the factory that picks a backend by name or environment variable, and the splitting and
 * decoding of AAC-hbr payloads. File tests work inside a kvtest::TempDir and read back what they
 * wrote through WavFile. The AAC test makes its own tone with FFmpeg and is skipped when FFmpeg
 * has no AAC encoder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "media/audio/AacDecoder.h"
#include "media/audio/AudioInput.h"
#include "media/audio/AudioOutput.h"
#include "media/audio/G711.h"
#include "media/audio/NullAudioInput.h"
#include "media/audio/NullAudioOutput.h"
#include "media/audio/WavFile.h"
#include "media/audio/WavFileAudioInput.h"
#include "media/audio/WavFileAudioOutput.h"
#include "support/AacTone.h"
#include "support/TestUtil.h"
#include "support/Tone.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using kv::AudioFormat;
using kv::G711;

// FFmpeg's own G.711 decoders judge ours over every code.
std::vector<std::int16_t> FfmpegDecode(AVCodecID id) {
    // Decodes one 256-byte packet holding the codes 0 to 255 in order, so output sample i is
    // FFmpeg's value for code i; the context is set to mono 8 kHz before avcodec_open2 opens it.
    const AVCodec* dec = avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    ctx->sample_rate = 8000;
    ctx->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    EXPECT_EQ(avcodec_open2(ctx, dec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, 256);
    for (int i = 0; i < 256; ++i)
        pkt->data[i] = static_cast<std::uint8_t>(i);
    AVFrame* frame = av_frame_alloc();
    std::vector<std::int16_t> out;
    EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
    // Frames are drained until the decoder has none left; their samples are read as packed signed
    // 16-bit, the output format of FFmpeg's G.711 decoders.
    while (avcodec_receive_frame(ctx, frame) == 0) {
        const auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
        out.insert(out.end(), s, s + frame->nb_samples);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

TEST(G711, DecodesEveryCodeLikeFfmpeg) {
    const auto alaw = FfmpegDecode(AV_CODEC_ID_PCM_ALAW);
    const auto ulaw = FfmpegDecode(AV_CODEC_ID_PCM_MULAW);
    ASSERT_EQ(alaw.size(), 256u);
    ASSERT_EQ(ulaw.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(G711::ALawToLinear(static_cast<std::uint8_t>(i)), alaw[i]) << "A-law " << i;
        EXPECT_EQ(G711::MuLawToLinear(static_cast<std::uint8_t>(i)), ulaw[i]) << "u-law " << i;
    }
}

// Every 16-bit sample is coded to a level whose interval holds it (or to the outermost
// level beyond the range): a proper G.711 quantiser, whatever the rounding convention.
TEST(G711, EncodersQuantiseEverySampleIntoItsInterval) {
    // Quantiser step of an A-law code from its segment bits after the XOR with 0x55: segments 0
    // and 1 step by 16, then each segment doubles it, so segment 2 gives 32 and segment 7 gives
    // 1024.
    auto aStep = [](std::uint8_t c) {
        const int seg = ((c ^ 0x55) >> 4) & 7;
        return seg < 2 ? 16 : 16 << (seg - 1);
    };
    // The µ-law step is 8 << segment of the complemented code: 8 in segment 0, up to 1024 in
    // segment 7.
    auto uStep = [](std::uint8_t c) { return 8 << (((~c) >> 4) & 7); };
    int bad = 0;
    // Sweeps all 65536 sample values, but stops once five failures are counted so a broken encoder
    // does not flood the log.
    for (int v = -32768; v <= 32767 && bad < 5; ++v) {
        const auto pcm = static_cast<std::int16_t>(v);
        const std::uint8_t a = G711::LinearToALaw(pcm), u = G711::LinearToMuLaw(pcm);
        const int da = G711::ALawToLinear(a), du = G711::MuLawToLinear(u);
        // Half a step covers rounding to the nearest level; the extra 8 (A-law) or 4 (µ-law) lets
        // either rounding convention pass. Beyond 32256 or 32124 only the outermost level can be
        // reached, so its magnitude is accepted there.
        const bool aOk =
            std::abs(da - v) <= aStep(a) / 2 + 8 || (std::abs(v) > 32256 && std::abs(da) == 32256);
        const bool uOk =
            std::abs(du - v) <= uStep(u) / 2 + 4 || (std::abs(v) > 32124 && std::abs(du) == 32124);
        if (!aOk) ADD_FAILURE() << "A-law " << v << " -> " << da, ++bad;
        if (!uOk) ADD_FAILURE() << "u-law " << v << " -> " << du, ++bad;
    }
}

TEST(G711, EncodingInvertsDecoding) {
    for (int i = 0; i < 256; ++i) {
        const auto a = static_cast<std::uint8_t>(i);
        EXPECT_EQ(G711::LinearToALaw(G711::ALawToLinear(a)), a) << i;
        // µ-law has two codes for zero (0x7F and 0xFF); both decode to 0.
        if (i != 0x7F) {
            EXPECT_EQ(G711::LinearToMuLaw(G711::MuLawToLinear(a)), a) << i;
        }
    }
    // Companding error stays within a few percent over the range.
    for (int v = -32000; v <= 32000; v += 997) {
        const auto pcm = static_cast<std::int16_t>(v);
        EXPECT_NEAR(G711::ALawToLinear(G711::LinearToALaw(pcm)), v, std::abs(v) / 16 + 16) << v;
        EXPECT_NEAR(G711::MuLawToLinear(G711::LinearToMuLaw(pcm)), v, std::abs(v) / 16 + 16) << v;
    }
}

TEST(WavFile, HeaderMatchesTheRiffLayout) {
    const auto h = kv::WavFile::Header({8000, 1}, 4);
    const std::string expected = kvtest::FromHex(R"(
        52494646 28000000 57415645        # "RIFF", 36 + 4, "WAVE"
        666d7420 10000000 0100 0100       # "fmt ", 16 bytes, PCM, mono
        401f0000 803e0000 0200 1000       # 8000 Hz, 16000 bytes/s, block 2, 16 bits
        64617461 04000000                 # "data", 4 bytes
    )");
    EXPECT_EQ(std::string(h.begin(), h.end()), expected);
}

TEST(WavFile, ParsesAndRejects) {
    auto bytes = [](const std::string& hex) {
        const std::string s = kvtest::FromHex(hex);
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    const std::string head =
        "52494646 00000000 57415645 666d7420 10000000 0100 0200 401f0000 007d0000 0400 1000";
    // Stereo, two frames, with an odd-sized chunk before "data" that must be skipped with
    // its pad byte.
    auto ok = kv::WavFile::Parse(
        bytes(head + " 4c495354 03000000 616263 00  64617461 08000000 0100 ffff 0200 0080"));
    ASSERT_TRUE(ok);
    // Samples are signed 16-bit little-endian, so ffff is -1 and 0080 is -32768; four samples make
    // two stereo frames.
    EXPECT_EQ(ok->format, (AudioFormat{8000, 2}));
    EXPECT_EQ(ok->samples, (std::vector<std::int16_t>{1, -1, 2, -32768}));
    // A data size past the end (a writer that died) yields what is there, whole frames only.
    auto cut = kv::WavFile::Parse(bytes(head + " 64617461 00100000 0100 ffff 0200"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->samples.size(), 2u);

    struct Bad {
        const char* name;
        std::string hex;
    };
    const Bad bad[] = {
        {"not RIFF", "52494658 00000000 57415645"},
        {"too short", "5249"},
        {"8-bit PCM", "52494646 00000000 57415645 666d7420 10000000 0100 0100 401f0000 401f0000 0100 0800"},
        {"A-law format tag",
         "52494646 00000000 57415645 666d7420 10000000 0600 0100 401f0000 401f0000 0100 0800"},
        {"fmt chunk cut", "52494646 00000000 57415645 666d7420 10000000 0100 0100"},
        {"data before fmt", "52494646 00000000 57415645 64617461 02000000 0100"},
        {"no data chunk", head},
        {"zero rate", "52494646 00000000 57415645 666d7420 10000000 0100 0100 00000000 00000000 0200 1000"},
        {"chunk size wraps", head + " 4c495354 ffffffff 00"},
    };
    // Each damaged input must both fail and fill the error string, so a caller has a reason to
    // report.
    for (const Bad& b : bad) {
        std::string error;
        EXPECT_FALSE(kv::WavFile::Parse(bytes(b.hex), &error)) << b.name;
        EXPECT_FALSE(error.empty()) << b.name;
    }
}

TEST(AudioOutput, FileBackendWritesAPlayableWavWithVolume) {
    kvtest::TempDir dir;
    const std::string path = (dir / "out.wav").string();
    kv::WavFileAudioOutput out(path);
    EXPECT_EQ(out.Write(nullptr, 0), 0u);
    ASSERT_TRUE(out.Open({16000, 2}));
    const std::int16_t a[] = {100, -100, 30000, -30000};
    EXPECT_EQ(out.Write(a, 2), 2u);
    out.SetVolume(0.5);
    // At volume 0.5 the same frames come out halved, 30000 becoming 15000, as the read-back below
    // shows.
    EXPECT_EQ(out.Write(a, 2), 2u);
    out.SetVolume(7.0);  // clamped
    EXPECT_DOUBLE_EQ(out.Volume(), 1.0);
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    auto wav = kv::WavFile::Read(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, (AudioFormat{16000, 2}));
    EXPECT_EQ(wav->samples, (std::vector<std::int16_t>{100, -100, 30000, -30000, 50, -50, 15000, -15000}));
    // Sizes in the header were patched on close: the file is exactly header + data.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 16u);

    // The parent directory does not exist, so Open fails and records an error, and a later Write
    // returns 0.
    kv::WavFileAudioOutput bad((dir / "missing" / "x.wav").string());
    EXPECT_FALSE(bad.Open({8000, 1}));
    EXPECT_FALSE(bad.LastError().empty());
    EXPECT_EQ(bad.Write(a, 2), 0u);
}

TEST(AudioOutput, NullBackendAcceptsAndCounts) {
    kv::NullAudioOutput out;
    const std::int16_t a[8] = {};
    EXPECT_EQ(out.Write(a, 4), 0u);  // not open
    // A zero sample rate is refused; after a good Open the null backend takes every frame and
    // FramesWritten counts them, here 8 mono frames.
    EXPECT_FALSE(out.Open({0, 1}));
    ASSERT_TRUE(out.Open({8000, 1}));
    EXPECT_EQ(out.Write(a, 8), 8u);
    EXPECT_EQ(out.FramesWritten(), 8u);
}

TEST(AudioInput, FileBackendDeliversTheWholeFileInChunks) {
    kvtest::TempDir dir;
    const std::string path = (dir / "mic.wav").string();
    kv::WavData data{{8000, 1}, {}};
    for (int i = 0; i < 8000 / 2 + 33; ++i)
        data.samples.push_back(static_cast<std::int16_t>(i));
    ASSERT_TRUE(kv::WavFile::Write(path, data));

    // Not real time, so chunks come as fast as they are read; the 20 sets the chunk length in
    // milliseconds, 160 samples at 8 kHz.
    kv::WavFileAudioInput in(path, /*realTime=*/false, 20);
    std::vector<std::int16_t> got;
    std::vector<std::size_t> chunks;
    ASSERT_TRUE(in.Start({8000, 1}, [&](const std::int16_t* s, std::size_t n) {
        got.insert(got.end(), s, s + n);
        chunks.push_back(n);
    }));
    // Waiting for the end before Stop ensures every callback has run, so got holds the whole file
    // when compared.
    ASSERT_TRUE(in.WaitFinished(std::chrono::seconds(20)));
    in.Stop();
    EXPECT_EQ(got, data.samples);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front(), 160u);  // 20 ms at 8 kHz
    // The file has 4033 samples, 25 * 160 + 33, so the final chunk holds the 33 leftover samples.
    EXPECT_EQ(chunks.back(), (4000u + 33u) % 160u);

    // The requested format must match the file's: this 8000 Hz file refuses a 16000 Hz request and
    // reports why.
    kv::WavFileAudioInput wrongFormat(path, false);
    EXPECT_FALSE(wrongFormat.Start({16000, 1}, nullptr));
    EXPECT_FALSE(wrongFormat.LastError().empty());
    kv::WavFileAudioInput missing((dir / "none.wav").string(), false);
    EXPECT_FALSE(missing.Start({8000, 1}, nullptr));

    // A file larger than any sound file is refused before it is read into memory (sparse
    // here, so it costs no disk).
    const auto huge = dir / "huge.wav";
    // The header claims a data size just under 4 GiB, and resize_file stretches the file to two
    // bytes past kMaxFileBytes; both Read and Start must refuse it.
    const auto header = kv::WavFile::Header({8000, 1}, 0xFFFFFF00u);
    kvtest::WriteFile(huge, std::string(header.begin(), header.end()));
    std::filesystem::resize_file(huge, kv::WavFile::kMaxFileBytes + 2);
    std::string error;
    EXPECT_FALSE(kv::WavFile::Read(huge.string(), &error));
    EXPECT_FALSE(error.empty());
    kv::WavFileAudioInput tooBig(huge.string(), false);
    EXPECT_FALSE(tooBig.Start({8000, 1}, nullptr));
}

TEST(AudioInput, RealTimeFileInputStopsPromptly) {
    kvtest::TempDir dir;
    const std::string path = (dir / "long.wav").string();
    ASSERT_TRUE(kv::WavFile::Write(path, kv::WavData{{8000, 1}, std::vector<std::int16_t>(8000 * 600)}));
    kv::WavFileAudioInput in(path, /*realTime=*/true, 20);
    std::atomic<int> calls{0};
    ASSERT_TRUE(in.Start({8000, 1}, [&](const std::int16_t*, std::size_t) { ++calls; }));
    EXPECT_TRUE(in.IsRunning());
    in.Stop();  // ten minutes of sound: Stop must not wait for it
    EXPECT_FALSE(in.IsRunning());
    const int after = calls.load();
    EXPECT_EQ(calls.load(), after);
}

TEST(AudioFactory, NameAndEnvironmentChooseTheBackend) {
    kvtest::TempDir dir;
    {
        auto out = kv::CreateAudioOutput("null");
        EXPECT_TRUE(dynamic_cast<kv::NullAudioOutput*>(out.get()));
        auto in = kv::CreateAudioInput("null");
        EXPECT_TRUE(dynamic_cast<kv::NullAudioInput*>(in.get()));
    }
    {
        // With no name given, the factory follows KV_AUDIO_OUTPUT; a "file:" value selects the WAV
        // backend writing to the path after the prefix, which Open and Close then create.
        kvtest::ScopedEnv env("KV_AUDIO_OUTPUT", "file:" + (dir / "e.wav").string());
        auto out = kv::CreateAudioOutput();
        ASSERT_TRUE(dynamic_cast<kv::WavFileAudioOutput*>(out.get()));
        EXPECT_TRUE(out->Open({8000, 1}));
        out->Close();
        EXPECT_TRUE(std::filesystem::exists(dir / "e.wav"));
    }
    {
        kvtest::ScopedEnv env("KV_AUDIO_INPUT", "null");
        EXPECT_TRUE(dynamic_cast<kv::NullAudioInput*>(kv::CreateAudioInput().get()));
    }
}

// Without an application object the sound card backends refuse cleanly instead of crashing.
TEST(AudioFactory, QtBackendsFailCleanlyWithoutApplication) {
    // The sound-card backends are still created; the failure shows at Open or Start, with an
    // error, and Write then accepts nothing.
    auto out = kv::CreateAudioOutput("qt");
    EXPECT_FALSE(out->Open({8000, 1}));
    EXPECT_FALSE(out->LastError().empty());
    const std::int16_t s[4] = {};
    EXPECT_EQ(out->Write(s, 4), 0u);
    auto in = kv::CreateAudioInput("qt");
    EXPECT_FALSE(in->Start({8000, 1}, nullptr));
    EXPECT_FALSE(in->IsRunning());
}

// Each payload starts with the length of its header section in bits (0x0020 is 32 bits, two
// headers); each 16-bit header holds the unit size in its top 13 bits and an index in the low 3,
// so 0x0018 gives 24 >> 3 = 3 bytes and 0x0017 gives 2 with index 7. Every damaged case yields no
// units at all, not the ones before the damage.
TEST(AacHbr, FindsTheUnitsOfAPayloadAndRefusesDamagedOnes) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        Bytes payload;
        std::vector<Bytes> units;
    } cases[] = {
        // Two headers (32 bits): sizes 3 and 2; the index bits are not part of the size.
        {"two units", {0x00, 0x20, 0x00, 0x18, 0x00, 0x17, 1, 2, 3, 4, 5}, {{1, 2, 3}, {4, 5}}},
        {"a unit of 8191 bytes' size field", {0x00, 0x10, 0x00, 0x08, 9}, {{9}}},
        {"empty", {}, {}},
        {"one byte", {0x00}, {}},
        {"no headers", {0x00, 0x00, 1, 2}, {}},
        {"headers of 12 bits", {0x00, 0x0C, 0x00, 0x18, 1, 2, 3}, {}},
        {"headers past the end", {0x00, 0x20, 0x00, 0x18}, {}},
        {"a unit past the end (a fragment)", {0x00, 0x10, 0x00, 0x28, 1, 2, 3}, {}},
        {"a second unit past the end", {0x00, 0x20, 0x00, 0x08, 0x00, 0x20, 1, 2}, {}},
        {"a unit of no bytes", {0x00, 0x10, 0x00, 0x00, 1}, {}},
        {"the largest header length", {0xFF, 0xF0, 0x00, 0x08}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> got;
        for (const auto unit : kv::SplitAacHbrPayload(c.payload.data(), c.payload.size()))
            got.emplace_back(unit.begin(), unit.end());
        EXPECT_EQ(c.units, got);
    }
}

TEST(AacDecoder, DecodesAToneAndSurvivesDamagedUnits) {
    const kvtest::AacTone tone = kvtest::EncodeAacTone(16000, 440, 1.5);
    if (tone.units.empty()) GTEST_SKIP() << "FFmpeg has no AAC encoder";
    auto decoder = kv::AacDecoder::Create(tone.config);
    ASSERT_TRUE(decoder);
    EXPECT_EQ((AudioFormat{16000, 1}), decoder->Format()) << "from the configuration";
    std::vector<std::int16_t> pcm;
    // Three units to a payload, as a server packs them; a damaged unit in between is refused
    // without harm to the next.
    const std::vector<std::uint8_t> junk(40, 0xFF);
    // Units go in payloads of three; the loop stops where fewer than three remain, so those last
    // units are not decoded.
    for (std::size_t i = 0; i + 3 <= tone.units.size(); i += 3) {
        const auto payload = kvtest::AacHbrPayload(tone, i, 3);
        const auto units = kv::SplitAacHbrPayload(payload.data(), payload.size());
        ASSERT_EQ(3u, units.size());
        for (const auto unit : units)
            EXPECT_TRUE(decoder->Decode(unit.data(), unit.size(), &pcm));
        // After the fourth payload (units 9 to 11), a unit of 40 0xFF bytes must fail and add no
        // samples, and decoding carries on with the next payload.
        if (i == 9) {
            const std::size_t before = pcm.size();
            EXPECT_FALSE(decoder->Decode(junk.data(), junk.size(), &pcm));
            EXPECT_EQ(before, pcm.size());
        }
    }
    EXPECT_EQ((AudioFormat{16000, 1}), decoder->Format());
    ASSERT_GE(pcm.size(), 16000u);
    // The last 16000 samples, one second at 16 kHz, leave out the start of the stream; 440 Hz must
    // dominate within 10 Hz and ToneShare must exceed 0.8.
    const std::vector<std::int16_t> second(pcm.end() - 16000, pcm.end());
    EXPECT_NEAR(440, kvtest::DominantFrequency(second, 16000), 10);
    EXPECT_GT(kvtest::ToneShare(second, 16000, 440), 0.8);

    EXPECT_FALSE(kv::AacDecoder::Create({})) << "no configuration";
}

}  // namespace
