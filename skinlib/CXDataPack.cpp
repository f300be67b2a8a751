/*
 * Draws and drives the month calendar. The date lives in year_, month_ and day_, and SetData moves
 * it: it clamps the month and day, repaints, and posts one queued dateChanged for each changed
 * part. Painting and clicks both rebuild their rectangles from the widget's current size through
 * GeometryOf, and their cells through MonthCells, so a click maps to the cell drawn there. Flagged
 * days live in a 32-bit mask that a change of month clears.
 */
#include "skinlib/CXDataPack.h"

#include <QMouseEvent>
#include <QPainter>
#include <chrono>

#include "skinlib/BrisoltMessages.h"
#include "skinlib/CMemoryDC.h"
#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {

// When set, Today returns this date instead of the local one; SetTodayForTest sets or clears it
// for the whole process.
std::optional<QDate> gToday;

// Sunday 0 ... Saturday 6 for the first day of a month, for any year.
int FirstWeekday(int year, int month) {
    using namespace std::chrono;
    // c_encoding gives Sunday as 0 and Saturday as 6, the same order as the weekday row.
    const weekday wd{
        sys_days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} / 1}};
    return static_cast<int>(wd.c_encoding());
}

void Frame3d(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    // rr and b are the last pixel column and row inside r; for a 10x10 rect at the origin both are
    // 9.
    const int l = r.left(), t = r.top(), rr = r.left() + r.width() - 1, b = r.top() + r.height() - 1;
    p.setPen(topLeft);
    p.drawLine(l, t, rr - 1, t);
    p.drawLine(l, t, l, b - 1);
    p.setPen(bottomRight);
    p.drawLine(rr, t, rr, b);
    p.drawLine(l, b, rr, b);
}

}  // namespace

QRect CXDataPack::Geometry::CellRect(int index) const {
    // Cells fill the grid row by row, seven per week: index 9 lands in column 2 of row 1.
    const int column = index % 7, row = index / 7;
    return QRect(grid.left() + column * cellWidth, grid.top() + row * cellHeight, cellWidth, cellHeight);
}

CXDataPack::CXDataPack(QWidget* parent) : QWidget(parent) {
    const QDate today = Today();
    year_ = today.year();
    month_ = today.month();
    day_ = today.day();
    daysInMonth_ = DaysInMonth(year_, month_);
}

CXDataPack::~CXDataPack() = default;

