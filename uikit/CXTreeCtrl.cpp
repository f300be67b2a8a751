/*
 * Implements the device panel's tree, which drags items with the left mouse button and moves them
 * inside the tree. It also moves each moved item's node in the CDeviceTree model. A press records
 * its time and place. The first move past the start-drag distance calls OnBeginDrag, which opens a
 * drag image and starts the scroll timer. Later moves pick the highlighted drop target, and the
 * release ends the drag. The release either reports a drop outside the tree or copies the dragged
 * branch under the target and deletes the original. A single-shot hover timer, restarted on every
 * move, expands the item under a cursor that rests during a drag.
 */
#include "uikit/CXTreeCtrl.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <chrono>
#include <mutex>

#include "hub/CDeviceTree.h"
#include "platform/Clock.h"

namespace uikit {

// Refuses a drop with no target or onto the dragged item itself. It also refuses a target of kind
// TREE_NODE_CHANNEL or TREE_NODE_DEVICE, a dragged channel, and a target inside the dragged item's
// own branch.
bool DropMoves(int dragged, int target, bool same, bool intoOwnBranch) {
    if (target < 0 || same) return false;
    if (target == TREE_NODE_CHANNEL || target == TREE_NODE_DEVICE) return false;
    if (dragged == TREE_NODE_CHANNEL) return false;
    return !intoOwnBranch;
}

// The edge band is 10 pixels inside each edge, and the step count drops by one for every 20 pixels
// further out, down to at least 1. Example, with top 100: y 105 gives 6 - 5/20 = 6 ticks per line,
// y 50 gives 6 - 60/20 = 3, and y -100 gives max(1, -4) = 1.
AutoScroll AutoScrollAt(int y, int top, int bottom) {
    if (y < top + 10) return {-1, std::max(1, 6 - (top + 10 - y) / 20)};
    if (y > bottom - 10) return {1, std::max(1, 6 - (y - bottom + 10) / 20)};
    return {};
}

}  // namespace uikit

CXTreeCtrl::CXTreeCtrl(QWidget* parent) : CTreeCtrlEx(parent), clock_(&kv::Clock::System()) {
    setDragEnabled(false);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Single-shot and restarted by each mouse move, so it fires only after the cursor has rested
    // kHoverMs.
    hoverTimer_.setSingleShot(true);
    hoverTimer_.setInterval(kHoverMs);
    scrollTimer_.setInterval(kScrollMs);
    connect(&hoverTimer_, &QTimer::timeout, this, [this] { OnTimer(kHoverTimer); });
    connect(&scrollTimer_, &QTimer::timeout, this, [this] { OnTimer(kScrollTimer); });
}

CXTreeCtrl::~CXTreeCtrl() {
    delete dragImage_;
}

void CXTreeCtrl::SetClock(kv::Clock* clock) {
    clock_ = clock ? clock : &kv::Clock::System();
}

// Goes through the settable clock so a manual clock can drive the drag guard.
long long CXTreeCtrl::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->SteadyNow().time_since_epoch())
        .count();
}

_stTreeItemData* CXTreeCtrl::ItemData(const QTreeWidgetItem* item) {
    if (!item) return nullptr;
    // The item holds a pointer stored as an integer under Qt::UserRole, so copying the QVariant
    // shares the same record.
    return reinterpret_cast<_stTreeItemData*>(item->data(0, Qt::UserRole).value<quintptr>());
}

void CXTreeCtrl::SetItemData(QTreeWidgetItem* item, _stTreeItemData* data) {
    if (item) item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
}

bool CXTreeCtrl::TimerActive(int id) const {
    if (id == kHoverTimer) return hoverTimer_.isActive();
    if (id == kScrollTimer) return scrollTimer_.isActive();
    return false;
}

void CXTreeCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        pressTick_ = NowMs();
        pressPoint_ = e->position().toPoint();
        pressed_ = true;
        // Allows one drag check for this press.
        dragChecked_ = false;
    }
    CTreeCtrlEx::mousePressEvent(e);
}

