// Draws the skin pictures of the suite: the skinned bars' frames, the close strip, the
// list-bar tree's group bars, the Brisolt library's own message-box pictures and the programs'
// pictures by resource number (res/bmp/<id>.png: caption glyphs, icons, side-panel tabs,
// slider channels and thumbs). Every picture is our own artwork, drawn here at the sizes and
// cell counts the controls expect.
//
//   draw_skin <program folder>     writes <folder>/skin/... and <folder>/res/...
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <cstdio>
#include <functional>

#include "tools/draw_skin/EmapPictures.h"
#include "tools/draw_skin/LiveViewPictures.h"
#include "tools/draw_skin/PtzPictures.h"
#include "tools/draw_skin/ShellPictures.h"

namespace {

QImage Transparent(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

bool Save(const QImage& img, const QString& folder, const QString& name) {
    QString path = folder + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "draw_skin: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Two cells side by side, each an outline only: the hover frame and the selection frame laid
// over a tab's icon and caption, so the inside stays transparent.
QImage Frame() {
    constexpr int kCell = 69;
    QImage img = Transparent(2 * kCell, kCell);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Hover: a thin light-blue outline with a soft inner line.
    p.setPen(QPen(QColor(120, 190, 245), 2));
    p.drawRoundedRect(QRectF(1, 1, kCell - 2, kCell - 2), 4, 4);
    p.setPen(QPen(QColor(120, 190, 245, 90), 1));
    p.drawRoundedRect(QRectF(3.5, 3.5, kCell - 7, kCell - 7), 3, 3);
    // Selection: a stronger amber outline.
    p.setPen(QPen(QColor(255, 176, 32), 3));
    p.drawRoundedRect(QRectF(kCell + 1.5, 1.5, kCell - 3, kCell - 3), 4, 4);
    p.setPen(QPen(QColor(255, 220, 120, 110), 1));
    p.drawRoundedRect(QRectF(kCell + 4.5, 4.5, kCell - 9, kCell - 9), 3, 3);
    return img;
}

void Cross(QPainter& p, const QRectF& box, const QColor& color, qreal width) {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

// Left cell: the tab's close button; right cell: the same button pressed.
QImage CloseStrip() {
    constexpr int kCell = 19;
    QImage img = Transparent(2 * kCell, kCell);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int cell = 0; cell < 2; ++cell) {
        QRectF r(cell * kCell + 1.5, 1.5, kCell - 3, kCell - 3);
        p.setPen(Qt::NoPen);
        p.setBrush(cell == 0 ? QColor(196, 52, 44) : QColor(138, 30, 26));
        p.drawEllipse(r);
        Cross(p, r.adjusted(5, 5, -5, -5), Qt::white, 1.8);
    }
    return img;
}

// Six cells of a group row: closed normal, hover, pressed, then open normal, hover, pressed.
QImage ListBar(bool light) {
    constexpr int kCell = 240, kH = 36;
    QImage img(6 * kCell, kH, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int cell = 0; cell < 6; ++cell) {
        const bool open = cell >= 3;
        const int state = cell % 3;  // 0 normal, 1 hover, 2 pressed
        QRectF r(cell * kCell, 0, kCell, kH);
        QColor top, bottom, line, arrow;
        if (light) {
            const int lift[] = {0, 12, -18};
            top = QColor(248, 250, 251).lighter(100 + lift[state] / 2);
            bottom = QColor(214, 224, 228).darker(100 - lift[state]);
            line = QColor(182, 196, 202);
            arrow = QColor(70, 90, 100);
        } else {
            const int base[] = {74, 92, 52};
            top = QColor(base[state] + 6, base[state] + 6, base[state] + 10);
            bottom = QColor(base[state] - 20, base[state] - 20, base[state] - 16);
            line = QColor(34, 34, 36);
            arrow = QColor(220, 220, 224);
        }
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.fillRect(r, g);
        p.setPen(line);
        p.drawLine(QPointF(r.left(), r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5));
        // A highlight on the pressed look's top edge is left out so it reads as sunken.
        if (state != 2) {
            p.setPen(light ? QColor(255, 255, 255, 200) : QColor(255, 255, 255, 40));
            p.drawLine(QPointF(r.left(), 0.5), QPointF(r.right(), 0.5));
        }
        // The expander: right-pointing when closed, down-pointing when open, on the right side.
        const QPointF c(r.right() - 18, kH / 2.0 + (state == 2 ? 1 : 0));
        QPolygonF tri;
        if (open)
            tri << QPointF(c.x() - 5, c.y() - 3) << QPointF(c.x() + 5, c.y() - 3)
                << QPointF(c.x(), c.y() + 3);
        else
            tri << QPointF(c.x() - 3, c.y() - 5) << QPointF(c.x() + 3, c.y())
                << QPointF(c.x() - 3, c.y() + 5);
        p.setPen(Qt::NoPen);
        p.setBrush(arrow);
        p.drawPolygon(tri);
    }
    return img;
}

// Message-box button skin: a vertical gradient with a one-pixel border, 110 x 32.
QImage ButtonSkin(const QColor& top, const QColor& bottom, const QColor& border) {
    QImage img(110, 32, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 32);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    p.setPen(border);
    p.drawRect(0, 0, 109, 31);
    return img;
}

// The close glyph: an orange cross on a dark square; the second form adds a yellow top bar.
QImage CloseGlyph(bool topBar) {
    QImage img(19, 19, QImage::Format_ARGB32);
    img.fill(QColor(40, 40, 42));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Cross(p, QRectF(5.5, 5.5, 8, 8), QColor(255, 128, 0), 2.2);
    if (topBar) p.fillRect(QRect(0, 0, 19, 2), QColor(255, 214, 0));
    return img;
}

// The library's icon: a camera lens in a rounded square.
QImage Icon() {
    QImage img = Transparent(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 32);
    g.setColorAt(0, QColor(64, 140, 220));
    g.setColorAt(1, QColor(24, 70, 140));
    p.setPen(QPen(QColor(16, 44, 90), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 240, 248));
    p.drawEllipse(QPointF(16, 16), 9, 9);
    p.setBrush(QColor(30, 36, 48));
    p.drawEllipse(QPointF(16, 16), 6, 6);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(13.5, 13.5), 1.8, 1.8);
    return img;
}

// The dialogs' close glyph (298, and 299 under the mouse): a light cross on the caption's dark
// grey; the hot form is red.
QImage DialogGlyph(bool hot, bool help) {
    QImage img(19, 19, QImage::Format_ARGB32);
    img.fill(hot ? QColor(200, 48, 40) : QColor(0x32, 0x32, 0x32));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawRect(QRectF(0.5, 0.5, 18, 18));
    if (help) {
        // A question mark drawn from strokes, so no font is needed.
        QPainterPath path;
        path.moveTo(6.5, 7);
        path.cubicTo(6.5, 3.5, 12.5, 3.5, 12.5, 7);
        path.cubicTo(12.5, 9.5, 9.5, 9.5, 9.5, 12);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(9.5, 15), 1.3, 1.3);
    } else {
        Cross(p, QRectF(5.5, 5.5, 8, 8), Qt::white, 2.0);
    }
    return img;
}

// Player's caption picture: a dark band with a soft highlight, 2800 x 30.
QImage CaptionPicture() {
    QImage img(2800, 30, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 30);
    g.setColorAt(0, QColor(78, 78, 82));
    g.setColorAt(0.5, QColor(52, 52, 56));
    g.setColorAt(1, QColor(36, 36, 40));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(96, 96, 100));
    p.drawLine(0, 0, 2799, 0);
    return img;
}

