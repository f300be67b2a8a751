#pragma once
// The caller's window of a vendor play library: where a port draws its pictures and posts its
// end-of-file message. On Linux a window handle is an X11 window id of the caller's display.
#include <cstdint>
#include <functional>
#include <memory>

#include "media/MediaTypes.h"
#include "media/VideoFrame.h"

namespace kv::vendorplay {

class WindowSink {
public:
    virtual ~WindowSink() = default;
    // The window's size now; empty when it is gone.
    virtual FrameSize Size() = 0;
    // Draws the picture over the whole window (scaled when the sizes differ).
    virtual void Draw(const VideoFrame& frame) = 0;
    // Sends the message with the port (the end-of-file notice); false when it cannot.
    virtual bool Post(std::uint32_t message, int port) = 0;
    // Runs `changed` on the library's display thread whenever the window was resized or
    // uncovered, so that the picture can be drawn again (a paused port shows no new one). An
    // empty function stops it and waits for a call running on another thread.
    virtual void SetOnChange(std::function<void()> changed) = 0;

    // The sink for a caller's window handle; null for a null handle, or when the window cannot
    // be reached (no display, no such window).
    static std::shared_ptr<WindowSink> ForHandle(void* handle);
};

}  // namespace kv::vendorplay
