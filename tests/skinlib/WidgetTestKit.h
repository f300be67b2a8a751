#pragma once
// What the skinned-control tests share: input sent straight to a widget (no window system in
// between, so every run sees the same events), pixels of a widget's own painting, pictures
// drawn for a test, and the program folder set to the build's, where the skin pictures are.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/AppPaths.h"
#include "support/TestUtil.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace skintest {

inline void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                  Qt::MouseButtons held = Qt::NoButton) {
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) held |= button;
    if (type == QEvent::MouseMove) button = Qt::NoButton;
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void Press(QWidget* w, QPoint pos) {
    Mouse(w, QEvent::MouseButtonPress, pos);
}
inline void Release(QWidget* w, QPoint pos) {
    Mouse(w, QEvent::MouseButtonRelease, pos);
}
inline void Click(QWidget* w, QPoint pos) {
    Press(w, pos);
    Release(w, pos);
}
inline void Move(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::NoButton) {
    Mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
inline void Enter(QWidget* w, QPoint pos = QPoint(1, 1)) {
    const QPointF local(pos);
    QEnterEvent e{local, local, QPointF(w->mapToGlobal(pos))};
    QApplication::sendEvent(w, &e);
}
inline void Leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// The widget's own painting as an image (1:1 pixels).
inline QImage Shot(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
inline QColor Pixel(const QImage& img, int x, int y) {
    return QColor(img.pixel(x, y));
}
inline bool Near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
#define EXPECT_COLOR(img, x, y, expected)                                                               \
    EXPECT_TRUE(skintest::Near(skintest::Pixel(img, x, y), expected))                                   \
        << "pixel (" << (x) << "," << (y) << ") is " << skintest::Pixel(img, x, y).name().toStdString() \
        << ", expected " << QColor(expected).name().toStdString()

// A plain picture of one colour (an outline in a second colour when given), saved as PNG.
inline std::string SolidPicture(const kvtest::TempDir& dir, const std::string& name, QSize size, QColor fill,
                                QColor outline = QColor()) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(fill);
    if (outline.isValid()) {
        QPainter p(&img);
        p.setPen(outline);
        p.drawRect(0, 0, size.width() - 1, size.height() - 1);
    }
    const std::string path = (dir.path() / name).string();
    QDir().mkpath(QString::fromStdString((dir.path() / name).parent_path().string()));
    img.save(QString::fromStdString(path), "PNG");
    return path;
}

// The build's program folder (with the drawn skin) is the program folder of every test.
class ProgramFolder : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("KELVANE_HOME", kvtest::BinDir().string().c_str(), 1);
        kv::ResetAppDirectoryCache();
    }
};
inline ::testing::Environment* const kProgramFolder = ::testing::AddGlobalTestEnvironment(new ProgramFolder);

}  // namespace skintest
