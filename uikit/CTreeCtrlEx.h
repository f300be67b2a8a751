#pragma once
// A tree that keeps its selection visible without the focus: the selected item of an unfocused
// tree shows white text on dark blue. A disabled tree draws every item the default way.
#include <QTreeWidget>

class CTreeCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    explicit CTreeCtrlEx(QWidget* parent = nullptr);
    // The unfocused selection's fill (COLORREF 0x6A240A).
    static QColor UnfocusedSelection();
};
