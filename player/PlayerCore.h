#pragma once
// The rules of the playback program that need no window: time-line geometry, the play grid's
// cell maths, the search's file lists, play-at-time, chaining and the clip percentages.
//
// Times are seconds since 1970 UTC everywhere (as in recording files and the record index);
// the time line's positions are the same seconds. Only labels and day/month ranges go through
// the local zone, each instant with its own daylight-saving rule.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextHelpers.h"
#include "record/CRecordDatabase.h"

namespace kv::player {

constexpr int kWindowCount = 16;

// ---- time line ----
constexpr int kZoomLevels = 12;
constexpr int kZoomOneDay = 4;
constexpr int kZoomTenMinutes = 10;
// Visible span of a zoom level in seconds; level 0 is the whole range.
std::int64_t ZoomSpan(int level, std::int64_t rangeLength);

struct TimeAxis {
    std::int64_t rangeStart = 0;
    std::int64_t rangeEnd = 86400;
    int zoom = kZoomOneDay;
    int plotWidth = 1;  // W
    int hpos = 0;       // horizontal scroll position, 0 .. HScrollMax()

    std::int64_t Span() const { return ZoomSpan(zoom, rangeEnd - rangeStart); }
    int HScrollMax() const;
    // The last scroll position: a page (the plot's width) before the maximum, so the view
    // never runs past the range's end.
    int HScrollLast() const { return std::max(0, HScrollMax() - plotWidth); }
    std::int64_t ViewStart() const;
    std::int64_t ViewEnd() const { return ViewStart() + Span(); }
    // Pixel of a time in the plot, -1 before the view.
    std::int64_t XOf(std::int64_t t) const;
    std::int64_t TimeOfX(std::int64_t x) const;
    // The scroll position that centres the view on `t` (clamped into the scroll range).
    int HposCentredOn(std::int64_t t) const;
};

// Level after one wheel notch: `delta` > 0 zooms in (not past ten minutes), < 0 out (not past a day).
int WheelZoom(int level, int delta);

// The grey level (red, green and blue alike) of row `row` (0 at the top) of the time line's
// column header: a lighter top row, then a shade that darkens downwards.
int HeaderGrey(int row);

struct Tick {
    std::int64_t time = 0;
    bool labelled = false;
    std::string label;
};
// Where the time labels of the two cut marks go in the axis band. Each label is centred on its
// mark and kept inside [lo, hi]; when the two would touch (marks close together at a coarse
// zoom), they are pushed apart to either side of the point between the marks, `gap` pixels
// between them, the pair kept inside the band. When the band is too narrow for both side by
// side, the end mark's label goes one line lower. Marks may come in either order.
struct MarkLabels {
    int startLeft = 0;  // left edge of the start mark's label
    int endLeft = 0;    // left edge of the end mark's label
    int endLine = 0;    // 0: the labels' line; 1: one line lower
};
MarkLabels CutMarkLabels(int startX, int startWidth, int endX, int endWidth, int lo, int hi, int gap = 4);

// The axis ticks of the visible span [viewStart, viewStart + span], labelled in local time.
std::vector<Tick> AxisTicks(std::int64_t viewStart, std::int64_t span);
// "hh:mm:ss" of an instant in local time.
std::string ClockText(std::int64_t t);

// Local midnight of the day that holds `t`, and the next one (23 or 25 hours later on a change
// of daylight saving).
std::int64_t LocalDayStart(int year, int month, int day);
std::int64_t LocalDayEnd(int year, int month, int day);  // last second of the day
int DaysInMonth(int year, int month);

// ---- play grid ----
struct CellRect {
    int l = 0, t = 0, r = 0, b = 0;
    bool operator==(const CellRect&) const = default;
};
bool IsLayout(int windows);
// Rectangles of the windows of a layout over the grid's client rectangle, window order.
std::vector<CellRect> LayoutRects(int windows, CellRect client);

// ---- search panel ----
// The search panel's width and how its calendar names the weekdays, for a client area
// `clientWidth` wide: at least kSearchPanelMinWidth, wide enough for the widest short weekday
// name plus its cell's margins in each of the calendar's 7 columns (`overhead`: what the panel
// is wider than those columns), at most a quarter of the client area. Where the short names do
// not fit so, the calendar names the weekdays by their first letters.
inline constexpr int kSearchPanelMinWidth = 200;
struct SearchPanelFit {
    int width = kSearchPanelMinWidth;
    bool shortNames = true;
    bool operator==(const SearchPanelFit&) const = default;
};
SearchPanelFit FitSearchPanel(int clientWidth, int widestShortName, int cellMargins, int overhead);

// ---- search ----
enum class BarKind { Normal = 0, Timer = 1, Alarm = 2 };
// Record types of the filter, in the order of the check list after "All Record".
constexpr std::array<const char*, 5> kTypeWords = {"MAN", "SCH", "MOT", "ALM", "LOS"};

struct FileEntry {
    int window = 0;
    int playerType = 1;  // 1 our recordings, 2 MP4 (marked "IDX")
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::uint64_t size = 0;
    std::string device;
    std::string path;  // logical path as indexed
    BarKind kind = BarKind::Normal;
};

struct WindowChannel {
    std::string device;  // empty: no channel assigned
    int channel = -1;    // counted from 1
};

struct SearchQuery {
    bool monthMode = false;
    int year = 1970, month = 1, day = 1;
    std::array<bool, 5> types{true, true, true, true, true};  // kTypeWords order
    std::vector<WindowChannel> windows;                       // the current layout's windows
};

struct SearchResult {
    std::array<std::vector<FileEntry>, kWindowCount> lists;
    std::uint32_t dayMask = 0;  // bit d-1: day d of the month has a matching recording
};

// Where a file lies on disk, and its times when the index has none: null when it does not exist.
struct FileFacts {
    std::int64_t created = 0;
    std::int64_t modified = 0;
    std::uint64_t size = 0;
};
using FileProbe = std::function<std::optional<FileFacts>(const std::string& logicalPath)>;

std::pair<std::int64_t, std::int64_t> SearchRange(const SearchQuery& q);
// Turns index rows into the per-window lists (day) or the day mask (month).
SearchResult BuildSearch(const SearchQuery& q, const std::vector<RecordIndexRow>& rows,
                         const FileProbe& probe);

// ---- play-at-time and chaining ----
struct WindowPlay {
    bool open = false;  // has a port
    std::string path;   // what it plays
};
struct PlayAction {
    enum Kind { Keep, Seek, Open, Close } kind = Keep;
    const FileEntry* entry = nullptr;  // Open: the file to open (after closing the current one)
};
// What a window does for a seek to `t`: the first entry holding t seeks (same file) or opens it;
// no entry holding t closes an open window; an empty list keeps what plays.
PlayAction PlayAtTimeAction(const std::vector<FileEntry>& list, int window, const WindowPlay& play,
                            std::int64_t t);
// The entry of `list` holding t that an idle window starts on the timer; null when none.
const FileEntry* CurrentFileFor(const std::vector<FileEntry>& list, int window, std::int64_t t);
// The entry after the one playing `path`; null at the end or when no entry plays it.
const FileEntry* NextFileOfWindow(const std::vector<FileEntry>& list, int window, const std::string& path);

// ---- control bar ----
// The speed label drawn on the windows once a speed was chosen is SpeedLabel, the
// multiplication sign and the level's text (platform/TextHelpers.h).
using ::SpeedLabel;
using ::SpeedText;
// The name a play window carries: its device and channel ("Gate CH03"); the device alone when
// no channel is known, empty when neither is.
std::string WindowCaption(const std::string& device, int channel);
// The device and channel of a recording file by its name ([device][date][time][channel][type]);
// channel -1 when the name has none.
WindowChannel ChannelOfFile(std::string_view path);
// A recording's pictures end this long or more before the end its index or header gives: it
// was cut short (truncated, or listed wrongly) and the window says so when it stops.
inline constexpr std::int64_t kShortEndSlackSeconds = 2;
bool EndsShortOfListed(std::int64_t lastPicture, std::int64_t listedEnd);
// Player type of a file opened by path: 2 for MP4, 1 for H264, 0 when neither (keep the window's).
int PlayerTypeOfPath(std::string_view path);

// ---- clip export ----
struct ClipSpan {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    bool operator==(const ClipSpan&) const = default;
};
// What file [a, b] (seconds) gives to the clip [s, e]: the clip's own span, in ms, which the
// conversion cuts by the pictures' times; nothing when they do not overlap. A file without a
// span (never finalised) is asked for the whole clip.
std::optional<ClipSpan> ClipSpanOf(std::int64_t s, std::int64_t e, std::int64_t a, std::int64_t b);
// "<folder><device>/<time>[<channel>].AVI" for one recording.
std::string ClipDestination(const std::string& folder, std::string_view recordingPath);

// ---- the time line's skinned scroll bar ----
// Where the parts of a scroll bar lie along it, in pixels from its start: the arrows at both
// ends, the track and the thumb. `range` is the last position less the first, `position` counts
// from the first, `page` is the positions one page shows.
struct ScrollBarParts {
    int arrow = 0;        // length of each arrow cell
    int thumbOffset = 0;  // where the thumb begins
    int thumb = 0;        // thumb length; 0 when the track has no room for one
    bool operator==(const ScrollBarParts&) const = default;
};
ScrollBarParts ScrollBarLayout(int length, int thickness, int range, int page, int position);
// The part under `at` along the bar: 0 first arrow, 2 track before the thumb, 5 thumb, 3 track
// after it, 1 last arrow; -1 off the bar.
int ScrollBarPartAt(const ScrollBarParts& parts, int length, int at);

}  // namespace kv::player
