#pragma once
// The video player a platform device holds for relayed video: whole frames (Annex-B access
// units) go into a live stream of the media engine, drawn into the window it is given.
#include <atomic>
#include <cstdint>
#include <memory>

#include "wire/DeviceTypes.h"

namespace kv {
class VideoStream;
}

class CPlayVideo {
public:
    CPlayVideo();
    ~CPlayVideo();
    CPlayVideo(const CPlayVideo&) = delete;
    CPlayVideo& operator=(const CPlayVideo&) = delete;

    // One whole frame; 1 when it was taken, 0 for an empty one.
    int SendOneFrame1(const void* frame, int length, int flag);
    void SetWindow(kv::SurfaceId window);
    std::uint64_t FramesIn() const { return framesIn_.load(); }
    kv::VideoStream& Stream() { return *stream_; }

private:
    std::unique_ptr<kv::VideoStream> stream_;
    std::atomic<std::uint64_t> framesIn_{0};
};