// The side panel's tabs, 70 x 35: tab `tab` (0 devices, 1 camera control, 2 picture) in look
// `look` (0 selected, 1 hover, 2 normal).
QImage PanelTab(int tab, int look) {
    QImage img(70, 35, QImage::Format_ARGB32);
    const QColor back[] = {QColor(0xCD, 0xCD, 0xCD), QColor(96, 96, 100), QColor(64, 64, 68)};
    const QColor ink[] = {QColor(40, 40, 44), QColor(250, 250, 250), QColor(200, 200, 204)};
    img.fill(back[look]);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (look == 0) p.fillRect(QRect(0, 0, 70, 3), QColor(255, 176, 32));
    p.setPen(QColor(30, 30, 32));
    p.drawLine(69, 0, 69, 34);
    p.setPen(QPen(ink[look], 2));
    p.setBrush(Qt::NoBrush);
    const QPointF c(35, 19);
    if (tab == 0) {  // four arrows: the PTZ page
        for (int i = 0; i < 4; ++i) {
            QTransform t;
            t.translate(c.x(), c.y());
            t.rotate(90 * i);
            QPolygonF tri;
            tri << QPointF(-4, -6) << QPointF(4, -6) << QPointF(0, -11);
            p.setBrush(ink[look]);
            p.drawPolygon(t.map(tri));
        }
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 3, 3);
    } else if (tab == 1) {  // a list: the preset and cruise-route page
        p.drawLine(QPointF(26, 10), QPointF(26, 27));
        for (qreal y : {14.0, 20.0, 26.0}) {
            p.drawLine(QPointF(26, y), QPointF(32, y));
            p.drawRect(QRectF(33, y - 2.5, 12, 5));
        }
    } else {  // a sun: the picture's brightness
        p.drawEllipse(c, 5, 5);
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(c.x(), c.y());
            t.rotate(45 * i);
            p.drawLine(t.map(QPointF(0, -8)), t.map(QPointF(0, -11)));
        }
    }
    return img;
}

