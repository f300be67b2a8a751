/*
 * Adds closing, dragging and dropping to the bar base's tabs. A left press selects the tab under
 * the pointer, marks it closeState 1 when the press lands on its close button, and starts a drag.
 * Moves swap the dragged tab with any tab it passes over and slide its cell with the pointer. A
 * release outside the widget marks the dragged tab closeState 2. Marked tabs are deleted by
 * RemoveClosed and the rest are relaid out. dragging_ and dragIndex_ are shared by all the mouse
 * handlers and are cleared on release.
 */
#include "skinlib/ClrToolBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "skinlib/BrisoltResources.h"
#include "skinlib/CMemoryDC.h"
#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {
constexpr int kCaptionBand = 20;
}  // namespace

ClrToolBar::ClrToolBar(QWidget* parent) : ClrBarBase(kItemWidth, kItemWidth, 69, parent) {}

ClrToolBar::~ClrToolBar() = default;

// The button covers the rightmost 20 pixels of the cell and kCloseSize rows from its top. For a
// cell at x 69 that is 69 wide, right is 138, so the button spans x 118 to 138.
QRect ClrToolBar::CloseRect(const QRect& cell) {
    const int right = cell.left() + cell.width();
    return WinRect(right - 20, cell.top(), right, cell.top() + kCloseSize);
}

// Only unmarked tabs count as places, so closed tabs leave no gap. The dragged tab keeps the cell
// it has while following the pointer.
void ClrToolBar::Relayout() {
    int position = 0;
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i].closeState != 0) continue;
        if (!(dragging_ && i == dragIndex_)) CalcItemRect(items_[i], static_cast<unsigned>(position));
        ++position;
    }
}

int ClrToolBar::RemoveTab(int index, int) {
    if (index < 0 || index >= items_.size()) return 0;
    const item removed = items_.takeAt(index);
    // dragIndex_ keeps pointing at the same tab: it is cleared when that tab goes, and lowered by
    // one when an earlier tab goes.
    if (dragIndex_ == index) {
        dragIndex_ = -1;
        dragging_ = false;
    } else if (dragIndex_ > index) {
        --dragIndex_;
    }
    // A dragged-out tab has already posted its drag-out notice. The close notice is queued, so the
    // owner sees it after the current handler has returned.
    if (removed.closeState != 2) {
        const quint32 data = removed.data;
        QMetaObject::invokeMethod(
            this, [this, data] { emit clrBarClose(data); }, Qt::QueuedConnection);
    }
    return 1;
}

void ClrToolBar::RemoveClosed() {
    bool removed = false;
    // Walking from the end keeps the lower indices valid while takeAt removes entries.
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
        if (items_[i].closeState != 0) {
            RemoveTab(i, 1);
            removed = true;
        }
    }
    if (removed) Relayout();
}

void ClrToolBar::SwapTabs(int a, int b) {
    if (a == -1 || b == -1 || a >= items_.size() || b >= items_.size() || a < 0 || b < 0) return;
    items_.swapItemsAt(a, b);
}

int ClrToolBar::IsHaveData(quint32 data) const {
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].data == data) return i;
    return -1;
}

unsigned ClrToolBar::GetCurSel() const {
    for (const item& it : items_)
        if (it.selected) return it.data;
    // With nothing selected, the tab count is returned, which is never a valid index.
    return static_cast<unsigned>(items_.size());
}

// Keeps the cell's top and bottom and puts its left edge at x. The caption band is the bottom
// kCaptionBand rows of the same width.
void ClrToolBar::MoveCell(item& it, int x) const {
    const int top = it.itemRect.top(), bottom = it.itemRect.top() + it.itemRect.height();
    it.itemRect = WinRect(x, top, x + kItemWidth, bottom);
    it.captionRect = WinRect(x, bottom - kCaptionBand, x + kItemWidth, bottom);
}

void ClrToolBar::MoveButton(QPoint point) {
    if (!dragging_ || dragIndex_ < 0 || dragIndex_ >= items_.size()) return;
    item& it = items_[dragIndex_];
    if (!it.itemRect.contains(point)) MoveCell(it, point.x());
}

