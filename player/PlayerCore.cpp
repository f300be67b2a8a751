/*
 * Pure helpers behind the player's time line, window layout and search panel. The time axis maps
 * scroll positions and pixels to seconds from a zoom span, and AxisTicks places ticks on round
 * local times. BuildSearch filters record index rows by day or month, device, channel and type
 * into per-window file lists and a mask of days. PlayAtTimeAction and its neighbours pick which
 * file a window should show at a time, and the scroll bar helpers give the part sizes and hit
 * tests. Local-time conversions follow the process time zone, so the same instants can give other
 * ticks and ranges elsewhere.
 */
#include "player/PlayerCore.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "record/RecordFileName.h"

namespace kv::player {

namespace {

// View span for each zoom level in seconds; index 0 is never read, since ZoomSpan shows the whole
// range for it.
constexpr std::array<std::int64_t, kZoomLevels> kSpans = {0,     31622400, 2678400, 604800, 86400, 43200,
                                                          21600, 10800,    3600,    1800,   600,   60};

std::tm Local(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // localtime_r is the reentrant form, so no static buffer is shared between callers.
    localtime_r(&tt, &tm);
    return tm;
}

// mktime normalises fields out of range, which LocalDayEnd and AxisTicks rely on: day 32 of month
// 12 becomes 1 January of the next year, and hour 30 becomes 06:00 of the next day.
std::int64_t MakeLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // the zone's rule for that instant
    return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string Format2(const char* fmt, int a, int b) {
    char buf[32];
    // Output longer than 31 characters is truncated.
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Reads only the leading digits: "07ab" gives 7, while "" or "x1" gives -1.
int NumberOf(std::string_view s) {
    int v = 0;
    bool any = false;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        any = true;
    }
    return any ? v : -1;
}

}  // namespace

std::int64_t ZoomSpan(int level, std::int64_t rangeLength) {
    // Level 0 and levels out of range show the whole range, never a span below 1.
    if (level <= 0 || level >= kZoomLevels) return std::max<std::int64_t>(1, rangeLength);
    return kSpans[static_cast<std::size_t>(level)];
}

int TimeAxis::HScrollMax() const {
    const std::int64_t length = rangeEnd - rangeStart;
    // Scroll positions count pixels of the whole range at the current zoom: 800 pixels, a range of
    // 86400 and a span of 3600 give a maximum of 19200.
    return static_cast<int>(std::max<std::int64_t>(0, std::int64_t{plotWidth} * length / Span()));
}

std::int64_t TimeAxis::ViewStart() const {
    const int max = std::max(1, HScrollMax());
    // hpos maps linearly onto the range: 9600 of 19200 starts the view 43200 s in; the maximum is
    // at least 1, so an empty range does not divide by zero.
    return rangeStart + (rangeEnd - rangeStart) * std::clamp(hpos, 0, max) / max;
}

std::int64_t TimeAxis::XOf(std::int64_t t) const {
    const std::int64_t v = ViewStart();
    // Only times before the view are flagged; later ones give x at or beyond plotWidth.
    if (t < v) return -1;
    return (t - v) * plotWidth / Span();
}

std::int64_t TimeAxis::TimeOfX(std::int64_t x) const {
    // Inverse of XOf, with a zero-width plot counted as 1 pixel.
    return ViewStart() + Span() * x / std::max(1, plotWidth);
}

int TimeAxis::HposCentredOn(std::int64_t t) const {
    const std::int64_t length = std::max<std::int64_t>(1, rangeEnd - rangeStart);
    const std::int64_t max = HScrollMax();
    // t's pixel in the whole range less half the plot, so t sits mid-plot: with a maximum of
    // 19200, a range of 86400 and t 43200 s in, an 800-pixel plot gives 9600 - 400 = 9200.
    const std::int64_t pos = (t - rangeStart) * max / length - plotWidth / 2;
    return static_cast<int>(std::clamp<std::int64_t>(pos, 0, HScrollLast()));
}

int WheelZoom(int level, int delta) {
    // Each wheel notch moves one level. The result is raised to at least kZoomOneDay and then
    // capped at kZoomTenMinutes, so a level outside those bounds jumps to the nearer one.
    if (delta > 0) return std::min(std::max(level + 1, kZoomOneDay), kZoomTenMinutes);
    if (delta < 0) return std::max(std::min(level - 1, kZoomTenMinutes), kZoomOneDay);
    return level;
}

int HeaderGrey(int row) {
    if (row <= 0) return 0x40;
    // Row 0 or less gets 0x40; row 25 gives 48 - 16 = 32.
    return 48 - row * 64 / 100;
}

std::string ClockText(std::int64_t t) {
    const std::tm tm = Local(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

MarkLabels CutMarkLabels(int startX, int startWidth, int endX, int endWidth, int lo, int hi, int gap) {
    // A label centred on its mark, kept inside the band (its left edge wins in a band too narrow).
    auto centred = [&](int x, int w) { return std::max(lo, std::min(x - w / 2, hi - w)); };
    MarkLabels out{centred(startX, startWidth), centred(endX, endWidth), 0};
    // Work on the labels in the order of their marks.
    const bool swapped = endX < startX;
    int& leftPos = swapped ? out.endLeft : out.startLeft;
    int& rightPos = swapped ? out.startLeft : out.endLeft;
    const int leftW = swapped ? endWidth : startWidth;
    const int rightW = swapped ? startWidth : endWidth;
    // Labels already a gap apart stay centred on their marks.
    if (leftPos + leftW + gap <= rightPos) return out;
    const int pair = leftW + gap + rightW;
    if (pair > hi - lo) {
        // No room side by side: each stays on its mark, the end mark's label a line lower.
        out.endLine = 1;
        return out;
    }
    // The pair is centred on the midpoint of the two marks, then moved whole to stay inside the
    // band.
    const int mid = (std::min(startX, endX) + std::max(startX, endX)) / 2;
    int a = mid - gap / 2 - leftW;
    a = std::max(lo, std::min(a, hi - pair));
    leftPos = a;
    rightPos = a + leftW + gap;
    return out;
}

std::vector<Tick> AxisTicks(std::int64_t viewStart, std::int64_t span) {
    std::vector<Tick> ticks;
    const std::int64_t viewEnd = viewStart + span;
    const std::tm first = Local(viewStart);
    if (span > 86400) {
        // Calendar ticks: walk local dates so that every label falls on a real local midnight.
        int every = 1;
        // Ticks outside [viewStart, viewEnd) are dropped. Every `every`th call, by the count n
        // passed in, gets a label.
        auto add = [&](std::int64_t t, const std::tm& tm, int n) {
            if (t < viewStart || t >= viewEnd) return;
            Tick tick{t, n % every == 0, {}};
            if (tick.labelled) {
                // Year ticks read YY/01/01; the others read MM/DD.
                tick.label = span > 31622400 ? Format2("%02d/%02d/", tm.tm_year % 100, 1) + "01"
                                             : Format2("%02d/%02d", tm.tm_mon + 1, tm.tm_mday);
            }
            ticks.push_back(std::move(tick));
        };
        int n = 0;
        if (span > 31622400) {
            // Starts at 1 January of the view's first year; a date before viewStart is dropped by
            // add.
            for (int y = first.tm_year + 1900; MakeLocal(y, 1, 1) < viewEnd; ++y) {
                const std::int64_t t = MakeLocal(y, 1, 1);
                add(t, Local(t), n++);
            }
        } else if (span > 2678400) {
            every = 4;
            // The 1st and 15th of each month from the view's first month, every fourth labelled;
            // the month rolls into the next year after December.
            for (int y = first.tm_year + 1900, m = first.tm_mon + 1; MakeLocal(y, m, 1) < viewEnd;) {
                for (int d : {1, 15}) {
                    const std::int64_t t = MakeLocal(y, m, d);
                    if (t >= viewStart) add(t, Local(t), n++);
                }
                if (++m > 12) m = 1, ++y;
            }
        } else {
            // Steps of 24 or 6 local hours from the first day's midnight; mktime rolls the growing
            // hour into later days, so ticks stay on local hours across daylight saving.
            const int hours = span > 604800 ? 24 : 6;
            every = span > 604800 ? 3 : 4;
            for (int i = 0;; ++i) {
                const std::int64_t t =
                    MakeLocal(first.tm_year + 1900, first.tm_mon + 1, first.tm_mday, i * hours);
                if (t >= viewEnd) break;
                if (t >= viewStart) add(t, Local(t), n++);
            }
        }
        return ticks;
    }
    // Spans not listed below get 2-second steps, each labelled.
    std::int64_t step = 2;
    int every = 1;
    switch (span) {
        case 86400:
            step = 3600, every = 2;
            break;
        case 43200:
            step = 3600;
            break;
        case 21600:
            step = 1800;
            break;
        case 10800:
            step = 900;
            break;
        case 3600:
            step = 300;
            break;
        case 1800:
            step = 150;
            break;
        case 600:
            step = 60;
            break;
        case 60:
            step = 5;
            break;
        default:
            break;
    }
    // Steps count from local midnight in real seconds: across a change of daylight saving the
    // ticks stay on round local times and their labels skip or repeat the hour as clocks do.
    const std::int64_t midnight = MakeLocal(first.tm_year + 1900, first.tm_mon + 1, first.tm_mday);
    // Rounds up to the first step boundary at or after viewStart: viewStart 3700 s past midnight
    // with a 300 s step gives 3900 and n = 13. n counts from midnight, so which ticks carry labels
    // does not change while scrolling.
    std::int64_t t = midnight + (viewStart - midnight + step - 1) / step * step;
    int n = static_cast<int>((t - midnight) / step);
    for (; t < viewEnd; t += step, ++n) {
        const std::tm tm = Local(t);
        Tick tick{t, n % every == 0, {}};
        if (tick.labelled) {
            // The smallest zoom shows full clock text, larger spans hours and minutes, and any
            // smaller span minutes and seconds.
            if (span == 60) {
                tick.label = ClockText(t);
            } else if (span > 60) {
                tick.label = Format2("%02d:%02d", tm.tm_hour, tm.tm_min);
            } else {
                tick.label = Format2("%02d:%02d", tm.tm_min, tm.tm_sec);
            }
        }
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

std::int64_t LocalDayStart(int year, int month, int day) {
    return MakeLocal(year, month, day);
}
std::int64_t LocalDayEnd(int year, int month, int day) {
    // The next day's midnight less one second, so days of 23 or 25 hours and the last day of a
    // month come out right through mktime.
    return MakeLocal(year, month, day + 1) - 1;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap years: divisible by 4, except centuries not divisible by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[(month - 1 + 12) % 12];
}

bool IsLayout(int windows) {
    // The supported window counts.
    for (int n : {1, 4, 6, 8, 9, 13, 16})
        if (n == windows) return true;
    return false;
}

SearchPanelFit FitSearchPanel(int clientWidth, int widestShortName, int cellMargins, int overhead) {
    constexpr int kColumns = 7;
    // Example: names 30 wide, margins 6 and overhead 20 want 7 × 36 + 20 = 272; in an 800-wide
    // client the limit is the larger of the minimum and 200, and the second value tells whether
    // 272 fit.
    const int wanted = kColumns * (std::max(widestShortName, 0) + std::max(cellMargins, 0)) + std::max(overhead, 0);
    const int most = std::max(kSearchPanelMinWidth, clientWidth / 4);
    const int width = std::clamp(wanted, kSearchPanelMinWidth, most);
    return {width, wanted <= width};
}

std::vector<CellRect> LayoutRects(int windows, CellRect c) {
    if (!IsLayout(windows)) return {};
    // One window fills the area less a 1-pixel border.
    if (windows == 1) return {{c.l + 1, c.t + 1, c.r - 1, c.b - 1}};
    // Grid of 2, 3 or 4 per side; each cell is inset one pixel at its top-left, and pixels left by
    // the integer division stay unused at the right and bottom.
    const int n = windows == 4 ? 2 : (windows == 6 || windows == 9) ? 3 : 4;
    const int cw = (c.r - c.l - 1) / n;
    const int ch = (c.b - c.t - 1) / n;
    auto cell = [&](int k) {
        const int i = k / n, j = k % n;
        return CellRect{c.l + j * cw + 1, c.t + i * ch + 1, c.l + j * cw + cw, c.t + i * ch + ch};
    };
    auto span = [&](int from, int to) {
        return CellRect{cell(from).l, cell(from).t, cell(to).r, cell(to).b};
    };
    std::vector<CellRect> rects;
    switch (windows) {
        case 6:
            // Six windows: the top-left 2×2 block of a 3×3 grid, then the other five cells.
            rects.push_back(span(0, 4));
            for (int k : {2, 5, 6, 7, 8})
                rects.push_back(cell(k));
            break;
        case 8:
            // Eight windows: the top-left 3×3 block of a 4×4 grid, then the right column and
            // bottom row.
            rects.push_back(span(0, 10));
            for (int k : {3, 7, 11, 12, 13, 14, 15})
                rects.push_back(cell(k));
            break;
        case 13:
            // Thirteen windows: the middle 2×2 block of a 4×4 grid, then the twelve cells around
            // it.
            rects.push_back(span(5, 10));
            for (int k : {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15})
                rects.push_back(cell(k));
            break;
        default:
            for (int k = 0; k < windows; ++k)
                rects.push_back(cell(k));
    }
    return rects;
}

std::pair<std::int64_t, std::int64_t> SearchRange(const SearchQuery& q) {
    // Inclusive local bounds: the whole month in month mode, otherwise the one day.
    if (q.monthMode) {
        return {LocalDayStart(q.year, q.month, 1),
                LocalDayEnd(q.year, q.month, DaysInMonth(q.year, q.month))};
    }
    return {LocalDayStart(q.year, q.month, q.day), LocalDayEnd(q.year, q.month, q.day)};
}

SearchResult BuildSearch(const SearchQuery& q, const std::vector<RecordIndexRow>& rows,
                         const FileProbe& probe) {
    SearchResult out;
    const auto [from, to] = SearchRange(q);
    std::vector<const RecordIndexRow*> ordered;
    for (const auto& row : rows) {
        // Keeps rows inside the range whose device is asked for by some window with a non-empty
        // device.
        if (row.time < from || row.time > to) continue;
        const bool wanted = std::any_of(q.windows.begin(), q.windows.end(), [&](const WindowChannel& w) {
            return !w.device.empty() && w.device == row.severName;
        });
        if (wanted) ordered.push_back(&row);
    }
    // stable_sort keeps the index order of rows with equal times.
    std::stable_sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->time < b->time; });
    const std::int64_t monthStart = LocalDayStart(q.year, q.month, 1);
    for (const RecordIndexRow* row : ordered) {
        // Rows whose file probe fails are skipped, as are names with fewer than five fields or a
        // type word that is unknown or not ticked.
        const auto facts = probe(row->allPatch);
        if (!facts) continue;
        const auto tokens = RecordFileName::Split(row->allPatch);
        if (!tokens || tokens->fields.size() < 5) continue;
        const auto type = std::find(kTypeWords.begin(), kTypeWords.end(), tokens->TypeWord());
        if (type == kTypeWords.end() || !q.types[static_cast<std::size_t>(type - kTypeWords.begin())])
            continue;
        const auto typeIndex = type - kTypeWords.begin();
        // The first two type words count as normal recording, the rest as alarm.
        const BarKind kind = typeIndex <= 1 ? BarKind::Normal : BarKind::Alarm;
        const int playerType = tokens->fields.size() > 5 && tokens->fields[5] == "IDX" ? 2 : 1;
        if (q.monthMode) {
            const std::string& date = tokens->Date();
            // In month mode only days are marked, from the last two digits of the name's date: a
            // date ending in 15 sets bit 14. No file lists are built.
            const int d = date.size() >= 2 ? NumberOf(date.substr(date.size() - 2)) : -1;
            if (d >= 1 && d <= 31) out.dayMask |= 1u << (d - 1);
            continue;
        }
        FileEntry e;
        // Index times are used when the row has a distinct end and a file length; otherwise the
        // file's own times and size are used.
        if (row->endTime != 0 && !row->fileLen.empty() && row->endTime != row->time) {
            e.start = row->time;
            e.end = row->endTime;
        } else {
            e.start = facts->created;
            e.end = facts->modified;
            e.size = facts->size;
        }
        e.playerType = playerType;
        e.device = tokens->Device();
        e.path = row->allPatch;
        e.kind = kind;
        const int channel = NumberOf(tokens->Channel());
        // The entry is copied into each window, up to kWindowCount, whose device and channel both
        // match, and the day of its start is marked when that falls in the asked month.
        for (std::size_t w = 0; w < q.windows.size() && w < kWindowCount; ++w) {
            if (q.windows[w].device != e.device || q.windows[w].channel != channel) continue;
            FileEntry copy = e;
            copy.window = static_cast<int>(w);
            out.lists[w].push_back(std::move(copy));
            if (e.start >= monthStart) {
                const std::tm tm = Local(e.start);
                if (tm.tm_mon + 1 == q.month) out.dayMask |= 1u << (tm.tm_mday - 1);
            }
        }
    }
    return out;
}

PlayAction PlayAtTimeAction(const std::vector<FileEntry>& list, int window, const WindowPlay& play,
                            std::int64_t t) {
    // The first of the window's files covering t decides: Seek when it is already open, Open
    // otherwise. The result points into list, so it holds only while list is unchanged.
    bool any = false;
    for (const FileEntry& e : list) {
        if (e.window != window) continue;
        any = true;
        if (e.start <= t && t <= e.end) {
            if (play.open && play.path == e.path) return {PlayAction::Seek, &e};
            return {PlayAction::Open, &e};
        }
    }
    // A window with files but none at t closes what it shows; a window with no files gets the
    // default action.
    if (any && play.open) return {PlayAction::Close, nullptr};
    return {};
}

const FileEntry* CurrentFileFor(const std::vector<FileEntry>& list, int window, std::int64_t t) {
    // The first of the window's files covering t, or null.
    for (const FileEntry& e : list)
        if (e.window == window && e.start <= t && t <= e.end) return &e;
    return nullptr;
}

const FileEntry* NextFileOfWindow(const std::vector<FileEntry>& list, int window, const std::string& path) {
    // The window's file right after the one with path, in list order; null when path is not found
    // or is the window's last.
    bool found = false;
    for (const FileEntry& e : list) {
        if (e.window != window) continue;
        if (found) return &e;
        found = e.path == path;
    }
    return nullptr;
}

std::string WindowCaption(const std::string& device, int channel) {
    // Channel 0 or less gives the device alone; ("D1", 3) gives "D1 CH03".
    if (channel < 1) return device;
    char ch[16];
    std::snprintf(ch, sizeof ch, "CH%02d", channel);
    return device.empty() ? std::string(ch) : device + " " + ch;
}

WindowChannel ChannelOfFile(std::string_view path) {
    WindowChannel c;
    const auto tokens = kv::RecordFileName::Split(path);
    if (!tokens || tokens->fields.empty()) return c;
    c.device = tokens->fields[0];
    if (tokens->fields.size() >= 4) {
        const std::string& t = tokens->fields[3];
        // Only 1 to 3 digits are read, so stoi gets nothing but a small number; otherwise the
        // channel keeps its default.
        if (!t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char x) { return x >= '0' && x <= '9'; }))
            c.channel = std::stoi(t);
    }
    return c;
}

bool EndsShortOfListed(std::int64_t lastPicture, std::int64_t listedEnd) {
    // Both times must be known (positive), and the last picture must fall more than the slack
    // short of the listed end.
    return lastPicture > 0 && listedEnd > 0 && lastPicture + kShortEndSlackSeconds < listedEnd;
}

int PlayerTypeOfPath(std::string_view path) {
    int type = 0;
    // Matches anywhere in the path; when both appear, .h264 wins, and a path with neither gives 0.
    if (path.find(".MP4") != std::string_view::npos || path.find(".mp4") != std::string_view::npos) type = 2;
    if (path.find(".h264") != std::string_view::npos || path.find(".H264") != std::string_view::npos)
        type = 1;
    return type;
}

std::optional<ClipSpan> ClipSpanOf(std::int64_t s, std::int64_t e, std::int64_t a, std::int64_t b) {
    // An empty or reversed span gives nothing; when a <b marks a window, spans wholly outside it
    // give nothing. Otherwise s and e pass on in milliseconds: 10 and 20 become 10000 and 20000.
    if (e <= s) return std::nullopt;
    if (b > a && (s > b || e < a)) return std::nullopt;
    return ClipSpan{s * 1000, e * 1000};
}

std::string ClipDestination(const std::string& folder, std::string_view recordingPath) {
    const auto tokens = RecordFileName::Split(recordingPath);
    if (!tokens || tokens->fields.size() < 4) return {};
    // The folder is joined as given, so it needs its own trailing separator; a name with fewer
    // than four fields gives an empty path.
    return folder + tokens->Device() + "/" + tokens->Time() + "[" + tokens->Channel() + "].AVI";
}

ScrollBarParts ScrollBarLayout(int length, int thickness, int range, int page, int position) {
    ScrollBarParts p;
    length = std::max(0, length);
    // A bar shorter than two arrows splits its length between them.
    p.arrow = length < 2 * thickness ? length / 2 : thickness;
    const int track = std::max(0, length - 2 * thickness);
    // A track of 5 pixels or less gets no thumb.
    if (track <= 5) return p;
    const std::int64_t pages =
        static_cast<std::int64_t>(std::max(0, page)) * track / (std::int64_t{range} + 1);
    p.thumb = static_cast<int>(std::clamp<std::int64_t>(pages, 6, track));
    const std::int64_t free = track - p.thumb;
    const std::int64_t divisor = std::int64_t{range} - page + 1;
    // Example: a length of 200 and thickness 13 leave a 174 track; range 999 and page 100 give a
    // thumb of 17 and 157 free pixels. Position 450 of 900 gives an offset of 13 + 78 = 91; when
    // the page covers the range the thumb is centred.
    p.thumbOffset =
        thickness + static_cast<int>(divisor <= 0
                                         ? free / 2
                                         : free * std::clamp<std::int64_t>(position, 0, divisor) / divisor);
    return p;
}

int ScrollBarPartAt(const ScrollBarParts& parts, int length, int at) {
    // -1 off the bar, 0 and 1 the first and last arrows, 2 the track before the thumb (or all of
    // it when there is none), 5 the thumb, 3 the track after it. The arrows are tested first, so
    // they win where parts overlap.
    if (at < 0 || at >= length) return -1;
    if (at < parts.arrow) return 0;
    if (at >= length - parts.arrow) return 1;
    if (parts.thumb == 0) return 2;
    if (at < parts.thumbOffset) return 2;
    if (at < parts.thumbOffset + parts.thumb) return 5;
    return 3;
}

}  // namespace kv::player
