/*
 * Turns mouse positions into slider values and back with two static conversions that work on the
 * thumb's travel, which is the control's length less the thumb's. Presses and drags go through
 * MoveTo, which converts with PositionFromOffset and sets the base's slider position. Painting
 * places the thumb with OffsetFromPosition, so both directions round the same way. Pictures supply
 * the channel and thumb, and a missing picture falls back to a plain groove or knob in fixed
 * colours. The end of a drag is reported by a queued sliderReleasedAt carrying the identifier and
 * the value at release.
 */
#include "skinlib/CBitmapSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "skinlib/SkinSupport.h"

namespace {
// Length of the plain thumb along the track when there is no thumb picture; across the track it
// spans the whole control.
constexpr int kPlainThumb = 12;
}

CBitmapSlider::CBitmapSlider(QWidget* parent) : QAbstractSlider(parent) {
    setOrientation(Qt::Horizontal);
    setRange(0, 100);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Every value change repaints, so the thumb also follows SetPos and keyboard steps.
    connect(this, &QAbstractSlider::valueChanged, this, qOverload<>(&QWidget::update));
}

CBitmapSlider::~CBitmapSlider() = default;

// Works in 64 bits so that offset times span cannot overflow for wide ranges, and adding length/2
// rounds to the nearest step. Example: offset 37 on an 88-pixel track for 0..100 gives (3700 + 44)
// / 88 = 42.
int CBitmapSlider::PositionFromOffset(int offset, int length, int minimum, int maximum, int current) {
    if (maximum <= minimum || length <= 0) return current;
    if (offset <= 0) return minimum;
    if (offset >= length) return maximum;
    const long long span = static_cast<long long>(maximum) - minimum;
    const long long pos = minimum + (static_cast<long long>(offset) * span + length / 2) / length;
    return static_cast<int>(qBound(static_cast<long long>(minimum), pos, static_cast<long long>(maximum)));
}

// Rounds the other way: 42 on an 88-pixel track for 0..100 gives (3696 + 50) / 100 = 37, so a
// value set by a click is drawn at the same offset.
int CBitmapSlider::OffsetFromPosition(int pos, int length, int minimum, int maximum) {
    if (maximum <= minimum || length <= 0) return 0;
    pos = qBound(minimum, pos, maximum);
    const long long span = static_cast<long long>(maximum) - minimum;
    return static_cast<int>((static_cast<long long>(pos - minimum) * length + span / 2) / span);
}

void CBitmapSlider::SetRange(int minimum, int maximum, bool redraw) {
    // A maximum below the minimum is raised to it, giving a one-value range; the base then clamps
    // the current value into the range.
    setRange(minimum, qMax(minimum, maximum));
    if (redraw) update();
}

void CBitmapSlider::SetRangeMin(int minimum, bool redraw) {
    SetRange(minimum, maximum(), redraw);
}
void CBitmapSlider::SetRangeMax(int maximum, bool redraw) {
    SetRange(minimum(), maximum, redraw);
}
void CBitmapSlider::SetPos(int pos) {
    setValue(pos);
}

void CBitmapSlider::SetBitmapChannel(unsigned channel, unsigned activeChannel) {
    SetChannelImages(brisolt::LoadResourcePicture(channel), brisolt::LoadResourcePicture(activeChannel));
}

void CBitmapSlider::SetBitmapThumb(unsigned thumb, unsigned activeThumb) {
    SetThumbImages(brisolt::LoadResourcePicture(thumb), brisolt::LoadResourcePicture(activeThumb));
}

void CBitmapSlider::SetChannelImages(const QImage& channel, const QImage& activeChannel) {
    channel_ = channel;
    activeChannel_ = activeChannel;
    if (!channel_.isNull()) {
        // The picture's shape sets the direction: taller than wide is vertical, square or wider is
        // horizontal. The control also takes the picture's size.
        setOrientation(channel_.height() > channel_.width() ? Qt::Vertical : Qt::Horizontal);
        resize(channel_.size());
    }
    updateGeometry();
    update();
}

void CBitmapSlider::SetThumbImages(const QImage& thumb, const QImage& activeThumb) {
    thumb_ = thumb;
    activeThumb_ = activeThumb;
    update();
}

void CBitmapSlider::DrawFocusRect(bool draw, bool redraw) {
    focusRect_ = draw;
    if (redraw) update();
}

QSize CBitmapSlider::sizeHint() const {
    // Without a channel picture the hint is 100 by 20, or 20 by 100 when vertical.
    if (!channel_.isNull()) return channel_.size();
    return Vertical() ? QSize(20, 100) : QSize(100, 20);
}

bool CBitmapSlider::Vertical() const {
    return orientation() == Qt::Vertical;
}

QSize CBitmapSlider::ThumbSize() const {
    if (!thumb_.isNull()) return thumb_.size();
    return Vertical() ? QSize(width(), kPlainThumb) : QSize(kPlainThumb, height());
}

int CBitmapSlider::TrackLength() const {
    const QSize t = ThumbSize();
    // The thumb's travel: a 100-pixel-wide control with a 12-pixel thumb gives 88.
    return Vertical() ? height() - t.height() : width() - t.width();
}

// Offset of a point along the track, measured from the minimum's end (the bottom when
// vertical), with the thumb centred on the point.
int CBitmapSlider::OffsetOf(const QPoint& p) const {
    const QSize t = ThumbSize();
    if (Vertical()) return height() - p.y() - t.height() / 2;
    return p.x() - t.width() / 2;
}

