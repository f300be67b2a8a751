/*
 * Passes each picture the engine presents to up to three user callbacks and an optional window.
 * PresentPicture gets the decoded frame and repacks it as tight I420 for the decoded callback.
 * Present gets the 32-bit frame, draws it into the window and hands tight rows to the display and
 * RGB callbacks. The callback flags are atomics read by the presenting thread, the window pointer
 * sits under m_, and the last drawn frame sits under drawM_. Every callback runs inside a
 * CallbackScope, so InCallback can report a call that comes from the surface's own callback.
 */
#include "sdk/vendorplay/PortSurface.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "sdk/vendorplay/WindowSink.h"

namespace kv::vendorplay {
namespace {

// The surface whose callback this thread is running now; null outside any.
thread_local const PortSurface* tCurrent = nullptr;

// Marks the thread as inside a callback of `surface` for the scope.
class CallbackScope {
public:
    // Saves the previous value and restores it on exit, so nested scopes, even of two surfaces,
    // leave the outer one marked again.
    explicit CallbackScope(const PortSurface* surface) : saved_(tCurrent) { tCurrent = surface; }
    ~CallbackScope() { tCurrent = saved_; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    const PortSurface* saved_;
};

}  // namespace

PortSurface::PortSurface() {
    SetSize({kLargest, kLargest});
}

PortSurface::~PortSurface() {
    // The window's change handler captures this, so it is removed before the surface goes away.
    if (window_) window_->SetOnChange(nullptr);
}

bool PortSurface::InCallback(const PortSurface* surface) {
    return surface != nullptr && tCurrent == surface;
}

void PortSurface::SetDisplay(RgbCallback cb) {
    // The flag, read without a lock by Present and PresentPicture, decides whether a picture is
    // built at all; the slot holds the function itself.
    display_ = static_cast<bool>(cb);
    displaySlot_.Set(std::move(cb));
    UpdateVisibility();
}

void PortSurface::SetRgbDecoded(RgbCallback cb) {
    rgbDecoded_ = static_cast<bool>(cb);
    rgbDecodedSlot_.Set(std::move(cb));
    UpdateVisibility();
}

void PortSurface::SetDecoded(YuvCallback cb) {
    decoded_ = static_cast<bool>(cb);
    decodedSlot_.Set(std::move(cb));
    UpdateVisibility();
}

void PortSurface::SetWindow(std::shared_ptr<WindowSink> window) {
    FrameSize size{kLargest, kLargest};
    // A window reporting an empty size leaves the largest size, so pictures keep their own size
    // until the window reports a real one.
    if (window && !window->Size().Empty()) size = window->Size();
    if (window) window->SetOnChange([this] { WindowChanged(); });
    std::shared_ptr<WindowSink> old;
    {
        std::lock_guard<std::mutex> l(m_);
        old = std::exchange(window_, std::move(window));
    }
    // Outside the lock: this waits for a redraw of the old window, which reads it.
    if (old && old != Window()) old->SetOnChange(nullptr);
    SetSize(size);
    UpdateVisibility();
}

void PortSurface::WindowChanged() {
    const std::shared_ptr<WindowSink> window = Window();
    if (!window) return;
    const FrameSize now = window->Size();
    if (now.Empty()) return;
    {
        std::lock_guard<std::mutex> l(drawM_);
        // Redrawing under drawM_ keeps this from interleaving with Present drawing a newer
        // picture.
        if (shown_) window->Draw(*shown_);
    }
    SetSize(now);
}

std::shared_ptr<WindowSink> PortSurface::Window() const {
    std::lock_guard<std::mutex> l(m_);
    return window_;
}

void PortSurface::UpdateVisibility() {
    SetVisible(display_ || rgbDecoded_ || decoded_ || Window() != nullptr);
}

bool PortSurface::PresentPicture(const PicturePtr& picture) {
    if (decoded_ && picture &&
        (picture->format == AV_PIX_FMT_YUV420P || picture->format == AV_PIX_FMT_YUVJ420P)) {
        const int w = picture->width;
        const int h = picture->height;
        const int cw = (w + 1) / 2;
        const int ch = (h + 1) / 2;
        // Chroma sizes round up for odd sizes: w=5, h=3 gives cw=3 and ch=2, so packed_ holds 15 +
        // 2*6 = 27 bytes.
        packed_.resize(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(cw) * ch);
        YuvPicture yuv;
        yuv.width = w;
        yuv.height = h;
        yuv.pts = picture->pts;
        std::uint8_t* out = packed_.data();
        const int widths[3] = {w, cw, cw};
        const int heights[3] = {h, ch, ch};
        for (int p = 0; p < 3; ++p) {
            yuv.plane[p] = out;
            yuv.stride[p] = widths[p];
            // Copies widths[p] bytes per row from the source's linesize-padded plane, so each
            // plane comes out tight and the next one starts right after it.
            for (int y = 0; y < heights[p]; ++y, out += widths[p])
                std::memcpy(out, picture->data[p] + static_cast<std::ptrdiff_t>(y) * picture->linesize[p],
                            static_cast<std::size_t>(widths[p]));
        }
        yuv.packed = packed_.data();
        yuv.size = static_cast<int>(packed_.size());
        CallbackScope scope(this);
        decodedSlot_.Invoke([&](const YuvCallback& cb) { cb(yuv); });
    }
    // Nothing is converted for nobody: without a window or a picture callback the picture
    // counts as shown.
    return !(display_ || rgbDecoded_ || Window());
}

void PortSurface::Present(VideoFramePtr frame) {
    if (!frame) return;
    if (std::shared_ptr<WindowSink> window = Window()) {
        const FrameSize now = window->Size();
        if (!now.Empty() && !(now == Size())) SetSize(now);  // the next picture comes at the new size
        std::lock_guard<std::mutex> l(drawM_);
        shown_ = frame;
        window->Draw(*frame);
    }
    if (!display_ && !rgbDecoded_) return;
    RgbPicture rgb;
    rgb.width = frame->width;
    rgb.height = frame->height;
    rgb.pts = frame->pts;
    std::vector<std::uint8_t> tight;
    const int row = frame->width * 4;
    // Unpadded rows are passed straight from the frame. Otherwise they are copied: width 5 gives
    // 20-byte rows, so a stride of 32 is packed down into tight.
    if (frame->stride == row) {
        rgb.data = frame->pixels.data();
    } else {
        tight.resize(static_cast<std::size_t>(row) * frame->height);
        for (int y = 0; y < frame->height; ++y)
            std::memcpy(tight.data() + static_cast<std::size_t>(y) * row, frame->Row(y),
                        static_cast<std::size_t>(row));
        rgb.data = tight.data();
    }
    rgb.size = row * frame->height;
    CallbackScope scope(this);
    displaySlot_.Invoke([&](const RgbCallback& cb) { cb(rgb); });
    rgbDecodedSlot_.Invoke([&](const RgbCallback& cb) { cb(rgb); });
}

void PortSurface::Clear() {}

}  // namespace kv::vendorplay
