// The month calendar: its six weeks against the system's own calendar program, the posted
// changes, the flags, the arrows and the local "today".
#include <QProcess>
#include <QSignalSpy>
#include <cstdlib>
#include <ctime>

#include "WidgetTestKit.h"
#include "skinlib/BrisoltMessages.h"
#include "skinlib/CXDataPack.h"

namespace {

using Kind = CXDataPack::CellKind;

// The day numbers of a month as `cal` prints them, Sunday first, one list per week.
std::vector<std::vector<int>> CalWeeks(int year, int month) {
    QProcess cal;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL=C gives cal's plain layout, with two-character day fields.
    env.insert("LC_ALL", "C");
    cal.setProcessEnvironment(env);
    cal.start("cal", {QString::number(month), QString::number(year)});
    EXPECT_TRUE(cal.waitForFinished(5000));
    const QStringList lines = QString::fromLocal8Bit(cal.readAllStandardOutput()).split('\n');
    std::vector<std::vector<int>> weeks;
    for (int i = 2; i < lines.size(); ++i) {
        const QString line = lines[i];
        std::vector<int> week(7, 0);
        bool any = false;
        for (int d = 0; d < 7; ++d) {
            const int day = line.mid(d * 3, 2).trimmed().toInt();
            week[static_cast<std::size_t>(d)] = day;
            any = any || day > 0;
        }
        if (any) weeks.push_back(week);
    }
    return weeks;
}

TEST(CalendarLayoutTest, EveryMonthOfTwoYearsMatchesCal) {
    // 2024 is included as a leap year.
    for (int year : {2013, 2024}) {
        for (int month = 1; month <= 12; ++month) {
            SCOPED_TRACE(std::to_string(year) + "-" + std::to_string(month));
            const auto weeks = CalWeeks(year, month);
            ASSERT_GE(weeks.size(), 4u);
            const auto cells = CXDataPack::MonthCells(year, month);
            // A month that begins on a Sunday starts in the second row.
            const int shift = weeks[0][0] == 1 ? 7 : 0;
            int daysSeen = 0;
            for (std::size_t w = 0; w < weeks.size(); ++w)
                for (int d = 0; d < 7; ++d) {
                    const int day = weeks[w][static_cast<std::size_t>(d)];
                    if (day == 0) continue;
                    // The cell index is shift + 7w + d, with MonthCells laid out as six weeks of
                    // seven, 42 cells.
                    const auto& cell = cells[static_cast<std::size_t>(shift + static_cast<int>(w) * 7 + d)];
                    EXPECT_EQ(cell.kind, Kind::kCurrent);
                    EXPECT_EQ(cell.day, day);
                    ++daysSeen;
                }
            // Every day of the month must be seen exactly once.
            EXPECT_EQ(daysSeen, CXDataPack::DaysInMonth(year, month));
            // Before: the previous month's last days counting up to its end; after: 1, 2, ...
            int firstCurrent = 0;
            while (cells[static_cast<std::size_t>(firstCurrent)].kind != Kind::kCurrent)
                ++firstCurrent;
            // Each month leaves at least one cell before day 1, since a Sunday start moves to the
            // second row. Cell 41 is always next month: the latest possible last day is index 37,
            // for a 31-day month that starts on a Sunday.
            ASSERT_GT(firstCurrent, 0);
            const int prevDays =
                CXDataPack::DaysInMonth(month == 1 ? year - 1 : year, month == 1 ? 12 : month - 1);
            EXPECT_EQ(cells[static_cast<std::size_t>(firstCurrent - 1)].day, prevDays);
            EXPECT_EQ(cells[41].kind, Kind::kNext);
        }
    }
}

TEST(CalendarLayoutTest, TheMonthsOfTheExamples) {
    // March 2013 begins on a Friday. Cells 0 to 4 are 24 to 28 February, and cells 5 and 6 are 1
    // and 2 March. 31 March lands at index 35, so cells 36 to 41 are 1 to 6 April.
    const auto march = CXDataPack::MonthCells(2013, 3);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(march[i].day, 24 + i);
    EXPECT_EQ(march[4].kind, Kind::kPrevious);
    EXPECT_EQ(march[5].day, 1);
    EXPECT_EQ(march[6].day, 2);
    for (int i = 36; i < 42; ++i) {
        EXPECT_EQ(march[i].kind, Kind::kNext);
        EXPECT_EQ(march[i].day, i - 35);
    }
    const auto september = CXDataPack::MonthCells(2013, 9);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(september[i].day, 25 + i);
    EXPECT_EQ(september[7].day, 1);
    // 1900 is divisible by 100 but not by 400, so February has 28 days. 2000 is divisible by 400,
    // so February has 29.
    EXPECT_EQ(CXDataPack::DaysInMonth(1900, 2), 28);
    EXPECT_EQ(CXDataPack::DaysInMonth(2000, 2), 29);
    // Years before 1970 lay out too.
    EXPECT_EQ(CXDataPack::MonthCells(1900, 1)[1].day, 1);  // 1 January 1900 was a Monday
}

class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Today is pinned before construction, so the new calendar starts on 15 March 2013.
        CXDataPack::SetTodayForTest(QDate(2013, 3, 15));
        calendar_ = std::make_unique<CXDataPack>();
        calendar_->resize(210, 160);
        spy_ = std::make_unique<QSignalSpy>(calendar_.get(), &CXDataPack::dateChanged);
    }
    // The fixed today is cleared so other tests see the real date.
    void TearDown() override { CXDataPack::SetTodayForTest(std::nullopt); }
    // processEvents first delivers the queued notices. The first argument of each is then
    // collected, and the spy is cleared so the next call sees only new notices.
    std::vector<int> Posted() {
        QCoreApplication::processEvents();
        std::vector<int> what;
        for (const auto& args : *spy_)
            what.push_back(args[0].toInt());
        spy_->clear();
        return what;
    }
    QPoint CellCentre(int index) { return calendar_->Layout().CellRect(index).center(); }
    std::unique_ptr<CXDataPack> calendar_;
    std::unique_ptr<QSignalSpy> spy_;
};

