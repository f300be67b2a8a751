/*
 * Draws a two-pixel border, which follows pointer hover and keyboard focus, over a frameless
 * QLineEdit. The enter, leave and focus handlers set hover_ and focus_ and request a repaint.
 * paintEvent lets QLineEdit paint first and then draws the border on top in the colours
 * CurrentBorder selects.
 */
#include "skinlib/CSkinEdit.h"

#include <QPainter>

#include "skinlib/SkinSupport.h"

CSkinEdit::CSkinEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    // The 2-pixel margins keep the text clear of the border.
    setTextMargins(2, 2, 2, 2);
}

CSkinEdit::~CSkinEdit() = default;

CSkinEdit::Border CSkinEdit::CurrentBorder() const {
    // Hover takes precedence over focus.
    if (hover_) return Border::kHover;
    if (focus_) return Border::kFocus;
    return Border::kPlain;
}

void CSkinEdit::DrawBorder(QPainter& p) const {
    const QColor face = brisolt::FromColorRef(brisolt::syscolor::kBtnFace);
    const QColor frame = brisolt::FromColorRef(brisolt::syscolor::kWindowFrame);
    const QColor hover(96, 200, 253), inner(73, 172, 231);
    QColor outerColor = face, innerColor = frame;
    switch (CurrentBorder()) {
        case Border::kHover:
            outerColor = hover;
            innerColor = inner;
            break;
        case Border::kFocus:
            innerColor = inner;
            break;
        case Border::kPlain:
            break;
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(outerColor);
    // The outer line runs along the widget's edge and the inner one 1 pixel inside it.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(innerColor);
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}

void CSkinEdit::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    QPainter p(this);
    DrawBorder(p);
}

void CSkinEdit::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QLineEdit::enterEvent(e);
}

void CSkinEdit::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QLineEdit::leaveEvent(e);
}

void CSkinEdit::focusInEvent(QFocusEvent* e) {
    focus_ = true;
    update();
    QLineEdit::focusInEvent(e);
}

void CSkinEdit::focusOutEvent(QFocusEvent* e) {
    focus_ = false;
    update();
    QLineEdit::focusOutEvent(e);
}
