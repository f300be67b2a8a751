#pragma once
// What the toolkit's tests share beyond the skinned-control kit.
#include <QColor>
#include <QPalette>
#include <QWidget>

namespace uikittest {

// A window of one flat colour, for controls that must let their parent show through.
inline void PaintParent(QWidget& parent, QSize size, const QColor& colour) {
    parent.resize(size);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, colour);
    parent.setPalette(pal);
}

}  // namespace uikittest
