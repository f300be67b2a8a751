#pragma once
// A strip of picture tabs, 69 pixels wide, that can be closed by a small close button,
// reordered by dragging and dragged out of the strip. The first tab is fixed: no hover frame,
// no close button, it cannot be dragged and no tab moves in front of it. Selections, closes
// and drag-outs are posted to the owner with each tab's data word.
#include <QPoint>

#include "skinlib/ClrBarBase.h"

class BRISOLT_EXPORT ClrToolBar : public ClrBarBase {
    Q_OBJECT
public:
    static constexpr int kItemWidth = 69;
    static constexpr int kCloseSize = 19;

    explicit ClrToolBar(QWidget* parent = nullptr);
    ~ClrToolBar() override;

    // Removes the tab and, unless it was dragged out, posts WM_CLRBAR_CLOSE with its data
    // word. 1 when a tab was removed, 0 for an index outside the tabs.
    int RemoveTab(int index, int unused = 0);
    // Exchanges two tabs (nothing when either index is -1 or outside the tabs).
    void SwapTabs(int a, int b);
    // The index of the first tab with this data word, or -1.
    int IsHaveData(quint32 data) const;
    // The data word of the first selected tab; the tab count when none is selected.
    unsigned GetCurSel() const;
    // While dragging: moves the dragged tab so that its left edge is at the point.
    void MoveButton(QPoint point);

    int DragIndex() const { return dragIndex_; }
    bool IsDragging() const { return dragging_; }
    // The close button's hit rectangle of a tab cell.
    static QRect CloseRect(const QRect& cell);

signals:
    // WM_CLRBAR_CLOSE and WM_CLRBAR_DRAGOUT (posted).
    void clrBarClose(quint32 data);
    void clrBarDragOut(quint32 data);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Puts every tab but the one being dragged into the cell of its place.
    void Relayout();
    void MoveCell(item& it, int x) const;
    void RemoveClosed();

    bool dragging_ = false;
    int dragIndex_ = -1;
};
