/*
 * Draws the gallery's sample pictures with QPainter and saves them as PNG files under a given
 * folder. Small drawing functions each return one ARGB32 image, most on a transparent canvas.
 * DrawArt pairs each image with a relative path, either under res/gallery/ by name or under
 * res/bmp/ by the resource numbers from GalleryArt.h, creates the folders and saves the files. No
 * state is shared between pictures, so the table's order does not matter, and DrawArt returns
 * false if any save failed.
 */
#include "GalleryArt.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace gallery {

namespace {

// Each picture built on this canvas starts fully transparent, so anything outside its drawn shape
// stays see-through.
QImage Canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// A rounded push-button face with a vertical gradient.
QImage ButtonFace(QSize size, QColor top, QColor bottom, QColor border) {
    QImage img = Canvas(size.width(), size.height());
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    // The half-pixel offset and the one-pixel-smaller size put the one-pixel border on pixel
    // centres inside the image. For example, a 60 by 28 face gets its outline from 0.5 to 59.5
    // across.
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5, 5);
    return img;
}

// Tab icons: a camera, a disk, a bell, a map pin and a person, in light strokes.
QImage TabIcon(int kind, QColor colour) {
    QImage img = Canvas(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    // Kind 0 draws a body with a lens cone, 1 two circles, 2 the bell path and 3 a circle on a
    // stem. Kind 4 and any other value fall to the default figure.
    switch (kind) {
        case 0:
            p.drawRoundedRect(QRectF(4, 9, 18, 14), 3, 3);
            p.drawPolygon(QPolygonF{QPointF(22, 13), QPointF(29, 9), QPointF(29, 23), QPointF(22, 19)});
            break;
        case 1:
            p.drawEllipse(QRectF(5, 5, 22, 22));
            p.drawEllipse(QRectF(13, 13, 6, 6));
            break;
        case 2: {
            QPainterPath bell;
            bell.moveTo(8, 23);
            bell.cubicTo(8, 10, 11, 6, 16, 6);
            bell.cubicTo(21, 6, 24, 10, 24, 23);
            bell.closeSubpath();
            p.drawPath(bell);
            p.drawLine(QPointF(14, 26), QPointF(18, 26));
            break;
        }
        case 3:
            p.drawEllipse(QRectF(10, 5, 12, 12));
            p.drawLine(QPointF(16, 17), QPointF(16, 28));
            break;
        default:
            p.drawEllipse(QRectF(11, 4, 10, 10));
            // Arc angles are in sixteenths of a degree, counted counterclockwise from three
            // o'clock. So 0 to 180 * 16 draws the upper half of the ellipse.
            p.drawArc(QRectF(6, 16, 20, 18), 0, 180 * 16);
            break;
    }
    return img;
}

QImage TreeIcon(QColor colour) {
    QImage img = Canvas(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(2, 4, 10, 8), 2, 2);
    p.drawPolygon(QPolygonF{QPointF(12, 6), QPointF(15, 4), QPointF(15, 12), QPointF(12, 10)});
    return img;
}

// The strip is four button faces side by side, one per colour, each with a lighter(130) top and a
// darker(160) border. For example, a 48 by 24 frame gives a 192 by 24 strip.
QImage Strip(QSize frame, const QColor (&colours)[4]) {
    QImage img = Canvas(frame.width() * 4, frame.height());
    QPainter p(&img);
    for (int f = 0; f < 4; ++f)
        p.drawImage(f * frame.width(), 0,
                    ButtonFace(frame, colours[f].lighter(130), colours[f], colours[f].darker(160)));
    return img;
}

QImage EditBack(QSize size, bool withButton) {
    // Unlike the canvas pictures, this field is opaque: it is filled light grey before its
    // one-pixel frame is drawn.
    QImage img(size, QImage::Format_ARGB32);
    img.fill(QColor(250, 250, 250));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(120, 140, 160));
    p.drawRect(0, 0, size.width() - 1, size.height() - 1);
    if (withButton) {
        // A clear button at the right: a grey disc with a cross.
        const QRectF b(size.width() - 20, (size.height() - 14) / 2.0, 14, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(170, 176, 186));
        p.drawEllipse(b);
        p.setPen(QPen(Qt::white, 1.6));
        p.drawLine(b.adjusted(4, 4, -4, -4).topLeft(), b.adjusted(4, 4, -4, -4).bottomRight());
        p.drawLine(b.adjusted(4, 4, -4, -4).topRight(), b.adjusted(4, 4, -4, -4).bottomLeft());
    }
    return img;
}

QImage SliderChannel(bool active) {
    // A 4-pixel-high bar centred in a 160 by 16 picture, orange when active and dark grey
    // otherwise.
    QImage img = Canvas(160, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(active ? QColor(255, 170, 40) : QColor(90, 92, 98));
    p.drawRoundedRect(QRectF(2, 6, 156, 4), 2, 2);
    return img;
}

QImage SliderThumb(bool hot) {
    QImage img = Canvas(12, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 34), 1));
    p.setBrush(hot ? QColor(255, 220, 120) : QColor(220, 222, 226));
    p.drawRoundedRect(QRectF(1.5, 0.5, 9, 15), 3, 3);
    return img;
}

