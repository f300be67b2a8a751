// Window handles as X11 window ids: pictures go in with PutImage (scaled to the window), the
// end-of-file notice as a ClientMessage "KV_PLAY_NOTICE" {message, port} to the window.
#include "sdk/vendorplay/WindowSink.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <libyuv/scale_argb.h>

#include "platform/Log.h"

namespace kv::vendorplay {
namespace {

// One connection to the caller's display for the library, made at the first window.
class Display {
public:
    static Display* Get() {
        static Display* display = [] {
            const char* name = std::getenv("DISPLAY");
            if (!name || !*name) return static_cast<Display*>(nullptr);
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            if (!c || xcb_connection_has_error(c)) {
                if (c) xcb_disconnect(c);
                LogLine("vendor play library: cannot reach display %s", name);
                return static_cast<Display*>(nullptr);
            }
            // Never closed: windows of any port may draw until the process ends.
            return new Display(c);
        }();
        return display;
    }

    xcb_connection_t* Conn() const { return c_; }
    // Bytes one PutImage request may carry.
    std::size_t MaxRequestBytes() const { return maxRequest_; }
    xcb_atom_t NoticeAtom() const { return notice_; }

private:
    explicit Display(xcb_connection_t* c) : c_(c) {
        maxRequest_ = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
        const char* name = "KV_PLAY_NOTICE";
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        if (r) {
            notice_ = r->atom;
            std::free(r);
        }
    }

    xcb_connection_t* c_;
    std::size_t maxRequest_ = 0;
    xcb_atom_t notice_ = XCB_ATOM_NONE;
};

struct Geometry {
    FrameSize size;
    int depth = 0;
};

bool QueryGeometry(xcb_connection_t* c, xcb_window_t window, Geometry& out) {
    xcb_get_geometry_reply_t* r = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!r) return false;
    out.size = {r->width, r->height};
    out.depth = r->depth;
    std::free(r);
    return true;
}

class X11WindowSink final : public WindowSink {
public:
    X11WindowSink(Display* display, xcb_window_t window, int depth)
        : display_(display), window_(window), depth_(depth) {
        xcb_connection_t* c = display_->Conn();
        gc_ = xcb_generate_id(c);
        xcb_create_gc(c, gc_, window_, 0, nullptr);
        xcb_flush(c);
    }
    ~X11WindowSink() override {
        xcb_free_gc(display_->Conn(), gc_);
        xcb_flush(display_->Conn());
    }

    FrameSize Size() override {
        Geometry g;
        return QueryGeometry(display_->Conn(), window_, g) ? g.size : FrameSize{};
    }

    void Draw(const VideoFrame& frame) override {
        const FrameSize size = Size();
        if (size.Empty() || frame.width <= 0 || frame.height <= 0) return;
        const std::uint8_t* pixels = frame.pixels.data();
        int stride = frame.stride;
        std::lock_guard<std::mutex> l(m_);
        if (frame.width != size.width || frame.height != size.height) {
            scaled_.resize(static_cast<std::size_t>(size.width) * 4 * size.height);
            libyuv::ARGBScale(frame.pixels.data(), frame.stride, frame.width, frame.height, scaled_.data(),
                              size.width * 4, size.width, size.height, libyuv::kFilterBilinear);
            pixels = scaled_.data();
            stride = size.width * 4;
        }
        // Rows of 32-bit pixels as the display's 24- and 32-bit visuals take them, in strips that
        // fit one request.
        const std::size_t row = static_cast<std::size_t>(size.width) * 4;
        const int rowsPerRequest =
            static_cast<int>(std::max<std::size_t>(1, (display_->MaxRequestBytes() - 64) / row));
        std::vector<std::uint8_t> strip;
        xcb_connection_t* c = display_->Conn();
        for (int y = 0; y < size.height; y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, size.height - y);
            const std::uint8_t* data = pixels + static_cast<std::size_t>(y) * stride;
            if (static_cast<std::size_t>(stride) != row) {
                strip.resize(row * rows);
                for (int r = 0; r < rows; ++r)
                    std::memcpy(strip.data() + row * r, data + static_cast<std::size_t>(r) * stride, row);
                data = strip.data();
            }
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(size.width),
                          static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0,
                          static_cast<std::uint8_t>(depth_), static_cast<std::uint32_t>(row * rows), data);
        }
        xcb_flush(c);
    }

    bool Post(std::uint32_t message, int port) override {
        if (display_->NoticeAtom() == XCB_ATOM_NONE) return false;
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window_;
        ev.type = display_->NoticeAtom();
        ev.data.data32[0] = message;
        ev.data.data32[1] = static_cast<std::uint32_t>(port);
        xcb_connection_t* c = display_->Conn();
        xcb_send_event(c, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
        return true;
    }

private:
    Display* display_;
    xcb_window_t window_;
    int depth_;
    xcb_gcontext_t gc_ = 0;
    std::mutex m_;
    std::vector<std::uint8_t> scaled_;
};

}  // namespace

std::shared_ptr<WindowSink> WindowSink::ForHandle(void* handle) {
    if (!handle) return nullptr;
    Display* display = Display::Get();
    if (!display) return nullptr;
    const auto window = static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(handle));
    Geometry g;
    if (!QueryGeometry(display->Conn(), window, g)) {
        LogLine("vendor play library: no window 0x%x on the display", window);
        return nullptr;
    }
    if (g.depth != 24 && g.depth != 32) {
        LogLine("vendor play library: window 0x%x has depth %d; only 24 and 32 are drawn", window, g.depth);
        return nullptr;
    }
    return std::make_shared<X11WindowSink>(display, window, g.depth);
}

}  // namespace kv::vendorplay
