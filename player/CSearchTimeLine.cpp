/*
 * Paints a channel time line: a label column with a row per channel, an axis band with ticks,
 * recording bars, and either the play cursor or two cut marks, each with a green clock label.
 * axis_ maps times to plot x and back, and WidgetXOf and TimeAt add the label column's offset.
 * SyncTimeBar pushes axis_.hpos into the horizontal bar with its signals blocked, and the bar's
 * valueChanged handler pulls it back. A press selects a row or starts a drag kept in drag_, moves
 * carry the drag, and a left release emits seekRequested.
 */
#include "player/CSearchTimeLine.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <vector>

#include "player/CSkinScrollBar.h"
#include "skinlib/SkinSupport.h"

using namespace kv::player;

namespace {
constexpr int kMarkWidth = 9, kMarkHeight = 7;
constexpr int kTickBaseline = 16;  // of the axis's tick labels

// The heads drawn on the cursor and cut-mark lines: a white and a yellow wedge on magenta.
QPixmap MarkHeads() {
    // Two cells side by side: x 0 holds the cursor's white head and x kMarkWidth the cut marks'
    // yellow one, chosen in paintEvent by line colour.
    QPixmap heads(2 * kMarkWidth, kMarkHeight);
    heads.fill(QColor::fromRgb(CMaskedBitmap::kTransparent));
    QPainter p(&heads);
    const QColor colours[2] = {Qt::white, QColor(0xFF, 0xFF, 0x00)};
    for (int cell = 0; cell < 2; ++cell) {
        const int x = cell * kMarkWidth;
        for (int row = 0; row < kMarkHeight; ++row) {
            // The half-width shrinks by integer steps: for a 9x7 cell the rows come out 9, 9, 7,
            // 5, 5, 3 and 1 pixels wide, a wedge pointing down onto the axis.
            const int half =
                std::max(0, (kMarkWidth - 1) / 2 - row * (kMarkWidth - 1) / 2 / (kMarkHeight - 1));
            p.fillRect(x + kMarkWidth / 2 - half, row, 2 * half + 1, 1, colours[cell]);
        }
    }
    return heads;
}
}  // namespace

CSearchTimeLine::CSearchTimeLine(QWidget* parent) : QWidget(parent) {
    setObjectName("CSearchTimeLine");
    setMouseTracking(true);
    setFont(brisolt::PixelFont(QStringLiteral("MS Sans Serif"), kFontPixels));
    for (int i = 0; i < kWindowCount; ++i)
        rows_.push_back(QString("Chn%1").arg(i + 1));
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // This is today's local day, ending one past LocalDayEnd. SetRange already calls SyncTimeBar
    // before timeBar_ exists, which its null check allows, and its SetCut pulls the zeroed cut
    // marks up to the range start.
    SetRange(LocalDayStart(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
             LocalDayEnd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + 1);
    cursor_ = axis_.rangeStart;
    marks_.SetImage(MarkHeads());
    rowsBar_ = new CSkinScrollBar(Qt::Vertical, this);
    rowsBar_->setObjectName("rowsBar");
    connect(rowsBar_, &QAbstractSlider::valueChanged, this, [this](int v) {
        vscroll_ = v;
        update();
    });
    timeBar_ = new CSkinScrollBar(Qt::Horizontal, this);
    timeBar_->setObjectName("timeBar");
    timeBar_->setSingleStep(1);
    // The operator scrolls the view; the cursor stays inside what is shown.
    connect(timeBar_, &QAbstractSlider::valueChanged, this, [this](int v) {
        axis_.hpos = v;
        ClampCursorIntoView();
        update();
    });
}

// The bar's page is the plot's width. hpos is re-clamped into the new scroll range, since a
// zoom-out or a resize can shorten it. With signals blocked, setValue does not run the handler
// that would also clamp the cursor.
void CSearchTimeLine::SyncTimeBar() {
    if (!timeBar_) return;
    const QSignalBlocker quiet(timeBar_);
    timeBar_->setRange(0, axis_.HScrollLast());
    timeBar_->setPageStep(axis_.plotWidth);
    axis_.hpos = std::clamp(axis_.hpos, 0, axis_.HScrollLast());
    timeBar_->setValue(axis_.hpos);
    timeBar_->update();
}

int CSearchTimeLine::RowHeight() const {
    // Four rows share the height less 39 pixels, so 239 gives rows of 50. The floor of 1 keeps
    // mousePressEvent's division by the row height defined.
    return std::max(1, (height() - 39) / 4);
}

void CSearchTimeLine::SetRowLabel(int row, const QString& label) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[static_cast<std::size_t>(row)] = label;
    update();
}

