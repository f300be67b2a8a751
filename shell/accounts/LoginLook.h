#pragma once
// The look the picture dialogs of the login share (the login and the exit confirmation): their
// background picture, the light title text, the fonts by face name and the two pictures in
// front of the name and password fields.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>

class QPainter;
class QWidget;

namespace kv {

inline const QColor kLoginTextColour(233, 233, 233);

// "res\loginbg.png" of the program folder.
QImage LoginBackground();
// The picture stretched over `window`, or a plain blue when there is none; the pen and the font
// are set for the title (`face` at `titlePixels`).
void PaintLoginBackground(QPainter& p, const QWidget& window, const QImage& background, const QString& face,
                          int titlePixels);
// A heavy font by its face name ("Tahoma", "黑体").
QFont LoginFont(const QString& face, int pixels);
// The pictures 473 (user) and 474 (lock) at their places.
void AddLoginPictures(QWidget* parent, QPoint user, QPoint lock);

}  // namespace kv
