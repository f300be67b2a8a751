// The live view's pictures: the bottom tool bar's buttons and background, the layout chooser's
// layout glyphs, the slide lock's track and knob, the grid's edge buttons and the pop-out tool
// bar, and the tool bar's arrows, which the left panel's hide button shows too. Each button
// comes in its looks (normal, "over" when pressed or hovered, "down"), drawn as a rounded face
// with a white glyph.
#include "LiveViewPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace skinart {

// Builds the rounded face every button is drawn on: a transparent image with a rounded rectangle
// of radius 6, filled by a top-to-bottom gradient from the look's colour made 25% lighter down to
// 30% darker, and outlined in near-black. The 0.5 offset with w - 1 by h - 1 puts the 1-pixel
// outline on pixel centres, so antialiasing keeps it sharp inside the image.
QImage Face(int w, int h, Look look) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    // Over is light blue, Down a darker blue, Disabled grey, and any other look, Normal among
    // them, falls through to the last colour.
    const QColor top = look == Look::Over       ? QColor(88, 156, 226)
                       : look == Look::Down     ? QColor(36, 92, 160)
                       : look == Look::Disabled ? QColor(120, 120, 124)
                                                : QColor(92, 96, 104);
    g.setColorAt(0, top.lighter(125));
    g.setColorAt(1, top.darker(130));
    p.setBrush(g);
    p.setPen(QPen(QColor(30, 32, 36), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 6, 6);
    return img;
}

// Draws the glyph in white with a 2.2 pen, round caps and no brush, in a centred box 56% of each
// side that starts 22% in. For a 44 x 44 button that box is (9.68, 9.68, 24.64, 24.64). A glyph
// that sets a brush or pen keeps it only for this button, since each call has its own painter.
QImage Button(int w, int h, Look look, const Glyph& glyph) {
    QImage img = Face(w, h, look);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    glyph(p, QRectF(w * 0.22, h * 0.22, w * 0.56, h * 0.56));
    return img;
}

// The font's pixel size is 80% of the box height: 19 px for the 24.64 box of a 44 x 44 button.
void Text(QPainter& p, const QRectF& r, const QString& text) {
    QFont f = p.font();
    f.setPixelSize(static_cast<int>(r.height() * 0.8));
    f.setBold(true);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, text);
}

// The lens is the top-left 65% of the box and the handle runs from 12% inside the lens's
// bottom-right corner to the box's bottom-right corner. Both zoom glyphs rebuild this same lens
// rectangle to place their minus and plus, so a change to 0.65 here must be matched there.
void Magnifier(QPainter& p, const QRectF& r) {
    const QRectF lens(r.left(), r.top(), r.width() * 0.65, r.height() * 0.65);
    p.drawEllipse(lens);
    p.drawLine(lens.bottomRight() - QPointF(lens.width() * 0.12, lens.height() * 0.12), r.bottomRight());
}

// The body spans from 25% to 90% of the height; the lens has a radius of 18% of the width and sits
// 8% of the height below the centre.
void Camera(QPainter& p, const QRectF& r) {
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.25, r.width(), r.height() * 0.65), 3, 3);
    p.drawEllipse(r.center() + QPointF(0, r.height() * 0.08), r.width() * 0.18, r.width() * 0.18);
}

// Only the fill is red; the outline keeps the white pen that Button set.
void RecordDot(QPainter& p, const QRectF& r) {
    p.setBrush(QColor(230, 40, 40));
    p.drawEllipse(r.center(), r.width() * 0.36, r.width() * 0.36);
}

// The cradle is the lower half of its ellipse: Qt counts arc angles in sixteenths of a degree, so
// 180 * 16 starts at nine o'clock and sweeps half a turn through six o'clock.
void Microphone(QPainter& p, const QRectF& r) {
    p.drawRoundedRect(QRectF(r.center().x() - r.width() * 0.15, r.top(), r.width() * 0.3, r.height() * 0.6),
                      4, 4);
    p.drawArc(
        QRectF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.3, r.width() * 0.6, r.height() * 0.5),
        180 * 16, 180 * 16);
    p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.8), QPointF(r.center().x(), r.bottom()));
}

// A closed outline of box and cone, with the cone at full height at 55% of the width; the sound
// wave is an arc from -60 to +60 degrees, on the right side only.
void Speaker(QPainter& p, const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + r.height() * 0.35);
    path.lineTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.35);
    path.lineTo(r.left() + r.width() * 0.55, r.top());
    path.lineTo(r.left() + r.width() * 0.55, r.bottom());
    path.lineTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.65);
    path.lineTo(r.left(), r.top() + r.height() * 0.65);
    path.closeSubpath();
    p.drawPath(path);
    p.drawArc(
        QRectF(r.left() + r.width() * 0.45, r.top() + r.height() * 0.2, r.width() * 0.45, r.height() * 0.6),
        -60 * 16, 120 * 16);
}

