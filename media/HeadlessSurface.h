#pragma once
// A surface without a screen, for tests, benchmarks and tools: it keeps the last presented
// frame and counts presents.
#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "media/VideoSurface.h"

namespace kv {

class HeadlessSurface final : public VideoSurface {
public:
    explicit HeadlessSurface(FrameSize size = {352, 288}, bool visible = true);

    void Present(VideoFramePtr frame) override;
    void Clear() override;

    void Resize(FrameSize size) { SetSize(size); }
    void Show(bool visible) { SetVisible(visible); }

    VideoFramePtr LastFrame() const;
    std::uint64_t PresentCount() const;
    // Waits until at least `count` frames were presented in all; false on time-out.
    bool WaitForPresentCount(std::uint64_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex fm_;
    mutable std::condition_variable cv_;
    VideoFramePtr last_;
    std::uint64_t presents_ = 0;
};

}  // namespace kv
