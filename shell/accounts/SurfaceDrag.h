#pragma once
// Makes the whole surface of a window act as its caption: a left press anywhere on the window
// itself (not on its controls) drags it.
#include <QObject>
#include <QPoint>

class QWidget;

class SurfaceDrag : public QObject {
    Q_OBJECT
public:
    // Installs itself on `window` and lives as long as it.
    explicit SurfaceDrag(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    bool dragging_ = false;
    QPoint offset_;
};
