/*
 * Draws a row of separate cells. Pure helpers work out how many cells are lit, how wide a cell is
 * and where the busy highlight goes next, and the widget keeps the cell count, range, position and
 * layout that paint reads them with. Setters that change the geometry call RecalcLayout before
 * asking for a repaint. A resize replaces the layout with the widget rectangle and drops the paint
 * buffer. Each paint draws the whole row into an off-screen image and copies it to the widget, and
 * the timer calls Step to move the position.
 */
#include "uikit/CKLYProgressCtrl.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "skinlib/SkinSupport.h"

namespace uikit {

// The lit length in cells is the fraction (lower + position) / upper times the cell count. Its
// whole part minus one is the last full cell, and the rest, scaled by the cell width, is the
// partial fill. Example: 10 cells of 20 px, range 0..100, position 45 give 4.5 cells, so full is 3
// (cells 0..3) and part is int(20 * 0.5) = 10 pixels of cell 4.
ProgressCells ProgressFill(int cells, double cellWidth, int lower, int upper, int position) {
    // Returns the defaults, full -1 and part 0, so nothing is lit; this also keeps the division
    // below from dividing by zero.
    if (cells <= 0 || upper == 0) return {};
    const double f = static_cast<double>(lower + position) / upper;
    // Kept within the row, so that a far-out position cannot overflow the cell count.
    const double filled = std::clamp(cells * f, -1.0, cells + 1.0);
    ProgressCells r;
    r.full = static_cast<int>(filled) - 1;
    r.part = static_cast<int>(cellWidth * (filled - 1.0 - r.full));
    return r;
}

// Bounces between the ends: at the last cell the direction turns to -1, at cell 0 it turns to +1,
// and then one step is taken. With 3 cells, starting from 0, the positions run 1, 2, 1, 0, 1.
BusyStep NextBusyStep(int cells, int position, int direction) {
    if (position == cells - 1) direction = -1;
    if (position == 0) direction = 1;
    return {position + direction, direction};
}

// Every cell reserves one gap. Example: 109 px, 10 cells and gap 1 give (109 - 10) / 10 = 9.9 px.
double CellWidth(int width, int cells, int gap) {
    return cells > 0 ? static_cast<double>(width - cells * gap) / cells : 0.0;
}

}  // namespace uikit

namespace {
const QColor kCellFill(160, 190, 220);
const QColor kCellBorder(50, 90, 135);
const QColor kActiveFill(190, 220, 255);
const QColor kActiveBorder(50, 90, 135);
}  // namespace

CKLYProgressCtrl::CKLYProgressCtrl(int cells, int position, QWidget* parent)
    : QWidget(parent), cells_(cells > 0 ? cells : 1), position_(position) {
    // Paint covers the whole widget from the buffer, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&timer_, &QTimer::timeout, this, &CKLYProgressCtrl::Step);
    timer_.setInterval(interval_);
    RecalcLayout();
}

CKLYProgressCtrl::~CKLYProgressCtrl() = default;

void CKLYProgressCtrl::RecalcLayout() {
    // Before the first resize the stored layout is empty, so the current rect is used.
    if (layout_.isEmpty()) layout_ = rect();
    cellWidth_ = uikit::CellWidth(layout_.width(), cells_, gap_);
    cellHeight_ = layout_.height();
}

void CKLYProgressCtrl::SetCells(int cells) {
    if (cells <= 0) return;
    cells_ = cells;
    RecalcLayout();
    update();
}

void CKLYProgressCtrl::SetPos(int position) {
    position_ = position;
    update();
}

void CKLYProgressCtrl::SetGap(int gap) {
    gap_ = gap;
    RecalcLayout();
    update();
}

void CKLYProgressCtrl::SetInterval(int ms) {
    interval_ = ms;
    // The requested value is kept as given, but the timer gets at least 1 ms.
    timer_.setInterval(std::max(1, ms));
}

void CKLYProgressCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}

void CKLYProgressCtrl::SetMode(int mode) {
    Stop();
    // The mode changes only while the current one is exactly kBusy or kProgress; the timer is
    // stopped either way.
    if (mode_ == kBusy || mode_ == kProgress) mode_ = mode;
}

void CKLYProgressCtrl::Start() {
    // The mode is tested as a bit, so only a mode with the kBusy bit runs. Stopping first restarts
    // the interval from zero.
    if (!(mode_ & kBusy)) return;
    Stop();
    timer_.start();
}

void CKLYProgressCtrl::Stop() {
    timer_.stop();
}

void CKLYProgressCtrl::Step() {
    if (mode_ & kBusy) {
        const uikit::BusyStep s = uikit::NextBusyStep(cells_, position_, direction_);
        position_ = s.position;
        direction_ = s.direction;
    } else {
        // Outside busy mode a step moves the position by the current direction without bouncing.
        position_ += direction_;
    }
    update();
}

void CKLYProgressCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layout_ = rect();
    // The cells follow the new width (they kept the old one before, overrunning or leaving a
    // gap); a buffer of the new size comes with the next paint.
    RecalcLayout();
    // An empty image makes the next paintEvent allocate one of the new layout size.
    buffer_ = QImage();
}

void CKLYProgressCtrl::paintEvent(QPaintEvent*) {
    // The image is at least 1x1, so an empty layout still gives a valid image.
    if (buffer_.isNull()) buffer_ = QImage(layout_.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    {
        QPainter p(&buffer_);
        p.fillRect(layout_, brisolt::FromColorRef(brisolt::syscolor::kBtnFace));
        DrawCells(p);
    }
    QPainter(this).drawImage(0, 0, buffer_);
}

void CKLYProgressCtrl::DrawCells(QPainter& p) {
    auto cell = [&](const QRect& r, bool active) {
        p.setPen(active ? kActiveBorder : kCellBorder);
        p.setBrush(active ? kActiveFill : kCellFill);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    };
    // The fill is computed once per paint from the current range and position.
    const uikit::ProgressCells fill = uikit::ProgressFill(cells_, cellWidth_, lower_, upper_, position_);
    double x = 0;
    QRect r(0, 0, static_cast<int>(cellWidth_), static_cast<int>(cellHeight_));
    for (int i = 0; i < cells_; ++i) {
        if (mode_ & kBusy) {
            cell(r, i == position_);
        } else if (mode_ & kProgress) {
            cell(r, i <= fill.full);
            if (i == fill.full + 1 && fill.part != 0) {
                // The partial fill sits inside the one-pixel border and never passes the cell's
                // right edge.
                QRect part = r.adjusted(1, 1, -1, -1);
                part.setRight(std::min(part.left() + fill.part, r.right()) - 1);
                p.fillRect(part, kActiveFill);
            }
        }
        // x accumulates as a double and each rect spans int(x) to int(x + width), so rounding
        // never builds up along the row. With 9.9 px cells and gap 1, the second cell starts at 10
        // and is 10 px wide.
        x += gap_ + cellWidth_;
        r = QRect(static_cast<int>(x), 0, static_cast<int>(x + cellWidth_) - static_cast<int>(x),
                  static_cast<int>(cellHeight_));
    }
}
