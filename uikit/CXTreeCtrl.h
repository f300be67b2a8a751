#pragma once
// The device tree of the device panel: the drawing of CTreeCtrlEx plus dragging areas and
// devices from one area to another, with a drag image, automatic scrolling near the edges and
// expansion of the item under a resting cursor. A drop outside the tree goes to the parent
// (which turns a channel dropped on a video window into live video). Moving an item inside the
// tree also moves its node in the device-tree model.
//
// Every item carries as data (column 0, Qt::UserRole) a pointer to the panel's
// _stTreeItemData record for it.
#include <QPoint>
#include <QTimer>
#include <cstdint>

#include "uikit/CTreeCtrlEx.h"

class CDeviceTree;
struct _stTreeNodeInfo;
class QLabel;

namespace kv {
class Clock;
}

// The item data the device panel attaches to each item of its tree; the panel owns them.
struct _stTreeItemData {
    std::uint32_t kind = 0;            // 0 area, 1 device, 2 channel
    _stTreeNodeInfo** cell = nullptr;  // holds the item's node of the model
};

namespace uikit {

// Whether releasing a drag of an item of `dragged` kind over `target` moves it. `target` is
// -1 when there is no drop target; `same` when the target is the dragged item itself;
// `intoOwnBranch` when the dragged item is the target or one of its ancestors.
bool DropMoves(int dragged, int target, bool same, bool intoOwnBranch);
// Auto-scroll while dragging: the direction (-1 up, 1 down, 0 none) for a cursor at `y` in a
// window from `top` to `bottom` (screen coordinates), and on every how many ticks a line moves.
struct AutoScroll {
    int direction = 0;
    int every = 0;
};
AutoScroll AutoScrollAt(int y, int top, int bottom);

}  // namespace uikit

class CXTreeCtrl : public CTreeCtrlEx {
    Q_OBJECT
public:
    enum TimerId { kHoverTimer = 1, kScrollTimer = 2 };
    static constexpr int kHoverMs = 800;
    static constexpr int kScrollMs = 40;
    static constexpr int kDragGuardMs = 60;
    static constexpr int kLeftMargin = 20;

    explicit CXTreeCtrl(QWidget* parent = nullptr);
    ~CXTreeCtrl() override;

    // The device-tree model (not owned), set by the panel before any drag.
    void SetDeviceTree(CDeviceTree* tree) { model_ = tree; }
    // Time for the drag guard (tests use a manual clock).
    void SetClock(kv::Clock* clock);

    static _stTreeItemData* ItemData(const QTreeWidgetItem* item);
    static void SetItemData(QTreeWidgetItem* item, _stTreeItemData* data);

    bool Dragging() const { return dragging_; }
    QTreeWidgetItem* DropTarget() const { return dropTarget_; }
    bool TimerActive(int id) const;
    void OnTimer(int id);
    unsigned ScrollTicks() const { return scrollTicks_; }

    // Copies the item (and its branch) under a new parent, moving its node in the model.
    QTreeWidgetItem* CopyItem(QTreeWidgetItem* item, QTreeWidgetItem* newParent, QTreeWidgetItem* after);
    QTreeWidgetItem* CopyBranch(QTreeWidgetItem* item, QTreeWidgetItem* newParent, QTreeWidgetItem* after);

signals:
    void dragBegin(QTreeWidgetItem* item);  // 0x52C
    void itemMoved();                       // 0x52D
    // A drag ended outside the tree: the release point in the parent's coordinates.
    void droppedOutside(QPoint parentPoint, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void OnBeginDrag(QTreeWidgetItem* item, QPoint point);
    void EndDrag();
    void SetDropTarget(QTreeWidgetItem* item);
    long long NowMs() const;

    CDeviceTree* model_ = nullptr;
    kv::Clock* clock_;
    unsigned scrollTicks_ = 0;
    QTimer scrollTimer_;
    QTimer hoverTimer_;
    QPoint lastPoint_;
    QPoint lastGlobal_;
    QPoint pressPoint_;
    long long pressTick_ = 0;
    bool pressed_ = false;
    bool dragChecked_ = false;
    bool dragging_ = false;
    QLabel* dragImage_ = nullptr;
    QTreeWidgetItem* dragged_ = nullptr;
    QTreeWidgetItem* dropTarget_ = nullptr;
};
