/*
 * Embeds a video surface widget and hooks its paint so the subclass's PaintDrawing runs with every
 * picture painted. Repaint requests from any thread fold into one posted GUI call that starts a
 * single-shot frame-period timer; on its tick the drawing is repainted only if no picture was
 * painted since the previous tick.
 */
#include "deviceconfig/VideoDrawWindow.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "media/widgets/VideoSurfaceWidget.h"
#include "platform/GuiDispatcher.h"

namespace kv::cfg {
namespace {

constexpr int kFramePeriodMs = 40;

}  // namespace

VideoDrawWindow::VideoDrawWindow(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    video_ = new kv::VideoSurfaceWidget(this);
    layout->addWidget(video_);
    video_->SetPaintHook([this](QPainter& p, const QSize& size) {
        ++drawingPaints_;
        PaintDrawing(p, size);
    });
    repaintTimer_ = new QTimer(this);
    repaintTimer_->setSingleShot(true);
    repaintTimer_->setInterval(kFramePeriodMs);
    connect(repaintTimer_, &QTimer::timeout, this, &VideoDrawWindow::RepaintTick);
}

kv::SurfaceId VideoDrawWindow::Surface() const {
    return video_->Id();
}

void VideoDrawWindow::RepaintDrawing() {
    video_->RepaintOverlay();
}

void VideoDrawWindow::RequestRepaint() {
    // exchange lets only the first request since the last tick post to the GUI thread; later ones
    // return until RepaintTick clears the flag.
    if (repaintAsked_.exchange(true)) return;
    kv::PostToGui(this, [this] {
        if (!repaintTimer_->isActive()) repaintTimer_->start();
    });
}

void VideoDrawWindow::RepaintTick() {
    // Cleared first so a request arriving during the tick posts again.
    repaintAsked_ = false;
    // Pictures painted since the last tick drew the drawing with them.
    const std::uint64_t painted = video_->PaintedFrames();
    if (painted == paintedAtTick_) RepaintDrawing();
    paintedAtTick_ = painted;
}

}  // namespace kv::cfg
