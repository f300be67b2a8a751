/*
 * Checks that a sound with a "file:" output writes samples only between a successful On and the
 * first Off. Plays before On or after Off are dropped, Off reports true only once, and an output
 * whose directory is missing leaves the sound off.
 */
#include "sdk/simvendor/SimSound.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestUtil.h"

namespace {

using kv::sim::SimSound;

constexpr std::uintmax_t kWavHeader = 44;

TEST(SimSound, PlaysOnlyWhileOnAndTurnsOffOnce) {
    kvtest::TempDir dir;
    const auto wav = dir / "sound.wav";
    SimSound sound("file:" + wav.string());
    EXPECT_FALSE(sound.Off()) << "never turned on";
    sound.Play(std::string(40, '\x55'));  // dropped: nothing is open yet
    ASSERT_TRUE(sound.On());
    EXPECT_TRUE(sound.IsOn());
    sound.SetVolume(0.5);
    // Only this play adds to the file: 80 bytes give 80 samples of 2 bytes, so 160 bytes follow
    // the 44-byte header.
    sound.Play(std::string(80, '\x55'));
    sound.Play({});
    EXPECT_TRUE(sound.Off());
    EXPECT_FALSE(sound.IsOn());
    EXPECT_FALSE(sound.Off());
    sound.Play(std::string(80, '\x55'));
    // One A-law byte becomes one 16-bit sample.
    EXPECT_EQ(std::filesystem::file_size(wav), kWavHeader + 160);
}

TEST(SimSound, AnOutputThatCannotOpenLeavesTheSoundOff) {
    kvtest::TempDir dir;
    SimSound sound("file:" + (dir / "missing" / "sound.wav").string());
    EXPECT_FALSE(sound.On());
    EXPECT_FALSE(sound.IsOn());
    EXPECT_FALSE(sound.Off());
}

}  // namespace
