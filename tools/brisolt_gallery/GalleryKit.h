#pragma once
// What the gallery's pages share: headings, states that need the pointer, and top-level
// windows drawn into a page.
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

namespace gallery {

inline void Title(QWidget* sheet, int x, int y, const QString& text) {
    auto* label = new QLabel(text, sheet);
    label->setStyleSheet("color: #e8e8ec; font-weight: bold;");
    label->move(x, y);
}

inline void EnterState(QWidget* w) {
    const QPointF p(2, 2);
    QEnterEvent e(p, p, QPointF(w->mapToGlobal(QPoint(2, 2))));
    QApplication::sendEvent(w, &e);
}

inline void MoveState(QWidget* w, QPoint pos) {
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A top-level window drawn into the sheet at `pos`.
inline void Picture(QWidget* sheet, QWidget* window, QPoint pos) {
    auto* label = new QLabel(sheet);
    label->setPixmap(window->grab());
    label->move(pos);
    label->resize(window->size());
}

}  // namespace gallery
