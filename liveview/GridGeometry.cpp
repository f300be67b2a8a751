/*
 * Computes the live grid's rectangles and page arithmetic as plain functions on WinRect.
 * ComputeLayoutRects removes the edge margins from the client rectangle and splits the rest into a
 * k by k grid. For the uneven layouts it merges a block of cells into one large first window and
 * follows it with the remaining cells. PlaceWindow and FrameRect then divide each window into
 * strip and video and frame it.
 */
#include "liveview/GridGeometry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv {

bool IsWindowMode(int n) {
    return std::find(kWindowModes.begin(), kWindowModes.end(), n) != kWindowModes.end();
}

int PageCount(int mode) {
    // Integer division: mode 6 gives 21 pages covering windows 0 to 125, so windows 126 and 127
    // fall on no page.
    return mode > 0 ? kGridWindowCount / mode : 0;
}

int ParseWinMode(const std::string& text) {
    const int n = std::atoi(text.c_str());
    // atoi reads a leading number, so "abc" and "-4" both give 16 while "25x" gives 25.
    return n <= 0 ? kDefaultWindowMode : n;
}

bool CanGoPrevPage(int page) {
    return page > 0;
}

bool CanGoNextPage(int page, int mode) {
    // Next is allowed while the page after it ends inside 128: with mode 6, page 19 gives 21·6 =
    // 126 and may go on, page 20 gives 132 and may not, matching 21 pages.
    return mode > 0 && (page + 2) * mode <= kGridWindowCount;
}

WinRect LayoutArea(const WinRect& client) {
    return {client.left + kGridEdgeMargin, client.top, client.right - kGridEdgeMargin, client.bottom};
}

std::vector<WinRect> SplitGrid(const WinRect& area, int k) {
    std::vector<WinRect> cells;
    if (k <= 0) return cells;
    // One pixel comes off before dividing, and each cell starts one pixel into its slot: width 401
    // and k 2 give cw 200, cells at left+1..200 and left+201..400, and leftover pixels stay unused
    // at the right and bottom.
    const int cw = (area.right - area.left - 1) / k;
    const int ch = (area.bottom - area.top - 1) / k;
    for (int y = 0; y < k; ++y)
        for (int x = 0; x < k; ++x)
            cells.push_back({area.left + x * cw + 1, area.top + y * ch + 1, area.left + (x + 1) * cw,
                             area.top + (y + 1) * ch});
    return cells;
}

namespace {

WinRect Merged(const std::vector<WinRect>& cells, int a, int c) {
    // Spans from cell a's top-left to cell c's bottom-right, taking in the gaps between them.
    return {cells[a].left, cells[a].top, cells[c].right, cells[c].bottom};
}

// A layout with one merged block first: the block, then the listed cells.
std::vector<WinRect> WithBlock(const std::vector<WinRect>& cells, int a, int c,
                               std::initializer_list<int> rest) {
    std::vector<WinRect> out{Merged(cells, a, c)};
    for (int i : rest)
        out.push_back(cells[i]);
    return out;
}

}  // namespace

std::vector<WinRect> ComputeLayoutRects(const WinRect& client, int mode) {
    const WinRect a = LayoutArea(client);
    switch (mode) {
        case 1:
            return {{a.left + 1, a.top + 1, a.right - 1, a.bottom - 1}};
        case 4:
            return SplitGrid(a, 2);
        case 6:
            // Block 0..4 covers cells 0, 1, 3 and 4, and the five other cells make six windows;
            // mode 8 merges a 3 by 3 block and mode 13 the centre 2 by 2.
            return WithBlock(SplitGrid(a, 3), 0, 4, {2, 5, 6, 7, 8});
        case 8:
            return WithBlock(SplitGrid(a, 4), 0, 10, {3, 7, 11, 12, 13, 14, 15});
        case 9:
            return SplitGrid(a, 3);
        case 13:
            return WithBlock(SplitGrid(a, 4), 5, 10, {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15});
        case 16:
            return SplitGrid(a, 4);
        case 25:
            return SplitGrid(a, 5);
        case 36:
            return SplitGrid(a, 6);
        case 64:
            return SplitGrid(a, 8);
        default:
            return {};
    }
}

WindowPlacement PlaceWindow(const WinRect& r, bool showTitle) {
    if (!showTitle) return {{}, r, false};
    return {{r.left, r.top, r.right, r.top + kTitleStripHeight},
            {r.left, r.top + kTitleStripHeight, r.right, r.bottom},
            true};
}

WinRect FrameRect(const WindowPlacement& p) {
    WinRect r = p.video;
    if (p.stripShown) r.top = p.strip.top;
    return r.Inflated(1);
}

WinRect PaintArea(const WinRect& client, bool fullScreen) {
    return fullScreen ? client : LayoutArea(client);
}

WindowPlacement SingleWindowPlacement(const WinRect& paintArea, bool showTitle, int displayScale) {
    const WinRect r = paintArea.Inflated(-1);
    WindowPlacement p = PlaceWindow(r, showTitle);
    if (displayScale != 1 && displayScale != 2) return p;
    WinRect& v = p.video;
    const double ratio = displayScale == 1 ? 0.75 : 0.5625;
    const int h = static_cast<int>(v.Width() * ratio);
    // If the picture would be taller than the cell, the video keeps its height and only moves down
    // a pixel. E.g. width 800 and height 700 at 4:3 give h 600, so the top drops by 1 + 50 and the
    // bottom is top + 600.
    if (h > v.Height()) {
        v.top += 1;
        return p;
    }
    v.top = v.top + 1 + (v.Height() - h) / 2;
    v.bottom = v.top + h;
    return p;
}

int FirstWindowOfPage(int mode, int page) {
    return mode * page;
}

std::string TitleText(int window, const char* deviceName, const char* channelName, bool holdsChannel) {
    if (!holdsChannel) {
        char text[16];
        // Window 0 gives CH01; a three-digit number such as CH100 still fits the buffer.
        std::snprintf(text, sizeof text, "CH%02d", window + 1);
        return text;
    }
    // Each name is cut at 64 characters, and a null name becomes empty.
    const auto bounded = [](const char* s) { return s ? std::string(s, strnlen(s, 64)) : std::string(); };
    return bounded(deviceName) + ":" + bounded(channelName);
}

}  // namespace kv
