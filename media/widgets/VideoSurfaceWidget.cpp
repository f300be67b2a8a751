#include "media/widgets/VideoSurfaceWidget.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <atomic>
#include <mutex>

#include "media/SurfaceRegistry.h"
#include "media/VideoSurface.h"

namespace kv {

// The part of the widget that decoding threads see. It outlives the widget when a stream
// still holds it; after the widget is gone, frames land here and are dropped with it.
class VideoSurfaceWidget::Surface final : public VideoSurface {
public:
    explicit Surface(VideoSurfaceWidget* widget) : widget_(widget) {}

    void Present(VideoFramePtr frame) override {
        std::lock_guard<std::mutex> l(m_);
        frame_ = std::move(frame);
        RequestUpdateLocked();
    }
    void Clear() override {
        {
            std::lock_guard<std::mutex> l(m_);
            frame_.reset();
            RequestUpdateLocked();
        }
        SetSourceRect({});
    }
    VideoFramePtr TakeForPaint() {
        std::lock_guard<std::mutex> l(m_);
        updatePending_ = false;
        return frame_;
    }
    bool HasFrame() const {
        std::lock_guard<std::mutex> l(m_);
        return frame_ != nullptr;
    }
    void WidgetGone() {
        std::lock_guard<std::mutex> l(m_);
        widget_ = nullptr;
        frame_.reset();
    }
    void Geometry(FrameSize size, bool visible) {
        SetSize(size);
        SetVisible(visible);
    }

private:
    void RequestUpdateLocked() {
        // One queued repaint at a time: frames that arrive before it runs just replace the
        // slot's content. The widget pointer is only used while WidgetGone() cannot run.
        if (!widget_ || updatePending_) return;
        updatePending_ = true;
        QMetaObject::invokeMethod(widget_, "update", Qt::QueuedConnection);
    }

    mutable std::mutex m_;
    VideoSurfaceWidget* widget_;
    VideoFramePtr frame_;
    bool updatePending_ = false;
};

VideoSurfaceWidget::VideoSurfaceWidget(QWidget* parent)
    : VideoSurfaceWidget(SurfaceRegistry::Instance(), parent) {}

VideoSurfaceWidget::VideoSurfaceWidget(SurfaceRegistry& registry, QWidget* parent)
    : QWidget(parent), registry_(registry), surface_(std::make_shared<Surface>(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    id_ = registry_.Register(surface_);
    UpdateGeometry();
}

VideoSurfaceWidget::~VideoSurfaceWidget() {
    registry_.Unregister(id_);
    surface_->WidgetGone();
}

void VideoSurfaceWidget::SetSourceRect(PixelRect rect) {
    surface_->SetSourceRect(rect);
}

PixelRect VideoSurfaceWidget::SourceRect() const {
    return surface_->SourceRect();
}

void VideoSurfaceWidget::SetOverlayRect(const QRect& rect, const QColor& color) {
    overlay_ = rect;
    overlayColor_ = color;
    update();
}

void VideoSurfaceWidget::SetPaintHook(std::function<void(QPainter&, const QSize&)> hook) {
    paintHook_ = std::move(hook);
    update();
}

bool VideoSurfaceWidget::HasFrame() const {
    return surface_->HasFrame();
}

void VideoSurfaceWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const VideoFramePtr frame = surface_->TakeForPaint();
    if (frame && frame->width > 0 && frame->height > 0) {
        // The frame already is at our device-pixel size and zoom; drawImage only scales while
        // a resize is on its way to the decoding thread.
        const QImage image(frame->pixels.data(), frame->width, frame->height, frame->stride,
                           QImage::Format_RGB32);
        p.drawImage(rect(), image);
        ++painted_;
    } else {
        p.fillRect(rect(), Qt::black);
    }
    if (!overlay_.isEmpty()) {
        p.setPen(QPen(overlayColor_, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(overlay_.adjusted(0, 0, -1, -1));
    }
    if (paintHook_) paintHook_(p, size());
}

void VideoSurfaceWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateGeometry();
}

void VideoSurfaceWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateGeometry();
}

void VideoSurfaceWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdateGeometry();
}

void VideoSurfaceWidget::UpdateGeometry() {
    const qreal ratio = devicePixelRatioF();
    const FrameSize size{static_cast<int>(width() * ratio), static_cast<int>(height() * ratio)};
    surface_->Geometry(size, isVisible());
}

}  // namespace kv
