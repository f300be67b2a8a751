/*
 * Checks CWavePlayer, which loads a wave file, hands its sample data to a sound output and plays
 * it once or in a loop. The fixture gives each player a WaveFileSoundOutput that keeps the PCM it
 * was handed and also writes it as a wave file, which WaveFileReader reads back. A player is
 * initialised before LoadFile, and Play succeeds only after a successful load. LoadFile returns -2
 * for a missing or structurally bad file and -10 for format values it refuses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alarm/CWavePlayer.h"
#include "alarm/WaveFileReader.h"
#include "support/TestUtil.h"

namespace {

using kv::alarm::CWavePlayer;
using kv::alarm::WaveFileReader;
using kv::alarm::WaveFileSoundOutput;

// Wave files made with sox: 1 s of 8000 Hz 8-bit mono, 0.1 s of 8000 Hz 16-bit stereo, and an
// A-law file whose 18-byte format is followed by a "fact" chunk.
std::string Fixture(const char* name) {
    return kvtest::ReadFile(kvtest::SourceDir() / "tests/fixtures/alarm" / name);
}

// Writes v in little-endian order at byte offset at, the order wave header fields are stored in.
void Patch32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

class WavePlayerTest : public ::testing::Test {
protected:
    // A player over a wave-file output, initialised.
    CWavePlayer& Player() {
        auto out = std::make_unique<WaveFileSoundOutput>((dir_ / "heard.wav").string());
        output_ = out.get();
        player_ = std::make_unique<CWavePlayer>(std::move(out));
        EXPECT_EQ(player_->Init(), 0);
        return *player_;
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        kvtest::WriteFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }

    kvtest::TempDir dir_;
    WaveFileSoundOutput* output_ = nullptr;
    std::unique_ptr<CWavePlayer> player_;
};

TEST_F(WavePlayerTest, SoxFilesLoadWithTheirFormatAndDuration) {
    struct Case {
        const char* file;
        std::uint16_t tag, channels, bits;
        std::size_t bytes;
        int durationMs;
    } cases[] = {
        {"mono8.wav", 1, 1, 8, 8000, 1000},
        {"stereo16.wav", 1, 2, 16, 3200, 100},
        {"alaw.wav", 6, 1, 8, 400, 50},
    };
    // The byte counts follow from the format: 8000 Hz × 1 byte × 1 channel × 1 s = 8000, 8000 × 2
    // bytes × 2 channels × 0.1 s = 3200, and 8000 × 1 × 0.05 s = 400 for A-law.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CWavePlayer& p = Player();
        int duration = -1;
        ASSERT_EQ(p.LoadFile((kvtest::SourceDir() / "tests/fixtures/alarm" / c.file).string(), &duration), 0);
        EXPECT_EQ(duration, c.durationMs);
        EXPECT_EQ(output_->Pcm().size(), c.bytes);
        ASSERT_EQ(p.Play(true), 0);
        // What the output plays is the data chunk byte for byte.
        const std::string file = Fixture(c.file);
        // The data chunk ends the file, so the last c.bytes bytes of the file are compared with
        // what the output holds.
        EXPECT_EQ(std::memcmp(output_->Pcm().data(), file.data() + file.size() - c.bytes, c.bytes), 0);
        WaveFileReader heard;
        ASSERT_TRUE(heard.Open((dir_ / "heard.wav").string()));
        EXPECT_EQ(heard.Format().channels, c.channels);
        EXPECT_EQ(heard.Format().bitsPerSample, c.bits);
        EXPECT_EQ(heard.DataSize(), c.bytes);
    }
}

TEST_F(WavePlayerTest, ShortDataChunkPlaysTheRestAsSilence) {
    struct Case {
        const char* file;
        std::uint8_t silence;
    } cases[] = {{"mono8.wav", 128}, {"stereo16.wav", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = Fixture(c.file);
        // With the standard 44-byte header, everything after it is declared data.
        const std::size_t declared = bytes.size() - 44;
        bytes.resize(bytes.size() - 100);  // the file ends 100 bytes into the declared data
        CWavePlayer& p = Player();
        int duration = 0;
        ASSERT_EQ(p.LoadFile(Write("short.wav", bytes), &duration), 0);
        // The output still receives the full declared length; the missing 100 bytes are filled
        // with silence, 128 for unsigned 8-bit samples and 0 for signed 16-bit ones.
        ASSERT_EQ(output_->Pcm().size(), declared);
        EXPECT_EQ(std::memcmp(output_->Pcm().data(), bytes.data() + 44, declared - 100), 0);
        for (std::size_t i = declared - 100; i < declared; ++i)
            ASSERT_EQ(output_->Pcm()[i], c.silence) << i;
    }
}

TEST_F(WavePlayerTest, DamagedFilesAreRefusedWithTheirCodes) {
    const std::string mono = Fixture("mono8.wav");
    const std::string alaw = Fixture("alaw.wav");
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"not RIFF", "RIFX" + mono.substr(4), -2},
        {"not WAVE", mono.substr(0, 8) + "AVI " + mono.substr(12), -2},
        {"fmt shorter than 16",
         [&] {
             auto b = mono;
             // Offset 16 holds the fmt chunk size, and 12 is below the 16 bytes of a PCM format.
             Patch32(b, 16, 12);
             return b;
         }(),
         -2},
        {"extra bytes beyond the fmt chunk",
         [&] {
             auto b = alaw;
             // Offsets 36 and 37 of the A-law file hold the extra-format size that follows its 16
             // base bytes, and 0xffff claims more than the chunk holds.
             b[36] = char(0xff);
             b[37] = char(0xff);
             return b;
         }(),
         -2},
        {"data size beyond the bound",
         [&] {
             auto b = mono;
             // Offset 40 is the data size in the 44-byte mono header.
             Patch32(b, 40, 0xfffffff0u);
             return b;
         }(),
         -2},
        {"no data chunk", mono.substr(0, 36), -2},
        {"empty data chunk",
         [&] {
             auto b = mono.substr(0, 44);
             // This leaves the header alone with a declared data size of zero.
             Patch32(b, 40, 0);
             return b;
         }(),
         -2},
        {"cut inside the header", mono.substr(0, 10), -2},
        {"no channels",
         [&] {
             auto b = mono;
             // Offsets 22 and 23 hold the channel count.
             b[22] = b[23] = 0;
             return b;
         }(),
         -10},
        {"no sample rate",
         [&] {
             auto b = mono;
             // Offset 24 holds the sample rate.
             Patch32(b, 24, 0);
             return b;
         }(),
         -10},
        {"no sample size",
         [&] {
             auto b = mono;
             // Offsets 34 and 35 hold the bits per sample.
             b[34] = b[35] = 0;
             return b;
         }(),
         -10},
        // Its length in milliseconds would not fit an int: 64 MB of 1-bit samples at 1 Hz.
        {"rate and sample size below the format's limits",
         [&] {
             auto b = mono;
             Patch32(b, 24, 1);
             b[34] = 1;
             Patch32(b, 40, WaveFileReader::kMaxDataBytes);
             return b;
         }(),
         -10},
        {"more channels than the format has",
         [&] {
             auto b = mono;
             // This declares 65535 channels.
             b[22] = char(0xff);
             b[23] = char(0xff);
             return b;
         }(),
         -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWavePlayer& p = Player();
        // -7 is a sentinel that a refused load must leave untouched.
        int durationMs = -7;
        EXPECT_EQ(p.LoadFile(Write("bad.wav", c.bytes), &durationMs), c.result);
        EXPECT_EQ(durationMs, -7) << "a refused file gives no duration";
        // A refused load leaves nothing to play, so Play returns -1.
        EXPECT_EQ(p.Play(true), -1);
    }
    CWavePlayer& p = Player();
    // A missing file returns -2, the same code as a damaged one.
    EXPECT_EQ(p.LoadFile((dir_ / "missing.wav").string()), -2);
    EXPECT_EQ(p.Play(false), -1);
}

TEST_F(WavePlayerTest, PlayerStatesAndOutputs) {
    CWavePlayer idle(std::make_unique<kv::alarm::NullSoundOutput>(false));
    // Without a device, every later load and play fails, while Stop still returns 0.
    EXPECT_EQ(idle.Init(), -1);  // no sound device
    EXPECT_EQ(idle.LoadFile((kvtest::SourceDir() / "tests/fixtures/alarm/mono8.wav").string()), -1);
    EXPECT_EQ(idle.Play(true), -1);
    EXPECT_EQ(idle.Stop(), 0);

    CWavePlayer& p = Player();
    ASSERT_EQ(p.LoadFile((kvtest::SourceDir() / "tests/fixtures/alarm/mono8.wav").string()), 0);
    ASSERT_EQ(p.Play(true), 0);
    EXPECT_TRUE(output_->Playing());
    EXPECT_TRUE(output_->Looping());
    EXPECT_EQ(p.Stop(), 0);
    EXPECT_FALSE(output_->Playing());
    ASSERT_EQ(p.Play(false), 0);  // starts again from the beginning
    // Plays counts every start, including the looped play that was stopped above.
    EXPECT_EQ(output_->Plays(), 2);
    EXPECT_FALSE(output_->Looping());
    // A failed load leaves no sound: the old one is not played either.
    EXPECT_EQ(p.LoadFile((dir_ / "missing.wav").string()), -2);
    EXPECT_FALSE(output_->Playing());
    EXPECT_EQ(p.Play(true), -1);
}

}  // namespace