// A small snapshot: sky, ground and a gate, for the tip's picture and the image window.
QImage Snapshot() {
    // No fill is needed here. The sky covers rows 0 to 79 and the ground rows 80 to 119, so every
    // pixel is painted before the fence and the sun.
    QImage img(160, 120, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 80);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(180, 210, 235));
    p.fillRect(0, 0, 160, 80, sky);
    p.fillRect(0, 80, 160, 40, QColor(90, 110, 80));
    p.setPen(QPen(QColor(60, 60, 64), 3));
    // This draws eleven posts, at x = 20, 32, and so on up to 140.
    for (int x = 20; x <= 140; x += 12)
        p.drawLine(x, 50, x, 95);
    p.drawLine(18, 55, 142, 55);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 240, 160));
    p.drawEllipse(QPointF(128, 22), 9, 9);
    return img;
}

}  // namespace

bool DrawArt(const QString& folder) {
    // These are the four colours for the faces and for the strip. The third face uses
    // lighter(110), a flatter gradient than the other three.
    const QColor ptz[4] = {QColor(60, 120, 190), QColor(80, 160, 230), QColor(30, 80, 140),
                           QColor(120, 120, 124)};
    const std::pair<QString, std::function<QImage()>> pictures[] = {
        {"res/gallery/ptz_n.png",
         [&] {
             return ButtonFace({60, 28}, ptz[0].lighter(130), ptz[0], ptz[0].darker(160));
         }},
        {"res/gallery/ptz_h.png",
         [&] {
             return ButtonFace({60, 28}, ptz[1].lighter(130), ptz[1], ptz[1].darker(160));
         }},
        {"res/gallery/ptz_d.png",
         [&] {
             return ButtonFace({60, 28}, ptz[2].lighter(110), ptz[2], ptz[2].darker(160));
         }},
        {"res/gallery/ptz_x.png",
         [&] {
             return ButtonFace({60, 28}, ptz[3].lighter(130), ptz[3], ptz[3].darker(160));
         }},
        {"res/gallery/strip.png",
         [&] {
             // The strip uses lighter(130) for all four frames, including the third, unlike
             // ptz_d.png.
             return Strip({48, 24}, ptz);
         }},
        {"res/gallery/clr.png",
         [] {
             return ButtonFace({40, 20}, QColor(90, 90, 96), QColor(40, 40, 44), QColor(20, 20, 20));
         }},
        {"res/gallery/tab0.png", [] { return TabIcon(0, QColor(230, 236, 240)); }},
        {"res/gallery/tab1.png", [] { return TabIcon(1, QColor(230, 236, 240)); }},
        {"res/gallery/tab2.png", [] { return TabIcon(2, QColor(230, 236, 240)); }},
        {"res/gallery/tab3.png", [] { return TabIcon(3, QColor(230, 236, 240)); }},
        {"res/gallery/tab4.png", [] { return TabIcon(4, QColor(230, 236, 240)); }},
        {"res/gallery/tree_a.png", [] { return TreeIcon(QColor(120, 200, 250)); }},
        {"res/gallery/tree_b.png", [] { return TreeIcon(QColor(250, 190, 90)); }},
        {"res/gallery/snap.png", Snapshot},
        {"res/gallery/nine.png",
         [] {
             return ButtonFace({24, 24}, QColor(250, 250, 250), QColor(200, 214, 230), QColor(40, 90, 160));
         }},
        {QString("res/bmp/%1.png").arg(kXpNormal),
         [] {
             return ButtonFace({48, 24}, QColor(200, 200, 204), QColor(150, 150, 156), QColor(90, 90, 96));
         }},
        {QString("res/bmp/%1.png").arg(kXpHover),
         [] {
             return ButtonFace({48, 24}, QColor(236, 248, 150), QColor(150, 196, 40), QColor(96, 128, 24));
         }},
        {QString("res/bmp/%1.png").arg(kXpPressed),
         [] {
             return ButtonFace({48, 24}, QColor(120, 150, 40), QColor(170, 210, 60), QColor(70, 100, 20));
         }},
        {QString("res/bmp/%1.png").arg(kEditEmpty),
         [] {
             return EditBack({150, 24}, false);
         }},
        {QString("res/bmp/%1.png").arg(kEditFilled),
         [] {
             return EditBack({170, 24}, true);
         }},
        {QString("res/bmp/%1.png").arg(kSliderChannel), [] { return SliderChannel(false); }},
        {QString("res/bmp/%1.png").arg(kSliderActive), [] { return SliderChannel(true); }},
        {QString("res/bmp/%1.png").arg(kSliderThumb), [] { return SliderThumb(false); }},
        {QString("res/bmp/%1.png").arg(kSliderThumbHot), [] { return SliderThumb(true); }},
        {QString("res/bmp/%1.png").arg(kTabPage),
         [] {
             return ButtonFace({80, 24}, QColor(90, 140, 90), QColor(40, 90, 40), QColor(20, 50, 20));
         }},
    };
    bool ok = true;
    for (const auto& [name, draw] : pictures) {
        const QString path = folder + "/" + name;
        // section keeps everything before the last slash, so the file's folder exists before the
        // save.
        QDir().mkpath(path.section('/', 0, -2));
        // save runs before && ok, so a failed picture does not stop the later ones from being
        // drawn and saved.
        ok = draw().save(path, "PNG") && ok;
    }
    return ok;
}

}  // namespace gallery