void CXTreeCtrl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    // The restart keeps the hover timer from firing while the cursor keeps moving.
    hoverTimer_.start();
    lastPoint_ = pt;
    lastGlobal_ = e->globalPosition().toPoint();
    // The check happens once per press. If OnBeginDrag refuses, this press never starts a drag.
    if (pressed_ && !dragging_ && !dragChecked_ && (e->buttons() & Qt::LeftButton) &&
        (pt - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        dragChecked_ = true;  // one begin-drag notice per press
        if (QTreeWidgetItem* item = itemAt(pressPoint_)) OnBeginDrag(item, pt);
    }
    // During a drag the base class gets no move events, so it neither selects nor scrolls under
    // the cursor.
    if (dragging_) {
        if (dragImage_)
            dragImage_->move(lastGlobal_ - QPoint(dragImage_->width() / 2, dragImage_->height() / 2));
        QTreeWidgetItem* hit = itemAt(pt);
        if (hit) SetDropTarget(hit);
        // A cursor in the left kLeftMargin pixels of the viewport has no drop target, even over an
        // item.
        if (pt.x() < viewport()->rect().left() + kLeftMargin) SetDropTarget(nullptr);
        return;
    }
    CTreeCtrlEx::mouseMoveEvent(e);
}

void CXTreeCtrl::OnBeginDrag(QTreeWidgetItem* item, QPoint point) {
    // A move that comes less than kDragGuardMs after the press starts no drag, and because
    // dragChecked_ is already set, that press stays dragless.
    if (NowMs() - pressTick_ < kDragGuardMs) return;
    dragged_ = item;
    dropTarget_ = nullptr;
    // The drag image: the item's text in a small window that follows the cursor.
    delete dragImage_;
    // The label is a top-level tooltip window, so it can follow the cursor past the tree's edges.
    dragImage_ = new QLabel(item->text(0), nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dragImage_->setAttribute(Qt::WA_ShowWithoutActivating);
    dragImage_->adjustSize();
    dragImage_->move(viewport()->mapToGlobal(point) -
                     QPoint(dragImage_->width() / 2, dragImage_->height() / 2));
    dragImage_->show();
    dragging_ = true;
    emit dragBegin(item);
    scrollTicks_ = 0;
    // The tick count restarts here, so the scroll pacing in OnTimer counts from the drag's start.
    scrollTimer_.start();
}

void CXTreeCtrl::SetDropTarget(QTreeWidgetItem* item) {
    if (dropTarget_ == item) return;
    // Clears the old item's highlight with an empty brush before highlighting the new one.
    if (dropTarget_) dropTarget_->setBackground(0, QBrush());
    dropTarget_ = item;
    if (dropTarget_) dropTarget_->setBackground(0, palette().highlight());
}

void CXTreeCtrl::EndDrag() {
    dragging_ = false;
    delete dragImage_;
    dragImage_ = nullptr;
    QTreeWidgetItem* target = dropTarget_;
    SetDropTarget(nullptr);
    // Removes the highlight but keeps the target, which mouseReleaseEvent still needs.
    dropTarget_ = target;
}

void CXTreeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    CTreeCtrlEx::mouseReleaseEvent(e);
    pressed_ = false;
    if (!dragging_) return;
    EndDrag();
    scrollTimer_.stop();
    QTreeWidgetItem* target = dropTarget_;
    QTreeWidgetItem* dragged = dragged_;
    dropTarget_ = dragged_ = nullptr;
    const QPoint global = e->globalPosition().toPoint();
    // The release point is compared in global coordinates against the tree widget's own rectangle.
    if (!QRect(mapToGlobal(QPoint(0, 0)), size()).contains(global)) {
        if (QWidget* parent = parentWidget())
            emit droppedOutside(parent->mapFromGlobal(global), e->modifiers());
        return;
    }
    const _stTreeItemData* from = ItemData(dragged);
    const _stTreeItemData* onto = ItemData(target);
    const int draggedKind = from ? static_cast<int>(from->kind) : -1;
    const int targetKind = target ? (onto ? static_cast<int>(onto->kind) : -1) : -1;
    bool intoOwnBranch = false;
    // Walks up from the target through its ancestors. Meeting the dragged item means the drop
    // would put the item inside itself.
    for (QTreeWidgetItem* up = target; up; up = up->parent())
        if (up == dragged) intoOwnBranch = true;
    if (!target || !from || !onto) return;
    // An area target is expanded even when DropMoves then refuses the move.
    if (targetKind == TREE_NODE_AREA && draggedKind != TREE_NODE_CHANNEL && target != dragged)
        target->setExpanded(true);
    if (!uikit::DropMoves(draggedKind, targetKind, target == dragged, intoOwnBranch)) return;
    // Copies the whole branch under the target, appended last, and moves the model nodes. Deleting
    // the original then removes it and its children from the tree.
    QTreeWidgetItem* copy = CopyBranch(dragged, target, nullptr);
    delete dragged;
    setCurrentItem(copy);
    emit itemMoved();
}

