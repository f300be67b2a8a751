#include <gtest/gtest.h>

#include "media/audio/QtAudioInput.h"
#include "media/audio/QtAudioOutput.h"

namespace {

// With an application object the sound card backends open exactly when the system has a
// device; without one (CI) they say why and everything else goes on.
TEST(QtAudio, OutputOpensOnlyWithADeviceAndFailsCleanlyOtherwise) {
    kv::QtAudioOutput out;
    const bool device = kv::QtAudioOutput::DeviceAvailable();
    EXPECT_EQ(out.Open({8000, 1}), device) << out.LastError();
    EXPECT_EQ(out.IsOpen(), device);
    std::vector<std::int16_t> tone(800, 1000);
    const std::size_t taken = out.Write(tone.data(), tone.size());
    EXPECT_EQ(taken, device ? tone.size() : 0u);
    if (!device) {
        EXPECT_EQ(out.LastError(), "no audio output device");
    }
    out.SetVolume(0.25);
    EXPECT_DOUBLE_EQ(out.Volume(), 0.25);
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.Open({0, 1}));
}

TEST(QtAudio, InputStartsOnlyWithADevice) {
    kv::QtAudioInput in;
    const bool device = kv::QtAudioInput::DeviceAvailable();
    EXPECT_EQ(in.Start({8000, 1}, [](const std::int16_t*, std::size_t) {}), device) << in.LastError();
    EXPECT_EQ(in.IsRunning(), device);
    in.Stop();
    EXPECT_FALSE(in.IsRunning());
}

}  // namespace
