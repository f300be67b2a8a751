/*
 * Paints the static in one pass: the background colour unless transparent, then the picture, then
 * the main text (centred when indent is 0, otherwise starting indent pixels from the left), then
 * the right text inset by rightMargin, and last the frame lines from FrameLines. paintEvent only
 * opens a painter and hands it to DrawStatic.
 */
#include "uikit/CStaticEx.h"

#include <QPainter>
#include <array>

#include "skinlib/GdiText.h"
#include "skinlib/SkinSupport.h"

CStaticEx::CStaticEx(QWidget* parent)
    : QWidget(parent), font(brisolt::PixelFont(QStringLiteral("华文行楷"), 28, QFont::Bold)) {}

std::array<CStaticEx::FrameLine, 8> CStaticEx::FrameLines(const QRect& rc) {
    // right() and bottom() are the last pixels inside, so for a 100x20 rectangle at the origin r
    // is 99 and b is 19; each inner line sits one pixel in from its edge.
    const int l = rc.left(), t = rc.top(), r = rc.right(), b = rc.bottom();  // the last pixels
    return {{
        {{l, t}, {r, t}, 0x010008},
        {{l + 1, t + 1}, {r - 1, t + 1}, 0xFFFCFF},
        {{r, t}, {r, b}, 0x000518},
        {{r - 1, t + 1}, {r - 1, b - 1}, 0x431600},
        {{l, b}, {r, b}, 0x020300},
        {{l + 1, b - 1}, {r - 1, b - 1}, 0x14150C},
        {{l, t}, {l, b}, 0x000006},
        {{l + 1, t + 1}, {l + 1, b - 1}, 0xFDFCFF},
    }};
}

void CStaticEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawStatic(p);
}

void CStaticEx::DrawStatic(QPainter& p) {
    const QRect r = rect();
    p.setPen(brisolt::FromColorRef(textColor));
    p.setFont(font);
    // The fill comes first so the picture and texts land on top of it.
    if (!transparent) p.fillRect(r, brisolt::FromColorRef(backColor));
    if (!bitmap.isNull()) p.drawImage(r.topLeft(), bitmap);
    if (!mainText.isEmpty()) {
        unsigned flags = brisolt::dt::kSingleLine | brisolt::dt::kVCenter;
        if (indent == 0) flags |= brisolt::dt::kCenter;
        brisolt::GdiDrawText(p, r.adjusted(indent, 0, 0, 0), mainText, flags);
    }
    if (!rightText.isEmpty())
        brisolt::GdiDrawText(p, r.adjusted(0, 0, -rightMargin, 0), rightText,
                             brisolt::dt::kSingleLine | brisolt::dt::kVCenter | brisolt::dt::kRight);
    if (frame3d) {
        for (const FrameLine& line : FrameLines(r)) {
            // A line ends just before its second point.
            QPoint end = line.to;
            // Only the axis the line runs along is shortened: the top line from (0,0) to (99,0) is
            // drawn to (98,0), leaving its end pixel undrawn.
            if (end.x() != line.from.x()) end.rx() -= 1;
            if (end.y() != line.from.y()) end.ry() -= 1;
            p.setPen(brisolt::FromColorRef(line.colour));
            p.drawLine(line.from, end);
        }
    }
}
