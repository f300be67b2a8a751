#pragma once
// A small month calendar: the year and month with arrows to step the month, the weekday
// letters, and six weeks of seven days (Sunday first) showing the end of the previous month,
// the days of this month (the selected one framed, flagged ones in their own colour) and the
// start of the next. A click on an arrow or a day changes the date and posts which parts of
// it changed (WM_XDATAPACK_CHANGED: kDateYearChanged, kDateMonthChanged, kDateDayChanged, or
// one kDateUnchanged). "Today" is the local date.
#include <QColor>
#include <QDate>
#include <QRect>
#include <QWidget>
#include <array>
#include <ctime>
#include <optional>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CXDataPack : public QWidget {
    Q_OBJECT
public:
    enum class CellKind { kPrevious, kCurrent, kNext };
    struct Cell {
        CellKind kind;
        int day;
    };
    struct Geometry {
        QRect header, titleBand, weekdayRow, grid, previousArrow, nextArrow;
        int cellWidth = 0, cellHeight = 0;
        QRect CellRect(int index) const;
    };

    explicit CXDataPack(QWidget* parent = nullptr);
    ~CXDataPack() override;

    bool Create(QWidget* parent, const QRect& rect, unsigned id);
    // Clears the flags and selects today.
    void Init();
    // Always true; see the class comment for what is posted.
    bool SetData(int year, int month, int day);
    bool GetData(int& year, int& month, int& day) const;
    // Flags day `day` of the shown month (bit (day - 1) mod 32); days below 1 are ignored.
    void SetFlagDay(int day);
    quint32 FlagDays() const { return flags_; }
    void SetFlagDays(quint32 flags) { flags_ = flags; }
    void Refresh();
    void SetDayFontColor(const QColor& color, bool redraw);
    bool SetSelColor(const QColor& color);
    void SetBackColor(const QColor& color);

    int Year() const { return year_; }
    int Month() const { return month_; }
    int Day() const { return day_; }
    Geometry Layout() const { return GeometryOf(rect()); }

    static bool IsLeapYear(long year);
    static int DaysInMonth(int year, int month);
    // The 42 cells of a month, Sunday first; a month that begins on a Sunday starts in the
    // second row.
    static std::array<Cell, 42> MonthCells(int year, int month);
    static Geometry GeometryOf(const QRect& client);
    // The local date; tests may pin it.
    static QDate Today();
    static QDate LocalDateOf(std::time_t t);
    static void SetTodayForTest(std::optional<QDate> today);

signals:
    void dateChanged(int what);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void DrawCalendar(QPainter& p) const;
    void Post(int what);

    int daysInMonth_ = 31;
    int year_, month_, day_;
    QColor dayColour_{255, 255, 255};
    QColor selColour_{255, 255, 0};
    QColor otherColour_{0, 0, 0};
    QColor flagColour_{20, 250, 20};
    quint32 flags_ = 0;
    unsigned id_ = 0;
};