void Bell(QPainter& p, const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left(), r.bottom() - r.height() * 0.2);
    path.quadTo(r.left() + r.width() * 0.2, r.top() + r.height() * 0.6, r.left() + r.width() * 0.2,
                r.top() + r.height() * 0.35);
    // A negative sweep runs clockwise on screen, so going from 180 to 0 traces the bell's dome
    // over the top.
    path.arcTo(QRectF(r.left() + r.width() * 0.2, r.top(), r.width() * 0.6, r.height() * 0.7), 180, -180);
    path.quadTo(r.right() - r.width() * 0.2, r.top() + r.height() * 0.6, r.right(),
                r.bottom() - r.height() * 0.2);
    path.closeSubpath();
    p.drawPath(path);
    // The clapper has a fixed 2-pixel radius, so it does not scale with the button.
    p.drawEllipse(QPointF(r.center().x(), r.bottom() - r.height() * 0.05), 2, 2);
}

// The shaft runs across the vertical centre and the tip is at x1, the left edge when left is true.
// The two head strokes go back 40% of the width toward points 15% inside the top and bottom.
void Arrow(QPainter& p, const QRectF& r, bool left) {
    const double x0 = left ? r.right() : r.left(), x1 = left ? r.left() : r.right();
    p.drawLine(QPointF(x0, r.center().y()), QPointF(x1, r.center().y()));
    const double head = left ? r.width() * 0.4 : -r.width() * 0.4;
    p.drawLine(QPointF(x1, r.center().y()), QPointF(x1 + head, r.top() + r.height() * 0.15));
    p.drawLine(QPointF(x1, r.center().y()), QPointF(x1 + head, r.bottom() - r.height() * 0.15));
}

// The filled triangle starts 15% in from the left and points to the middle of the right edge.
void Play(QPainter& p, const QRectF& r) {
    p.setBrush(Qt::white);
    p.drawPolygon(
        QPolygonF({r.topLeft() + QPointF(r.width() * 0.15, 0), r.bottomLeft() + QPointF(r.width() * 0.15, 0),
                   QPointF(r.right(), r.center().y())}));
}

// Two filled bars, each 28% of the width and 10% in from its side, leaving a 24% gap between them.
void Pause(QPainter& p, const QRectF& r) {
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + r.width() * 0.1, r.top(), r.width() * 0.28, r.height()));
    p.drawRect(QRectF(r.right() - r.width() * 0.38, r.top(), r.width() * 0.28, r.height()));
}

// A filled square inset by 10% on every side.
void Stop(QPainter& p, const QRectF& r) {
    p.setBrush(Qt::white);
    p.drawRect(r.adjusted(r.width() * 0.1, r.height() * 0.1, -r.width() * 0.1, -r.height() * 0.1));
}