// Slider channel, 300 x 18: the part before the thumb (played, lit) or after it.
QImage SliderChannel(bool before) {
    QImage img(300, 18, QImage::Format_ARGB32);
    img.fill(QColor(24, 24, 26));
    QPainter p(&img);
    QLinearGradient g(0, 6, 0, 12);
    g.setColorAt(0, before ? QColor(120, 200, 255) : QColor(90, 90, 94));
    g.setColorAt(1, before ? QColor(30, 110, 200) : QColor(60, 60, 64));
    p.fillRect(QRect(0, 6, 300, 6), g);
    return img;
}

// Slider thumb strip, 18 x 16: three 6 x 16 cells (normal, hover, pressed).
QImage SliderThumb() {
    QImage img(18, 16, QImage::Format_ARGB32);
    const QColor face[] = {QColor(210, 210, 214), QColor(255, 214, 90), QColor(255, 150, 30)};
    QPainter p(&img);
    for (int cell = 0; cell < 3; ++cell) {
        const QRect r(cell * 6, 0, 6, 16);
        p.fillRect(r, face[cell]);
        p.setPen(QColor(50, 50, 54));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    return img;
}

// 132: the device trees' image list (the device panel and the account dialogs), six 18 x 16
// cells on the trees' background (their mask colour): channel open, channel closed, area (the
// account dialogs' root), unused, device online (their areas and devices), device offline.
QImage TreeImages() {
    QImage img(6 * 18, 16, QImage::Format_RGB32);
    img.fill(QColor(205, 205, 207));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const auto camera = [&p](int cell, QColor body) {
        const int x = cell * 18;
        p.setPen(QColor(40, 40, 44));
        p.setBrush(body);
        p.drawRoundedRect(QRectF(x + 2.5, 4.5, 10, 8), 1.5, 1.5);
        p.drawPolygon(QPolygonF(
            {QPointF(x + 12.5, 7), QPointF(x + 16.5, 5), QPointF(x + 16.5, 12), QPointF(x + 12.5, 10)}));
    };
    camera(0, QColor(40, 170, 60));
    camera(1, QColor(150, 150, 156));
    // Area: a folder.
    p.setPen(QColor(120, 90, 20));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(QRectF(2 * 18 + 2.5, 5.5, 13, 8));
    p.drawRect(QRectF(2 * 18 + 2.5, 3.5, 6, 2));
    const auto device = [&p](int cell, QColor led) {
        const int x = cell * 18;
        p.setPen(QColor(40, 40, 44));
        p.setBrush(QColor(90, 96, 110));
        p.drawRect(QRectF(x + 1.5, 4.5, 15, 8));
        p.setBrush(led);
        p.drawEllipse(QPointF(x + 13.5, 8.5), 2, 2);
    };
    device(4, QColor(60, 220, 80));
    device(5, QColor(200, 40, 40));
    return img;
}

// The search boxes' pictures, 205 x 38 (434 while empty, 433 while holding text): a white
// field whose text lies in (10, 8)-(160, 30); the empty box shows a magnifier at the right, the
// filled one a clear button in (170, 8)-(195, 30).
QImage SearchBox(bool filled) {
    QImage img(205, 38, QImage::Format_RGB32);
    img.fill(QColor(205, 205, 207));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(120, 124, 132));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4.5, 4.5, 195, 28), 5, 5);
    if (!filled) {
        p.setPen(QPen(QColor(130, 134, 142), 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(180, 17), 5, 5);
        p.drawLine(QPointF(183.5, 20.5), QPointF(188, 25));
        return img;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 154, 162));
    p.drawEllipse(QPointF(182.5, 18.5), 7, 7);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(179.5, 15.5), QPointF(185.5, 21.5));
    p.drawLine(QPointF(185.5, 15.5), QPointF(179.5, 21.5));
    return img;
}

