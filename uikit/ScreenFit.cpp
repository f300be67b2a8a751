/*
 * Keeps windows and text boxes inside a screen's work area. FitToArea shrinks and then moves a
 * rectangle into the area. FitText picks a text width and height for a message box. FitOnScreen
 * applies FitToArea to a window's frame.
 */
#include "uikit/ScreenFit.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace uikit {

QRect FitToArea(const QRect& frame, const QRect& area) {
    // An empty area leaves the frame as it is.
    if (area.isEmpty()) return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    // The size was bounded first, so the moves can't push an edge back out. For example, frame
    // (900,700) 400×300 in area (0,0) 1024×768 moves to (624,468).
    if (fitted.right() > area.right()) fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom()) fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left()) fitted.moveLeft(area.left());
    if (fitted.top() < area.top()) fitted.moveTop(area.top());
    return fitted;
}

TextFit FitText(int naturalWidth, const std::function<int(int width)>& heightAt, QSize chrome, QSize area,
                int scrollBar) {
    const int maxWidth = std::max(1, area.width() - chrome.width());
    const int maxHeight = std::max(1, area.height() - chrome.height());
    TextFit fit;
    fit.width = std::clamp(naturalWidth, 1, maxWidth);
    fit.height = heightAt(fit.width);
    // Widening is tried only when the widest box would hold the text.
    if (fit.height > maxHeight && fit.width < maxWidth && heightAt(maxWidth) <= maxHeight) {
        // The narrowest wider box that holds the text: `high` always holds it.
        int low = fit.width, high = maxWidth;
        while (high - low > 1) {
            const int mid = low + (high - low) / 2;
            (heightAt(mid) <= maxHeight ? high : low) = mid;
        }
        fit.width = high;
        fit.height = heightAt(high);
    }
    if (fit.height > maxHeight) {
        fit.scrolls = true;
        // Leaves room for the scroll bar, so the text is laid out again in the narrower width.
        fit.width = std::clamp(fit.width, 1, std::max(1, maxWidth - scrollBar));
        fit.height = heightAt(fit.width);
    }
    fit.viewHeight = std::min(fit.height, maxHeight);
    return fit;
}

void FitOnScreen(QWidget* window) {
    if (!window) return;
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect frame = window->frameGeometry();
    // The frame's margins as the window system adds them (none before the first show).
    const QSize margins = frame.size() - window->size();
    const QRect fitted = FitToArea(frame, screen->availableGeometry());
    // Frame size minus the frame margins gives the client size that resize expects.
    if (fitted.size() != frame.size()) window->resize(fitted.size() - margins);
    window->move(fitted.topLeft());
}

}  // namespace uikit
