#pragma once
// The grid lines of a report list: every cell gets its right and bottom edge drawn in the
// system's face colour, the lines the system's own lists draw between their cells.
#include <QStyledItemDelegate>

class QAbstractItemView;

class GridLineDelegate : public QStyledItemDelegate {
public:
    explicit GridLineDelegate(QObject* parent = nullptr);

    // The lines' colour.
    static QColor LineColour();
    // Gives the view's cells grid lines (the delegate belongs to the view).
    static void Apply(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