QDate CXDataPack::LocalDateOf(std::time_t t) {
    std::tm local{};
    // A time that localtime_r cannot convert gives a null QDate; tm counts years from 1900 and
    // months from 0.
    if (!localtime_r(&t, &local)) return {};
    return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

QDate CXDataPack::Today() {
    return gToday ? *gToday : LocalDateOf(std::time(nullptr));
}

void CXDataPack::SetTodayForTest(std::optional<QDate> today) {
    gToday = today;
}

bool CXDataPack::Create(QWidget* parent, const QRect& rect, unsigned id) {
    setParent(parent);
    setGeometry(rect);
    id_ = id;
    show();
    return true;
}

bool CXDataPack::IsLeapYear(long year) {
    // A year divisible by 100 is leap only when it is also divisible by 400, so 1900 is not a leap
    // year and 2000 is.
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int CXDataPack::DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1..12 answers 31 instead of indexing past the table.
    if (month < 1 || month > 12) return 31;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::array<CXDataPack::Cell, 42> CXDataPack::MonthCells(int year, int month) {
    std::array<Cell, 42> cells{};
    // Cells before day 1: one week more when the month begins on a Sunday.
    int lead = FirstWeekday(year, month);
    // lead is also the index of day 1, from 1 to 7, so at most 7 + 31 = 38 cells come before the
    // next month. Example: a 30-day month that starts on a Wednesday, after a 31-day month, gets
    // 29, 30, 31, then 1 to 30, then 1 to 9.
    if (lead == 0) lead = 7;
    const int prevYear = month == 1 ? year - 1 : year;
    const int prevMonth = month == 1 ? 12 : month - 1;
    const int prevDays = DaysInMonth(prevYear, prevMonth);
    const int days = DaysInMonth(year, month);
    int i = 0;
    for (; i < lead; ++i)
        cells[static_cast<std::size_t>(i)] = {CellKind::kPrevious, prevDays - lead + 1 + i};
    for (int d = 1; d <= days; ++d, ++i)
        cells[static_cast<std::size_t>(i)] = {CellKind::kCurrent, d};
    for (int d = 1; i < 42; ++d, ++i)
        cells[static_cast<std::size_t>(i)] = {CellKind::kNext, d};
    return cells;
}

CXDataPack::Geometry CXDataPack::GeometryOf(const QRect& client) {
    Geometry g;
    const int L = client.left(), T = client.top(), R = client.left() + client.width(),
              B = client.top() + client.height();
    // The header is two eighths of the height, rounded down, split evenly into the title band and
    // the weekday row. Example: a 140x160 client gives a 40-pixel header and 20x20 cells below it.
    const int headerBottom = T + 2 * ((B - T) / 8);
    const int h = headerBottom - T;
    g.header = WinRect(L, T, R, headerBottom);
    g.titleBand = WinRect(L, T, R, headerBottom - h / 2);
    g.weekdayRow = WinRect(L, T + h / 2, R, headerBottom);
    g.grid = WinRect(L, headerBottom, R, B);
    g.cellWidth = (R - L) / 7;
    g.cellHeight = (B - headerBottom) / 6;
    // The arrow hit boxes are 16 pixels wide, inset 2 from the header's sides, and match the
    // triangles that DrawCalendar paints.
    g.previousArrow = WinRect(L + 2, T + 2, L + 18, T + h / 2 - 2);
    g.nextArrow = WinRect(R - 18, T + 2, R - 2, T + h / 2 - 2);
    return g;
}

void CXDataPack::Init() {
    flags_ = 0;
    const QDate today = Today();
    year_ = today.year();
    month_ = today.month();
    day_ = today.day();
    daysInMonth_ = DaysInMonth(year_, month_);
    update();
}

void CXDataPack::Post(int what) {
    // Queued, so receivers see the notice only after this call has returned to the event loop.
    QMetaObject::invokeMethod(
        this, [this, what] { emit dateChanged(what); }, Qt::QueuedConnection);
}

bool CXDataPack::SetData(int year, int month, int day) {
    // A month outside the year is kept inside it, and a day past the month's end becomes its
    // last day: the calendar never holds a date that does not exist.
    month = qBound(1, month, 12);
    day = qBound(1, day, DaysInMonth(year, month));
    // The flags belong to the shown month, so moving to another month clears them.
    const bool monthChanged = month != month_;
    if (monthChanged) flags_ = 0;
    const bool yearChanged = year != year_;
    // While the month stays the same, a day whose number equals today's day of the month counts as
    // changed even when it is already selected.
    const bool dayChanged = day != day_ || (!monthChanged && day == Today().day());
    year_ = year;
    month_ = month;
    day_ = day;
    daysInMonth_ = DaysInMonth(year_, month_);
    repaint();
    // Each changed part posts its own notice, in the order year, month, day.
    if (yearChanged) Post(brisolt::kDateYearChanged);
    if (monthChanged) Post(brisolt::kDateMonthChanged);
    if (dayChanged) Post(brisolt::kDateDayChanged);
    if (!yearChanged && !monthChanged && !dayChanged) Post(brisolt::kDateUnchanged);
    return true;
}

bool CXDataPack::GetData(int& year, int& month, int& day) const {
    year = year_;
    month = month_;
    day = day_;
    return true;
}

void CXDataPack::SetFlagDay(int day) {
    if (day < 1) return;
    // Days 1..31 use bits 0..30; day 33 would wrap onto day 1's bit.
    flags_ |= 1u << ((day - 1) % 32);
}

void CXDataPack::Refresh() {
    update();
}

void CXDataPack::SetDayFontColor(const QColor& color, bool redraw) {
    dayColour_ = color;
    if (redraw) update();
}

bool CXDataPack::SetSelColor(const QColor& color) {
    selColour_ = color;
    return true;
}

void CXDataPack::SetBackColor(const QColor& color) {
    otherColour_ = color;
}

void CXDataPack::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    CMemoryDC memory(screen, rect());
    DrawCalendar(memory.Painter());
}

void CXDataPack::DrawCalendar(QPainter& p) const {
    const Geometry g = Layout();
    const QColor gray(128, 128, 128);
    p.setPen(Qt::black);
    p.setBrush(gray);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(brisolt::PixelFont(QStringLiteral("Arial"), 15, 700));

    const QRect band = g.titleBand;
    // The title band fades from grey 120 by 2 per pixel row and stays black from row 60 on.
    for (int y = band.top(); y <= band.top() + band.height(); ++y) {
        const int grey = qMax(0, 120 - 2 * (y - band.top()));
        p.fillRect(QRect(band.left(), y, band.width(), 1), QColor(grey, grey, grey));
    }
    p.setPen(dayColour_);
    const int L = g.header.left(), T = g.header.top(), R = g.header.left() + g.header.width();
    const int h = g.header.height();
    p.drawText(
        WinRect(L + 20, T + 5, R - 20, band.top() + band.height()), Qt::AlignCenter | Qt::TextSingleLine,
        QStringLiteral("%1  %2").arg(year_, 4, 10, QLatin1Char('0')).arg(month_, 2, 10, QLatin1Char('0')));

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon{QPoint(L + 2, T + h / 4), QPoint(L + 18, T + 2), QPoint(L + 18, T + h / 2 - 2)});
    p.drawPolygon(QPolygon{QPoint(R - 2, T + h / 4), QPoint(R - 18, T + 2), QPoint(R - 18, T + h / 2 - 2)});

    // Each letter is taken with one space: column 0 gets "S " and column k gets the space before
    // the next letter, centred in the column.
    static const QString kWeekdays = QStringLiteral("S M T W T F S");
    p.setPen(dayColour_);
    for (int k = 0; k < 7; ++k) {
        const QRect column(g.weekdayRow.left() + k * g.cellWidth, g.weekdayRow.top(), g.cellWidth,
                           g.weekdayRow.height());
        p.drawText(column, Qt::AlignCenter | Qt::TextSingleLine,
                   k == 0 ? kWeekdays.mid(0, 2) : kWeekdays.mid(2 * k - 1, 2));
    }

    const auto cells = MonthCells(year_, month_);
    for (int i = 0; i < 42; ++i) {
        const Cell& cell = cells[static_cast<std::size_t>(i)];
        const QRect r = g.CellRect(i);
        const QString number = QString::number(cell.day);
        if (cell.kind != CellKind::kCurrent) {
            const QColor shade(100, 100, 100);
            p.fillRect(r, shade);
            // Days of other months are shaded: previous-month cells get a bottom-right edge in the
            // fill colour, next-month cells a grey one.
            Frame3d(p, r, Qt::white, cell.kind == CellKind::kPrevious ? shade : gray);
            p.setPen(otherColour_);
            p.drawText(r.adjusted(g.cellWidth / 8, g.cellHeight / 8, -g.cellWidth / 8, -g.cellHeight / 8),
                       Qt::AlignCenter | Qt::TextSingleLine, number);
            continue;
        }
        // The selected day gets a 2-pixel box in the selection colour instead of the raised frame.
        if (cell.day == day_) {
            p.setPen(QPen(selColour_, 2));
            p.setBrush(gray);
            p.drawRect(QRectF(r).adjusted(1, 1, -1, -1));
        } else {
            Frame3d(p, r, dayColour_, gray);
        }
        const bool flagged = (flags_ >> ((cell.day - 1) % 32)) & 1u;
        p.setPen(flagged ? flagColour_ : dayColour_);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, number);
    }
}

