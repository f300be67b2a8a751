// The main window's pictures: the top tool bar's buttons and background, the login and exit
// dialogs' background and buttons, and the account dialogs' icons. Our own artwork, at the
// sizes the windows use.
#include "tools/draw_skin/ShellPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <functional>

namespace {

QImage Transparent(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// Opaque 385 x 251 picture: the full-size gradient covers every pixel, so no transparent fill is
// needed.
QImage LoginBackground() {
    QImage img(385, 251, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 251);
    g.setColorAt(0, QColor(38, 62, 94));
    g.setColorAt(1, QColor(18, 30, 48));
    p.fillRect(img.rect(), g);
    // The title band.
    QLinearGradient band(0, 0, 0, 46);
    band.setColorAt(0, QColor(64, 98, 140));
    band.setColorAt(1, QColor(40, 66, 100));
    p.fillRect(QRect(0, 0, 385, 46), band);
    p.setPen(QColor(96, 136, 184));
    p.drawLine(0, 46, 384, 46);
    p.setPen(QColor(12, 20, 32));
    // The rectangle is shrunk by one so the one-pixel border falls on the last column and row
    // (384, 250) instead of just outside the image.
    p.drawRect(img.rect().adjusted(0, 0, -1, -1));
    return img;
}

// A rounded face for a button that carries its own text; pressed, it is the hover face turned over.
QImage TextButton(bool hover, int width = 80, int height = 32, bool pressed = false) {
    QImage img = Transparent(width, height);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height);
    // Pressed alone still picks the warm colours, and the stops are then swapped so the light
    // colour sits at the bottom; the chuchang pictures pass 100 x 28 instead of the default 80 x
    // 32.
    const QColor top = hover || pressed ? QColor(255, 214, 120) : QColor(224, 232, 240);
    const QColor bottom = hover || pressed ? QColor(232, 150, 40) : QColor(168, 182, 198);
    g.setColorAt(0, pressed ? bottom : top);
    g.setColorAt(1, pressed ? top : bottom);
    p.setBrush(g);
    p.setPen(QPen(QColor(40, 48, 60), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 6, 6);
    return img;
}

// The look indexes the three face colours; look 2 also greys the cross, while the others draw it
// white.
QImage CloseButton(int look) {  // 0 normal, 1 hover, 2 disabled
    QImage img = Transparent(26, 26);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face[] = {QColor(92, 110, 132), QColor(210, 60, 50), QColor(110, 110, 110)};
    p.setBrush(face[look]);
    p.setPen(Qt::NoPen);
    // A 22-pixel disc centred at (13, 13), the image's centre, with the cross spanning 9..17
    // around the same point.
    p.drawEllipse(QRectF(2, 2, 22, 22));
    p.setPen(QPen(look == 2 ? QColor(170, 170, 170) : Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 9), QPointF(17, 17));
    p.drawLine(QPointF(17, 9), QPointF(9, 17));
    return img;
}

QImage BarBackground() {
    QImage img(62, 1080, QImage::Format_ARGB32);
    QPainter p(&img);
    // The gradient runs across the 62-pixel width, dark at both edges and lighter in the middle;
    // the line on column 61 edges the bar's right side.
    QLinearGradient g(0, 0, 62, 0);
    g.setColorAt(0, QColor(30, 34, 40));
    g.setColorAt(0.5, QColor(46, 52, 60));
    g.setColorAt(1, QColor(30, 34, 40));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(72, 80, 92));
    p.drawLine(61, 0, 61, 1079);
    return img;
}

// One glyph of the tool bar, drawn into a 32 x 32 box centred at (26, 26).
void Glyph(QPainter& p, int k, const QColor& ink) {
    // Pen and empty brush are set once for every case; case 2 sets a brush only after drawing its
    // ring, so the ring stays hollow. Values of k outside 0..9 draw nothing.
    p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF box(12, 12, 28, 28);
    switch (k) {
        case 0:  // live preview: four screens
            // i % 2 picks the column and i / 2 the row of a 2 x 2 grid: i = 3 gives the rectangle
            // at (27, 27), 12 x 11.
            for (int i = 0; i < 4; ++i)
                p.drawRect(QRectF(12 + (i % 2) * 15, 13 + (i / 2) * 14, 12, 11));
            break;
        case 1: {  // electronic map: a pin
            QPainterPath pin;
            pin.moveTo(26, 40);
            pin.cubicTo(14, 27, 16, 12, 26, 12);
            pin.cubicTo(36, 12, 38, 27, 26, 40);
            p.drawPath(pin);
            p.drawEllipse(QPointF(26, 23), 4, 4);
            break;
        }
        case 2: {  // playback: a triangle in a ring
            p.drawEllipse(box);
            QPainterPath tri;
            tri.moveTo(22, 18);
            tri.lineTo(34, 26);
            tri.lineTo(22, 34);
            tri.closeSubpath();
            p.setBrush(ink);
            p.drawPath(tri);
            break;
        }
        case 3:  // local settings: a gear
            p.drawEllipse(QPointF(26, 26), 5, 5);
            p.drawEllipse(QPointF(26, 26), 11, 11);
            for (int i = 0; i < 8; ++i) {
                // A new transform each pass, so rotations don't add up: tooth i is the segment
                // from radius 11 to 15 turned 45 * i degrees about (26, 26).
                QTransform t;
                t.translate(26, 26);
                t.rotate(45 * i);
                p.drawLine(t.map(QPointF(0, -11)), t.map(QPointF(0, -15)));
            }
            break;
        case 4:  // front settings: a camera
            p.drawRoundedRect(QRectF(11, 18, 22, 16), 3, 3);
            p.drawLine(QPointF(33, 23), QPointF(41, 19));
            p.drawLine(QPointF(41, 19), QPointF(41, 33));
            p.drawLine(QPointF(41, 33), QPointF(33, 29));
            break;
        case 5:  // user manager: a person
            p.drawEllipse(QPointF(26, 19), 6, 6);
            // Qt arc angles are in sixteenths of a degree; 0 to 180 * 16 is the upper half of the
            // ellipse, the person's shoulders.
            p.drawArc(QRectF(14, 28, 24, 20), 0, 180 * 16);
            break;
        case 6:  // log: a page with lines
            p.drawRect(QRectF(15, 11, 22, 30));
            for (int i = 0; i < 4; ++i)
                p.drawLine(QPointF(19, 18 + 6 * i), QPointF(33, 18 + 6 * i));
            break;
        case 7: {  // help: a question mark in a ring
            p.drawEllipse(box);
            QFont f;
            f.setPixelSize(20);
            f.setBold(true);
            p.setFont(f);
            // The question mark comes from the default font at 20 bold pixels, so its shape
            // depends on the fonts installed.
            p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case 8:  // exit: the power sign
            // The arc starts at 120 degrees and sweeps 300, leaving a 60-degree gap centred on the
            // top, where the vertical line runs down almost to the ring's centre.
            p.drawArc(QRectF(14, 14, 24, 24), 120 * 16, 300 * 16);
            p.drawLine(QPointF(26, 11), QPointF(26, 25));
            break;
        case 9:  // minimise: a bar
            p.drawRect(QRectF(14, 14, 24, 22));
            p.drawLine(QPointF(19, 31), QPointF(33, 31));
            break;
        default:
            break;
    }
}

QImage ToolButton(int k, bool pressed) {
    QImage img = Transparent(52, 56);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The face covers 1.5..50.5 in both directions of the 52 x 56 image, so the bottom rows stay
    // transparent; the warm pressed face is the one saved under the _over names.
    QLinearGradient g(0, 0, 0, 52);
    g.setColorAt(0, pressed ? QColor(255, 190, 70) : QColor(76, 86, 100));
    g.setColorAt(1, pressed ? QColor(214, 120, 20) : QColor(50, 58, 68));
    p.setBrush(g);
    p.setPen(QPen(pressed ? QColor(255, 226, 150) : QColor(100, 112, 128), 1));
    p.drawRoundedRect(QRectF(1.5, 1.5, 49, 49), 8, 8);
    Glyph(p, k, pressed ? QColor(40, 24, 0) : QColor(226, 232, 240));
    return img;
}

QImage UserIcon(int size, const QColor& back) {
    QImage img = Transparent(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The background is drawn only when its alpha is non-zero; both callers pass a fully
    // transparent colour, so it is skipped for each.
    if (back.alpha()) {
        p.setBrush(back);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    }
    // Drawn on a 32-unit grid scaled by s: size 32 gives s = 1, size 29 gives about 0.906.
    const qreal s = size / 32.0;
    p.setBrush(QColor(70, 130, 200));
    p.setPen(QPen(QColor(30, 70, 120), 1.2 * s));
    p.drawEllipse(QPointF(16 * s, 11 * s), 6 * s, 6 * s);
    QPainterPath body;
    body.moveTo(5 * s, 30 * s);
    // The body curves up from (5, 30) over the shoulders and down to (27, 30); closing the path
    // adds the flat bottom edge.
    body.cubicTo(5 * s, 18 * s, 27 * s, 18 * s, 27 * s, 30 * s);
    body.closeSubpath();
    p.drawPath(body);
    return img;
}

QImage LockIcon() {
    QImage img = Transparent(29, 29);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(230, 200, 90), 2.5));
    // The shackle is the upper half of a 13 x 14 ellipse centred at y 10, its legs continue down
    // to 14, and the body drawn from y 13 covers their ends.
    p.drawArc(QRectF(8, 3, 13, 14), 0, 180 * 16);
    p.drawLine(QPointF(8, 10), QPointF(8, 14));
    p.drawLine(QPointF(21, 10), QPointF(21, 14));
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(230, 190, 60));
    p.drawRoundedRect(QRectF(5, 13, 19, 14), 3, 3);
    p.setBrush(QColor(90, 60, 10));
    p.drawEllipse(QPointF(14.5, 19), 2, 2);
    return img;
}

}  // namespace

