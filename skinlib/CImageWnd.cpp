/*
 * Shows one QImage scaled into the widget, or fills the inner area with the background colour
 * while there is none. Setters repaint only when something changes, and a left double click emits
 * doubleClicked.
 */
#include "skinlib/CImageWnd.h"

#include <QMouseEvent>
#include <QPainter>

#include "skinlib/SkinSupport.h"

CImageWnd::CImageWnd(QWidget* parent) : QWidget(parent) {}

CImageWnd::~CImageWnd() = default;

void CImageWnd::SetImagePath(const char* path) {
    SetImage(path ? brisolt::LoadPicture(QString::fromUtf8(path)) : QImage());
}

void CImageWnd::SetImage(const QImage& image) {
    // Replacing no picture with no picture skips the repaint.
    if (image.isNull() && picture_.isNull()) return;
    picture_ = image;
    update();
}

void CImageWnd::SetBackgroundColor(const QColor& color) {
    if (color == background_) return;
    background_ = color;
    update();
}

void CImageWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    // A widget 2 pixels or less on either side paints nothing.
    if (inner.isEmpty()) return;
    if (!picture_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is drawn from the top-left corner at the inner area's size, with smooth
        // scaling.
        p.drawImage(QRect(QPoint(0, 0), inner.size()), picture_);
    } else {
        p.fillRect(inner, background_);
    }
}

void CImageWnd::mouseDoubleClickEvent(QMouseEvent* e) {
    // Only the left button emits; the base class still gets every double click.
    if (e->button() == Qt::LeftButton) emit doubleClicked();
    QWidget::mouseDoubleClickEvent(e);
}
