// The e-map pages' pictures: the map tool bar's ten buttons in their three looks (normal, "over"
// while hovered, "down" while pressed) on the live view's button faces, the bar's background,
// and the spot marks the map draws over each spot's coloured disc (white glyphs on transparent):
// a camera for a channel, a recorder for a whole device, a sensor, and a door for a map link.
#include "EmapPictures.h"

#include <QPainterPath>
#include <utility>
#include <vector>

#include "LiveViewPictures.h"

namespace {

using skinart::Glyph;
using skinart::Look;

// Display: an eye.
void Eye(QPainter& p, const QRectF& r) {
    QPainterPath lid;
    lid.moveTo(r.left(), r.center().y());
    lid.quadTo(r.center().x(), r.top() - r.height() * 0.25, r.right(), r.center().y());
    lid.quadTo(r.center().x(), r.bottom() + r.height() * 0.25, r.left(), r.center().y());
    p.drawPath(lid);
    p.setBrush(Qt::white);
    p.drawEllipse(r.center(), r.height() * 0.2, r.height() * 0.2);
}

// Edit: a pencil drawn across the glyph's square.
void Pencil(QPainter& p, const QRectF& r) {
    const QPointF tip(r.left(), r.bottom());
    const double w = r.width() * 0.18;
    QPainterPath body;
    body.moveTo(tip);
    body.lineTo(r.left() + w, r.bottom() - w * 2.2);
    body.lineTo(r.right() - w * 1.2, r.top());
    body.lineTo(r.right(), r.top() + w * 1.2);
    body.lineTo(r.left() + w * 2.2, r.bottom() - w);
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(QPointF(r.right() - w * 2.4, r.top() + w * 1.2),
               QPointF(r.right() - w * 1.2, r.top() + w * 2.4));
}

Glyph Zoom(int sign) {
    return [sign](QPainter& p, const QRectF& r) {
        skinart::Magnifier(p, r);
        const QRectF lens(r.left(), r.top(), r.width() * 0.65, r.height() * 0.65);
        const double d = lens.width() * 0.22;
        p.drawLine(lens.center() - QPointF(d, 0), lens.center() + QPointF(d, 0));
        if (sign > 0) p.drawLine(lens.center() - QPointF(0, d), lens.center() + QPointF(0, d));
    };
}

// Actual size: "1:1" in a frame.
void Actual(QPainter& p, const QRectF& r) {
    p.drawRoundedRect(r, 2, 2);
    QFont f = p.font();
    f.setPixelSize(static_cast<int>(r.height() * 0.7));
    f.setBold(true);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, "1:1");
}

// A pane layout: the panes beside a map, columns x rows of cells.
Glyph Panes(int columns, int rows) {
    return [columns, rows](QPainter& p, const QRectF& r) {
        p.setPen(QPen(Qt::white, columns * rows > 8 ? 1.0 : 1.5));
        for (int c = 0; c <= columns; ++c) {
            const double x = r.left() + r.width() * c / columns;
            p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        }
        for (int row = 0; row <= rows; ++row) {
            const double y = r.top() + r.height() * row / rows;
            p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        }
    };
}

QImage Mark(const Glyph& glyph) {
    constexpr int kSize = 24;
    QImage img(kSize, kSize, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    glyph(p, QRectF(4, 4, kSize - 8, kSize - 8));
    return img;
}

// A camera body with its lens and a small mount.
void Camera(QPainter& p, const QRectF& r) {
    const QRectF body(r.left(), r.top() + r.height() * 0.2, r.width() * 0.72, r.height() * 0.5);
    p.drawRoundedRect(body, 2, 2);
    p.drawPolygon(
        QPolygonF({QPointF(body.right(), body.center().y() - 2), QPointF(r.right(), body.top()),
                   QPointF(r.right(), body.bottom()), QPointF(body.right(), body.center().y() + 2)}));
    p.drawLine(QPointF(body.center().x(), body.bottom()), QPointF(body.center().x(), r.bottom()));
    p.drawLine(QPointF(body.center().x() - 3, r.bottom()), QPointF(body.center().x() + 3, r.bottom()));
}

// A recorder: a flat box with lights.
void Recorder(QPainter& p, const QRectF& r) {
    const QRectF box(r.left(), r.top() + r.height() * 0.25, r.width(), r.height() * 0.5);
    p.drawRoundedRect(box, 2, 2);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(box.left() + 3 + i * 4, box.center().y()), 1.1, 1.1);
    p.drawLine(QPointF(box.right() - 6, box.center().y()), QPointF(box.right() - 2, box.center().y()));
}

// A sensor: a dot with two waves either side.
void Sensor(QPainter& p, const QRectF& r) {
    p.setBrush(Qt::white);
    p.drawEllipse(r.center(), r.width() * 0.12, r.width() * 0.12);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 2; ++i) {
        const double d = r.width() * 0.22 * i;
        const QRectF arc(r.center() - QPointF(d, d), r.center() + QPointF(d, d));
        p.drawArc(arc, -45 * 16, 90 * 16);
        p.drawArc(arc, 135 * 16, 90 * 16);
    }
}

// A link to another map: an open door.
void Door(QPainter& p, const QRectF& r) {
    p.drawRect(QRectF(r.left() + r.width() * 0.1, r.top(), r.width() * 0.8, r.height()));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(r.left() + r.width() * 0.1, r.top()),
                             QPointF(r.right() - r.width() * 0.2, r.top() + r.height() * 0.12),
                             QPointF(r.right() - r.width() * 0.2, r.bottom() - r.height() * 0.02),
                             QPointF(r.left() + r.width() * 0.1, r.bottom())}));
}

}  // namespace

bool DrawEmapPictures(const std::function<bool(const QImage&, const QString&)>& save) {
    const std::vector<std::pair<const char*, Glyph>> buttons = {
        {"preview", Eye},
        {"edit", Pencil},
        {"Diminish", Zoom(-1)},
        {"Magnify", Zoom(1)},
        {"Autual", Actual},
        {"onescreen", Panes(1, 1)},
        {"fourscreen", Panes(2, 2)},
        {"sixscreen", Panes(2, 3)},
        {"eightscreen", Panes(2, 4)},
        {"sixteenscreen", Panes(4, 4)},
    };
    // 34 x 30: the place each button has on the bar.
    bool ok = true;
    for (const auto& [name, glyph] : buttons) {
        ok = save(skinart::Button(34, 30, Look::Normal, glyph), QString("res/%1.png").arg(name)) && ok;
        ok = save(skinart::Button(34, 30, Look::Over, glyph), QString("res/%1over.png").arg(name)) && ok;
        ok = save(skinart::Button(34, 30, Look::Down, glyph), QString("res/%1down.png").arg(name)) && ok;
    }
    ok = save(skinart::Strip(1600, 34, QColor(78, 82, 92), QColor(34, 36, 42)), "res/toolbottom.png") && ok;
    ok = save(Mark(Camera), "res/emap/spot_channel.png") && ok;
    ok = save(Mark(Recorder), "res/emap/spot_device.png") && ok;
    ok = save(Mark(Sensor), "res/emap/spot_sensor.png") && ok;
    ok = save(Mark(Door), "res/emap/spot_link.png") && ok;
    return ok;
}