void ClrToolBar::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    CMemoryDC memory(screen, rect());
    QPainter& p = memory.Painter();
    // The close picture holds two halves side by side, and hoverState picks one. A 38-pixel
    // picture gives 19-pixel halves, and hoverState 1 takes x 19.
    const QImage close = brisolt::LoadPicture(brisolt::AssetPath(brisolt::kCloseDownImage));
    int position = 0;
    for (const item& it : items_) {
        if (it.closeState != 0) continue;
        // The first place is fixed: no hover frame and no close button there.
        const bool hovered = it.hoverState != -1 && position != 0;
        DrawTab(p, it, hovered);
        if (hovered && !close.isNull()) {
            const int half = close.width() / 2;
            p.drawImage(QRect(CloseRect(it.itemRect).topLeft(), QSize(kCloseSize, kCloseSize)), close,
                        QRect(half * it.hoverState, 0, half, close.height()));
        }
        ++position;
    }
}

void ClrToolBar::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (e->button() != Qt::LeftButton || TabAt(p) < 0) return ClrBarBase::mousePressEvent(e);
    bool changed = false;
    for (int i = 0; i < items_.size(); ++i) {
        item& it = items_[i];
        if (it.itemRect.contains(p)) {
            // A hit on the close button marks the tab. Such a tab posts no selection notice, but
            // it still takes the selected flag until RemoveClosed deletes it.
            if (i != 0 && CloseRect(it.itemRect).contains(p)) it.closeState = 1;
            if (it.closeState == 0) PostSelect(it.data, 0);
            if (!it.selected) {
                it.selected = 1;
                changed = true;
            }
            // Any tab starts a drag, but only a tab past the first gets dragIndex_. The first tab
            // therefore never moves.
            dragging_ = true;
            if (i != 0) dragIndex_ = i;
        } else if (it.selected) {
            if (it.closeState == 0) PostSelect(0, it.data);
            it.selected = 0;
            changed = true;
        }
    }
    // A tab closed by its button goes now, after the selection notices, with its close notice;
    // the tabs after it move one place to the left.
    RemoveClosed();
    if (changed) update();
    ClrBarBase::mousePressEvent(e);
}

void ClrToolBar::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    bool changed = false;
    for (int i = 0; i < items_.size(); ++i) {
        item& it = items_[i];
        // Passing over another tab past the first swaps it with the dragged one, and the dragged
        // tab takes its index. Relayout then moves the other tab into the freed place.
        if (it.itemRect.contains(p) && dragIndex_ != -1 && i != dragIndex_ && i != 0) {
            SwapTabs(i, dragIndex_);
            dragIndex_ = i;
            Relayout();
            update();
            return ClrBarBase::mouseMoveEvent(e);
        }
        // Once the pointer leaves the dragged cell, the cell's left edge jumps to the pointer's x.
        if (dragging_ && i == dragIndex_ && !it.itemRect.contains(p)) {
            MoveCell(it, p.x());
            changed = true;
        }
    }
    // TrackHover comes first so that it runs even when the cell has already moved.
    changed = TrackHover(p) || changed;
    if (changed) update();
    ClrBarBase::mouseMoveEvent(e);
}

void ClrToolBar::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (dragging_) {
        const bool outside = !rect().contains(p);
        // dragIndex_ > 0 excludes the first tab. The drag-out notice is queued like the close
        // notice.
        if (outside && dragIndex_ > 0 && dragIndex_ < items_.size()) {
            item& it = items_[dragIndex_];
            it.closeState = 2;
            const quint32 data = it.data;
            QMetaObject::invokeMethod(
                this, [this, data] { emit clrBarDragOut(data); }, Qt::QueuedConnection);
        }
        dragging_ = false;
    }
    for (int i = 0; i < items_.size(); ++i) {
        // A release over another tab past the first makes one last swap before the drag ends.
        if (items_[i].itemRect.contains(p) && dragIndex_ != -1 && i != dragIndex_ && i != 0) {
            SwapTabs(i, dragIndex_);
            break;
        }
    }
    dragIndex_ = -1;
    // A dragged-out tab goes without a close notice; every tab returns to its place.
    RemoveClosed();
    Relayout();
    update();
    ClrBarBase::mouseReleaseEvent(e);
}
