/*
 * Installs a delegate that paints its own look only for the selected item of an enabled tree
 * without focus, and gives the inactive palette the same highlight so the branch area beside it
 * matches. Every other item goes through the default delegate painting.
 */
#include "uikit/CTreeCtrlEx.h"

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>

#include "skinlib/SkinSupport.h"

namespace {

class KeptSelectionDelegate : public QStyledItemDelegate {
public:
    explicit KeptSelectionDelegate(QTreeWidget* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        // Focus, a disabled tree or an unselected item leaves the painting to the style.
        if (!tree_->isEnabled() || !selected || tree_->hasFocus()) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // With the selected state and the text removed, the style draws only the item's background
        // and decorations; the text is then drawn by hand.
        opt.state &= ~QStyle::State_Selected;
        const QString text = opt.text;
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        // The fill covers the text plus 4 pixels, not the whole row: text 60 pixels wide gets a
        // box 64 wide starting at the text rectangle's left edge.
        const QRect box(textRect.topLeft(),
                        QSize(opt.fontMetrics.horizontalAdvance(text) + 4, textRect.height()));
        p->fillRect(box, CTreeCtrlEx::UnfocusedSelection());
        p->setPen(Qt::white);
        p->setFont(opt.font);
        p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    }

private:
    QTreeWidget* tree_;
};

}  // namespace

CTreeCtrlEx::CTreeCtrlEx(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setItemDelegate(new KeptSelectionDelegate(this));
    // What the view itself marks as selected beside the text (the branch area) matches.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, UnfocusedSelection());
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    setPalette(pal);
}

QColor CTreeCtrlEx::UnfocusedSelection() {
    return brisolt::FromColorRef(0x6A240A);
}