// The local settings' page tree icon, 16 x 16: a gear on a small blue panel.
QImage SettingsTreeIcon() {
    QImage img = Transparent(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(40, 70, 120));
    p.setBrush(QColor(70, 120, 190));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(8, 8);
        p.rotate(45.0 * i);
        p.drawRect(QRectF(-1.2, -6.2, 2.4, 3));
        p.restore();
    }
    p.drawEllipse(QPointF(8, 8), 4.2, 4.2);
    p.setBrush(QColor(70, 120, 190));
    p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_skin <program folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const std::pair<const char*, std::function<QImage()>> pictures[] = {
        {"skin/frame.png", Frame},
        {"skin/CLOSE_DN.png", CloseStrip},
        {"skin/list_bar.png", [] { return ListBar(false); }},
        {"res/list_bar.png", [] { return ListBar(true); }},
        {"skin/brisolt_button.png",
         [] { return ButtonSkin(QColor(236, 236, 236), QColor(168, 168, 168), QColor(112, 112, 112)); }},
        {"skin/brisolt_button_hot.png",
         [] { return ButtonSkin(QColor(236, 248, 150), QColor(150, 196, 40), QColor(96, 128, 24)); }},
        {"skin/brisolt_close.png", [] { return CloseGlyph(false); }},
        {"skin/brisolt_close_bar.png", [] { return CloseGlyph(true); }},
        {"skin/brisolt_icon.png", Icon},
        {"res/bmp/128.png", Icon},
        {"res/bmp/298.png", [] { return DialogGlyph(false, false); }},
        {"res/bmp/299.png", [] { return DialogGlyph(true, false); }},
        {"res/bmp/133.png", CaptionPicture},
        {"res/bmp/134.png", [] { return DialogGlyph(false, true); }},
        {"res/bmp/135.png", [] { return DialogGlyph(true, true); }},
        {"res/bmp/8433.png", [] { return SliderChannel(true); }},
        {"res/bmp/8434.png", [] { return SliderChannel(false); }},
        {"res/bmp/8435.png", SliderThumb},
        {"res/bmp/132.png", TreeImages},
        {"res/bmp/434.png", [] { return SearchBox(false); }},
        {"res/bmp/433.png", [] { return SearchBox(true); }},
        {"res/tree_icon_app_mgr.png", SettingsTreeIcon},
    };
    bool ok = true;
    for (const auto& [name, draw] : pictures)
        ok = Save(draw(), out, name) && ok;
    for (const auto& [name, picture] : ShellPictures())
        ok = Save(picture, out, name) && ok;
    for (const auto& [name, picture] : PtzPictures())
        ok = Save(picture, out, name) && ok;
    // 450..458: three tabs, each selected, hover, normal.
    for (int tab = 0; tab < 3; ++tab)
        for (int look = 0; look < 3; ++look)
            ok = Save(PanelTab(tab, look), out, QString("res/bmp/%1.png").arg(450 + 3 * tab + look)) && ok;
    ok = DrawLiveViewPictures([&](const QImage& img, const QString& name) { return Save(img, out, name); }) &&
         ok;
    ok = DrawEmapPictures([&](const QImage& img, const QString& name) { return Save(img, out, name); }) && ok;
    return ok ? 0 : 1;
}