std::vector<std::pair<QString, QImage>> ShellPictures() {
    std::vector<std::pair<QString, QImage>> out = {
        {"res/loginbg.png", LoginBackground()},
        {"res/buttonBack.png", TextButton(false)},
        {"res/button_over.png", TextButton(true)},
        // The colour page's "restore default" button.
        {"res/chuchang.png", TextButton(false, 100, 28)},
        {"res/chuchang_over.png", TextButton(true, 100, 28)},
        {"res/chuchang_down.png", TextButton(true, 100, 28, true)},
        {"res/close_Ex.png", CloseButton(0)},
        {"res/close_Ex_over.png", CloseButton(1)},
        {"res/LExit.png", CloseButton(2)},
        {"res/Topbottom.png", BarBackground()},
        {"res/bmp/473.png", UserIcon(29, Qt::transparent)},
        {"res/bmp/474.png", LockIcon()},
        {"res/bmp/377.png", UserIcon(32, QColor(255, 255, 255, 0))},
    };
    for (int k = 0; k < 10; ++k) {
        // k + 1 padded to three digits with zeros in base 10: k = 0 gives res/001 and k = 9 gives
        // res/010.
        const QString base = QStringLiteral("res/%1").arg(k + 1, 3, 10, QLatin1Char('0'));
        out.emplace_back(base + ".png", ToolButton(k, false));
        out.emplace_back(base + "_over.png", ToolButton(k, true));
    }
    return out;
}
