/*
 * Drives the program's widgets by object name for the control socket. FindShown is the lookup
 * shared by every name-based command. The commands that send events (typing, clicks, button clicks
 * by text, drags, slides, closes) queue them with a zero-delay timer owned by the target and
 * return at once, so a modal dialog the input opens runs after the caller has its answer. They
 * hold the target in a QPointer because an event may delete it. The readers (windows, rows,
 * values, enabled state) answer as text at once, and the setters act immediately.
 */
#include "shell/ControlCommands.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QLabel>
#include <QProgressBar>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

namespace kv {

namespace {

// The active modal window also appears among the top-level widgets, so it may be visited twice;
// this is harmless because the first visit already returns any match.
QWidget* FindShown(const QString& name) {
    // An empty name would match the first unnamed window or control.
    if (name.isEmpty()) return nullptr;
    // The modal window first: it is the one that takes input.
    QList<QWidget*> windows;
    if (QWidget* modal = QApplication::activeModalWidget()) windows.push_back(modal);
    windows.append(QApplication::topLevelWidgets());
    for (QWidget* w : windows) {
        if (!w->isVisible()) continue;
        if (w->objectName() == name) return w;
        // findChildren searches at every depth. The first visible child of that name wins, even
        // when a hidden one of the same name comes earlier.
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
        // geometry() excludes the window frame, so the reported position is that of the client
        // area.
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
    // Because the timer belongs to the target, the queued typing is dropped if the widget is gone
    // before the loop turns.
    QTimer::singleShot(0, target, [target, text] {
        target->setFocus(Qt::OtherFocusReason);
        for (const QChar c : text) {
            // The event carries only the character text with key code 0, so a widget reacting to
            // key codes rather than text sees nothing.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
            // A key press may close the dialog and delete the target; the QPointer then reads null
            // and the rest of the text is dropped.
            if (!target) return;
            QApplication::sendEvent(target, &release);
        }
    });
    return true;
}

bool SetText(const QString& objectName, const QString& text) {
    QWidget* target = FindShown(objectName);
    // qobject_cast of a null pointer yields null, so a missing control falls through every case to
    // false.
    if (auto* edit = qobject_cast<QLineEdit*>(target)) {
        edit->setText(text);
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(target)) {
        // toInt gives 0 for text that is not a number, so "x" picks the first entry.
        const int index = text.toInt();
        combo->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated; emitting it here runs the slots that
        // react only to the operator's choice.
        emit combo->activated(index);
        return true;
    }
    if (auto* box = qobject_cast<QCheckBox*>(target)) {
        // Any text other than "1", such as "true", clears the box.
        box->setChecked(text == QLatin1String("1"));
        return true;
    }
    // QTimeEdit derives from QDateTimeEdit, so it must be tested first, or a time edit would be
    // parsed with the date format and fail.
    if (auto* edit = qobject_cast<QTimeEdit*>(target)) {
        const QTime time = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
        if (!time.isValid()) return false;
        edit->setTime(time);
        return true;
    }
    if (auto* edit = qobject_cast<QDateTimeEdit*>(target)) {
        const QDateTime at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!at.isValid()) return false;
        edit->setDateTime(at);
        return true;
    }
    return false;
}

namespace {

// For a checked top row "Group" with a child "Cam" that has no check data, this yields
// "0\t1\tGroup\n1\t-\tCam\n".
void Rows(const QTreeWidgetItem* item, int depth, std::string& out) {
    out += std::to_string(depth) + "\t";
    const QVariant check = item->data(0, Qt::CheckStateRole);
    // "-" separates a row with no check state at all from an unchecked one.
    out += check.isValid() ? (item->checkState(0) == Qt::Checked ? "1" : "0") : "-";
    for (int c = 0; c < item->columnCount(); ++c)
        out += "\t" + item->text(c).toStdString();
    out += "\n";
    for (int i = 0; i < item->childCount(); ++i)
        Rows(item->child(i), depth + 1, out);
}

}  // namespace

std::string DescribeRows(const QString& objectName) {
    auto* tree = qobject_cast<QTreeWidget*>(FindShown(objectName));
    if (!tree) return {};
    std::string out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        Rows(tree->topLevelItem(i), 0, out);
    return out;
}

bool CheckRow(const QString& objectName, int row, bool on) {
    auto* tree = qobject_cast<QTreeWidget*>(FindShown(objectName));
    // topLevelItem returns null for a negative or too large index, so such a row gives false;
    // nested rows cannot be reached by index.
    QTreeWidgetItem* item = tree ? tree->topLevelItem(row) : nullptr;
    if (!item) return false;
    item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    return true;
}

bool SelectRow(const QString& objectName, int row) {
    auto* tree = qobject_cast<QTreeWidget*>(FindShown(objectName));
    QTreeWidgetItem* item = tree ? tree->topLevelItem(row) : nullptr;
    if (!item) return false;
    tree->setCurrentItem(item);
    return true;
}

bool ActivateRow(const QString& objectName, int row) {
    auto* tree = qobject_cast<QTreeWidget*>(FindShown(objectName));
    QTreeWidgetItem* item = tree ? tree->topLevelItem(row) : nullptr;
    if (!item) return false;
    tree->setCurrentItem(item);
    // Only listeners of itemDoubleClicked run; itemActivated is not emitted.
    emit tree->itemDoubleClicked(item, 0);
    return true;
}

bool SelectItem(const QString& objectName, const QString& text) {
    auto* tree = qobject_cast<QTreeWidget*>(FindShown(objectName));
    if (!tree) return false;
    // findItems compares column 0 by default; MatchRecursive includes nested rows, and the first
    // in tree order is taken.
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) return false;
    tree->setCurrentItem(found.first());
    return true;
}

bool DragItemTo(const QString& treeName, const QString& itemText, int screenX, int screenY) {
    QPointer<QTreeWidget> tree = qobject_cast<QTreeWidget*>(FindShown(treeName));
    if (!tree) return false;
    const auto found = tree->findItems(itemText, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) return false;
    const QPoint start = tree->visualItemRect(found.first()).center();
    // Mouse input to a tree view goes to its viewport. The copied QPointer lets each later event
    // check that the tree still exists.
    const auto send = [tree](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        if (!tree) return;
        QWidget* viewport = tree->viewport();
        QMouseEvent e(type, local, viewport->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    };
    QTimer::singleShot(0, tree, [send, start] { send(QEvent::MouseButtonPress, start, Qt::LeftButton); });
    // The tree starts a drag only some time after the press.
    QTimer::singleShot(150, tree, [tree, send, start, screenX, screenY] {
        // A move of (12,12) has a Manhattan length of 24, beyond the default start-drag distance
        // of 10.
        send(QEvent::MouseMove, start + QPoint(12, 12), Qt::LeftButton);
        if (!tree) return;
        // The drop point is converted from screen coordinates only now, after the tree may have
        // moved during the pause.
        const QPoint end = tree->viewport()->mapFromGlobal(QPoint(screenX, screenY));
        send(QEvent::MouseMove, end, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    });
    return true;
}

std::string EnabledState(const QString& objectName) {
    const QWidget* w = FindShown(objectName);
    // isEnabled is false also when a parent is disabled.
    return w ? (w->isEnabled() ? "1" : "0") : "";
}

bool ClickOn(const QString& objectName, std::optional<QPoint> at) {
    QPointer<QWidget> target = FindShown(objectName);
    if (!target) return false;
    QTimer::singleShot(0, target, [target, at] {
        // For a 100×30 button without `at`, the press lands at (50,15).
        const QPointF local = at ? QPointF(*at) : QRectF(target->rect()).center();
        const QPointF global = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // A press may close the window and delete the target, for example through a button that
        // acts on press; the release is then skipped.
        if (!target) return;
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    });
    return true;
}

bool ClickButtonText(const QString& text) {
    QList<QWidget*> windows;
    if (QWidget* modal = QApplication::activeModalWidget()) windows.push_back(modal);
    windows.append(QApplication::topLevelWidgets());
    for (QWidget* w : windows) {
        if (!w->isVisible()) continue;
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            // Tool buttons, check boxes and radio buttons are QAbstractButtons too, so they can
            // match. "&Open" compares as "Open".
            if (!b->isVisible() || !b->isEnabled() || QString(b->text()).remove(u'&') != text) continue;
            QPointer<QAbstractButton> target = b;
            QTimer::singleShot(0, b, [target] {
                // click() emits pressed, released and clicked as the operator's click would. Only
                // the first matching button is clicked.
                if (target) target->click();
            });
            return true;
        }
    }
    return false;
}

bool SlideTo(const QString& objectName, int value) {
    QPointer<QAbstractSlider> slider = qobject_cast<QAbstractSlider*>(FindShown(objectName));
    // The range is checked before queuing; with a range of 0–100, a value of 150 returns false.
    if (!slider || !slider->isEnabled() || value < slider->minimum() || value > slider->maximum()) return false;
    QTimer::singleShot(0, slider, [slider, value] {
        // The thumb is taken where it stands, carried to the value and let go there.
        const QPointF local = QRectF(slider->rect()).center();
        const QPointF global = slider->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(slider, &press);
        if (!slider) return;
        // The value is set while the slider is held, so a handler that reads it on release sees
        // the new value.
        slider->setValue(value);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(slider, &release);
    });
    return true;
}

std::optional<std::string> ShownValue(const QString& objectName) {
    QWidget* w = FindShown(objectName);
    // QAbstractSlider also covers scroll bars and dials, which answer in the same form.
    if (auto* slider = qobject_cast<QAbstractSlider*>(w))
        return std::to_string(slider->minimum()) + "-" + std::to_string(slider->maximum()) + " " +
               std::to_string(slider->value());
    if (auto* check = qobject_cast<QCheckBox*>(w)) return std::string(check->isChecked() ? "1" : "0");
    if (auto* box = qobject_cast<QComboBox*>(w)) return std::to_string(box->currentIndex());
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* bar = qobject_cast<QProgressBar*>(w)) return std::to_string(bar->value());
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().replace(u'\n', u' ').toStdString();
    return std::nullopt;
}

bool CloseWindow(const QString& objectName) {
    // Only top-level windows are matched by name; controls inside them are not.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->objectName() != objectName) continue;
        QPointer<QWidget> target = w;
        QTimer::singleShot(0, w, [target] {
            // close() sends a close event that the window's handler may refuse.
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
    // Only under X11 is there a real screen to grab. Other platforms, or a grab that yields a null
    // image, use the painted fallback below.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The screen holds only what reached the X server: take in the exposures already queued
        // and paint every shown window now, so a window just shown is not grabbed black.
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->repaint();
        image = screen->grabWindow(0).toImage();
    }
    if (image.isNull()) {
        // The fallback has the screen's size; areas that no window covers stay black.
        image = QImage(screen->geometry().size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        // Windows in the order they were shown; dialogs come after the main window.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) p.drawPixmap(w->geometry().topLeft(), w->grab());
    }
    // The image is always written as PNG, whatever the path's extension.
    return image.save(path, "PNG");
}

}  // namespace kv