TEST_F(CalendarTest, SetDataPostsWhatChangedInItsOrder) {
    EXPECT_EQ(calendar_->Year(), 2013);
    EXPECT_EQ(calendar_->Day(), 15);
    calendar_->SetData(2013, 3, 20);
    // Only the day differs, so one day notice is sent. Repeating the same date sends
    // kDateUnchanged.
    EXPECT_EQ(Posted(), (std::vector<int>{brisolt::kDateDayChanged}));
    calendar_->SetData(2013, 3, 20);
    EXPECT_EQ(Posted(), (std::vector<int>{brisolt::kDateUnchanged}));
    // Today's day of the month counts as a change even when it is selected already.
    calendar_->SetData(2013, 3, 15);
    calendar_->SetData(2013, 3, 15);
    EXPECT_EQ(Posted(), (std::vector<int>{brisolt::kDateDayChanged, brisolt::kDateDayChanged}));
    calendar_->SetData(2014, 4, 2);
    // Year, month and day all differ, so three notices are sent, in that order.
    EXPECT_EQ(Posted(), (std::vector<int>{brisolt::kDateYearChanged, brisolt::kDateMonthChanged,
                                          brisolt::kDateDayChanged}));
    // No date that does not exist: 31 April becomes 30 April, month 13 becomes December.
    calendar_->SetData(2014, 4, 31);
    EXPECT_EQ(calendar_->Day(), 30);
    calendar_->SetData(2014, 13, 1);
    EXPECT_EQ(calendar_->Month(), 12);
}

TEST_F(CalendarTest, FlagsBelongToTheShownMonth) {
    // The flags are a bitmask with bit (day - 1). Day 32 sets bit 31, giving 0x80000000. 0 and -5
    // are ignored. Day 3 sets bit 2, giving 0x80000004.
    calendar_->SetFlagDay(32);
    EXPECT_EQ(calendar_->FlagDays(), 0x80000000u);
    calendar_->SetFlagDay(0);
    calendar_->SetFlagDay(-5);
    calendar_->SetFlagDay(3);
    EXPECT_EQ(calendar_->FlagDays(), 0x80000004u);
    calendar_->SetData(2013, 3, 1);
    EXPECT_EQ(calendar_->FlagDays(), 0x80000004u);
    // Moving to another month clears the flags, while a new day in the same month keeps them.
    calendar_->SetData(2013, 4, 1);
    EXPECT_EQ(calendar_->FlagDays(), 0u);
}

