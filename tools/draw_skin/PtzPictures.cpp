// The PTZ and preset pages' pictures: the eight direction buttons and their pad, the lens
// buttons, the speed slider with its slow and fast marks, the preset and route buttons and the
// bottom bar behind them. Our own artwork, at the sizes the pages place.
#include "tools/draw_skin/PtzPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <functional>

namespace {

// The order matters: PtzPictures turns its loop index 0..2 into a Look and uses the same index for
// the suffix, lensLook and smallLook arrays, so reordering would pair names with the wrong faces.
enum Look { kNormal, kOver, kDown };

QImage Transparent(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    // Qt leaves a new QImage's pixels uninitialised, so this fill keeps everything outside a drawn
    // face see-through.
    img.fill(Qt::transparent);
    return img;
}

// A rounded button face in one of the three looks.
void Face(QPainter& p, const QRectF& r, Look look, qreal radius) {
    // The gradient runs down r, and the down look puts its darker colour at the top, so a pressed
    // button reads as sunken.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    switch (look) {
        case kNormal:
            g.setColorAt(0, QColor(246, 246, 248));
            g.setColorAt(1, QColor(176, 178, 184));
            break;
        case kOver:
            g.setColorAt(0, QColor(226, 240, 255));
            g.setColorAt(1, QColor(120, 170, 226));
            break;
        case kDown:
            g.setColorAt(0, QColor(92, 132, 184));
            g.setColorAt(1, QColor(150, 186, 228));
            break;
    }
    p.setBrush(g);
    // Callers pass a rectangle inset by 0.5, so this one-pixel outline sits on whole pixels: for
    // size 25 the edge runs from 0.5 to 24.5 and the stroke covers 0 to 25.
    p.setPen(QPen(QColor(70, 74, 84), 1));
    p.drawRoundedRect(r, radius, radius);
}

QColor Ink(Look look) {
    return look == kDown ? QColor(255, 255, 255) : QColor(40, 44, 54);
}

// A filled triangle pointing at `angle` degrees (0 right, 90 down) inside a square button.
QImage Arrow(int size, double angle, Look look) {
    QImage img = Transparent(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Face(p, QRectF(0.5, 0.5, size - 1, size - 1), look, size / 4.0);
    // Converted to radians for cos and sin; because y grows downwards, 90 degrees points down and
    // -90 up.
    const double a = angle * M_PI / 180;
    const QPointF c(size / 2.0, size / 2.0);
    const double r = size * 0.3;
    QPolygonF tri;
    // The tip lies at angle a and the other two corners 140 degrees either side of it, all at
    // radius r. For size 25 and angle 0, r is 7.5, the tip lands at (20, 12.5) and the back
    // corners at about (6.75, 7.7) and (6.75, 17.3).
    for (double d : {0.0, 140.0, -140.0}) {
        const double t = a + d * M_PI / 180;
        tri << c + QPointF(std::cos(t) * r, std::sin(t) * r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Ink(look));
    p.drawPolygon(tri);
    return img;
}

// A lens button: a symbol and a plus or minus.
QImage Lens(char kind, bool plus, Look look) {
    // Every coordinate below is absolute for this 40 x 30 face: the symbol fills x 6..20 on the
    // left and the sign is centred at (30, 15).
    constexpr int kW = 40, kH = 30;
    QImage img = Transparent(kW, kH);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Face(p, QRectF(0.5, 0.5, kW - 1, kH - 1), look, 6);
    const QColor ink = Ink(look);
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    const QRectF sym(6, 8, 14, 14);
    // The lens is the symbol box shrunk to 10 x 10 at its top-left, with the handle continuing
    // from its lower-right corner; any kind other than 'Z' or 'I' draws the focus symbol.
    if (kind == 'Z') {  // a magnifier
        p.drawEllipse(sym.adjusted(0, 0, -4, -4));
        p.drawLine(QPointF(16, 18), QPointF(20, 22));
    } else if (kind == 'I') {  // an aperture
        p.drawEllipse(sym);
        p.drawEllipse(sym.adjusted(4, 4, -4, -4));
    } else {  // focus: two brackets round a dot
        p.drawLine(QPointF(6, 9), QPointF(6, 21));
        p.drawLine(QPointF(20, 9), QPointF(20, 21));
        p.setBrush(ink);
        p.drawEllipse(QPointF(13, 15), 2.2, 2.2);
    }
    // A new, thicker pen with round caps for the sign: the minus bar is always drawn, and for plus
    // a vertical bar through x 30 crosses it at its midpoint.
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, 15), QPointF(34, 15));
    if (plus) p.drawLine(QPointF(30, 11), QPointF(30, 19));
    return img;
}

