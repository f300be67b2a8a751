#pragma once
// A tree whose items can each have their own text colour and font. A colour of 0xFFFFFFFF is
// the window-text colour, an empty face name the tree's own font; bold items stay bold. The
// selected item of a focused tree keeps the normal selection look.
#include <QFont>
#include <QHash>
#include <QTreeWidget>

struct Color_Font {
    unsigned colour = 0xFFFFFFFFu;  // COLORREF
    QFont font;
    bool ownFont = false;  // false: the tree's font
};

class CMyTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CMyTreeCtrl(QWidget* parent = nullptr);

    void SetItemColor(QTreeWidgetItem* item, unsigned colorRef);
    void SetItemFont(QTreeWidgetItem* item, const QFont& font);
    bool IsItemBold(QTreeWidgetItem* item) const;
    void SetItemBold(QTreeWidgetItem* item, bool bold);
    // What an item is drawn with (tests).
    bool ItemLook(const QTreeWidgetItem* item, QColor* colour, QFont* font) const;

private:
    void Forget(const QTreeWidgetItem* item);
    QHash<const QTreeWidgetItem*, Color_Font> looks_;
};
