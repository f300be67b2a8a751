#pragma once
// Keeps a window whole on a small screen: its frame no larger than the screen's work area and
// lying inside it. A window whose content is larger scrolls or scales inside the frame.
#include <QRect>

class QWidget;

namespace uikit {

// The frame moved (and shrunk where it must) to lie inside the work area; a frame that already
// does stays as it is.
QRect FitToArea(const QRect& frame, const QRect& area);

// Fits a top-level window to the work area of its screen (frame included); nothing happens
// without a screen.
void FitOnScreen(QWidget* window);

}  // namespace uikit
