#pragma once
// Keeps a window whole on a small screen: its frame no larger than the screen's work area and
// lying inside it. A window whose content is larger scrolls or scales inside the frame.
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace uikit {

// The frame moved (and shrunk where it must) to lie inside the work area; a frame that already
// does stays as it is.
QRect FitToArea(const QRect& frame, const QRect& area);

// How a box shows its text on a work area of `area`. The box adds `chrome` around the text
// (frame, caption, margins, icon, buttons). The text keeps its own width where the box fits,
// else it wraps in the width the area leaves; a text then too tall for the area widens the box
// where a wider box holds it, else it scrolls in the height the area leaves, beside a scroll
// bar `scrollBar` pixels wide. `heightAt` gives the text's height when laid out in a width.
struct TextFit {
    int width = 0;       // the width the text is laid out in
    int height = 0;      // its height in that width
    int viewHeight = 0;  // the height it is shown in: `height`, or less when it scrolls
    bool scrolls = false;
};
TextFit FitText(int naturalWidth, const std::function<int(int width)>& heightAt, QSize chrome, QSize area,
                int scrollBar);

// Fits a top-level window to the work area of its screen (frame included); nothing happens
// without a screen.
void FitOnScreen(QWidget* window);

}  // namespace uikit
