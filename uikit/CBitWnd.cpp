/*
 * Draws one cell of its strip according to hover and press state. When forwarding is on, it
 * resends each mouse event to its parent in the parent's coordinates, so the parent reacts as if
 * clicked directly.
 */
#include "uikit/CBitWnd.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

CBitWnd::CBitWnd(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

CBitWnd::~CBitWnd() = default;

void CBitWnd::SetBitmaps(unsigned bitmapId, int cellWidth, int cellHeight) {
    SetStrip(std::make_unique<CBitmapStrip>(bitmapId, cellWidth, cellHeight, 0));
}

void CBitWnd::SetStrip(std::unique_ptr<CBitmapStrip> strip) {
    strip_ = std::move(strip);
    // Sits at the parent's origin at cell size until the parent moves it. The strip must be
    // non-null.
    setGeometry(0, 0, strip_->CellWidth(), strip_->CellHeight());
    update();
}

void CBitWnd::SetState(unsigned state) {
    state_ = state;
    update();
}

void CBitWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (strip_) strip_->DrawCell(&p, state_, false, nullptr);
}

void CBitWnd::enterEvent(QEnterEvent* e) {
    SetState(strip_ && strip_->Count() > 1 ? 1 : 0);
    QWidget::enterEvent(e);
}

void CBitWnd::leaveEvent(QEvent* e) {
    SetState(0);
    QWidget::leaveEvent(e);
}

void CBitWnd::Forward(QMouseEvent* e) {
    QWidget* parent = parentWidget();
    if (!forward_ || !parent) return;
    const QPointF at = mapToParent(e->position());
    // The copy is sent synchronously, so the parent has handled it before this returns.
    QMouseEvent copy(e->type(), at, e->globalPosition(), e->button(), e->buttons(), e->modifiers());
    QApplication::sendEvent(parent, &copy);
}

void CBitWnd::mousePressEvent(QMouseEvent* e) {
    // The pressed look is used only with at least three cells.
    SetState(strip_ && strip_->Count() > 2 ? 2 : 0);
    Forward(e);
}

void CBitWnd::mouseMoveEvent(QMouseEvent* e) {
    Forward(e);
}

void CBitWnd::mouseReleaseEvent(QMouseEvent* e) {
    SetState(strip_ && strip_->Count() > 1 ? 1 : 0);
    // command goes out before the release reaches the parent.
    emit command(id_);
    Forward(e);
}
