#include "uikit/CVideoStatic.h"

#include <QPainter>
#include <algorithm>

namespace uikit {

QRect BandRect(QPoint press, QPoint current) {
    // Right and bottom edges are outside the band, as the fill of a rectangle takes them.
    const QPoint topLeft(std::min(press.x(), current.x()), std::min(press.y(), current.y()));
    const QPoint farCorner(std::max(press.x(), current.x()), std::max(press.y(), current.y()));
    return QRect(topLeft, farCorner - QPoint(1, 1));
}

}  // namespace uikit

CVideoStatic::CVideoStatic(QWidget* parent) : kv::VideoSurfaceWidget(parent) {
    Init();
}

CVideoStatic::CVideoStatic(kv::SurfaceRegistry& registry, QWidget* parent)
    : kv::VideoSurfaceWidget(registry, parent) {
    Init();
}

void CVideoStatic::Init() {
    // A static without notifications: clicks, double clicks and drops belong to the grid.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(false);
    kv::VideoSurfaceWidget::SetPaintHook([this](QPainter& p, const QSize& size) {
        const QRect band = Band();
        if (!band.isEmpty()) p.fillRect(band, QColor(0, 255, 0));
        if (hook_) hook_(p, size);
    });
}

void CVideoStatic::SetPaintHook(std::function<void(QPainter&, const QSize&)> hook) {
    hook_ = std::move(hook);
    update();
}

QRect CVideoStatic::Band() const {
    if (!buttonDown_ || !bandEnabled_) return {};
    return uikit::BandRect(press_, current_);
}

void CVideoStatic::OnLButtonDown(QPoint point) {
    press_ = current_ = point;
    buttonDown_ = true;
    update();
}

void CVideoStatic::OnLButtonUp(QPoint point) {
    press_ = current_ = point;
    buttonDown_ = false;
    update();
}

void CVideoStatic::OnMouseMove(QPoint point) {
    // The current point follows the cursor, so the band shows what is being dragged over.
    if (!buttonDown_) return;
    current_ = point;
    if (bandEnabled_) update();
}
