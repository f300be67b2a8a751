/*
 * Paints the tabs through a memory painter and turns a left press on a tab into selection notices.
 * The pressed tab's data word is posted as the new selection. Each other selected tab is cleared,
 * and its data word is posted as the one that lost the selection.
 */
#include "skinlib/ClrTabSheetBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "skinlib/CMemoryDC.h"

namespace {
// The tabs are centred by this height, whatever their own.
constexpr int kCentring = 24;
}  // namespace

ClrTabSheetBar::ClrTabSheetBar(QWidget* parent) : ClrBarBase(kItemWidth, kCentring, 24, parent) {}

ClrTabSheetBar::~ClrTabSheetBar() = default;

void ClrTabSheetBar::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    CMemoryDC memory(screen, rect());
    for (const item& it : items_)
        DrawTab(memory.Painter(), it, it.hoverState != -1);
}

void ClrTabSheetBar::mouseMoveEvent(QMouseEvent* e) {
    if (TrackHover(e->position().toPoint())) update();
    ClrBarBase::mouseMoveEvent(e);
}

void ClrTabSheetBar::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // Any other press, or a press between tabs, goes straight to the base and changes no
    // selection.
    if (e->button() != Qt::LeftButton || TabAt(p) < 0) return ClrBarBase::mousePressEvent(e);
    bool changed = false;
    for (item& it : items_) {
        if (it.itemRect.contains(p)) {
            // Pressing the tab that is already selected posts its data word again, but it needs no
            // repaint.
            PostSelect(it.data, 0);
            if (!it.selected) {
                it.selected = 1;
                changed = true;
            }
        } else if (it.selected) {
            PostSelect(0, it.data);
            it.selected = 0;
            changed = true;
        }
    }
    if (changed) update();
    ClrBarBase::mousePressEvent(e);
}