QTreeWidgetItem* CXTreeCtrl::CopyItem(QTreeWidgetItem* item, QTreeWidgetItem* newParent,
                                      QTreeWidgetItem* after) {
    auto* copy = new QTreeWidgetItem();
    copy->setText(0, item->text(0));
    copy->setIcon(0, item->icon(0));
    copy->setData(0, Qt::UserRole, item->data(0, Qt::UserRole));
    copy->setFlags(item->flags());
    if (item->data(0, Qt::CheckStateRole).isValid()) copy->setCheckState(0, item->checkState(0));
    // With no `after`, the copy is appended as the last child.
    const int at = after ? newParent->indexOfChild(after) + 1 : newParent->childCount();
    newParent->insertChild(at, copy);
    const _stTreeItemData* data = ItemData(item);
    const _stTreeItemData* parentData = ItemData(newParent);
    // The model is touched only when it is set and the item's record has a cell. A new parent
    // without a record or cell gives a null target node.
    if (model_ && data && data->cell && data->kind <= TREE_NODE_CHANNEL) {
        _stTreeNodeInfo* node = *data->cell;
        _stTreeNodeInfo* target = parentData && parentData->cell ? *parentData->cell : nullptr;
        // One move under the model's lock: nobody walking the tree sees the node unlinked.
        std::lock_guard<std::recursive_mutex> lock(model_->Mutex());
        model_->UnlinkNode(node);
        model_->InsertNode(target, node);
    }
    return copy;
}

QTreeWidgetItem* CXTreeCtrl::CopyBranch(QTreeWidgetItem* item, QTreeWidgetItem* newParent,
                                        QTreeWidgetItem* after) {
    QTreeWidgetItem* copy = CopyItem(item, newParent, after);
    for (int i = 0; i < item->childCount(); ++i)
        CopyBranch(item->child(i), copy, nullptr);
    copy->setExpanded(item->isExpanded());
    return copy;
}

void CXTreeCtrl::OnTimer(int id) {
    if (id == kHoverTimer) {
        // The timer is single-shot already. Stopping it also covers a direct call to OnTimer.
        hoverTimer_.stop();
        QTreeWidgetItem* hit = itemAt(lastPoint_);
        if (hit && dragging_) {
            // Makes the item current without changing the selection while dragging over it.
            setCurrentItem(hit, 0, QItemSelectionModel::NoUpdate);
            hit->setExpanded(true);
        }
        return;
    }
    if (id != kScrollTimer) return;
    ++scrollTicks_;
    const QRect area(viewport()->mapToGlobal(QPoint(0, 0)), viewport()->size());
    // The +1 turns QRect's inclusive bottom into the line just below the viewport.
    const uikit::AutoScroll s = uikit::AutoScrollAt(lastGlobal_.y(), area.top(), area.bottom() + 1);
    // Scrolls one line only on every `every`-th tick. With kScrollMs 40 and every 6, that is one
    // line per 240 ms.
    if (s.direction == 0 || scrollTicks_ % static_cast<unsigned>(s.every) != 0) return;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + s.direction);
    // The item at the top of the viewport after scrolling. Scrolling up targets it.
    QTreeWidgetItem* first = itemAt(QPoint(1, 1));
    if (s.direction < 0) {
        SetDropTarget(first);
        return;
    }
    // The last fully visible item.
    QTreeWidgetItem* last = first;
    for (QTreeWidgetItem* next = first ? itemBelow(first) : nullptr; next; next = itemBelow(next)) {
        // Stops at the first item whose bottom runs past the viewport.
        if (visualItemRect(next).bottom() > viewport()->height()) break;
        last = next;
    }
    SetDropTarget(last);
}
