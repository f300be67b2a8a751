#include "media/widgets/XcbShmView.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <utility>
#include <cstdlib>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace kv {

namespace {

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// A shared memory file of `bytes`, mapped; -1 on failure. The descriptor goes to the X server
// (xcb closes it once sent).
int SharedFile(std::size_t bytes, void** mapped) {
    const int fd = memfd_create("kv-video", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return -1;
    }
    if (mapped) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            close(fd);
            return -1;
        }
        *mapped = p;
    }
    return fd;
}

// What a view sends itself when both its images are still read: the X server handles requests
// in order, so when it comes back every put before it has been read.
constexpr std::uint32_t kReadMark = 0x4b567631;  // "KVv1"

// The process's views, told of the marks they sent themselves, which arrive among Qt's X events.
class MarkFilter final : public QAbstractNativeEventFilter {
public:
    static MarkFilter& Instance() {
        static auto* filter = [] {
            auto* f = new MarkFilter;
            QCoreApplication::instance()->installNativeEventFilter(f);
            return f;
        }();
        return *filter;
    }
    void Add(XcbShmView* v) { views_.push_back(v); }
    void Remove(XcbShmView* v) { views_.erase(std::remove(views_.begin(), views_.end(), v), views_.end()); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || views_.empty()) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        const auto* mark = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (mark->format != 32 || mark->type != XCB_ATOM_INTEGER || mark->data.data32[0] != kReadMark) return false;
        // A view may go while it is told; the list is copied for that.
        const std::vector<XcbShmView*> views = views_;
        for (XcbShmView* v : views)
            if (std::find(views_.begin(), views_.end(), v) != views_.end()) v->MarkArrived(mark->window);
        return true;
    }

private:
    std::vector<XcbShmView*> views_;
};

}  // namespace

bool XcbShmView::Available() {
    static const bool available = [] {
        // KV_VIDEO_SHM=0 paints through Qt's backing store instead.
        if (qgetenv("KV_VIDEO_SHM") == "0") return false;
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
        xcb_connection_t* c = Connection();
        if (!c) return false;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
        if (!ext || !ext->present) return false;
        xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
        const bool fds = version && (version->major_version > 1 ||
                                     (version->major_version == 1 && version->minor_version >= 2));
        std::free(version);
        if (!fds) return false;
        // A page attached and let go again: a server on another machine cannot map our memory.
        const int fd = SharedFile(4096, nullptr);
        if (fd < 0) return false;
        const xcb_shm_seg_t segment = xcb_generate_id(c);
        if (xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, segment, fd, 1))) {
            std::free(error);
            return false;
        }
        xcb_shm_detach(c, segment);
        xcb_flush(c);
        return true;
    }();
    return available;
}

XcbShmView::XcbShmView(QWidget* parent) : QWidget(parent) {
    // The video widget and what holds it stay alien: only this window is the X server's.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    MarkFilter::Instance().Add(this);
}

XcbShmView::~XcbShmView() {
    MarkFilter::Instance().Remove(this);
    for (Image& image : images_)
        Free(image);
    if (xcb_connection_t* c = Connection(); c && gc_) {
        xcb_free_gc(c, gc_);
        xcb_flush(c);
    }
}

bool XcbShmView::Prepare() {
    xcb_connection_t* c = Connection();
    if (!c) return false;
    const auto window = static_cast<xcb_window_t>(winId());
    if (!window) return false;
    if (window == window_ && gc_) return true;
    // A new X window (first use, or Qt made it again): its depth and a graphics context for it.
    // One round trip, once per window.
    if (gc_) xcb_free_gc(c, gc_);
    gc_ = 0;
    window_ = window;
    // Puts to a window that is gone are not read: the images are free again, and a mark sent
    // to it never comes back.
    for (Image& image : images_)
        Release(image);
    waiting_ = false;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry) return false;
    depth_ = geometry->depth;
    std::free(geometry);
    // Our images are 32 bits a pixel, 0xAARRGGBB in the machine's byte order.
    const xcb_setup_t* setup = xcb_get_setup(c);
    bool fits = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth_) fits = it.data->bits_per_pixel == 32;
    if (!fits || (depth_ != 24 && depth_ != 32) || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        failed_ = true;
        return false;
    }
    gc_ = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    return true;
}