// Draws k + 1 lines each way, giving k by k cells, so k must not be 0. The new pen is thinner
// above 4 cells, and it replaces Button's pen for the rest of that painter, dropping its round
// caps.
void Grid(QPainter& p, const QRectF& r, int k) {
    p.setPen(QPen(Qt::white, k > 4 ? 1.0 : 1.6));
    for (int i = 0; i <= k; ++i) {
        const double x = r.left() + r.width() * i / k, y = r.top() + r.height() * i / k;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
}

void FullScreen(QPainter& p, const QRectF& r) {
    const double c = r.width() * 0.35;
    // Each corner gets an L of two legs, each 35% of the width; the signs point the legs inward
    // from whichever edges the corner lies on.
    for (const QPointF& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
        const double sx = corner.x() == r.left() ? 1 : -1, sy = corner.y() == r.top() ? 1 : -1;
        p.drawLine(corner, corner + QPointF(sx * c, 0));
        p.drawLine(corner, corner + QPointF(0, sy * c));
    }
}

void Chevron(QPainter& p, const QRectF& r, bool up) {
    // With up true the point is at the top edge and the ends are at the bottom.
    const double y0 = up ? r.bottom() : r.top(), y1 = up ? r.top() : r.bottom();
    p.drawPolyline(QPolygonF({QPointF(r.left(), y0), QPointF(r.center().x(), y1), QPointF(r.right(), y0)}));
}

// A layout glyph: the windows of a layout drawn as cells.
void LayoutGlyph(QPainter& p, const QRectF& r, int windows) {
    // Merged cells are made by drawing a full grid and then painting over the inner lines of the
    // big cell with the Normal face's base colour. Each fill is inset by 1 px so the cell's own
    // border stays visible.
    switch (windows) {
        case 1:
            p.drawRect(r);
            return;
        case 6:
            // Six windows: a 3 x 3 grid whose top-left 2 x 2 becomes one cell, leaving five small
            // ones.
            Grid(p, r, 3);
            p.fillRect(QRectF(r.left() + 1, r.top() + 1, r.width() * 2 / 3 - 2, r.height() * 2 / 3 - 2),
                       QColor(92, 96, 104));
            return;
        case 8:
            // Eight windows: a 4 x 4 grid whose top-left 3 x 3 is merged, leaving seven small
            // cells.
            Grid(p, r, 4);
            p.fillRect(QRectF(r.left() + 1, r.top() + 1, r.width() * 3 / 4 - 2, r.height() * 3 / 4 - 2),
                       QColor(92, 96, 104));
            return;
        case 13:
            // Thirteen windows: a 4 x 4 grid whose middle 2 x 2 is merged, surrounded by twelve
            // cells.
            Grid(p, r, 4);
            p.fillRect(QRectF(r.left() + r.width() / 4 + 1, r.top() + r.height() / 4 + 1, r.width() / 2 - 2,
                              r.height() / 2 - 2),
                       QColor(92, 96, 104));
            return;
        default: {
            // Square counts map to their side length; any count not listed, 64 among them, draws
            // an 8 x 8 grid.
            const int k = windows == 4    ? 2
                          : windows == 9  ? 3
                          : windows == 16 ? 4
                          : windows == 25 ? 5
                          : windows == 36 ? 6
                                          : 8;
            Grid(p, r, k);
        }
    }
}

// Fills the whole image with a vertical gradient from top to bottom; colours with alpha, as used
// for toolbottom_1, make the strip translucent.
QImage Strip(int w, int h, QColor top, QColor bottom) {
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    return img;
}

// A 7 x 140 opaque bar with a small chevron from y 62 to 78 at its vertical middle; its tip sits
// at x 2 when it points left and at x 5 when it points right.
QImage EdgeButton(bool pointsLeft) {
    QImage img(7, 140, QImage::Format_ARGB32);
    img.fill(QColor(60, 62, 68));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(220, 220, 220), 1.4));
    const double x0 = pointsLeft ? 5 : 2, x1 = pointsLeft ? 2 : 5;
    p.drawPolyline(QPolygonF({QPointF(x0, 62), QPointF(x1, 70), QPointF(x0, 78)}));
    return img;
}

}  // namespace skinart

using namespace skinart;

