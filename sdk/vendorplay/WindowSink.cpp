// Window handles as X11 window ids: pictures go in with PutImage (scaled to the window), the
// end-of-file notice as a ClientMessage "KV_PLAY_NOTICE" {message, port} to the window. The
// library's own connection watches the windows drawn into for resizes and exposures (each
// client selects its own events, so the caller's selection stays as it is).
#include "sdk/vendorplay/WindowSink.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <libyuv/scale_argb.h>

#include "platform/Log.h"
#include "platform/WorkerThread.h"
#include "sdk/simvendor/CallbackSlot.h"

namespace kv::vendorplay {
namespace {

class X11WindowSink;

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

    // Calls sink->Changed() after each resize or exposure of `window` while the sink lives.
    void Watch(xcb_window_t window, std::weak_ptr<X11WindowSink> sink);
    // Forgets the sinks of `window` that are gone; the window's events stop with the last one.
    void Unwatch(xcb_window_t window);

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

    // The display thread: reads the connection's events (and errors, which would otherwise pile
    // up in it) for the life of the process.
    void ReadEvents();
    void SelectEvents(xcb_window_t window, std::uint32_t mask) {
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    std::size_t maxRequest_ = 0;
    xcb_atom_t notice_ = XCB_ATOM_NONE;
    std::once_flag reader_;
    // Lives as long as the display, which is never freed: it ends with the process, waiting in
    // xcb_wait_for_event, a call nothing of ours can cancel.
    kv::WorkerThread readerThread_{"x11-events"};
    std::mutex m_;  // watched_
    std::multimap<xcb_window_t, std::weak_ptr<X11WindowSink>> watched_;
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

class X11WindowSink final : public WindowSink, public std::enable_shared_from_this<X11WindowSink> {
public:
    X11WindowSink(Display* display, xcb_window_t window, int depth)
        : display_(display), window_(window), depth_(depth) {
        xcb_connection_t* c = display_->Conn();
        gc_ = xcb_generate_id(c);
        xcb_create_gc(c, gc_, window_, 0, nullptr);
        xcb_flush(c);
    }
    ~X11WindowSink() override {
        if (watched_) display_->Unwatch(window_);
        xcb_free_gc(display_->Conn(), gc_);
        xcb_flush(display_->Conn());
    }

    void SetOnChange(std::function<void()> changed) override {
        if (changed && !watched_.exchange(true)) display_->Watch(window_, weak_from_this());
        changed_.Set(std::move(changed));
    }
    void Changed() {
        changed_.Invoke([](const std::function<void()>& f) { f(); });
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
    std::atomic<bool> watched_{false};
    sim::CallbackSlot<std::function<void()>> changed_;
};

void Display::Watch(xcb_window_t window, std::weak_ptr<X11WindowSink> sink) {
    std::call_once(reader_, [this] { readerThread_.Start([this](kv::WorkerThread&) { ReadEvents(); }); });
    std::lock_guard<std::mutex> l(m_);
    if (watched_.count(window) == 0)
        SelectEvents(window, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    watched_.emplace(window, std::move(sink));
}

void Display::Unwatch(xcb_window_t window) {
    std::lock_guard<std::mutex> l(m_);
    auto [begin, end] = watched_.equal_range(window);
    for (auto it = begin; it != end;)
        it = it->second.expired() ? watched_.erase(it) : std::next(it);
    // An error when the window is gone already; the display thread reads it.
    if (watched_.count(window) == 0) SelectEvents(window, XCB_EVENT_MASK_NO_EVENT);
}

void Display::ReadEvents() {
    while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
        xcb_window_t window = XCB_WINDOW_NONE;
        const int type = e->response_type & 0x7F;
        if (type == XCB_CONFIGURE_NOTIFY) window = reinterpret_cast<xcb_configure_notify_event_t*>(e)->window;
        // The last of a series of exposures: the whole window is drawn anyway.
        if (type == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(e)->count == 0)
            window = reinterpret_cast<xcb_expose_event_t*>(e)->window;
        std::free(e);
        if (window == XCB_WINDOW_NONE) continue;
        std::vector<std::shared_ptr<X11WindowSink>> sinks;
        {
            std::lock_guard<std::mutex> l(m_);
            auto [begin, end] = watched_.equal_range(window);
            for (auto it = begin; it != end; ++it)
                if (std::shared_ptr<X11WindowSink> sink = it->second.lock()) sinks.push_back(std::move(sink));
        }
        // Outside the lock: a sink may go (and unwatch) during the call.
        for (const std::shared_ptr<X11WindowSink>& sink : sinks)
            sink->Changed();
    }
    LogLine("vendor play library: the connection to the display broke; windows are no longer redrawn");
}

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