void CXDataPack::mousePressEvent(QMouseEvent* e) {
    const QPoint point = e->position().toPoint();
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const Geometry g = Layout();
    // The arrows keep the selected day; SetData moves it to the new month's last day when that
    // month is shorter.
    if (g.previousArrow.contains(point)) {
        int month = month_ - 1;
        if (month < 1) {
            --year_;
            month = 12;
        }
        SetData(year_, month, day_);
    } else if (g.nextArrow.contains(point)) {
        int month = month_ + 1;
        if (month > 12) {
            ++year_;
            month = 1;
        }
        SetData(year_, month, day_);
    } else if (g.grid.contains(point) && g.cellWidth > 0 && g.cellHeight > 0) {
        // The pixels left over when the grid width or height is not a whole number of cells give
        // column 7 or row 6, which the next test ignores.
        const int column = (point.x() - g.grid.left()) / g.cellWidth;
        const int row = (point.y() - g.grid.top()) / g.cellHeight;
        if (column < 7 && row < 6) {
            const Cell cell = MonthCells(year_, month_)[static_cast<std::size_t>(row * 7 + column)];
            // A day of the previous month is selected in that month, which from January means
            // December of the year before.
            if (cell.kind == CellKind::kPrevious) {
                SetData(month_ == 1 ? year_ - 1 : year_, month_ == 1 ? 12 : month_ - 1, cell.day);
            } else if (cell.kind == CellKind::kCurrent) {
                SetData(year_, month_, cell.day);
            } else if (month_ == 12) {
                // Stepped in the control first, so neither change is reported and the flags stay.
                ++year_;
                month_ = 1;
                SetData(year_, 1, cell.day);
            } else {
                SetData(year_, month_ + 1, cell.day);
            }
        }
    }
    QWidget::mousePressEvent(e);
}