// Every save is called first and then combined with ok, so a failed save never skips the pictures
// after it; the result is false if any one save failed.
bool DrawLiveViewPictures(const std::function<bool(const QImage&, const QString&)>& save) {
    bool ok = true;
    // The bottom tool bar: 44 x 44 buttons, base name and base name + "_over".
    const std::pair<const char*, Glyph> bar[] = {
        {"e", Magnifier},
        {"t", [](QPainter& p, const QRectF& r) { Text(p, r, "T"); }},
        {"down002", Camera},
        {"down003", RecordDot},
        {"down004", Microphone},
        {"down005", Speaker},
        {"down006", Bell},
        {"down007", [](QPainter& p, const QRectF& r) { Arrow(p, r, true); }},
        {"down008", [](QPainter& p, const QRectF& r) { Arrow(p, r, false); }},
        {"down009", Play},
        {"down010", Stop},
        {"down011", [](QPainter& p, const QRectF& r) { Grid(p, r, 2); }},
        {"down012", FullScreen},
    };
    // Each tool bar button is saved in two looks, Normal under its base name and Over with "_over"
    // added.
    for (const auto& [name, glyph] : bar) {
        ok = save(Button(44, 44, Look::Normal, glyph), QString("res/%1.png").arg(name)) && ok;
        ok = save(Button(44, 44, Look::Over, glyph), QString("res/%1_over.png").arg(name)) && ok;
    }
    ok = save(Button(44, 44, Look::Normal, Pause), "res/Pause001.png") && ok;
    ok = save(Button(44, 44, Look::Over, Pause), "res/Pause001over.png") && ok;
    // Returns a glyph that closes over the direction, so one helper can produce both arrows.
    const auto chevron = [](bool up) { return [up](QPainter& p, const QRectF& r) { Chevron(p, r, up); }; };
    // The two arrows also serve the left panel's hide button: down while the side panel shows,
    // up while it is hidden.
    ok = save(Button(40, 10, Look::Normal, chevron(true)), "res/UP_BTdown.png") && ok;
    ok = save(Button(40, 10, Look::Normal, chevron(false)), "res/Down_BTdown.png") && ok;
    // The same downward chevron image is saved under a second name.
    ok = save(Button(40, 10, Look::Normal, chevron(false)), "res/DownLeft_BTover.png") && ok;
    ok = save(Strip(2500, 64, QColor(236, 237, 240), QColor(196, 198, 204)), "res/bmp/466.png") && ok;

    // The layout chooser: 30 x 30, "<name>Ex", "<name>overEx", "<name>downEx".
    const std::pair<const char*, int> layouts[] = {{"onescreen", 1},
                                                   {"fourscreen", 4},
                                                   {"sixscreen", 6},
                                                   {"eightscreen", 8},
                                                   {"ninescreen", 9},
                                                   {"thirteenscreen", 13},
                                                   {"sixteenscreen", 16},
                                                   {"25", 25},
                                                   {"36", 36},
                                                   {"64", 64}};
    // The count is copied into n because a C++17 lambda cannot capture a structured binding.
    for (const auto& [name, windows] : layouts) {
        const int n = windows;
        const Glyph g = [n](QPainter& p, const QRectF& r) { LayoutGlyph(p, r, n); };
        ok = save(Button(30, 30, Look::Normal, g), QString("res/%1Ex.png").arg(name)) && ok;
        ok = save(Button(30, 30, Look::Over, g), QString("res/%1overEx.png").arg(name)) && ok;
        ok = save(Button(30, 30, Look::Down, g), QString("res/%1downEx.png").arg(name)) && ok;
    }

    // The slide lock: a track with a lock at its right end, and the knob.
    {
        QImage track = Strip(90, 39, QColor(70, 72, 80), QColor(40, 42, 48));
        QPainter p(&track);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 200, 200), 1.6));
        // The lock at the track's right end: a body, then its shackle as the upper half of an
        // ellipse over it.
        p.drawRoundedRect(QRectF(66, 18, 14, 11), 2, 2);
        p.drawArc(QRectF(68, 10, 10, 14), 0, 180 * 16);
        ok = save(track, "res/down013_over.png") && ok;
    }
    // The knob carries a right-pointing arrow, the way it slides.
    const Glyph knob = [](QPainter& p, const QRectF& r) { Arrow(p, r, false); };
    ok = save(Button(35, 35, Look::Normal, knob), "res/down013buttom.png") && ok;
    ok = save(Button(35, 35, Look::Over, knob), "res/down013buttom_over.png") && ok;

    // The grid's edge buttons.
    ok = save(EdgeButton(true), "res/Left_BTover.png") && ok;
    ok = save(EdgeButton(false), "res/Right_BTdown.png") && ok;

    // The pop-out tool bar: 24 x 22 buttons and its background.
    const auto zoom = [](bool in) {
        // The minus stroke spans the lens 3 px in from each side; zoom-in adds the vertical stroke
        // that makes it a plus.
        return [in](QPainter& p, const QRectF& r) {
            Magnifier(p, r);
            const QRectF lens(r.left(), r.top(), r.width() * 0.65, r.height() * 0.65);
            p.drawLine(QPointF(lens.left() + 3, lens.center().y()),
                       QPointF(lens.right() - 3, lens.center().y()));
            if (in)
                p.drawLine(QPointF(lens.center().x(), lens.top() + 3),
                           QPointF(lens.center().x(), lens.bottom() - 3));
        };
    };
    // Each row of this table becomes one 24 x 22 image with its own name, look and glyph.
    const struct {
        const char* name;
        Look look;
        Glyph glyph;
    } popout[] = {
        {"snapEover", Look::Normal, Camera},     {"snapDE", Look::Over, Camera},
        {"snapdownE", Look::Down, Camera},       {"ZoomDelDE", Look::Normal, zoom(false)},
        {"ZoomDelUE", Look::Over, zoom(false)},  {"ZoomDelNE", Look::Down, zoom(false)},
        {"ZoomAddDE", Look::Normal, zoom(true)}, {"ZoomAdd", Look::Over, zoom(true)},
        {"ZoomAddNE", Look::Down, zoom(true)},   {"recordoverE", Look::Normal, RecordDot},
        {"recordE", Look::Over, RecordDot},      {"recorddownE", Look::Down, RecordDot},
        {"recordoverEx", Look::Down, Stop},      {"recordEx", Look::Over, Stop},
        {"recorddownEx", Look::Down, Stop},
    };
    for (const auto& b : popout)
        ok = save(Button(24, 22, b.look, b.glyph), QString("res/%1.png").arg(b.name)) && ok;
    // An alpha of 230 in both colours makes the pop-out bar's background slightly see-through.
    ok = save(Strip(438, 30, QColor(60, 62, 70, 230), QColor(24, 26, 30, 230)), "res/toolbottom_1.png") && ok;
    return ok;
}
