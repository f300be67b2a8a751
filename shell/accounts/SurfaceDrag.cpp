/*
 * Moves a window by following the mouse while the left button is held on the window or on its
 * client area. A press records where the cursor sits within the window frame, each move places the
 * frame at the cursor minus that offset, and a release of any button ends the drag. Every event is
 * passed on, since the filter always returns false.
 */
#include "shell/accounts/SurfaceDrag.h"

#include <QMouseEvent>
#include <QWidget>

SurfaceDrag::SurfaceDrag(QWidget* window, QWidget* surface)
    : QObject(window), window_(window), surface_(surface) {
    window->installEventFilter(this);
    if (surface) surface->installEventFilter(this);
}

bool SurfaceDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ && (!surface_ || watched != surface_)) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            dragging_ = true;
            offset_ = e->globalPosition().toPoint() - window_->frameGeometry().topLeft();
            break;
        }
        case QEvent::MouseMove:
            if (dragging_)
                window_->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - offset_);
            break;
        case QEvent::MouseButtonRelease:
            dragging_ = false;
            break;
        default:
            break;
    }
    return false;
}
