/*
 * Draws a six-bar percentage gauge. SetRate stores a checked value and repaints. paintEvent paints
 * every bar grey, paints LitBars(rate) of them over from the bottom in LitColour(rate), and writes
 * RateText in RateFont at RateTextOrigin.
 */
#include "uikit/CCPURateControlCtrl.h"

#include <QFontMetrics>
#include <QPainter>

#include "skinlib/SkinSupport.h"

namespace uikit {

int LitBars(int rate) {
    // The upper bound of each band is inclusive: 50 lights 3 bars, 51 lights 4, and 91 and above
    // light all 6.
    if (rate <= 0) return 0;
    if (rate <= 20) return 1;
    if (rate <= 33) return 2;
    if (rate <= 50) return 3;
    if (rate <= 70) return 4;
    if (rate <= 90) return 5;
    return 6;
}

unsigned LitColour(int rate) {
    return rate > 80 ? brisolt::ToColorRef(255, 0, 0) : brisolt::ToColorRef(0, 184, 0);
}

}  // namespace uikit

namespace {
const QColor kScale(114, 114, 114);
const QColor kText(0, 38, 0);
const QColor kBackground(205, 205, 207);
}  // namespace

CCPURateControlCtrl::CCPURateControlCtrl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCPURateControlCtrl::SetRate(short rate) {
    // An out-of-range value leaves the previous rate and the picture unchanged.
    if (rate < 0 || rate > 100) return;
    rate_ = rate;
    update();
}

QFont CCPURateControlCtrl::RateFont() {
    QFont font = brisolt::PixelFont(QStringLiteral("Arial"), 14);
    // The face standing in for Arial is wider: narrowed to the 6-pixel characters the gauge was
    // laid out for, "100%" ends inside the control instead of losing its last strokes.
    const int average = QFontMetrics(font).averageCharWidth();
    // Integer percentage: an average width of 8 pixels gives stretch 75. Fonts that average 6
    // pixels or less are left as they are.
    if (average > kRateCharWidth) font.setStretch(100 * kRateCharWidth / average);
    return font;
}

QPoint CCPURateControlCtrl::RateTextOrigin() const {
    // 12 pixels left of the centre and 18 pixels above the bottom edge.
    return {width() / 2 - 12, height() - 18};
}

QString CCPURateControlCtrl::RateText() const {
    // Padded to three digits, so "  5%" and "100%" have the same number of characters.
    return QString::asprintf("%3d%%", rate_);
}

void CCPURateControlCtrl::paintEvent(QPaintEvent*) {
    // Composed off screen and copied in one go.
    QImage buffer(size(), QImage::Format_RGB32);
    // The buffer covers the whole widget, which is why the widget can declare opaque painting and
    // skip Qt's erase.
    buffer.fill(kBackground);
    {
        QPainter p(&buffer);
        const int w = width(), mid = w / 2;
        auto bar = [&](int y, const QColor& c) {
            p.setPen(QPen(c, 3, Qt::SolidLine, Qt::FlatCap));
            // Each bar is two 3-pixel-thick halves with a 4-pixel gap at the centre. The
            // half-pixel offset centres the pen on pixel row y.
            p.drawLine(QPointF(3, y + 0.5), QPointF(mid - 2, y + 0.5));
            p.drawLine(QPointF(mid + 2, y + 0.5), QPointF(w - 3, y + 0.5));
        };
        for (int y : uikit::kGaugeBarY)
            bar(y, kScale);
        const QColor lit = brisolt::FromColorRef(uikit::LitColour(rate_));
        for (int i = 0; i < uikit::LitBars(rate_); ++i)
            bar(uikit::kGaugeBarY[5 - i], lit);
        p.setFont(RateFont());
        p.setPen(kText);
        p.drawText(QRect(RateTextOrigin(), QSize(w, 18)), Qt::AlignLeft | Qt::AlignTop, RateText());
    }
    // The buffer's painter ended with the block above, before the buffer is copied.
    QPainter(this).drawImage(0, 0, buffer);
}
