#pragma once
// A native child window for the CPU path on X11: pictures are drawn into shared-memory images
// of its own and put with MIT-SHM, without Qt's backing store (which waits for the X server to
// have read its last image before every paint, a round trip per picture). Two images take
// turns; an image is written again only after the X server has read it (the reply to a request
// sent after its put has come, looked at without waiting), and while both are still read the
// put is left until a mark sent to the window itself comes back, so nothing on the GUI thread
// waits for the X server and nothing wakes it per picture but the picture. Qt does not paint
// this window (WA_PaintOnScreen with no paint engine); its expose events come back to the owner.
//
// Only on the xcb platform with an MIT-SHM extension that takes file descriptors (1.2) on a
// local server: Available() says so once per process.
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

namespace kv {

class XcbShmView final : public QWidget {
public:
    // Whether the view is not turned off (KV_VIDEO_SHM=0) and the platform and the X server allow
    // it (checked once). GUI thread.
    static bool Available();

    explicit XcbShmView(QWidget* parent);
    ~XcbShmView() override;

    // The image the next picture is drawn into, of `device` size (device pixels), or null while
    // both images are still read by the X server (OnIdle follows) or the window is not there.
    QImage* Begin(QSize device, qreal ratio);
    // Puts the image Begin returned onto the window.
    void Put();
    // The X server cannot show our images in this window (its depth or pixel layout, or no
    // memory for an image): the owner goes back to painting.
    bool Failed() const { return failed_; }
    // Number of images put so far.
    std::uint64_t Puts() const { return puts_; }
    // Whether a picture waits for the X server to read one of the images (it is put then).
    bool Waiting() const { return waiting_; }

    // Run on the GUI thread: when a put was refused by Begin and an image is free again, and
    // when the window needs its picture again (exposed, mapped).
    std::function<void()> onIdle;
    std::function<void()> onExpose;
    // A grab or render of the widget into a pixmap paints the picture with this painter.
    std::function<void(QPainter&)> onRender;
    // Called by the owner's repaint tick with a new picture waiting.
    std::function<void()> onFrame;

    QPaintEngine* paintEngine() const override { return nullptr; }

    // The mark Begin sent while both images were read came back to `window` (the filter of the
    // process's X events calls this).
    void MarkArrived(std::uint32_t window);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Image {
        std::uint32_t segment = 0;  // 0: none
        void* memory = nullptr;
        std::size_t bytes = 0;
        QImage image;
        bool busy = false;          // put, and not yet known to be read by the X server
        std::uint32_t readBy = 0;   // the request whose reply says it has been read
    };
    bool Prepare();
    // Whether the X server is done with the image (looks without waiting).
    bool Read(Image& image);
    // Forgets a put not known to be read (its window is gone, the image goes).
    void Release(Image& image);
    bool Allocate(Image& image, QSize size);
    void Free(Image& image);

    std::array<Image, 2> images_;
    int drawing_ = -1;  // the image handed out by Begin
    bool waiting_ = false;  // Begin refused a put and sent a mark: call onIdle when it comes
    std::uint32_t window_ = 0;  // the X window the graphics context was made for
    std::uint32_t gc_ = 0;
    std::uint8_t depth_ = 0;
    std::uint64_t puts_ = 0;
    bool failed_ = false;
};

}  // namespace kv