// A small button of the preset page with its glyph.
QImage Small(const std::function<void(QPainter&, const QColor&)>& glyph, Look look) {
    // The glyph functions below use absolute coordinates for this 30 x 22 size, centred on y 11.
    constexpr int kW = 30, kH = 22;
    QImage img = Transparent(kW, kH);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Face(p, QRectF(0.5, 0.5, kW - 1, kH - 1), look, 4);
    glyph(p, Ink(look));
    return img;
}

void Play(QPainter& p, const QColor& ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({QPointF(11, 5), QPointF(21, 11), QPointF(11, 17)}));
}
void Stop(QPainter& p, const QColor& ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRect(QRectF(10, 6, 10, 10));
}
void Settings(QPainter& p, const QColor& ink) {
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
    for (int y : {7, 11, 15})
        p.drawLine(QPointF(8, y), QPointF(22, y));
    p.setBrush(ink);
    p.drawEllipse(QPointF(12, 7), 1.8, 1.8);
    p.drawEllipse(QPointF(18, 11), 1.8, 1.8);
    p.drawEllipse(QPointF(14, 15), 1.8, 1.8);
}
void Plus(QPainter& p, const QColor& ink) {
    p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 5), QPointF(15, 17));
    p.drawLine(QPointF(9, 11), QPointF(21, 11));
}
void Cross(QPainter& p, const QColor& ink) {
    p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 6), QPointF(20, 16));
    p.drawLine(QPointF(20, 6), QPointF(10, 16));
}

// The pad under the direction buttons: a dark disc with a ring.
QImage Pad() {
    QImage img = Transparent(133, 120);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient is centred on the 133 x 120 image with radius 60, half the disc's height, so
    // its last stop falls at the disc's edge; the ring is inset 7 pixels on each side and partly
    // transparent.
    QRadialGradient g(QPointF(66.5, 60), 60);
    g.setColorAt(0, QColor(150, 154, 162));
    g.setColorAt(0.75, QColor(104, 108, 118));
    g.setColorAt(1, QColor(78, 82, 92));
    p.setBrush(g);
    p.setPen(QPen(QColor(60, 62, 70), 1.5));
    p.drawEllipse(QRectF(7, 1, 119, 118));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(196, 198, 204, 160), 1));
    p.drawEllipse(QRectF(14, 8, 105, 104));
    return img;
}

QImage Channel(bool active) {
    QImage img = Transparent(120, 12);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 92, 100), 1));
    p.setBrush(active ? QColor(64, 128, 210) : QColor(236, 236, 238));
    // A 5-pixel track centred on the 12-pixel height, with a corner radius of half its height so
    // both ends are fully round.
    p.drawRoundedRect(QRectF(0.5, 3.5, 119, 5), 2.5, 2.5);
    return img;
}

QImage Thumb(bool active) {
    QImage img = Transparent(10, 12);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Face(p, QRectF(0.5, 0.5, 9, 11), active ? kOver : kNormal, 2);
    return img;
}

// The marks either side of the slider: one chevron (slow), two (fast).
QImage Chevrons(int count) {
    QImage img = Transparent(10, 10);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(50, 54, 64), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int i = 0; i < count; ++i) {
        // A single chevron sits in the middle at x 3.5..7; with two, i gives x 1.5 and 5.5, so the
        // second ends at 9 inside the 10-pixel image.
        const double x = count == 1 ? 3.5 : 1.5 + 4 * i;
        p.drawPolyline(QPolygonF({QPointF(x, 2), QPointF(x + 3.5, 5), QPointF(x, 8)}));
    }
    return img;
}

