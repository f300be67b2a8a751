#pragma once
// The engine surface behind one port of a vendor play library: it hands every picture the
// port shows to the library's picture callbacks (the decoded picture in I420 and the shown one
// in 32-bit pixels) and draws it into the caller's window, when one is given.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/VideoSurface.h"
#include "sdk/simvendor/CallbackSlot.h"

namespace kv::vendorplay {

class WindowSink;

// A picture of 32-bit pixels (bytes B, G, R, 0xFF), rows without padding.
struct RgbPicture {
    const std::uint8_t* data = nullptr;
    int size = 0;
    int width = 0;
    int height = 0;
    std::int64_t pts = 0;  // the engine's picture number
};

// A decoded picture in I420: the three planes one after the other in `packed`, rows without
// padding; the planes are also given one by one.
struct YuvPicture {
    const std::uint8_t* packed = nullptr;
    int size = 0;
    const std::uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
    std::int64_t pts = 0;
};

using RgbCallback = std::function<void(const RgbPicture&)>;
using YuvCallback = std::function<void(const YuvPicture&)>;

class PortSurface final : public VideoSurface {
public:
    // Pictures are converted at their own size unless a window asks for less.
    static constexpr int kLargest = 8192;

    PortSurface();
    ~PortSurface() override;

    void Present(VideoFramePtr frame) override;
    bool PresentPicture(const PicturePtr& picture) override;
    void Clear() override;

    // An empty function removes the callback; removal waits for calls on other threads.
    void SetDisplay(RgbCallback cb);
    void SetRgbDecoded(RgbCallback cb);
    void SetDecoded(YuvCallback cb);
    // The caller's window (null: none). Pictures are then converted at its size.
    void SetWindow(std::shared_ptr<WindowSink> window);
    std::shared_ptr<WindowSink> Window() const;

    // True while this thread runs one of the surface's callbacks (calls back into the port
    // from there could wait for the picture being shown).
    static bool InCallback(const PortSurface* surface);

private:
    // Visible (so decoding runs) only while someone looks at the pictures.
    void UpdateVisibility();
    // The window was resized or uncovered: the picture on screen is drawn again at once, and the
    // stream then draws its own at the new size.
    void WindowChanged();

    mutable std::mutex m_;
    std::shared_ptr<WindowSink> window_;
    std::mutex drawM_;     // one drawing into the window at a time, so the newest stays on top
    VideoFramePtr shown_;  // the picture drawn last (under drawM_)
    std::atomic<bool> display_{false};
    std::atomic<bool> rgbDecoded_{false};
    std::atomic<bool> decoded_{false};
    sim::CallbackSlot<RgbCallback> displaySlot_;
    sim::CallbackSlot<RgbCallback> rgbDecodedSlot_;
    sim::CallbackSlot<YuvCallback> decodedSlot_;
    std::vector<std::uint8_t> packed_;  // I420 of the picture decoded last (decoding thread only)
};

}  // namespace kv::vendorplay
