/*
 * Draws a QAbstractSlider from a skin of square cells, 9 columns by 3 rows. Columns 0 to 3 serve a
 * vertical bar and 4 to 7 a horizontal one, in the order first arrow, last arrow, thumb, track,
 * and rows 0 to 2 give the normal, hovered and pressed looks. ScrollBarLayout sizes the parts, and
 * ScrollBarPartAt maps a pixel to part codes: 0 and 1 for the arrows, 2 and 3 for the track before
 * and after the thumb, 5 for the thumb, with -1 meaning nothing pressed or hovered. A press on an
 * arrow or the track steps once, then delay_ and repeat_ keep stepping until Step fails or the
 * button is released.
 */
#include "player/CSkinScrollBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>

using kv::player::ScrollBarLayout;
using kv::player::ScrollBarPartAt;
using kv::player::ScrollBarParts;

namespace {
constexpr int kThumbEnd = 3;  // the thumb's ends are drawn unstretched
}

CSkinScrollBar::CSkinScrollBar(Qt::Orientation orientation, QWidget* parent) : QAbstractSlider(parent) {
    setOrientation(orientation);
    setMouseTracking(true);
    delay_.setSingleShot(true);
    delay_.setInterval(kFirstDelayMs);
    repeat_.setInterval(kRepeatMs);
    connect(&delay_, &QTimer::timeout, this, [this] {
        // The delay fires once, and repeating starts only if that next step still moved the value.
        if (Step()) repeat_.start();
    });
    connect(&repeat_, &QTimer::timeout, this, [this] {
        if (!Step()) repeat_.stop();
    });
    SetSkin(DefaultSkin(cell_));
}

QPixmap CSkinScrollBar::DefaultSkin(int cell) {
    // The skin is nine cells wide so that SetSkin derives this same cell size; only eight columns
    // are painted, and the ninth stays transparent.
    QPixmap skin(cell * 9, cell * 3);
    skin.fill(Qt::transparent);
    QPainter p(&skin);
    const QColor shades[3] = {QColor(0x50, 0x58, 0x66), QColor(0x6a, 0x76, 0x88), QColor(0x3a, 0x40, 0x4a)};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 8; ++column) {
            const QRect r(column * cell, row * cell, cell, cell);
            const int part = column % 4;  // first arrow, last arrow, thumb, track
            p.fillRect(r, part == 3 ? QColor(0x28, 0x2c, 0x33) : shades[row]);
            if (part >= 2) continue;
            // The arrow mark points up/down on a vertical bar, left/right on a horizontal one.
            const QPointF c = QRectF(r).center();
            const double a = cell / 4.0;
            QPolygonF mark;
            if (column < 4)
                mark << QPointF(c.x() - a, c.y() + (part ? -a / 2 : a / 2))
                     << QPointF(c.x() + a, c.y() + (part ? -a / 2 : a / 2))
                     << QPointF(c.x(), c.y() + (part ? a / 2 : -a / 2));
            else
                mark << QPointF(c.x() + (part ? -a / 2 : a / 2), c.y() - a)
                     << QPointF(c.x() + (part ? -a / 2 : a / 2), c.y() + a)
                     << QPointF(c.x() + (part ? a / 2 : -a / 2), c.y());
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xd8, 0xdc, 0xe2));
            p.drawPolygon(mark);
        }
    }
    return skin;
}

void CSkinScrollBar::SetSkin(const QPixmap& bitmap) {
    // A bitmap narrower than nine pixels leaves the skin unchanged. Otherwise the cell is a ninth
    // of the width, so 144 pixels give 16, and the bar's thickness is set to that.
    if (bitmap.width() < 9) return;
    skin_ = bitmap;
    cell_ = bitmap.width() / 9;
    if (orientation() == Qt::Vertical)
        setGeometry(x(), y(), cell_, height());
    else
        setGeometry(x(), y(), width(), cell_);
    update();
}

int CSkinScrollBar::Length() const {
    return orientation() == Qt::Vertical ? height() : width();
}

int CSkinScrollBar::Along(const QPointF& p) const {
    return static_cast<int>(orientation() == Qt::Vertical ? p.y() : p.x());
}

ScrollBarParts CSkinScrollBar::Parts() const {
    return ScrollBarLayout(Length(), cell_, Span(), pageStep(), value() - minimum());
}

QRect CSkinScrollBar::Cell(int column, int row) const {
    // Horizontal bars read columns 4 to 7, and the row is the part's state.
    return QRect((column + (orientation() == Qt::Vertical ? 0 : 4)) * cell_, row * cell_, cell_, cell_);
}

void CSkinScrollBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ScrollBarParts parts = Parts();
    const int length = Length();
    const bool vertical = orientation() == Qt::Vertical;
    const auto along = [&](int from, int size) {
        return vertical ? QRect(0, from, width(), size) : QRect(from, 0, size, height());
    };
    // Pressed wins over hovered: 2 means pressed, 1 hovered and 0 neither, and the value is used
    // as the skin row.
    const auto state = [&](int part) { return pressed_ == part ? 2 : hot_ == part ? 1 : 0; };
    // Track first (both halves), then the arrows and the thumb over it.
    const int trackFrom = parts.arrow, trackTo = length - parts.arrow;
    // With a thumb, each track half takes its own state as part 2 or 3, so only the half pressed
    // or hovered changes. Without a thumb, the whole track is drawn normal.
    if (parts.thumb > 0) {
        p.drawPixmap(along(trackFrom, parts.thumbOffset - trackFrom), skin_, Cell(3, state(2)));
        const int after = parts.thumbOffset + parts.thumb;
        p.drawPixmap(along(after, trackTo - after), skin_, Cell(3, state(3)));
    } else if (trackTo > trackFrom) {
        p.drawPixmap(along(trackFrom, trackTo - trackFrom), skin_, Cell(3, 0));
    }
    p.drawPixmap(along(0, parts.arrow), skin_, Cell(0, state(0)));
    p.drawPixmap(along(length - parts.arrow, parts.arrow), skin_, Cell(1, state(1)));
    if (parts.thumb > 0) {
        const QRect src = Cell(2, state(5));
        // Up to 3 pixels at each end are copied unstretched and the cell's middle is stretched
        // over the rest. A 40-pixel thumb from a 16-pixel cell gets 3-pixel ends and a 10-pixel
        // middle stretched to 34. A 4-pixel thumb gets 2-pixel ends and no middle.
        const int end = std::min(kThumbEnd, parts.thumb / 2);
        const auto srcPart = [&](int from, int size) {
            return vertical ? QRect(src.x(), src.y() + from, src.width(), size)
                            : QRect(src.x() + from, src.y(), size, src.height());
        };
        p.drawPixmap(along(parts.thumbOffset, end), skin_, srcPart(0, end));
        p.drawPixmap(along(parts.thumbOffset + end, parts.thumb - 2 * end), skin_,
                     srcPart(end, cell_ - 2 * end));
        p.drawPixmap(along(parts.thumbOffset + parts.thumb - end, end), skin_, srcPart(cell_ - end, end));
    }
}

bool CSkinScrollBar::Step() {
    const ScrollBarParts parts = Parts();
    switch (pressed_) {
        case 0:
            if (value() <= minimum()) return false;
            triggerAction(SliderSingleStepSub);
            return true;
        case 1:
            if (value() >= maximum()) return false;
            triggerAction(SliderSingleStepAdd);
            return true;
        case 2:  // until the thumb lies under the pointer
            // Paging stops once the part under the pointer is no longer this track half, which
            // happens when the thumb has reached the pointer.
            if (ScrollBarPartAt(parts, Length(), pointer_) != 2 || value() <= minimum()) return false;
            triggerAction(SliderPageStepSub);
            return true;
        case 3:
            if (ScrollBarPartAt(parts, Length(), pointer_) != 3 || value() >= maximum()) return false;
            triggerAction(SliderPageStepAdd);
            return true;
        default:
            return false;
    }
}

void CSkinScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractSlider::mousePressEvent(event);
    pointer_ = pressAt_ = Along(event->position());
    pressed_ = ScrollBarPartAt(Parts(), Length(), pointer_);
    pressValue_ = value();
    if (pressed_ == 5) {
        setSliderDown(true);
    } else if (pressed_ >= 0) {
        Step();
        delay_.start();
    }
    update();
}

void CSkinScrollBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is handled as a press, so a quick second click still steps.
    mousePressEvent(event);
}

void CSkinScrollBar::mouseMoveEvent(QMouseEvent* event) {
    pointer_ = Along(event->position());
    if (pressed_ == 5) {
        const ScrollBarParts parts = Parts();
        // Pointer travel is scaled from free track pixels to slider positions: with 100 free
        // pixels and 51 positions, 20 pixels of travel move 20*51/100 = 10.
        const int free = Length() - 2 * parts.arrow - parts.thumb;
        const int positions = Span() - pageStep() + 1;
        if (free > 0) setSliderPosition(pressValue_ + (pointer_ - pressAt_) * positions / free);
        return;
    }
    const int hot = ScrollBarPartAt(Parts(), Length(), pointer_);
    if (hot != hot_) {
        hot_ = hot;
        update();
    }
}

void CSkinScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractSlider::mouseReleaseEvent(event);
    delay_.stop();
    repeat_.stop();
    if (pressed_ == 5) setSliderDown(false);  // the final position, as a thumb release tells it
    pressed_ = -1;
    update();
}

void CSkinScrollBar::leaveEvent(QEvent* event) {
    // Nothing is hovered once the pointer leaves the bar.
    hot_ = -1;
    update();
    QAbstractSlider::leaveEvent(event);
}
