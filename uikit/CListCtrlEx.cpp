/*
 * Keeps a table from row index to colour and paints the top-level rows found in it on that
 * background, leaving every other row to the standard tree drawing; setting a colour refreshes the
 * view.
 */
#include "uikit/CListCtrlEx.h"

#include <QPainter>

#include "skinlib/SkinSupport.h"

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
}

void CListCtrlEx::SetItemColor(int row, unsigned colorRef) {
    colours_.insert(row, colorRef);
    // The row's rect is invalidated only when the row exists, but the whole viewport is then
    // repainted at once.
    if (QTreeWidgetItem* it = topLevelItem(row)) viewport()->update(visualItemRect(it));
    setFocus();
    viewport()->repaint();
}

bool CListCtrlEx::GetItemColor(int row, unsigned* colorRef) const {
    const auto it = colours_.constFind(row);
    if (it == colours_.constEnd()) return false;
    // With a null colorRef the call only tests whether the row has a colour.
    if (colorRef) *colorRef = *it;
    return true;
}

void CListCtrlEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // Child rows are never looked up, so only top-level rows are coloured.
    const auto it = index.parent().isValid() ? colours_.constEnd() : colours_.constFind(index.row());
    if (it == colours_.constEnd()) {
        QTreeWidget::drawRow(painter, option, index);
        return;
    }
    const QColor colour = brisolt::FromColorRef(*it);
    painter->fillRect(option.rect, colour);
    QStyleOptionViewItem opt = option;
    // Base and AlternateBase both take the colour, so the base class paints over the fill in the
    // same colour, alternating rows included.
    opt.palette.setColor(QPalette::Base, colour);
    opt.palette.setColor(QPalette::AlternateBase, colour);
    QTreeWidget::drawRow(painter, opt, index);
}
