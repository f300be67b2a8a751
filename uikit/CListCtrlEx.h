#pragma once
// A report list whose rows can each have their own background colour. The colour belongs to
// the row index: after rows are inserted or deleted it stays with the index.
#include <QColor>
#include <QHash>
#include <QTreeWidget>

class CListCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    explicit CListCtrlEx(QWidget* parent = nullptr);

    // Stores the row's colour (COLORREF), redraws the row and takes the keyboard focus.
    void SetItemColor(int row, unsigned colorRef);
    bool GetItemColor(int row, unsigned* colorRef) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    QHash<int, unsigned> colours_;
};
