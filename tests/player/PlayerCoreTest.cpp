// The playback program's rules without windows: grid cells, the time line's maths at each zoom,
// the search lists, play-at-time, chaining and the clip percentages, with local time across a
// change of daylight saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <cstdlib>
#include <ctime>
#include <map>

#include "player/PlayerCore.h"
#include "player/RecordScan.h"
#include "record/CRecordDatabase.h"
#include "record/RecordDrives.h"
#include "record/RecordFileHeader.h"
#include "record/RecordFileWriter.h"
#include "support/TestUtil.h"

namespace {

using namespace kv::player;

// Central European time with its summer time (the last Sunday of March and of October).
class ScopedZone {
public:
    explicit ScopedZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedZone() {
        if (old_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", old_.c_str(), 1);
        ::tzset();
    }

private:
    std::string old_;
};
constexpr char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// The search panel grows so that the calendar's short weekday names fit their columns, within
// a quarter of the window; a window too narrow for them keeps the smallest panel with letters.
TEST(SearchPanelTest, WidthFitsTheShortWeekdayNamesWithinAQuarterOfTheWindow) {
    struct Case {
        int client, widest, margins, overhead;
        kv::player::SearchPanelFit fit;
    };
    const Case cases[] = {
        {1274, 26, 6, 4, {228, true}},   // the default window: 7 x 32 + 4
        {1274, 20, 6, 4, {200, true}},   // names that fit the smallest panel leave it so
        {1274, 22, 6, 4, {200, true}},   // 7 x 28 + 4: just fits
        {1274, 23, 6, 4, {207, true}},   // one pixel more per name widens it by the 7 columns
        {1024, 26, 6, 4, {228, true}},
        {912, 26, 6, 4, {228, true}},    // a quarter is exactly what is wanted
        {908, 26, 6, 4, {227, false}},   // a pixel short of it: letters
        {640, 26, 6, 4, {200, false}},   // a quarter is less than the smallest panel
        {1274, 60, 6, 4, {318, false}},  // long names never take more than a quarter
        {0, 26, 6, 4, {200, false}},
        {1274, -5, -1, -2, {200, true}},  // nonsense measures count as nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.client << " " << c.widest);
        EXPECT_EQ(kv::player::FitSearchPanel(c.client, c.widest, c.margins, c.overhead), c.fit);
    }
}

TEST(PlayGridTest, LayoutsPlaceTheirWindowsOnTheCellGrid) {
    struct Case {
        int windows;
        CellRect client;
        std::map<int, CellRect> expected;  // window -> rectangle
        std::size_t count;
    };
    const Case cases[] = {
        {1, {0, 0, 301, 301}, {{0, {1, 1, 300, 300}}}, 1},
        {4, {0, 0, 301, 301}, {{0, {1, 1, 150, 150}}, {3, {151, 151, 300, 300}}}, 4},
        // The worked example: cw = ch = 100.
        {6, {0, 0, 301, 301}, {{0, {1, 1, 200, 200}}, {1, {201, 1, 300, 100}}, {5, {201, 201, 300, 300}}}, 6},
        {8, {0, 0, 401, 401}, {{0, {1, 1, 300, 300}}, {1, {301, 1, 400, 100}}, {4, {1, 301, 100, 400}}}, 8},
        {9, {10, 20, 311, 321}, {{0, {11, 21, 110, 120}}, {8, {211, 221, 310, 320}}}, 9},
        {13,
         {0, 0, 401, 401},
         {{0, {101, 101, 300, 300}}, {1, {1, 1, 100, 100}}, {5, {1, 101, 100, 200}}},
         13},
        {16, {0, 0, 401, 401}, {{5, {101, 101, 200, 200}}, {15, {301, 301, 400, 400}}}, 16},
        {5, {0, 0, 401, 401}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows);
        const auto rects = LayoutRects(c.windows, c.client);
        ASSERT_EQ(rects.size(), c.count);
        for (const auto& [w, r] : c.expected)
            EXPECT_EQ(rects[static_cast<std::size_t>(w)], r) << "window " << w;
    }
}

TEST(TimeLineTest, PositionAndPixelAgreeAtEachZoom) {
    const std::int64_t day = 1765843200;  // any midnight
    for (int zoom = kZoomOneDay; zoom < kZoomLevels; ++zoom) {
        SCOPED_TRACE(zoom);
        TimeAxis a{day, day + 86400, zoom, 960, 0};
        const std::int64_t span = a.Span();
        EXPECT_EQ(a.HScrollMax(), 960 * 86400 / span);
        // Centred on noon, the cursor lands in the middle of the plot.
        a.hpos = a.HposCentredOn(day + 43200);
        EXPECT_LE(a.ViewStart(), day + 43200);
        EXPECT_GE(a.ViewEnd(), day + 43200);
        const std::int64_t x = a.XOf(day + 43200);
        EXPECT_NEAR(static_cast<double>(x), 480.0, 2.0);
        EXPECT_NEAR(static_cast<double>(a.TimeOfX(x)), static_cast<double>(day + 43200), span / 960.0 + 1);
        EXPECT_EQ(a.XOf(a.ViewStart() - 1), -1);
        EXPECT_EQ(a.XOf(a.ViewEnd()), 960);
        // Centred near either end of the range, the view stays inside it.
        a.hpos = a.HposCentredOn(day + 86399);
        EXPECT_LE(a.ViewEnd(), day + 86400 + span / 960 + 1);
        EXPECT_GE(a.ViewEnd(), day + 86399);
        a.hpos = a.HposCentredOn(day);
        EXPECT_EQ(a.ViewStart(), day);
    }
    // Level 0 shows the whole range whatever its length.
    TimeAxis whole{day, day + 3 * 86400, 0, 600, 0};
    EXPECT_EQ(whole.XOf(day + 3 * 86400), 600);
    EXPECT_EQ(whole.HScrollMax(), 600);
}

TEST(TimeLineTest, WheelStaysBetweenOneDayAndTenMinutes) {
    struct Case {
        int level, delta, expected;
    };
    const Case cases[] = {{4, -120, 4},   {4, 120, 5}, {9, 120, 10}, {10, 120, 10}, {5, -120, 4},
                          {11, -120, 10}, {0, 120, 4}, {0, -120, 4}, {7, 0, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(WheelZoom(c.level, c.delta), c.expected) << c.level << " " << c.delta;
}

TEST(TimeLineTest, HeaderShadeRunsFromItsTopRowDownToGrey33) {
    const std::pair<int, int> cases[] = {{0, 0x40}, {1, 48}, {2, 47}, {12, 41}, {23, 34}, {24, 33}};
    for (const auto& [row, grey] : cases)
        EXPECT_EQ(HeaderGrey(row), grey) << row;
}

TEST(TimeLineTest, AxisTicksFollowTheSpanInLocalTime) {
    ScopedZone zone(kBerlin);
    const std::int64_t day = LocalDayStart(2026, 6, 10);
    struct Case {
        std::int64_t span;
        std::size_t ticks;
        std::size_t labelled;
        const char* firstLabel;
    };
    const Case cases[] = {
        {86400, 24, 12, "00:00"}, {43200, 12, 12, "00:00"}, {3600, 12, 12, "00:00"},
        {600, 10, 10, "00:00"},   {60, 12, 12, "00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        const auto ticks = AxisTicks(day, c.span);
        ASSERT_EQ(ticks.size(), c.ticks);
        std::size_t labelled = 0;
        for (const auto& t : ticks)
            labelled += t.labelled ? 1 : 0;
        EXPECT_EQ(labelled, c.labelled);
        EXPECT_EQ(ticks.front().label, c.firstLabel);
    }
    // A week: a tick every six hours, labelled with the date every fourth.
    const auto week = AxisTicks(day, 604800);
    ASSERT_EQ(week.size(), 28u);
    EXPECT_EQ(week[0].label, "06/10");
    EXPECT_EQ(week[4].label, "06/11");
}

TEST(TimeLineTest, DayRangesAndLabelsKeepLocalTimeAcrossDaylightSaving) {
    ScopedZone zone(kBerlin);
    struct Case {
        int month, day;
        std::int64_t length;
    };
    // Spring forward (23 h), fall back (25 h), an ordinary day.
    const Case cases[] = {{3, 29, 82800}, {10, 25, 90000}, {6, 10, 86400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        const std::int64_t start = LocalDayStart(2026, c.month, c.day);
        EXPECT_EQ(LocalDayEnd(2026, c.month, c.day) + 1 - start, c.length);
        EXPECT_EQ(ClockText(start), "00:00:00");
        // The hour ticks of the day fall on round local hours on both sides of the change,
        // and each label is the local time of its tick.
        const auto ticks = AxisTicks(start, 86400);
        ASSERT_EQ(ticks.size(), 24u);
        for (const auto& t : ticks) {
            EXPECT_EQ(ClockText(t.time).substr(2), ":00:00") << t.time;
            if (t.labelled) {
                EXPECT_EQ(t.label, ClockText(t.time).substr(0, 5));
            }
        }
    }
    // A recording made at 14:00 summer time shows at 14:00, not an hour off.
    const std::int64_t summer = LocalDayStart(2026, 7, 1) + 14 * 3600;
    EXPECT_EQ(ClockText(summer), "14:00:00");
}

// ---- search lists ----

std::string PathOf(const std::string& device, const std::string& date, int channel, const std::string& type,
                   const char* marker = nullptr) {
    char ch[8];
    std::snprintf(ch, sizeof ch, "%02d", channel);
    std::string p = "D:\\Record\\" + device + "\\" + ch + "\\" + date + "\\[" + device + "][" + date +
                    "][100000000][" + ch + "][" + type + "]";
    if (marker) p += std::string("[") + marker + "]";
    return p + (marker ? ".MP4" : ".H264");
}

RecordIndexRow Row(const std::string& device, const std::string& date, int channel, const std::string& type,
                   std::int64_t start, std::int64_t end, const char* marker = nullptr) {
    RecordIndexRow r;
    r.allPatch = PathOf(device, date, channel, type, marker);
    r.severName = device;
    r.time = start;
    r.endTime = end;
    r.fileLen = end == 0 ? "0" : "1000";
    r.recordType = type;
    return r;
}

class SearchTest : public ::testing::Test {
protected:
    ScopedZone zone{kBerlin};
    std::int64_t day = LocalDayStart(2026, 6, 10);
    std::map<std::string, FileFacts> disk;  // files that exist, by logical path

    FileProbe Probe() {
        return [this](const std::string& p) -> std::optional<FileFacts> {
            auto it = disk.find(p);
            if (it == disk.end()) return std::nullopt;
            return it->second;
        };
    }
    RecordIndexRow Add(RecordIndexRow r) {
        disk[r.allPatch] = {r.time, r.endTime, 1000};
        return r;
    }
    SearchQuery Day(std::vector<WindowChannel> windows) {
        SearchQuery q;
        q.year = 2026, q.month = 6, q.day = 10;
        q.windows = std::move(windows);
        return q;
    }
};

TEST_F(SearchTest, DaySearchFillsTheListsOfTheWindowsOfEachChannel) {
    std::vector<RecordIndexRow> rows = {
        Add(Row("Gate", "20260610", 1, "SCH", day + 7200, day + 7800)),
        Add(Row("Gate", "20260610", 1, "MAN", day + 3600, day + 4200)),  // earlier: sorted first
        Add(Row("Gate", "20260610", 2, "MOT", day + 3600, day + 3700)),
        Add(Row("Gate", "20260610", 3, "MAN", day + 3600, day + 3700)),  // channel without a window
        Add(Row("Yard", "20260610", 1, "MAN", day + 3600, day + 3700)),  // device not chosen
        Add(Row("Gate", "20260611", 1, "MAN", day + 86400 + 60, day + 86400 + 120)),  // next day
        Row("Gate", "20260610", 2, "ALM", day + 5000, day + 5100),       // in the index, gone from disk
        Add(Row("Gate", "20260610", 2, "XYZ", day + 5000, day + 5100)),  // unknown type
    };
    const auto r = BuildSearch(Day({{"Gate", 1}, {"Gate", 2}}), rows, Probe());
    ASSERT_EQ(r.lists[0].size(), 2u);
    EXPECT_EQ(r.lists[0][0].start, day + 3600);
    EXPECT_EQ(r.lists[0][0].kind, BarKind::Normal);
    EXPECT_EQ(r.lists[0][1].start, day + 7200);
    ASSERT_EQ(r.lists[1].size(), 1u);
    EXPECT_EQ(r.lists[1][0].window, 1);
    EXPECT_EQ(r.lists[1][0].kind, BarKind::Alarm);
    for (std::size_t w = 2; w < r.lists.size(); ++w)
        EXPECT_TRUE(r.lists[w].empty()) << w;
    EXPECT_EQ(r.dayMask, 1u << 9);
}

TEST_F(SearchTest, TypeFilterEndTimesQuotesAndMarkers) {
    std::vector<RecordIndexRow> rows = {
        Add(Row("O'Hara", "20260610", 1, "SCH", day + 100, day + 200)),
        Add(Row("O'Hara", "20260610", 1, "MAN", day + 300, day + 400)),
        Add(Row("O'Hara", "20260610", 1, "MAN", day + 500, 0)),  // still being written
        Add(Row("O'Hara", "20260610", 1, "MAN", day + 900, day + 1000, "IDX")),
    };
    disk[rows[2].allPatch] = {day + 500, day + 777, 4321};
    auto q = Day({{"O'Hara", 1}});
    q.types[1] = false;  // no timer recordings
    const auto r = BuildSearch(q, rows, Probe());
    ASSERT_EQ(r.lists[0].size(), 3u);
    EXPECT_EQ(r.lists[0][0].start, day + 300);
    // Placed by the file's own times when the index has no end.
    EXPECT_EQ(r.lists[0][1].end, day + 777);
    EXPECT_EQ(r.lists[0][1].size, 4321u);
    EXPECT_EQ(r.lists[0][2].playerType, 2);
    EXPECT_EQ(r.lists[0][0].playerType, 1);
}

TEST_F(SearchTest, MonthSearchFlagsOnlyTheDaysOfThatMonth) {
    const std::int64_t feb = LocalDayStart(2026, 2, 1);
    std::vector<RecordIndexRow> rows = {
        Add(Row("Gate", "20260131", 1, "MAN", feb - 600, feb - 300)),
        Add(Row("Gate", "20260201", 1, "MAN", feb + 60, feb + 120)),
        Add(Row("Gate", "20260228", 1, "LOS", LocalDayStart(2026, 2, 28) + 60,
                LocalDayStart(2026, 2, 28) + 90)),
        Add(Row("Gate", "20260301", 1, "MAN", LocalDayStart(2026, 3, 1) + 60,
                LocalDayStart(2026, 3, 1) + 90)),
    };
    SearchQuery q = Day({{"Gate", 1}});
    q.monthMode = true;
    q.month = 2;
    const auto r = BuildSearch(q, rows, Probe());
    EXPECT_EQ(r.dayMask, (1u << 0) | (1u << 27));
    EXPECT_TRUE(r.lists[0].empty());
}

// ---- play-at-time and chaining ----

TEST(PlayAtTimeTest, EachWindowSeeksOpensOrClosesByTheFileThatHoldsTheMoment) {
    std::vector<FileEntry> list = {
        {2, 1, 100, 199, 0, "Gate", "a"}, {2, 1, 200, 299, 0, "Gate", "b"}, {2, 1, 300, 399, 0, "Gate", "c"}};
    struct Case {
        const char* name;
        WindowPlay play;
        std::int64_t t;
        PlayAction::Kind kind;
        const char* path;
    };
    const Case cases[] = {
        {"third file while the first plays", {true, "a"}, 350, PlayAction::Open, "c"},
        {"inside the file that plays", {true, "a"}, 150, PlayAction::Seek, "a"},
        {"later file that plays", {true, "b"}, 250, PlayAction::Seek, "b"},
        {"idle window opens", {false, ""}, 120, PlayAction::Open, "a"},
        {"nothing holds the moment", {true, "a"}, 500, PlayAction::Close, nullptr},
        {"nothing holds it, window idle", {false, ""}, 500, PlayAction::Keep, nullptr},
        {"edges are inside", {false, ""}, 299, PlayAction::Open, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = PlayAtTimeAction(list, 2, c.play, c.t);
        EXPECT_EQ(a.kind, c.kind);
        if (c.path) {
            ASSERT_NE(a.entry, nullptr);
            EXPECT_EQ(a.entry->path, c.path);
        }
    }
    // A window whose list is empty keeps what it plays.
    EXPECT_EQ(PlayAtTimeAction({}, 0, {true, "x"}, 150).kind, PlayAction::Keep);
}

TEST(PlayAtTimeTest, ChainingAndTheTimerFindTheNextAndTheCurrentFile) {
    std::vector<FileEntry> list = {
        {1, 1, 100, 199, 0, "Gate", "a"}, {1, 1, 200, 299, 0, "Gate", "b"}, {1, 1, 400, 499, 0, "Gate", "c"}};
    ASSERT_NE(NextFileOfWindow(list, 1, "a"), nullptr);
    EXPECT_EQ(NextFileOfWindow(list, 1, "a")->path, "b");
    EXPECT_EQ(NextFileOfWindow(list, 1, "b")->path, "c");
    EXPECT_EQ(NextFileOfWindow(list, 1, "c"), nullptr);      // the last one: stays closed
    EXPECT_EQ(NextFileOfWindow(list, 1, "other"), nullptr);  // opened by path
    EXPECT_EQ(CurrentFileFor(list, 1, 350), nullptr);        // a gap
    EXPECT_EQ(CurrentFileFor(list, 1, 400)->path, "c");      // the moment a file starts
}

// ---- control bar and clip export ----

TEST(ControlBarTest, SpeedTextsAndPlayerTypeOfAPath) {
    const std::pair<int, const char*> speeds[] = {{0, "1"},    {1, "2"},     {3, "8"}, {5, "32"},
                                                  {-1, "1/2"}, {-5, "1/32"}, {6, "1"}, {-6, "1"}};
    for (const auto& [level, text] : speeds)
        EXPECT_EQ(SpeedText(level), text) << level;
    EXPECT_EQ(PlayerTypeOfPath("/x/a.MP4"), 2);
    EXPECT_EQ(PlayerTypeOfPath("/x/a.mp4"), 2);
    EXPECT_EQ(PlayerTypeOfPath("/x/[a][b][c][01][MAN].H264"), 1);
    EXPECT_EQ(PlayerTypeOfPath("/x/a.mp4.h264"), 1);  // the later test wins
    EXPECT_EQ(PlayerTypeOfPath("/x/a.avi"), 0);
}

// A window's name comes from the search's channel or the recording's name; a name without a
// channel field names the device only.
TEST(ControlBarTest, AWindowIsNamedByItsChannel) {
    EXPECT_EQ(WindowCaption("Gate", 3), "Gate CH03");
    EXPECT_EQ(WindowCaption("Gate", -1), "Gate");
    EXPECT_EQ(WindowCaption("", 12), "CH12");
    EXPECT_EQ(WindowCaption("", -1), "");
    struct Case {
        const char* path;
        const char* device;
        int channel;
    };
    const Case cases[] = {
        {"/d/Record/Gate/03/20261216/[Gate][20261216][100000000][03][MAN].H264", "Gate", 3},
        {"[Back door][20261216][100000000][16][ALM].H264", "Back door", 16},
        {"[Gate][20261216].H264", "Gate", -1},
        {"[Gate][20261216][100000000][x3][MAN].H264", "Gate", -1},
        {"/tmp/clip.mp4", "", -1},
    };
    for (const auto& c : cases) {
        const WindowChannel w = ChannelOfFile(c.path);
        EXPECT_EQ(w.device, c.device) << c.path;
        EXPECT_EQ(w.channel, c.channel) << c.path;
    }
    EXPECT_EQ(SpeedLabel(3), "\u00d78");
    EXPECT_EQ(SpeedLabel(-5), "\u00d71/32");
}

// Pictures that end more than the slack before the listed end were cut short; a file never
// finalised (its end is its start, or nothing is listed) is not.
TEST(ControlBarTest, ARecordingEndsShortOfItsListedEndBeyondTheSlack) {
    EXPECT_TRUE(EndsShortOfListed(1000, 1000 + kShortEndSlackSeconds + 1));
    EXPECT_FALSE(EndsShortOfListed(1000, 1000 + kShortEndSlackSeconds));
    EXPECT_FALSE(EndsShortOfListed(1000, 990));
    EXPECT_FALSE(EndsShortOfListed(1000, 0));
    EXPECT_FALSE(EndsShortOfListed(0, 2000));
}

TEST(ClipExportTest, EachFileOverlappingTheCutIsAskedForTheCutsOwnSpan) {
    const std::int64_t h10 = 1781085600;  // any 10:00 near today's times
    struct Case {
        const char* name;
        std::int64_t s, e, a, b;
        std::optional<ClipSpan> expected;
    };
    // The clip's own span whenever the file's overlaps it: the pictures' times cut it, not
    // whole percents of the file (1% of a half-hour file is 18 s).
    const auto span = [](std::int64_t s, std::int64_t e) { return ClipSpan{s * 1000, e * 1000}; };
    const Case cases[] = {
        {"cut inside the file", h10 + 300, h10 + 1200, h10, h10 + 1800, span(h10 + 300, h10 + 1200)},
        {"file starts inside the cut", h10 + 300, h10 + 1200, h10 + 900, h10 + 2700, span(h10 + 300, h10 + 1200)},
        {"file after the cut", h10 + 300, h10 + 1200, h10 + 1800, h10 + 3600, std::nullopt},
        {"file before the cut", h10 + 300, h10 + 1200, h10 - 600, h10 + 299, std::nullopt},
        {"cut covers the file", h10 - 10, h10 + 7200, h10, h10 + 1800, span(h10 - 10, h10 + 7200)},
        {"one second in", h10 + 1, h10 + 50, h10, h10 + 100, span(h10 + 1, h10 + 50)},
        {"never finalised", h10 - 10, h10 + 10, h10, h10, span(h10 - 10, h10 + 10)},
        {"never finalised, begun after the cut", h10 - 10, h10 + 10, h10 + 20, h10 + 20, span(h10 - 10, h10 + 10)},
        {"an empty cut", h10 + 5, h10 + 5, h10, h10 + 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipSpanOf(c.s, c.e, c.a, c.b), c.expected);
    }
    EXPECT_EQ(
        ClipDestination("/out/", "D:\\Record\\Gate\\01\\20260610\\[Gate][20260610][100000000][01][MAN].H264"),
        "/out/Gate/100000000[01].AVI");
}

// The cut marks' time labels: centred on their marks while apart; pushed to either side of the
// point between the marks when they would touch (a 30 s cut at one-hour zoom is 8 pixels wide);
// kept inside the band; a band too narrow for both puts the end's label a line lower.
TEST(TimeLineTest, CutMarkLabelsNeverOverlap) {
    struct Case {
        const char* what;
        int xs, ws, xe, we, lo, hi;
        MarkLabels expected;
    };
    const Case cases[] = {
        {"far apart", 300, 45, 600, 45, 126, 1126, {278, 578, 0}},
        {"exactly a gap apart", 300, 45, 349, 45, 126, 1126, {278, 327, 0}},
        {"one pixel short of the gap", 300, 45, 348, 45, 126, 1126, {277, 326, 0}},
        {"30 s apart at one-hour zoom", 500, 45, 508, 45, 126, 1126, {457, 506, 0}},
        {"on the same pixel", 500, 45, 500, 45, 126, 1126, {453, 502, 0}},
        {"at the band's start", 126, 45, 130, 45, 126, 1126, {126, 175, 0}},
        {"at the band's end", 1120, 45, 1126, 45, 126, 1126, {1032, 1081, 0}},
        {"marks in the other order", 508, 45, 500, 45, 126, 1126, {506, 457, 0}},
        {"labels of different widths", 500, 40, 506, 50, 126, 1126, {461, 505, 0}},
        {"band too narrow for both", 30, 45, 40, 45, 0, 80, {8, 18, 1}},
    };
    for (const Case& c : cases) {
        const MarkLabels got = CutMarkLabels(c.xs, c.ws, c.xe, c.we, c.lo, c.hi);
        EXPECT_EQ(got.startLeft, c.expected.startLeft) << c.what;
        EXPECT_EQ(got.endLeft, c.expected.endLeft) << c.what;
        EXPECT_EQ(got.endLine, c.expected.endLine) << c.what;
    }
    // Every pair of marks up to 120 pixels apart along a 1000-pixel band: the labels stay
    // inside it, apart, and in the order of their marks.
    constexpr int lo = 126, hi = 1126, w = 45;
    for (int xs = lo; xs <= hi; xs += 7) {
        for (int d = -120; d <= 120; ++d) {
            const int xe = std::clamp(xs + d, lo, hi);
            const MarkLabels m = CutMarkLabels(xs, w, xe, w, lo, hi);
            ASSERT_EQ(m.endLine, 0);
            ASSERT_GE(std::min(m.startLeft, m.endLeft), lo) << xs << " " << xe;
            ASSERT_LE(std::max(m.startLeft, m.endLeft) + w, hi) << xs << " " << xe;
            ASSERT_GE(std::abs(m.startLeft - m.endLeft), w + 4) << xs << " " << xe;
            // The label of the earlier mark stays left of the later one's.
            if (xs != xe) {
                ASSERT_EQ(xs < xe, m.startLeft < m.endLeft) << xs << " " << xe;
            }
        }
    }
}

// The skinned scroll bar's parts along a bar of length L and thickness w.
TEST(ScrollBarLayoutTest, ArrowsTrackAndThumb) {
    struct Case {
        int length, thick, range, page, position;
        ScrollBarParts parts;
    };
    const std::vector<Case> cases = {
        {200, 13, 99, 10, 0, {13, 13, 17}},    // the thumb is a page's share of the 174 px track
        {200, 13, 99, 10, 45, {13, 91, 17}},   // half way
        {200, 13, 99, 10, 90, {13, 170, 17}},  // the last position puts it against the last arrow
        {200, 13, 999, 1, 0, {13, 13, 6}},     // never thinner than 6 px
        {200, 13, 9, 10, 0, {13, 13, 174}},    // one page holds everything: the whole track
        {31, 13, 99, 10, 0, {13, 0, 0}},       // a 5 px track shows no thumb
        {32, 13, 99, 10, 0, {13, 13, 6}},      // a 6 px one does
        {20, 13, 99, 10, 0, {10, 0, 0}},       // no room for the track: half the bar each arrow
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScrollBarLayout(c.length, c.thick, c.range, c.page, c.position), c.parts)
            << c.length << " " << c.range << " " << c.page << " " << c.position;

    // Which part is under a point of the bar (thumb at 91..107 of 200).
    const ScrollBarParts half{13, 91, 17};
    const std::vector<std::pair<int, int>> at = {{-1, -1}, {0, 0},   {12, 0},  {13, 2},  {90, 2},  {91, 5},
                                                 {107, 5}, {108, 3}, {186, 3}, {187, 1}, {199, 1}, {200, -1}};
    for (const auto& [x, part] : at)
        EXPECT_EQ(ScrollBarPartAt(half, 200, x), part) << x;
}

// A recording as the recorder leaves it: its header's start, and its end when finished.
void WriteRecording(const std::filesystem::path& path, std::uint32_t start, std::optional<std::uint32_t> end) {
    std::filesystem::create_directories(path.parent_path());
    _stRecordFileHeader header;
    header.devNumId = "00000001";
    header.startTime = start;
    header.endTime = start;
    kv::RecordFileWriter writer;
    ASSERT_TRUE(writer.Open(path.string(), header));
    if (end) {
        ASSERT_TRUE(writer.Finalize(*end));
    }
}

// Without the main program's index, Player's scan indexes every recording under each drive's
// Record folder once, at any depth, with its name's device and type and the times its header
// holds; files that are not recordings, and links, get no row.
TEST(RecordScanTest, EveryRecordingUnderTheRecordFoldersGetsOneRowWithItsOwnTimes) {
    using namespace std::chrono_literals;
    kvtest::TempDir home;
    kv::RecordDrives drives;
    ASSERT_TRUE(drives.Map('D', (home.path() / "D").string(), true));
    ASSERT_TRUE(drives.Map('E', (home.path() / "E").string(), true));
    const std::uint32_t t0 = 1781085600;  // 2026-06-10 10:00:00 UTC
    const std::string gate = "D/Record/Gate/01/20260610/[Gate][20260610][100000000][01][MOT].H264";
    const std::string ohara = "D/Record/O'Hara/02/20260610/[O'Hara][20260610][100000000][02][MAN].H264";
    const std::string yard = "E/Record/Yard/01/20260610/[Yard][20260610][110000000][01][SCH].H264";
    WriteRecording(home.path() / gate, t0, t0 + 20);
    WriteRecording(home.path() / ohara, t0 + 5, std::nullopt);  // unfinished: no packets yet
    WriteRecording(home.path() / yard, t0 + 3600, t0 + 3900);
    WriteRecording(home.path() / "D/Other/[Gate][20260610][100000000][01][MAN].H264", t0, t0 + 1);  // outside
    const auto text = [&](const std::string& f, const std::string& bytes) {
        std::filesystem::create_directories((home.path() / f).parent_path());
        kvtest::WriteFile(home.path() / f, bytes);
    };
    text("D/Record/deep/a/b/c/d/e/f/g/notes.txt", "x");
    text("D/Record/Gate/01/20260610/[Gate][20260610][120000000][01][MAN].H264", "not a recording");
    std::filesystem::create_symlink("/etc/passwd",
                                    home.path() / "D/Record/Gate/01/20260610/[Gate][20260610][130000000][01][MAN].H264");
    // A copy made later and touched since: the times stay the recording's.
    std::filesystem::copy_file(home.path() / gate,
                               home.path() / "E/Record/Yard/01/20260610/[Yard][20260610][120000000][01][MAN].H264");
    CRecordDatabase index;
    ASSERT_TRUE(index.Open((home.path() / "KLYPlayer.db").string()));
    index.CreateTable();
    int done = 0;
    {
        kv::player::RecordScan scan(index, drives, [&] { ++done; });
        scan.Start();
        ASSERT_TRUE(scan.WaitDone(20s));
    }
    ASSERT_TRUE(index.WaitIdle(5s));
    EXPECT_EQ(done, 1);
    std::map<std::string, RecordIndexRow> rows;
    for (auto& r : index.AllRows())
        rows[r.allPatch] = r;
    std::vector<std::string> names;
    for (const auto& [name, row] : rows)
        names.push_back(name);
    const auto logical = [](std::string f) {
        std::replace(f.begin(), f.end(), '/', '\\');
        return f.substr(0, 1) + ":" + f.substr(1);
    };
    EXPECT_EQ(names, (std::vector<std::string>{
                         logical(gate), logical(ohara),
                         logical("E/Record/Yard/01/20260610/[Yard][20260610][110000000][01][SCH].H264"),
                         logical("E/Record/Yard/01/20260610/[Yard][20260610][120000000][01][MAN].H264")}));
    ASSERT_EQ(rows.size(), 4u);
    const RecordIndexRow& g = rows.at(logical(gate));
    EXPECT_EQ(g.severName, "Gate");
    EXPECT_EQ(g.recordType, "MOT");
    EXPECT_EQ(g.patch, "D:\\Record\\Gate\\01\\20260610");
    EXPECT_FALSE(g.chanId.has_value());
    struct Span {
        std::string file;
        std::int64_t time, endTime;
    } spans[] = {
        {gate, t0, t0 + 20},
        {ohara, t0 + 5, t0 + 5},
        {yard, t0 + 3600, t0 + 3900},
        {"E/Record/Yard/01/20260610/[Yard][20260610][120000000][01][MAN].H264", t0, t0 + 20},
    };
    for (const Span& s : spans) {
        SCOPED_TRACE(s.file);
        EXPECT_EQ(rows.at(logical(s.file)).time, s.time);
        EXPECT_EQ(rows.at(logical(s.file)).endTime, s.endTime);
    }
    EXPECT_EQ(rows.at(logical(ohara)).severName, "O'Hara");
}

}  // namespace