bool XcbShmView::Allocate(Image& image, QSize size) {
    Free(image);
    xcb_connection_t* c = Connection();
    const std::size_t bytes = static_cast<std::size_t>(size.width()) * size.height() * 4;
    void* memory = nullptr;
    const int fd = SharedFile(bytes, &memory);
    if (fd < 0) return false;
    image.segment = xcb_generate_id(c);
    xcb_shm_attach_fd(c, image.segment, fd, 1);
    image.memory = memory;
    image.bytes = bytes;
    image.image = QImage(static_cast<uchar*>(memory), size.width(), size.height(), size.width() * 4,
                         QImage::Format_RGB32);
    image.busy = false;
    return true;
}

bool XcbShmView::Read(Image& image) {
    if (!image.busy) return true;
    xcb_connection_t* c = Connection();
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // The reply is read off the connection by Qt's event reader, which does not wake this thread
    // for it (it is no event): looking costs nothing and no round trip is waited for.
    if (!c || !xcb_poll_for_reply(c, image.readBy, &reply, &error)) return false;
    std::free(reply);
    std::free(error);
    image.busy = false;
    return true;
}

void XcbShmView::Release(Image& image) {
    if (!image.busy) return;
    if (xcb_connection_t* c = Connection()) xcb_discard_reply(c, image.readBy);
    image.busy = false;
}

void XcbShmView::Free(Image& image) {
    Release(image);
    if (!image.segment) return;
    // The server reads a put before it detaches; our mapping is ours alone.
    if (xcb_connection_t* c = Connection()) xcb_shm_detach(c, image.segment);
    image.image = QImage();
    munmap(image.memory, image.bytes);
    image = Image{};
}

QImage* XcbShmView::Begin(QSize device, qreal ratio) {
    drawing_ = -1;
    if (device.isEmpty() || !Prepare()) return nullptr;
    int free = -1;
    for (int i = 0; i < static_cast<int>(images_.size()); ++i)
        if (Read(images_[i]) && (free < 0 || images_[i].image.size() == device)) free = i;
    if (free < 0) {
        // Both still read (the server is behind): a mark sent now comes back once they are.
        if (!std::exchange(waiting_, true)) {
            xcb_client_message_event_t mark{};
            mark.response_type = XCB_CLIENT_MESSAGE;
            mark.format = 32;
            mark.window = window_;
            mark.type = XCB_ATOM_INTEGER;
            mark.data.data32[0] = kReadMark;
            xcb_connection_t* c = Connection();
            // No event mask: the server sends it to the client that made the window, this one.
            xcb_send_event(c, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&mark));
            xcb_flush(c);
        }
        return nullptr;
    }
    Image& image = images_[free];
    if (image.image.size() != device && !Allocate(image, device)) {
        failed_ = true;
        return nullptr;
    }
    image.image.setDevicePixelRatio(ratio);
    drawing_ = free;
    return &image.image;
}

void XcbShmView::Put() {
    if (drawing_ < 0) return;
    Image& image = images_[drawing_];
    drawing_ = -1;
    xcb_connection_t* c = Connection();
    const auto w = static_cast<std::uint16_t>(image.image.width());
    const auto h = static_cast<std::uint16_t>(image.image.height());
    // No completion event (it would wake the GUI thread once more per picture): the reply to a
    // request sent after the put says the server has read the image, as the server handles a
    // connection's requests in order.
    xcb_shm_put_image(c, window_, gc_, w, h, 0, 0, w, h, 0, 0, depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, image.segment, 0);
    image.readBy = xcb_get_input_focus(c).sequence;
    xcb_flush(c);
    image.busy = true;
    ++puts_;
}

void XcbShmView::MarkArrived(std::uint32_t window) {
    if (window != window_ || !waiting_) return;
    waiting_ = false;
    for (Image& image : images_)
        Read(image);
    if (onIdle) onIdle();
}

void XcbShmView::paintEvent(QPaintEvent*) {
    // Qt paints a window of its own only into something else (QWidget::grab, render).
    if (sharedPainter() || redirected(nullptr)) {
        QPainter p(this);
        if (onRender) onRender(p);
        return;
    }
    if (onExpose) onExpose();
}

}  // namespace kv