QString CSearchTimeLine::RowLabel(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)]
                                                            : QString();
}

void CSearchTimeLine::AddBar(int row, BarKind kind, std::int64_t start, std::int64_t end) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    bars_.push_back({row, kind, start, end});
    update();
}

void CSearchTimeLine::RemoveAllBars() {
    bars_.clear();
    update();
}

void CSearchTimeLine::SetRange(std::int64_t start, std::int64_t end) {
    axis_.rangeStart = start;
    // The range is at least one unit long, so SetRange(100, 50) gives [100, 101). The cut marks
    // are re-clamped through SetCut, but the cursor is not.
    axis_.rangeEnd = std::max(start + 1, end);
    axis_.hpos = 0;
    SyncTimeBar();
    SetCut(cutStart_, cutEnd_);
    update();
}

void CSearchTimeLine::SetZoom(int level) {
    axis_.zoom = std::clamp(level, 0, kZoomLevels - 1);
    // The one-day level starts the view at hpos 0; other levels centre it on the cursor.
    // SyncTimeBar's clamp runs first so that the cursor is held inside the view actually shown.
    axis_.hpos = axis_.zoom == kZoomOneDay ? 0 : axis_.HposCentredOn(cursor_);
    SyncTimeBar();
    ClampCursorIntoView();
    SetCut(cutStart_, cutEnd_);
    update();
}

void CSearchTimeLine::SetCursorTime(std::int64_t t) {
    // The cursor is not clamped into the view or the range; instead the view moves to it, as far
    // as SyncTimeBar's clamp allows.
    cursor_ = t;
    // Follow playback out of the view at a close zoom.
    if (t < axis_.ViewStart() || t > axis_.ViewEnd()) {
        axis_.hpos = axis_.HposCentredOn(t);
        SyncTimeBar();
    }
    update();
}

void CSearchTimeLine::SetCutMode(bool on) {
    cutMode_ = on;
    update();
}

void CSearchTimeLine::SetCut(std::int64_t start, std::int64_t end) {
    start = std::clamp(start, axis_.rangeStart, axis_.rangeEnd);
    end = std::clamp(end, axis_.rangeStart, axis_.rangeEnd);
    // On a range [0, 100], SetCut(150, -20) stores 0 and 100, and SetCut(70, 30) stores 30 and 70,
    // so cutStart_ <= cutEnd_ always holds.
    if (start > end) std::swap(start, end);
    cutStart_ = start;
    cutEnd_ = end;
    update();
}

int CSearchTimeLine::WidgetXOf(std::int64_t t) const {
    const std::int64_t x = axis_.XOf(t);
    // A negative axis x, meaning a time before the view, yields -1. The right edge is not checked,
    // so callers compare against the plot's end. An axis x of 100 gives 226.
    return x < 0 ? -1 : static_cast<int>(x) + kLabelWidth + 2;
}

std::int64_t CSearchTimeLine::TimeAt(int widgetX) const {
    // The x is clamped to the plot, so a drag past either edge pins the time at that edge. A
    // widget x inside the label column maps like plot x 0.
    const int x = std::clamp(widgetX - kLabelWidth - 2, 0, axis_.plotWidth);
    return axis_.TimeOfX(x);
}

void CSearchTimeLine::ClampCursorIntoView() {
    cursor_ = std::clamp(cursor_, axis_.ViewStart(), axis_.ViewEnd());
}

void CSearchTimeLine::resizeEvent(QResizeEvent*) {
    axis_.plotWidth = std::max(1, width() - kLabelWidth - 15);
    const int R = RowHeight();
    timeBar_->setGeometry(kLabelWidth, height() - 13, std::max(0, width() - 13 - kLabelWidth), 13);
    SyncTimeBar();
    rowsBar_->setGeometry(width() - 13, kHeader, 13, height() - kHeader - 13);
    // The rows bar scrolls in pixels with a page of four rows and a step of one. Six rows of 50
    // pixels give a range of 0 to 100.
    rowsBar_->setRange(0, std::max(0, static_cast<int>(rows_.size()) * R - 4 * R));
    rowsBar_->setPageStep(4 * R);
    rowsBar_->setSingleStep(R);
}

int CSearchTimeLine::HitPart(int x) const {
    auto near = [&](std::int64_t t, int before, int after) {
        const int hx = WidgetXOf(t);
        return hx >= 0 && x >= hx - before && x <= hx + after;
    };
    if (cutMode_) {
        // Grab zones reach outward from the cut: 1 pixel left to 8 right for the end mark, 8 left
        // to 1 right for the start mark. Two close marks therefore both stay grabbable, and the
        // end wins where the zones overlap. The results use drag_'s codes.
        if (near(cutEnd_, 1, 8)) return 2;
        if (near(cutStart_, 8, 1)) return 1;
        return 0;
    }
    return near(cursor_, 6, 6) ? 3 : 0;
}