QImage BottomBar() {
    // No transparent fill is needed here, since the gradient fill covers every pixel; the line
    // along row 0 edges the bar's top.
    QImage img(210, 28, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 28);
    g.setColorAt(0, QColor(222, 223, 226));
    g.setColorAt(1, QColor(168, 170, 176));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(128, 130, 138));
    p.drawLine(0, 0, 209, 0);
    return img;
}

}  // namespace

// Returns 65 pictures as relative paths with images: 12 pad arrows, 12 diagonals, 18 lens buttons,
// 15 small buttons and 8 single pictures.
std::vector<std::pair<QString, QImage>> PtzPictures() {
    std::vector<std::pair<QString, QImage>> out;
    // Indexed by look, so the normal face gets the bare name: res/up.png, res/up_over.png,
    // res/up_down.png.
    const char* suffix[] = {".png", "_over.png", "_down.png"};
    const std::pair<const char*, double> pad[] = {{"up", -90}, {"down", 90}, {"left", 180}, {"right", 0}};
    for (const auto& [name, angle] : pad)
        for (int look = 0; look < 3; ++look)
            out.emplace_back(QString("res/%1%2").arg(name, suffix[look]), Arrow(25, angle, Look(look)));
    const std::pair<const char*, double> diagonals[] = {
        {"sleftup", -135}, {"srightup", -45}, {"sleftbottom", 135}, {"srightbottom", 45}};
    for (const auto& [name, angle] : diagonals)
        for (int look = 0; look < 3; ++look)
            out.emplace_back(QString("res/%1%2").arg(name, suffix[look]), Arrow(15, angle, Look(look)));
    // The lens buttons mark their look with one trailing letter, e.g. res/ZoomAddU.png for the
    // over face.
    const char lensLook[] = {'N', 'U', 'D'};
    const std::tuple<const char*, char, bool> lens[] = {{"ZoomAdd", 'Z', true},  {"ZoomDel", 'Z', false},
                                                        {"IrisAdd", 'I', true},  {"IrisDel", 'I', false},
                                                        {"FocusAdd", 'F', true}, {"FocusDel", 'F', false}};
    for (const auto& [name, kind, plus] : lens)
        for (int look = 0; look < 3; ++look)
            out.emplace_back(QString("res/%1%2.png").arg(name).arg(lensLook[look]),
                             Lens(kind, plus, Look(look)));
    // The look word is appended with no separator, e.g. res/Cruisestopover.png.
    const char* smallLook[] = {"normal", "over", "down"};
    const std::pair<const char*, void (*)(QPainter&, const QColor&)> small[] = {{"Cruisecall", &Play},
                                                                                {"Cruisestop", &Stop},
                                                                                {"Cruiseset", &Settings},
                                                                                {"add", &Plus},
                                                                                {"delete", &Cross}};
    for (const auto& [name, glyph] : small)
        for (int look = 0; look < 3; ++look)
            out.emplace_back(QString("res/%1%2.png").arg(name, smallLook[look]), Small(glyph, Look(look)));
    out.emplace_back("res/PTZBottom.png", BottomBar());
    // 427 and 428 are the inactive and active channel, 429 and 430 the thumb, 431 the two-chevron
    // mark and 432 the one-chevron mark.
    out.emplace_back("res/bmp/462.png", Pad());
    out.emplace_back("res/bmp/427.png", Channel(false));
    out.emplace_back("res/bmp/428.png", Channel(true));
    out.emplace_back("res/bmp/429.png", Thumb(false));
    out.emplace_back("res/bmp/430.png", Thumb(true));
    out.emplace_back("res/bmp/431.png", Chevrons(2));
    out.emplace_back("res/bmp/432.png", Chevrons(1));
    return out;
}
