#include "uikit/CVideoStatic.h"

#include <QFontMetrics>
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

namespace {

// A dark plate with the text in white in the middle of the cell, readable over any picture
// and distinct from a black cell.
void PaintStatus(QPainter& p, const QSize& size, const QString& text) {
    QFont font = p.font();
    font.setPixelSize(std::clamp(size.height() / 12, 11, 20));
    font.setBold(true);
    p.setFont(font);
    const QFontMetrics metrics(font);
    const int w = std::min(size.width() - 4, metrics.horizontalAdvance(text) + 16);
    const int h = metrics.height() + 8;
    const QRect plate((size.width() - w) / 2, (size.height() - h) / 2, w, h);
    p.fillRect(plate, QColor(0, 0, 0, 170));
    p.setPen(QColor(255, 200, 0));
    p.drawRect(plate.adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    p.drawText(plate, Qt::AlignCenter, metrics.elidedText(text, Qt::ElideRight, w - 4));
}

}  // namespace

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
        if (!statusText_.isEmpty()) PaintStatus(p, size, statusText_);
        if (hook_) hook_(p, size);
    });
}

void CVideoStatic::SetStatusText(const QString& text) {
    if (text == statusText_) return;
    statusText_ = text;
    RepaintOverlay();
}

void CVideoStatic::SetPaintHook(std::function<void(QPainter&, const QSize&)> hook) {
    hook_ = std::move(hook);
    RepaintOverlay();
}

QRect CVideoStatic::Band() const {
    if (!buttonDown_ || !bandEnabled_) return {};
    return uikit::BandRect(press_, current_);
}

void CVideoStatic::OnLButtonDown(QPoint point) {
    press_ = current_ = point;
    buttonDown_ = true;
    RepaintOverlay();
}

void CVideoStatic::OnLButtonUp(QPoint point) {
    press_ = current_ = point;
    buttonDown_ = false;
    RepaintOverlay();
}

void CVideoStatic::OnMouseMove(QPoint point) {
    // The current point follows the cursor, so the band shows what is being dragged over.
    if (!buttonDown_) return;
    current_ = point;
    if (bandEnabled_) RepaintOverlay();
}
