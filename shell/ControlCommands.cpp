#include "shell/ControlCommands.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace kv {

namespace {

QWidget* FindShown(const QString& name) {
    // The modal window first: it is the one that takes input.
    QList<QWidget*> windows;
    if (QWidget* modal = QApplication::activeModalWidget()) windows.push_back(modal);
    windows.append(QApplication::topLevelWidgets());
    for (QWidget* w : windows) {
        if (!w->isVisible()) continue;
        if (w->objectName() == name) return w;
        for (QWidget* c : w->findChildren<QWidget*>(name))
            if (c->isVisible()) return c;
    }
    return nullptr;
}

}  // namespace

std::string DescribeWindows() {
    std::string out;
    const QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        const QRect g = w->geometry();
        out += w->objectName().toStdString() + "\t" + w->metaObject()->className() + "\t" +
               w->windowTitle().toStdString() + "\t" + std::to_string(g.x()) + "," + std::to_string(g.y()) +
               "," + std::to_string(g.width()) + "," + std::to_string(g.height()) +
               (w == modal ? "\tmodal" : "") + "\n";
    }
    return out;
}

bool TypeInto(const QString& objectName, const QString& text) {
    QPointer<QWidget> target = FindShown(objectName);
    if (!target) return false;
    QTimer::singleShot(0, target, [target, text] {
        target->setFocus(Qt::OtherFocusReason);
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
            if (!target) return;
            QApplication::sendEvent(target, &release);
        }
    });
    return true;
}

bool ClickOn(const QString& objectName) {
    QPointer<QWidget> target = FindShown(objectName);
    if (!target) return false;
    QTimer::singleShot(0, target, [target] {
        const QPointF local = QRectF(target->rect()).center();
        const QPointF global = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        if (!target) return;
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    });
    return true;
}

bool CloseWindow(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->objectName() != objectName) continue;
        QPointer<QWidget> target = w;
        QTimer::singleShot(0, w, [target] {
            if (target) target->close();
        });
        return true;
    }
    return false;
}

bool SaveScreenshot(const QString& path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    QImage image;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) image = screen->grabWindow(0).toImage();
    if (image.isNull()) {
        image = QImage(screen->geometry().size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        // Windows in the order they were shown; dialogs come after the main window.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) p.drawPixmap(w->geometry().topLeft(), w->grab());
    }
    return image.save(path, "PNG");
}

}  // namespace kv
