/*
 * Stores a colour and a font for each item, keyed by item pointer. A delegate applies them by
 * rewriting each item's style option before it is drawn. Items without an entry, and the selected
 * item while the tree has focus, keep the standard look. The entries of items removed from the
 * model are dropped together with those of all their descendants.
 */
#include "uikit/CMyTreeCtrl.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include "skinlib/SkinSupport.h"

class MyTreeDelegate : public QStyledItemDelegate {
public:
    explicit MyTreeDelegate(CMyTreeCtrl* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QTreeWidgetItem* item = tree_->itemFromIndex(index);
        // Only the selected item of a focused tree keeps the standard highlight. In an unfocused
        // tree a selected item keeps its own colour, because HighlightedText is set as well.
        const bool selectedFocused = (option->state & QStyle::State_Selected) && tree_->hasFocus();
        QColor colour;
        QFont font;
        if (!item || selectedFocused || !tree_->ItemLook(item, &colour, &font)) return;
        option->font = font;
        option->palette.setColor(QPalette::Text, colour);
        option->palette.setColor(QPalette::HighlightedText, colour);
    }

private:
    CMyTreeCtrl* tree_;
};

CMyTreeCtrl::CMyTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    // The delegate is parented to the tree, which owns it.
    setItemDelegate(new MyTreeDelegate(this));
    // A removed item's look goes with it, so a new item at the same address starts plain.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                for (int row = first; row <= last; ++row)
                    Forget(itemFromIndex(model()->index(row, 0, parent)));
            });
}

void CMyTreeCtrl::SetItemColor(QTreeWidgetItem* item, unsigned colorRef) {
    if (!item) return;
    // operator[] creates a default entry when the item has none, so setting a colour leaves the
    // font at the tree's.
    looks_[item].colour = colorRef;
    viewport()->update();
}

void CMyTreeCtrl::SetItemFont(QTreeWidgetItem* item, const QFont& font) {
    if (!item) return;
    Color_Font& look = looks_[item];
    look.font = font;
    look.ownFont = true;
    viewport()->update();
}

void CMyTreeCtrl::Forget(const QTreeWidgetItem* item) {
    if (!item) return;
    // The recursion removes every descendant too, since each one is keyed separately.
    looks_.remove(item);
    for (int i = 0; i < item->childCount(); ++i)
        Forget(item->child(i));
}

// Boldness is read from and written to column 0's font only.
bool CMyTreeCtrl::IsItemBold(QTreeWidgetItem* item) const {
    return item && item->font(0).bold();
}

void CMyTreeCtrl::SetItemBold(QTreeWidgetItem* item, bool bold) {
    if (!item) return;
    QFont f = item->font(0);
    f.setBold(bold);
    item->setFont(0, f);
}

bool CMyTreeCtrl::ItemLook(const QTreeWidgetItem* item, QColor* colour, QFont* font) const {
    const auto it = looks_.constFind(item);
    if (it == looks_.constEnd()) return false;
    *colour = it->colour == 0xFFFFFFFFu ? brisolt::FromColorRef(brisolt::syscolor::kWindowText)
                                        : brisolt::FromColorRef(it->colour);
    *font = it->ownFont ? it->font : this->font();
    // A bold item stays bold whatever the stored font says.
    if (item->font(0).bold()) font->setBold(true);
    return true;
}