QRect CBitmapSlider::ThumbRect() const {
    const QSize t = ThumbSize();
    // Vertical thumbs are measured up from the bottom, so the minimum sits at the bottom. Example:
    // value 42 in 0..100 in a 100 by 20 control puts a 12-pixel thumb at x 37, centred at 43.
    const int offset = OffsetFromPosition(value(), TrackLength(), minimum(), maximum());
    if (Vertical()) return QRect(QPoint((width() - t.width()) / 2, height() - t.height() - offset), t);
    return QRect(QPoint(offset, (height() - t.height()) / 2), t);
}

void CBitmapSlider::MoveTo(const QPoint& p) {
    // The current value is passed in, so an empty range or a thumb as long as the control leaves
    // the value where it is.
    const int pos = PositionFromOffset(OffsetOf(p), TrackLength(), minimum(), maximum(), value());
    // While the slider is down the base reports sliderMoved, then valueChanged.
    if (pos != sliderPosition()) setSliderPosition(pos);
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A slider that cannot be moved is drawn faded.
    if (!isEnabled()) p.setOpacity(0.35);
    const QRect thumb = ThumbRect();
    if (!channel_.isNull()) {
        // The channel runs the slider's whole length, as the thumb does, centred across it (a
        // slider placed longer than its picture would otherwise run its thumb past the end).
        const QRect track = Vertical() ? QRect((width() - channel_.width()) / 2, 0, channel_.width(), height())
                                       : QRect(0, (height() - channel_.height()) / 2, width(), channel_.height());
        p.drawImage(track, channel_);
        if (!activeChannel_.isNull()) {
            // The filled part runs from the minimum's end to the thumb's centre.
            const QRect filled = Vertical() ? QRect(0, thumb.center().y(), width(), height() - thumb.center().y())
                                            : QRect(0, 0, thumb.center().x(), height());
            p.save();
            p.setClipRect(filled);
            p.drawImage(track, activeChannel_);
            p.restore();
        }
    } else {
        p.setRenderHint(QPainter::Antialiasing);
        // Plain look: a 4-pixel rounded groove inset 2 pixels, with the part from the minimum's
        // end to the thumb's centre painted blue.
        const QRectF groove = Vertical() ? QRectF(width() / 2.0 - 2, 2, 4, height() - 4)
                                         : QRectF(2, height() / 2.0 - 2, width() - 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 70, 74));
        p.drawRoundedRect(groove, 2, 2);
        QRectF filled = groove;
        if (Vertical())
            filled.setTop(thumb.center().y());
        else
            filled.setRight(thumb.center().x());
        p.setBrush(QColor(54, 171, 233));
        p.drawRoundedRect(filled, 2, 2);
    }
    // The active look shows while dragging or while the pointer is over the control; without an
    // active picture the normal one is used.
    const bool active = dragging_ || hover_;
    const QImage& picture = active && !activeThumb_.isNull() ? activeThumb_ : thumb_;
    if (!picture.isNull()) {
        p.drawImage(thumb.topLeft(), picture);
    } else {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(30, 30, 34), 1));
        p.setBrush(active ? QColor(255, 255, 255) : QColor(214, 216, 220));
        // The knob is inset slightly from the thumb rectangle so its antialiased outline is not
        // cut off at the control's edges.
        const QRectF knob =
            Vertical() ? QRectF(thumb).adjusted(1, 1.5, -1, -1.5) : QRectF(thumb).adjusted(1.5, 1, -1.5, -1);
        p.drawRoundedRect(knob, 3, 3);
    }
    // Drawn only when DrawFocusRect turned it on and the control has focus: a dotted frame round
    // the whole control.
    if (focusRect_ && hasFocus()) {
        QPen pen(QColor(200, 200, 200));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CBitmapSlider::mousePressEvent(QMouseEvent* e) {
    // Other buttons keep the base's handling.
    if (e->button() != Qt::LeftButton) return QAbstractSlider::mousePressEvent(e);
    // A left press jumps the thumb to the pointer instead of stepping by a page; setSliderDown
    // comes first so the move counts as a drag.
    dragging_ = true;
    setSliderDown(true);
    MoveTo(e->position().toPoint());
    update();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* e) {
    // Moves that come outside a left drag are ignored, although mouse tracking delivers them.
    if (dragging_) MoveTo(e->position().toPoint());
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* e) {
    // A release that does not end a left drag goes to the base.
    if (e->button() != Qt::LeftButton || !dragging_) return QAbstractSlider::mouseReleaseEvent(e);
    dragging_ = false;
    setSliderDown(false);
    update();
    // Identifier and value are copied now, so the posted signal carries the state at release even
    // if either changes before the event loop delivers it; the owner's handler runs after this
    // event handler returns.
    const int id = id_;
    const int pos = value();
    QMetaObject::invokeMethod(
        this, [this, id, pos] { emit sliderReleasedAt(id, pos); }, Qt::QueuedConnection);
}

void CBitmapSlider::enterEvent(QEnterEvent* e) {
    // hover_ selects the active thumb look; leaveEvent clears it.
    hover_ = true;
    update();
    QAbstractSlider::enterEvent(e);
}

void CBitmapSlider::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractSlider::leaveEvent(e);
}
