/*
 * Present stores the newest frame and bumps the present count under fm_, then wakes waiters; the
 * readers and WaitForPresentCount lock the same mutex, so a count and its frame are seen together.
 */
#include "media/HeadlessSurface.h"

namespace kv {

HeadlessSurface::HeadlessSurface(FrameSize size, bool visible) {
    SetSize(size);
    SetVisible(visible);
}

void HeadlessSurface::Present(VideoFramePtr frame) {
    {
        std::lock_guard<std::mutex> l(fm_);
        last_ = std::move(frame);
        ++presents_;
    }
    // Notified after the lock is released, so a woken waiter does not at once block on fm_.
    cv_.notify_all();
}

void HeadlessSurface::Clear() {
    {
        std::lock_guard<std::mutex> l(fm_);
        last_.reset();
    }
    SetSourceRect({});
}

VideoFramePtr HeadlessSurface::LastFrame() const {
    std::lock_guard<std::mutex> l(fm_);
    return last_;
}

std::uint64_t HeadlessSurface::PresentCount() const {
    std::lock_guard<std::mutex> l(fm_);
    return presents_;
}

bool HeadlessSurface::WaitForPresentCount(std::uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(fm_);
    // The predicate is checked again after every wakeup; it returns true at once when presents_
    // already reached count, as for a count of 0.
    return cv_.wait_for(l, timeout, [&] { return presents_ >= count; });
}

}  // namespace kv
