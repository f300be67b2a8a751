/*
 * Paints a QSlider from two channel pictures split at the thumb, and moves a separate CBitWnd
 * child over the style's handle rectangle. The stock QSlider keeps the value and the drag logic.
 * PlaceThumb re-aligns the thumb window after every resize, value or range change and paint. The
 * thumb forwards its mouse events here, so a drag on it drives the slider. Until a thumb and both
 * channel strips are set, the stock slider paints itself.
 */
#include "uikit/CBitSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>

namespace uikit {

// Rounds up to the next step. With left 0, right 100 and maximum 10, each step is 10 pixels. So x
// 31 gives (31 + 9) / 10 = 4.0, which becomes 4, and x 30 gives 3.9, which becomes 3. An x left of
// the channel clamps to 0.
int SliderPositionAt(int x, int left, int right, int maximum, int current) {
    if (maximum <= 0) return current;
    const float unit = static_cast<float>(right - left) / static_cast<float>(maximum);
    // Also catches a channel whose right is at or before its left, and a NaN unit.
    if (!(unit > 0.0f)) return current;
    const float pos = (static_cast<float>(x - left) + unit - 1.0f) / unit;
    const float kept = std::clamp(pos, 0.0f, static_cast<float>(maximum));
    return static_cast<int>(kept);
}

// offset is the coordinate across the axis. Along the axis, the thumb starts half the size
// difference between thumb and own past own's start.
QRect ThumbPlacement(const QRect& own, QSize thumb, int offset, bool vertical) {
    const int tw = thumb.width(), th = thumb.height();
    if (vertical) {
        const int top = own.top() + (th - own.height()) / 2;
        return QRect(offset, top, tw, th);
    }
    const int left = own.left() + (tw - own.width()) / 2;
    return QRect(left, offset, tw, th);
}

}  // namespace uikit

CBitSlider::CBitSlider(QWidget* parent) : CBitSlider(Qt::Horizontal, parent) {}

CBitSlider::CBitSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CBitSlider::~CBitSlider() = default;

void CBitSlider::SetChannelBitmaps(unsigned afterId, unsigned beforeId) {
    SetChannelStrips(std::make_unique<CBitmapStrip>(afterId, 0, 0, 0),
                     std::make_unique<CBitmapStrip>(beforeId, 0, 0, 0));
}

void CBitSlider::SetChannelStrips(std::unique_ptr<CBitmapStrip> after, std::unique_ptr<CBitmapStrip> before) {
    after_ = std::move(after);
    before_ = std::move(before);
    // Both strips must be non-null, because before_ is read without a check. The slider takes the
    // size of the before picture.
    if (!before_->IsNull()) resize(before_->PictureSize());
    update();
}

void CBitSlider::SetThumbBitmaps(unsigned bitmapId, int cellWidth, int cellHeight) {
    if (thumb_ || bitmapId == 0) return;
    SetThumbStrip(std::make_unique<CBitmapStrip>(bitmapId, cellWidth, cellHeight, 0));
}

void CBitSlider::SetThumbStrip(std::unique_ptr<CBitmapStrip> strip) {
    // The thumb window is made only once. Forwarding is on, so its mouse events reach this
    // slider's handlers in slider coordinates.
    if (thumb_) return;
    thumb_ = std::make_unique<CBitWnd>(this);
    thumb_->SetStrip(std::move(strip));
    thumb_->SetForward(true);
    thumb_->show();
    UpdateTooltip();
    PlaceThumb();
}

void CBitSlider::UpdateTooltip() {
    // Shows the raw value with a percent sign, so it reads as a percentage only for a 0..100
    // range.
    const QString text = QString::asprintf("%d%%", value());
    setToolTip(text);
    if (thumb_) thumb_->setToolTip(text);
}

QRect CBitSlider::ChannelRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
}

QRect CBitSlider::ThumbRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

QRect CBitSlider::GetThumbPlacement() const {
    const QSize size = thumb_ ? thumb_->size() : QSize();
    return uikit::ThumbPlacement(ThumbRect(), size, thumbOffset_, orientation() == Qt::Vertical);
}

void CBitSlider::PlaceThumb() {
    if (thumb_) thumb_->setGeometry(GetThumbPlacement());
}

void CBitSlider::SetPosFromPoint(QPoint point) {
    // channel.right() + 1 is passed because QRect::right() is one less than left + width.
    const QRect channel = ChannelRect();
    // Only the x coordinate counts, also for a vertical slider.
    setValue(uikit::SliderPositionAt(point.x(), channel.left(), channel.right() + 1, maximum(), value()));
}

void CBitSlider::paintEvent(QPaintEvent* e) {
    // The stock painting is used until the thumb and both channel strips exist.
    if (!thumb_ || !before_ || !after_) {
        QSlider::paintEvent(e);
        return;
    }
    QPainter p(this);
    // WA_OpaquePaintEvent leaves the background uncleared, so it is filled first.
    p.fillRect(rect(), Qt::black);
    DrawChannel(p);
}

void CBitSlider::DrawChannel(QPainter& p) {
    const QRect r = rect();
    const QRect t = GetThumbPlacement();
    // Each part uses its own position as the source offset, so the before and after pictures line
    // up as one channel split at the thumb's far edge.
    if (orientation() == Qt::Vertical) {
        before_->Draw(&p, 0, 0, r.width(), t.bottom() + 1, 0, 0, false, false);
        after_->Draw(&p, 0, t.bottom() + 1, r.width(), r.height() - t.bottom() - 1, 0, t.bottom() + 1, false,
                     false);
    } else {
        before_->Draw(&p, 0, 0, t.right() + 1, r.height(), 0, 0, false, false);
        after_->Draw(&p, t.right() + 1, 0, r.width() - t.right() - 1, r.height(), t.right() + 1, 0, false,
                     false);
    }
    // Keeps the thumb window at the place the channel was just split at.
    PlaceThumb();
}

void CBitSlider::mousePressEvent(QMouseEvent* e) {
    // A press outside the style's handle jumps there. The base handler then starts a drag when the
    // press is on the handle.
    if (e->button() == Qt::LeftButton && !ThumbRect().contains(e->position().toPoint()))
        SetPosFromPoint(e->position().toPoint());
    QSlider::mousePressEvent(e);
}

void CBitSlider::mouseMoveEvent(QMouseEvent* e) {
    UpdateTooltip();
    QSlider::mouseMoveEvent(e);
}

void CBitSlider::mouseReleaseEvent(QMouseEvent* e) {
    update();
    UpdateTooltip();
    // The position follows the release point wherever the button comes up.
    SetPosFromPoint(e->position().toPoint());
    // Queued so the owner runs only after this release, including the base handler, has finished.
    QMetaObject::invokeMethod(this, &CBitSlider::released, Qt::QueuedConnection);
    QSlider::mouseReleaseEvent(e);
}

void CBitSlider::wheelEvent(QWheelEvent* e) {
    // Accepted without the base handler, so the value stays and the wheel does not reach the
    // parent.
    e->accept();
}

void CBitSlider::resizeEvent(QResizeEvent* e) {
    QSlider::resizeEvent(e);
    PlaceThumb();
}

void CBitSlider::sliderChange(SliderChange change) {
    QSlider::sliderChange(change);
    // sliderChange covers value, range and orientation changes, each of which moves the handle, so
    // the thumb is placed after the base has applied them.
    PlaceThumb();
}
