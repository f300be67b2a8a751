#pragma once
// Where a video stream draws: the engine's stand-in for a window handle. Decoding threads read
// Size(), Visible() and SourceRect() and call Present(); the owner of the surface (a widget on
// the GUI thread, or a test) sets them. Every member is safe to call from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "media/MediaTypes.h"
#include "media/VideoDecoder.h"
#include "media/VideoFrame.h"

namespace kv {

class VideoSurface {
public:
    VideoSurface() = default;
    virtual ~VideoSurface() = default;
    VideoSurface(const VideoSurface&) = delete;
    VideoSurface& operator=(const VideoSurface&) = delete;

    // Size frames are shrunk to (device pixels; a frame is never larger than the part of the
    // picture shown: the surface enlarges it). Empty means nothing can be drawn.
    FrameSize Size() const;
    bool Visible() const;
    // Digital zoom: the part of the decoded picture to show, in picture pixels. Empty = all.
    PixelRect SourceRect() const;
    void SetSourceRect(PixelRect rect);

    // The latest frame wins; implementations must not block for long (no painting here).
    virtual void Present(VideoFramePtr frame) = 0;
    // Surfaces that convert and scale decoded pictures themselves (in a shader) take them here
    // as they come from the decoder, and the stream converts nothing; false (the default, or a
    // picture format the surface cannot draw) means the stream converts and calls Present.
    virtual bool PresentPicture(const PicturePtr& picture) {
        (void)picture;
        return false;
    }
    // False while the frame presented last still waits to be painted: the stream then does not
    // convert a frame nobody would see. Such a surface calls NotifyChanged() once it painted,
    // and the newest picture follows.
    virtual bool WantsFrame() const { return true; }
    // Forget the shown frame and the zoom: the window is black again.
    virtual void Clear() = 0;

    // One stream at a time draws into a surface. Attach makes `owner` the drawer (the previous
    // one is silently cut off) and registers a callback run when size, visibility or zoom
    // change, so a stream can redraw or resume at once. Detach only succeeds for the owner.
    void Attach(const void* owner, std::function<void()> onChange);
    // Attach only while no stream draws into the surface (a mirror never cuts its own drawer
    // off); false when another one does.
    bool AttachIfFree(const void* owner, std::function<void()> onChange);
    bool Detach(const void* owner);
    bool OwnedBy(const void* owner) const;

    // Units of video that reached this surface's drawing stream, whether or not they are
    // drawn (hidden cells count too): watchers see a frozen stream by this count standing still.
    void NoteArrival() { arrivals_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t Arrivals() const { return arrivals_.load(std::memory_order_relaxed); }

protected:
    // For implementations: report the new geometry and visibility. Runs the change callback.
    void SetSize(FrameSize size);
    void SetVisible(bool visible);
    void NotifyChanged();

private:
    mutable std::mutex m_;
    FrameSize size_;
    bool visible_ = false;
    PixelRect source_;
    const void* owner_ = nullptr;
    std::function<void()> onChange_;
    std::atomic<std::uint64_t> arrivals_{0};
};

}  // namespace kv
