/*
 * Draws a flat button from a few settings. Each setter stores its value and schedules a repaint.
 * The enter and leave events flip the hover flag that paintEvent reads. The face is either the
 * face colour, shifted by ShiftColor while hovered, or the picture, and the caption is drawn over
 * it.
 */
#include "uikit/CButtonST.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "skinlib/GdiText.h"
#include "skinlib/ShellOpen.h"
#include "skinlib/SkinSupport.h"

namespace uikit {

unsigned ShiftColor(unsigned colorRef, int shift) {
    // Out-of-range shifts fall back to 30, the same value a new button's shift_ holds.
    if (shift < -255 || shift > 255) shift = 30;
    const int c[3] = {static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                      static_cast<int>((colorRef >> 16) & 0xFF)};
    // All three channels move by one common step, shrunk to what the channel nearest its limit can
    // take, so no channel clips. Example: 0xD8E9D8 with shift 30 has channels 216, 233 and 216.
    // The 233 channel allows only 22, so the result is 238, 255, 238.
    int step = shift;
    for (int v : c) {
        if (shift > 0)
            step = std::min(step, v + shift > 255 ? 255 - v : shift);
        else
            step = std::max(step, v + shift < 0 ? -v : shift);
    }
    return brisolt::ToColorRef(c[0] + step, c[1] + step, c[2] + step);
}

}  // namespace uikit

CButtonST::CButtonST(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
}

CButtonST::CButtonST(const QString& text, QWidget* parent) : CButtonST(parent) {
    setText(text);
}

void CButtonST::SetBkColor(unsigned colorRef) {
    face_ = colorRef;
    update();
}

void CButtonST::SetHoverShift(int shift) {
    shift_ = shift;
    update();
}

void CButtonST::SetTextColor(unsigned colorRef) {
    text_ = colorRef;
    update();
}

void CButtonST::SetBitmap(const QImage& image) {
    bitmap_ = image;
    update();
}

QSize CButtonST::sizeHint() const {
    // At least 75 x 25 pixels, and wider when the caption plus 8 pixels on each side needs more.
    return QSize(std::max(75, fontMetrics().horizontalAdvance(text()) + 16), 25);
}

void CButtonST::enterEvent(QEnterEvent* e) {
    // Repaints only on the first enter.
    if (!hover_) {
        hover_ = true;
        update();
    }
    QAbstractButton::enterEvent(e);
}

void CButtonST::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CButtonST::mousePressEvent(QMouseEvent* e) {
    // The base handler still runs afterwards, so the button presses and clicks as usual.
    if (!link_.isEmpty() && e->button() == Qt::LeftButton) brisolt::OpenLink(link_);
    QAbstractButton::mousePressEvent(e);
}

void CButtonST::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const QRect inner = r.adjusted(2, 2, -2, -2);
    const QColor grey(0x80, 0x80, 0x80);
    auto frame = [&](const QRect& box) {
        p.setPen(grey);
        p.setBrush(Qt::NoBrush);
        p.drawRect(box.adjusted(0, 0, -1, -1));
    };
    if (bitmap_.isNull()) {
        if (!hover_) {
            p.fillRect(r, brisolt::FromColorRef(face_));
            frame(inner);
        } else {
            p.fillRect(r, brisolt::FromColorRef(uikit::ShiftColor(face_, shift_)));
            frame(r);
            frame(inner);
        }
    } else if (!hover_) {
        // The picture's dark parts over a light face.
        p.fillRect(r, QColor(0xDC, 0xDC, 0xDC));
        // A raster AND of picture and light face; the normal mode is restored before the caption
        // is drawn.
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        p.drawImage(r, bitmap_);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.drawImage(r, bitmap_);
    }
    p.setPen(brisolt::FromColorRef(text_));
    p.setFont(font());
    // The caption box is moved down by half the height less 8. At the default height of 25 that is
    // 4 pixels.
    brisolt::GdiDrawText(p, inner.translated(0, r.height() / 2 - 8), text(),
                         brisolt::dt::kCenter | brisolt::dt::kWordBreak);
}
