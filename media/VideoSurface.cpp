/*
 * Holds a surface's geometry, visibility, zoom and drawing owner under one mutex, so decoding
 * threads and the owner's side read consistent values. Each setter changes its value under the
 * lock and returns early when nothing changed. Only after releasing the lock does it run the
 * registered change callback through NotifyChanged.
 */
#include "media/VideoSurface.h"

namespace kv {

FrameSize VideoSurface::Size() const {
    std::lock_guard<std::mutex> l(m_);
    return size_;
}

bool VideoSurface::Visible() const {
    std::lock_guard<std::mutex> l(m_);
    // A surface of empty size counts as hidden even when marked visible, since nothing could be
    // drawn into it.
    return visible_ && !size_.Empty();
}

PixelRect VideoSurface::SourceRect() const {
    std::lock_guard<std::mutex> l(m_);
    return source_;
}

void VideoSurface::SetSourceRect(PixelRect rect) {
    {
        std::lock_guard<std::mutex> l(m_);
        // Every empty rectangle is stored as the default one, so a zero-width rect and {} compare
        // equal and do not notify twice.
        if (rect.Empty()) rect = {};
        if (source_ == rect) return;
        source_ = rect;
    }
    NotifyChanged();
}

void VideoSurface::SetSize(FrameSize size) {
    {
        std::lock_guard<std::mutex> l(m_);
        if (size_ == size) return;
        size_ = size;
    }
    NotifyChanged();
}

void VideoSurface::SetVisible(bool visible) {
    {
        std::lock_guard<std::mutex> l(m_);
        if (visible_ == visible) return;
        visible_ = visible;
    }
    NotifyChanged();
}

void VideoSurface::Attach(const void* owner, std::function<void()> onChange) {
    std::lock_guard<std::mutex> l(m_);
    owner_ = owner;
    onChange_ = std::move(onChange);
}

bool VideoSurface::AttachIfFree(const void* owner, std::function<void()> onChange) {
    std::lock_guard<std::mutex> l(m_);
    // The current owner may call again to replace its own callback.
    if (owner_ != nullptr && owner_ != owner) return false;
    owner_ = owner;
    onChange_ = std::move(onChange);
    return true;
}

bool VideoSurface::Detach(const void* owner) {
    std::lock_guard<std::mutex> l(m_);
    if (owner_ != owner || owner == nullptr) return false;
    owner_ = nullptr;
    onChange_ = nullptr;
    return true;
}

bool VideoSurface::OwnedBy(const void* owner) const {
    std::lock_guard<std::mutex> l(m_);
    // Asking about a null owner is false even on a free surface, matching Detach's refusal of
    // null.
    return owner_ == owner && owner != nullptr;
}

void VideoSurface::NotifyChanged() {
    std::function<void()> cb;
    {
        std::lock_guard<std::mutex> l(m_);
        // Copied under the lock so Attach or Detach may swap the callback while this copy runs.
        cb = onChange_;
    }
    // Outside the lock: the callback takes the stream's locks, and streams read our state.
    if (cb) cb();
}

}  // namespace kv
