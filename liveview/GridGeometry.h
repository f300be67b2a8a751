#pragma once
// The live grid's geometry as rules without widgets: the ten layouts of 1 to 64 windows built
// on a k x k division of the grid's area, the pages of 128 windows, where a window's title strip
// and video cell go, the frames around them, the single window with its display scale, and the
// stored window mode. Rectangles are left, top, right, bottom with right and bottom exclusive.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kv {

struct WinRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    WinRect Inflated(int d) const { return {left - d, top - d, right + d, bottom + d}; }
    bool operator==(const WinRect&) const = default;
};

constexpr int kGridWindowCount = 128;
// The edge buttons live in margins of this width left and right of the windows.
constexpr int kGridEdgeMargin = 8;
constexpr int kTitleStripHeight = 15;
constexpr int kDefaultWindowMode = 16;
constexpr std::array<int, 10> kWindowModes = {1, 4, 6, 8, 9, 13, 16, 25, 36, 64};

bool IsWindowMode(int n);
// 128 div n: the pages of a window mode (0 for n <= 0).
int PageCount(int mode);
// [Login] winmode as C's atoi reads it; a result <= 0 gives 16. A positive number that is no
// layout is kept (the grid then stays black until a layout is chosen).
int ParseWinMode(const std::string& text);
// The page commands: previous while page > 0; next while the next page still ends at window
// 127 or before.
bool CanGoPrevPage(int page);
bool CanGoNextPage(int page, int mode);

// The area the windows are laid out in: the client rectangle less the two edge margins.
WinRect LayoutArea(const WinRect& client);
// The k x k cells of the area, row by row; neighbours are one pixel apart.
std::vector<WinRect> SplitGrid(const WinRect& area, int k);
// The window rectangles of a mode inside the client rectangle, in position order (the margins
// taken off first); nothing for a number that is no layout.
std::vector<WinRect> ComputeLayoutRects(const WinRect& client, int mode);

// Where one window's parts go inside its rectangle.
struct WindowPlacement {
    WinRect strip;  // empty when the strips are hidden
    WinRect video;
    bool stripShown = false;
    bool operator==(const WindowPlacement&) const = default;
};
WindowPlacement PlaceWindow(const WinRect& r, bool showTitle);
// The frame around a window: its cell, up to the top of its strip when shown, one pixel larger
// on every side.
WinRect FrameRect(const WindowPlacement& p);

// The paint area: the client rectangle with the edge margins, or all of it in full screen.
WinRect PaintArea(const WinRect& client, bool fullScreen);
// The single window over the grid: the paint area one pixel in, the strip on top when shown,
// and the picture shaped by the display scale (0 fills, 1 is 4:3, 2 is 16:9, centred vertically).
WindowPlacement SingleWindowPlacement(const WinRect& paintArea, bool showTitle, int displayScale);

// Which windows a page shows: p·n to p·n + n - 1.
int FirstWindowOfPage(int mode, int page);

// The text of a title strip: "device:channel" for a window that holds a channel, "CH%02d"
// (window + 1) for an empty one.
std::string TitleText(int window, const char* deviceName, const char* channelName, bool holdsChannel);

}  // namespace kv