TEST_F(CalendarTest, ArrowsStepTheMonthAndReportAYearTurnAsAMonthChange) {
    calendar_->SetData(2013, 12, 5);
    // This drains the notices SetData just queued, so only the arrow's notices are compared.
    Posted();
    skintest::Click(calendar_.get(), calendar_->Layout().nextArrow.center());
    // Going from December to January 2014 changes the year, yet only a month notice is told.
    EXPECT_EQ(Posted(), (std::vector<int>{brisolt::kDateMonthChanged}));
    EXPECT_EQ(calendar_->Year(), 2014);
    EXPECT_EQ(calendar_->Month(), 1);
    skintest::Click(calendar_.get(), calendar_->Layout().previousArrow.center());
    EXPECT_EQ(Posted(), (std::vector<int>{brisolt::kDateMonthChanged}));
    EXPECT_EQ(calendar_->Year(), 2013);
    EXPECT_EQ(calendar_->Month(), 12);
}

TEST_F(CalendarTest, ClicksOnCellsOfThisAndTheNeighbouringMonths) {
    calendar_->SetData(2013, 3, 10);
    Posted();
    // March 2013 starts at cell 5, so day d sits at cell d + 4, and cell 20 is 16 March. Cell 2 is
    // 24 + 2 = 26 February.
    skintest::Click(calendar_.get(), CellCentre(20));  // 16 March
    EXPECT_EQ(Posted(), (std::vector<int>{brisolt::kDateDayChanged}));
    EXPECT_EQ(calendar_->Day(), 16);
    skintest::Click(calendar_.get(), CellCentre(2));  // 26 February
    // A previous-month cell switches the month and selects the day, so two notices are sent.
    EXPECT_EQ(Posted(), (std::vector<int>{brisolt::kDateMonthChanged, brisolt::kDateDayChanged}));
    EXPECT_EQ(calendar_->Month(), 2);
    EXPECT_EQ(calendar_->Day(), 26);
    calendar_->SetData(2013, 12, 10);
    Posted();
    // December's next-month cells: the year turns in the control first, nothing of it is told.
    const auto cells = CXDataPack::MonthCells(2013, 12);
    // 1 December 2013 falls on a Sunday, so days 1 to 31 fill cells 7 to 37. Cells 38 to 41 are 1
    // to 4 January, and cell 41 is day 4.
    ASSERT_EQ(cells[41].kind, Kind::kNext);
    skintest::Click(calendar_.get(), CellCentre(41));
    EXPECT_EQ(Posted(), (std::vector<int>{brisolt::kDateDayChanged}));
    EXPECT_EQ(calendar_->Year(), 2014);
    EXPECT_EQ(calendar_->Month(), 1);
    EXPECT_EQ(calendar_->Day(), cells[41].day);
}

TEST_F(CalendarTest, TheSelectedDayIsFramedInItsColour) {
    calendar_->SetData(2013, 3, 10);
    const QImage img = skintest::Shot(calendar_.get());
    // Cell 14 is 10 + 4, the second Sunday of March 2013.
    const QRect cell = calendar_->Layout().CellRect(14);  // 10 March: third row, first column
    EXPECT_COLOR(img, cell.left() + 1, cell.center().y(), QColor(255, 255, 0));
    EXPECT_COLOR(img, cell.left() + 5, cell.top() + 4, QColor(128, 128, 128));
    const QRect previous = calendar_->Layout().CellRect(0);
    EXPECT_COLOR(img, previous.left() + 3, previous.top() + 3, QColor(100, 100, 100));
    EXPECT_COLOR(img, 100, 0, QColor(120, 120, 120));
}

TEST(CalendarTodayTest, TodayIsTheLocalDate) {
    // 20:00 UTC is already the next day in a zone 14 hours east.
    const char* old = std::getenv("TZ");
    // The old value is copied because the string getenv returned can be overwritten by the setenv
    // that follows.
    const std::string saved = old ? old : "";
    setenv("TZ", "Pacific/Kiritimati", 1);
    // tzset makes the C library reread TZ. It is called after each change.
    tzset();
    std::tm utc{};
    utc.tm_year = 2024 - 1900;
    utc.tm_mon = 5;
    utc.tm_mday = 10;
    utc.tm_hour = 20;
    // timegm reads the fields as UTC. tm_mon 5 is June, because months count from 0.
    const std::time_t t = timegm(&utc);
    EXPECT_EQ(CXDataPack::LocalDateOf(t), QDate(2024, 6, 11));
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The original zone is restored before Today is compared with QDate::currentDate, and a failed
    // EXPECT above does not skip that restoration.
    tzset();
    EXPECT_EQ(CXDataPack::Today(), QDate::currentDate());
}

}  // namespace
