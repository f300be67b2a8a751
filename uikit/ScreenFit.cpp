#include "uikit/ScreenFit.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace uikit {

QRect FitToArea(const QRect& frame, const QRect& area) {
    if (area.isEmpty()) return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    if (fitted.right() > area.right()) fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom()) fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left()) fitted.moveLeft(area.left());
    if (fitted.top() < area.top()) fitted.moveTop(area.top());
    return fitted;
}

void FitOnScreen(QWidget* window) {
    if (!window) return;
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect frame = window->frameGeometry();
    // The frame's margins as the window system adds them (none before the first show).
    const QSize margins = frame.size() - window->size();
    const QRect fitted = FitToArea(frame, screen->availableGeometry());
    if (fitted.size() != frame.size()) window->resize(fitted.size() - margins);
    window->move(fitted.topLeft());
}

}  // namespace uikit
