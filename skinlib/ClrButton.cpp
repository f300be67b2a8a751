/*
 * A picture button that reports pointer entry, pointer exit and release as queued signals carrying
 * its id. Create places and shows it, and SetImage and SetCaption change what is drawn. The mouse
 * and focus handlers keep mouseState_, pressed_ and focus_ up to date; painting uses only the
 * picture, the caption and focus_.
 */
#include "skinlib/ClrButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "skinlib/GdiText.h"
#include "skinlib/SkinSupport.h"

ClrButton::ClrButton(QWidget* parent) : QWidget(parent) {}

ClrButton::~ClrButton() = default;

bool ClrButton::Create(const QRect& rect, QWidget* parent, unsigned id) {
    setParent(parent);
    setGeometry(rect);
    id_ = id;
    show();
    return true;
}

bool ClrButton::SetImage(const char* path) {
    image_ = QString::fromUtf8(path);
    update();
    return true;
}

bool ClrButton::SetCaption(const char* text) {
    SetCaptionText(QString::fromUtf8(text));
    return true;
}

void ClrButton::SetCaptionText(const QString& text) {
    caption_ = text;
    update();
}

void ClrButton::SetCheck(int check) {
    check_ = check;
    update();
}

void ClrButton::Post(void (ClrButton::*signal)(unsigned)) {
    // The id is copied now, so a notice reports the id the button had when it was posted.
    const unsigned id = id_;
    QMetaObject::invokeMethod(
        this, [this, signal, id] { emit(this->*signal)(id); }, Qt::QueuedConnection);
}

void ClrButton::paintEvent(QPaintEvent*) {
    // With no picture set nothing is drawn, not even the caption or the focus box.
    if (image_.isEmpty()) return;
    QPainter p(this);
    // The parent's background stays where the picture is missing or see-through.
    const QImage picture = brisolt::LoadPicture(image_);
    if (!picture.isNull()) p.drawImage(rect(), picture);
    if (!caption_.isEmpty()) {
        p.setFont(brisolt::PointFont(QStringLiteral("Arial"), 9));
        p.setPen(QColor(159, 239, 255, 254));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, caption_);
    }
    if (focus_ && focusPolicy() != Qt::NoFocus) {
        QPen pen(QColor(0, 0, 0));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The dotted focus box sits 3 pixels inside the edges.
        p.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

void ClrButton::enterEvent(QEnterEvent* e) {
    // outside_ keeps a repeated enter event from posting pointerEntered again without a leave in
    // between.
    if (outside_) {
        outside_ = false;
        mouseState_ = kOver;
        Post(&ClrButton::pointerEntered);
        update();
    }
    QWidget::enterEvent(e);
}

void ClrButton::leaveEvent(QEvent* e) {
    outside_ = true;
    mouseState_ = kOutside;
    Post(&ClrButton::pointerLeft);
    update();
    QWidget::leaveEvent(e);
}

void ClrButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        pressed_ = true;
        mouseState_ = kPressed;
        if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
        update();
    }
    QWidget::mousePressEvent(e);
}

void ClrButton::mouseReleaseEvent(QMouseEvent* e) {
    // Only a release that follows a press seen here counts, so a press begun elsewhere and
    // released here posts nothing.
    if (e->button() == Qt::LeftButton && pressed_) {
        mouseState_ = kOver;
        update();
        Post(&ClrButton::releasedOn);
        pressed_ = false;
    }
    QWidget::mouseReleaseEvent(e);
}

void ClrButton::focusInEvent(QFocusEvent* e) {
    focus_ = true;
    update();
    QWidget::focusInEvent(e);
}

void ClrButton::focusOutEvent(QFocusEvent* e) {
    focus_ = false;
    update();
    QWidget::focusOutEvent(e);
}