void CSearchTimeLine::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    setFocus();
    const QPoint p = e->position().toPoint();
    if (p.x() < kLabelWidth) {
        // A click below the header and right of x 14 selects the row under it, counting scrolled
        // pixels. A click past the last row keeps the old selection.
        if (p.y() >= kHeader && p.x() >= 14) {
            const int row = (p.y() + vscroll_ - kHeader) / RowHeight();
            if (row < static_cast<int>(rows_.size())) selectedRow_ = row;
            update();
        }
        return;
    }
    drag_ = HitPart(p.x());
    // Outside cut mode, a click on empty plot jumps the cursor there and starts a cursor drag; in
    // cut mode such a click starts nothing.
    if (drag_ == 0 && !cutMode_) {
        cursor_ = TimeAt(p.x());
        drag_ = 3;
    }
    update();
}

void CSearchTimeLine::mouseMoveEvent(QMouseEvent* e) {
    const int x = e->position().toPoint().x();
    if (drag_ == 0) {
        setCursor(HitPart(x) ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    const std::int64_t t = TimeAt(x);
    // Cut drags pass through SetCut, so they stay inside the range and ordered. A cursor drag
    // stays inside the view through TimeAt and emits nothing until release.
    if (drag_ == 1) SetCut(t, cutEnd_);
    if (drag_ == 2) SetCut(cutStart_, t);
    if (drag_ == 3) cursor_ = t;
    update();
}

void CSearchTimeLine::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    drag_ = 0;
    // Every release asks for the cursor's moment, also one that chose a row.
    emit seekRequested(cursor_);
}

void CSearchTimeLine::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    // With no vertical turn, the event goes to QWidget. Otherwise WheelZoom picks the level from
    // the current one and the turn, and SetZoom clamps it and re-centres on the cursor.
    if (delta == 0) return QWidget::wheelEvent(e);
    SetZoom(WheelZoom(axis_.zoom, delta));
}

void CSearchTimeLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int R = RowHeight();
    const int W = axis_.plotWidth;
    const int x0 = kLabelWidth + 2;
    p.fillRect(rect(), QColor(0x2B, 0x2B, 0x2B));
    // Column header: framed, its inside shaded row by row; then the axis band.
    p.setPen(QColor(0x16, 0x16, 0x16));
    p.drawRect(0, 0, kLabelWidth - 1, kHeader - 1);
    for (int row = 0; row < kHeader - 1; ++row) {
        const int grey = HeaderGrey(row);
        p.fillRect(1, row, kLabelWidth - 2, 1, QColor(grey, grey, grey));
    }
    p.fillRect(x0, 0, W, kHeader, QColor(0x1A, 0x1A, 0x1A));
    p.setFont(font());
    const std::int64_t view = axis_.ViewStart();
    // Each tick draws a stroke at y 22 to 26. A labelled tick also draws its text centred on the
    // tick but held inside the plot, so edge labels never spill over the label column or past the
    // right end.
    for (const Tick& t : AxisTicks(view, axis_.Span())) {
        const int x = x0 + static_cast<int>(axis_.XOf(t.time));
        p.setPen(QColor(0x4D, 0x4D, 0x4D));
        p.drawLine(x, 22, x, 26);
        if (t.labelled) {
            p.setPen(QColor(0x99, 0x99, 0x99));
            const QString text = QString::fromStdString(t.label);
            const int tw = p.fontMetrics().horizontalAdvance(text);
            p.drawText(std::clamp(x - tw / 2, x0, x0 + W - tw), kTickBaseline, text);
        }
    }
    // Rows, labels and bars.
    p.setClipRect(0, kHeader + 1, width(), height() - kHeader - 14);
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const int y = kHeader + 1 + i * R - vscroll_;
        if (y > height()) break;
        const bool sel = i == selectedRow_;
        p.setPen(QColor(0x16, 0x16, 0x16));
        p.fillRect(0, y, kLabelWidth, R - 1, sel ? QColor(0x00, 0x55, 0x99) : QColor(0x1A, 0x1A, 0x1A));
        p.drawRect(0, y, kLabelWidth - 1, R - 1);
        p.setPen(sel ? Qt::white : QColor(0x99, 0x99, 0x99));
        p.drawText(
            QRect(4, y, kLabelWidth - 8, R), Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(rows_[static_cast<std::size_t>(i)], Qt::ElideRight, kLabelWidth - 8));
        p.fillRect(x0, y, W, R - 1, sel ? QColor(0x13, 0x13, 0x13) : Qt::black);
    }
    for (const Bar& b : bars_) {
        // Bars entirely outside the view are skipped, and the rest are cut at the plot's edges: a
        // bar starting before the view begins at x0. Each is at least 1 pixel wide, so a very
        // short recording still shows.
        if (b.end < view || b.start > axis_.ViewEnd()) continue;
        const int y = kHeader + 1 + b.row * R - vscroll_;
        const int xa = x0 + static_cast<int>(std::max<std::int64_t>(0, axis_.XOf(b.start)));
        const int xb = x0 + static_cast<int>(std::min<std::int64_t>(W, axis_.XOf(b.end)));
        const QColor c = b.kind == BarKind::Alarm ? QColor(0xFF, 0x64, 0x64) : QColor(0x64, 0xDC, 0x64);
        p.setPen(c.lighter(110));
        p.setBrush(c);
        p.drawRect(xa, y + 4, std::max(1, xb - xa), std::max(1, R - 6));
    }
    p.setClipping(false);
    const int bottom = height() - 13;
    // A mark's line and head; false when the mark lies outside the view.
    auto mark = [&](std::int64_t t, const QColor& line) {
        const int x = WidgetXOf(t);
        if (x < 0 || x > x0 + W) return false;
        p.setPen(line);
        p.drawLine(x, 0, x, bottom);
        // The head's bottom row sits on the header's bottom edge, centred on the line. The white
        // cursor uses cell 0 and any other colour uses cell 1.
        marks_.Draw(p, x - kMarkWidth / 2, kHeader - kMarkHeight, kMarkWidth, kMarkHeight,
                    line == Qt::white ? 0 : kMarkWidth);
        return true;
    };
    auto textWidth = [&](std::int64_t t) {
        return p.fontMetrics().horizontalAdvance(QString::fromStdString(ClockText(t)));
    };
    // The marks' times, drawn last.
    struct Label {
        QString text;
        int left, baseline;
    };
    std::vector<Label> labels;
    auto label = [&](std::int64_t t, int left, int line) {
        labels.push_back({QString::fromStdString(ClockText(t)), left, p.fontMetrics().ascent() + line * 11});
    };
    auto centred = [&](std::int64_t t) {
        return std::clamp(WidgetXOf(t) - textWidth(t) / 2, x0, x0 + W - textWidth(t));
    };
    if (cutMode_) {
        // When the start lies left of the view, WidgetXOf gives -1, xs becomes x0 and nothing is
        // dimmed on the left. The right side is dimmed only when the end's x lies inside the plot.
        const int xs = std::max(x0, WidgetXOf(cutStart_));
        const int xe = WidgetXOf(cutEnd_);
        p.fillRect(x0, kHeader, xs - x0, bottom - kHeader, QColor(0, 0, 0, 128));
        if (xe >= 0 && xe < x0 + W)
            p.fillRect(xe, kHeader, x0 + W - xe, bottom - kHeader, QColor(0, 0, 0, 128));
        const bool startShown = mark(cutStart_, QColor(0xFF, 0xFF, 0x00));
        const bool endShown = mark(cutEnd_, QColor(0xFF, 0xFF, 0x00));
        if (startShown && endShown) {
            // Two marks close together keep their times apart.
            const MarkLabels at = CutMarkLabels(WidgetXOf(cutStart_), textWidth(cutStart_), WidgetXOf(cutEnd_),
                                                textWidth(cutEnd_), x0, x0 + W);
            label(cutStart_, at.startLeft, 0);
            label(cutEnd_, at.endLeft, at.endLine);
        } else if (startShown) {
            label(cutStart_, centred(cutStart_), 0);
        } else if (endShown) {
            label(cutEnd_, centred(cutEnd_), 0);
        }
    } else if (mark(cursor_, Qt::white)) {
        label(cursor_, centred(cursor_), 0);
    }
    // Each time in green over the axis band's own colour, from its top through the tick labels'
    // row: the tick labels a time lies on are covered whole, not drawn through or cut in half.
    // The boxes go first, so that one time's box never covers another time.
    const QFontMetrics m = p.fontMetrics();
    for (const Label& l : labels) {
        // The box spans from the higher of this label's and the tick row's tops to the lower of
        // their bottoms, and reaches 2 pixels past the text on each side.
        const int top = std::min(l.baseline, kTickBaseline) - m.ascent();
        const int bottom = std::max(l.baseline, kTickBaseline) + m.descent();
        p.fillRect(l.left - 2, top, m.horizontalAdvance(l.text) + 4, bottom - top, QColor(0x1A, 0x1A, 0x1A));
    }
    p.setPen(Qt::green);
    for (const Label& l : labels)
        p.drawText(l.left, l.baseline, l.text);
}
