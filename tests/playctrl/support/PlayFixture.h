#pragma once
// A headless window registered with the engine, a manual clock for the play library, and
// recording files made from encoded clips.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestClips.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "platform/Clock.h"
#include "playlib/KLYPlayCtrlExt.h"
#include "record/support/RecordingFixture.h"
#include "support/TestUtil.h"

namespace kvtest {

class PlayFixture : public ::testing::Test {
protected:
    PlayFixture() {
        surface_ = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{176, 144});
        window_ = kv::SurfaceRegistry::Instance().Register(surface_);
        kv::playctrl::SetClock(&clock_);
    }
    ~PlayFixture() override {
        kv::playctrl::SetClock(nullptr);
        kv::SurfaceRegistry::Instance().Unregister(window_);
    }

    // A recording of `clip` frames; frame i lies in second start + i / fps.
    std::string MakeRecording(const std::string& name, const ClipSpec& clip, RecordingSpec rec = {}) {
        const auto path = dir_ / name;
        layout_ = WriteRecording(path, CachedClip(clip), rec);
        return path.string();
    }

    TempDir dir_;
    kv::ManualClock clock_;
    std::shared_ptr<kv::HeadlessSurface> surface_;
    kv::SurfaceId window_ = 0;
    RecordingLayout layout_;
};

}  // namespace kvtest
