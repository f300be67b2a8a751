#pragma once
// The live view's pictures (see LiveViewPictures.cpp); `save` writes one under the program folder.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <functional>

// The live view's button faces and a few of its glyphs, which the map's tool bar shares.
namespace skinart {
enum class Look { Normal, Over, Down, Disabled };
using Glyph = std::function<void(QPainter&, const QRectF&)>;
// A rounded face in its look with the white glyph drawn in its middle.
QImage Button(int w, int h, Look look, const Glyph& glyph);
void Magnifier(QPainter& p, const QRectF& r);
// A bar's background: a vertical gradient.
QImage Strip(int w, int h, QColor top, QColor bottom);
}  // namespace skinart

bool DrawLiveViewPictures(const std::function<bool(const QImage&, const QString&)>& save);
