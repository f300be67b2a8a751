#include "device/pltserver/CPlayVideo.h"

#include "media/VideoStream.h"

CPlayVideo::CPlayVideo() : stream_(std::make_unique<kv::VideoStream>(0)) {}

CPlayVideo::~CPlayVideo() = default;

int CPlayVideo::SendOneFrame1(const void* frame, int length, int) {
    if (!frame || length <= 0) return 0;
    const auto n = framesIn_.fetch_add(1);
    // The stream believes a key-frame mark only on a unit that carries parameter sets.
    stream_->Feed(static_cast<const std::uint8_t*>(frame), static_cast<std::size_t>(length), true,
                  static_cast<std::int64_t>(n));
    return 1;
}

void CPlayVideo::SetWindow(kv::SurfaceId window) {
    stream_->ChangeWindow(window);
}
