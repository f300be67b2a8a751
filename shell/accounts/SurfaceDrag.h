#pragma once
// Makes the whole surface of a window act as its caption: a left press anywhere on the window
// itself or on its client area (not on their controls) drags the window.
#include <QObject>
#include <QPoint>

class QWidget;

class SurfaceDrag : public QObject {
    Q_OBJECT
public:
    // Installs itself on `window` (and on `surface`, a client area inside it) and lives as long
    // as the window.
    explicit SurfaceDrag(QWidget* window, QWidget* surface = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QWidget* surface_;
    bool dragging_ = false;
    QPoint offset_;
};
