/*
 * A delegate that paints each cell the usual way and then draws the cell's right and bottom edges
 * over it in the system button-face colour.
 */
#include "skinlib/GridLineDelegate.h"

#include <QAbstractItemView>
#include <QPainter>

#include "skinlib/SkinSupport.h"

GridLineDelegate::GridLineDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QColor GridLineDelegate::LineColour() {
    return brisolt::FromColorRef(brisolt::syscolor::kBtnFace);
}

void GridLineDelegate::Apply(QAbstractItemView* view) {
    view->setItemDelegate(new GridLineDelegate(view));
}

void GridLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const QRect r = option.rect;
    painter->save();
    painter->setPen(LineColour());
    // Each cell draws only its right and bottom edges, so neighbouring cells share a single line
    // between them.
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}
