// The grid's rectangles for all ten layouts (the worked examples, hand-computed cells at one
// size, and the rules every layout keeps at several sizes), pages, the stored mode, the single
// window with its display scales, frames and titles.
#include <gtest/gtest.h>

#include "liveview/GridGeometry.h"

namespace {

using kv::WinRect;

// 817 x 601: area [8, 0, 809, 601], 801 x 601. Cell sizes: k=2 400x300, k=3 266x200, k=4
// 200x150, k=5 160x120, k=6 133x100, k=8 100x75.
const WinRect kClient{0, 0, 817, 601};

WinRect Cell(int k, int x, int y) {
    const int cw[] = {0, 0, 400, 266, 200, 160, 133, 0, 100};
    const int ch[] = {0, 0, 300, 200, 150, 120, 100, 0, 75};
    return {8 + x * cw[k] + 1, y * ch[k] + 1, 8 + (x + 1) * cw[k], (y + 1) * ch[k]};
}

WinRect Span(WinRect a, WinRect c) {
    return {a.left, a.top, c.right, c.bottom};
}

TEST(GridGeometry, WorkedExampleOfModeFour) {
    const auto r = kv::ComputeLayoutRects(kClient, 4);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1], (WinRect{409, 1, 808, 300}));
}

TEST(GridGeometry, PositionsOfEveryLayout) {
    struct Case {
        int mode;
        std::vector<std::pair<int, WinRect>> positions;  // position -> rectangle
    };
    const Case cases[] = {
        {1, {{0, {9, 1, 808, 600}}}},
        {4, {{0, Cell(2, 0, 0)}, {3, Cell(2, 1, 1)}}},
        {6,
         {{0, Span(Cell(3, 0, 0), Cell(3, 1, 1))},
          {1, Cell(3, 2, 0)},
          {2, Cell(3, 2, 1)},
          {3, Cell(3, 0, 2)},
          {5, Cell(3, 2, 2)}}},
        {8,
         {{0, Span(Cell(4, 0, 0), Cell(4, 2, 2))},
          {1, Cell(4, 3, 0)},
          {3, Cell(4, 3, 2)},
          {4, Cell(4, 0, 3)},
          {7, Cell(4, 3, 3)}}},
        {9, {{0, Cell(3, 0, 0)}, {4, Cell(3, 1, 1)}, {8, Cell(3, 2, 2)}}},
        // Centre block, the top row, left and right of the middle rows, the bottom row.
        {13,
         {{0, Span(Cell(4, 1, 1), Cell(4, 2, 2))},
          {1, Cell(4, 0, 0)},
          {4, Cell(4, 3, 0)},
          {5, Cell(4, 0, 1)},
          {6, Cell(4, 3, 1)},
          {7, Cell(4, 0, 2)},
          {8, Cell(4, 3, 2)},
          {9, Cell(4, 0, 3)},
          {12, Cell(4, 3, 3)}}},
        {16, {{0, Cell(4, 0, 0)}, {6, Cell(4, 2, 1)}, {15, Cell(4, 3, 3)}}},
        {25, {{0, Cell(5, 0, 0)}, {12, Cell(5, 2, 2)}, {24, Cell(5, 4, 4)}}},
        {36, {{0, Cell(6, 0, 0)}, {35, Cell(6, 5, 5)}}},
        {64, {{0, Cell(8, 0, 0)}, {9, Cell(8, 1, 1)}, {63, Cell(8, 7, 7)}}},
    };
    for (const auto& c : cases) {
        const auto r = kv::ComputeLayoutRects(kClient, c.mode);
        ASSERT_EQ(static_cast<int>(r.size()), c.mode) << "mode " << c.mode;
        for (const auto& [pos, rect] : c.positions)
            EXPECT_EQ(r[static_cast<std::size_t>(pos)], rect) << "mode " << c.mode << " position " << pos;
    }
}

TEST(GridGeometry, EveryLayoutStaysInsideTheMarginsWithoutOverlapAtSeveralSizes) {
    const WinRect clients[] = {{0, 0, 817, 601}, {0, 0, 1658, 1015}, {10, 20, 333, 250}, {0, 0, 1920, 1080}};
    for (const WinRect& client : clients)
        for (int mode : kv::kWindowModes) {
            const auto r = kv::ComputeLayoutRects(client, mode);
            ASSERT_EQ(static_cast<int>(r.size()), mode);
            const WinRect area = kv::LayoutArea(client);
            for (std::size_t i = 0; i < r.size(); ++i) {
                EXPECT_FALSE(r[i].Empty());
                EXPECT_GT(r[i].left, area.left);
                EXPECT_LE(r[i].right, area.right - 1);
                EXPECT_GT(r[i].top, area.top);
                EXPECT_LE(r[i].bottom, area.bottom - 1);
                for (std::size_t j = i + 1; j < r.size(); ++j) {
                    const bool apart = r[i].right < r[j].left || r[j].right < r[i].left ||
                                       r[i].bottom < r[j].top || r[j].bottom < r[i].top;
                    EXPECT_TRUE(apart) << "mode " << mode << ": " << i << " and " << j << " touch";
                }
            }
        }
}

TEST(GridGeometry, TinyGridsAndNumbersThatAreNoLayout) {
    EXPECT_TRUE(kv::ComputeLayoutRects(kClient, 7).empty());
    EXPECT_TRUE(kv::ComputeLayoutRects(kClient, 0).empty());
    // A grid too small for its cells gives empty cells, never a crash.
    const auto r = kv::ComputeLayoutRects({0, 0, 20, 5}, 64);
    ASSERT_EQ(r.size(), 64u);
    EXPECT_TRUE(r[63].Empty());
}

TEST(GridGeometry, PagesAndTheStoredMode) {
    EXPECT_EQ(kv::PageCount(1), 128);
    EXPECT_EQ(kv::PageCount(64), 2);
    EXPECT_EQ(kv::PageCount(36), 3);
    EXPECT_TRUE(kv::CanGoNextPage(126, 1));
    EXPECT_FALSE(kv::CanGoNextPage(127, 1));
    EXPECT_TRUE(kv::CanGoNextPage(0, 64));
    EXPECT_FALSE(kv::CanGoNextPage(1, 64));
    EXPECT_TRUE(kv::CanGoNextPage(1, 36));
    EXPECT_FALSE(kv::CanGoNextPage(2, 36));  // the last 20 windows never show in mode 36
    EXPECT_FALSE(kv::CanGoPrevPage(0));
    EXPECT_EQ(kv::FirstWindowOfPage(6, 2), 12);

    const std::pair<const char*, int> modes[] = {{"", 16}, {"abc", 16}, {"0", 16}, {"-4", 16},
                                                 {"9", 9}, {"64x", 64}, {"7", 7},  {" 25", 25}};
    for (const auto& [text, mode] : modes)
        EXPECT_EQ(kv::ParseWinMode(text), mode) << text;
    EXPECT_FALSE(kv::IsWindowMode(7));
}

TEST(GridGeometry, StripsFramesAndTheSingleWindow) {
    const auto p = kv::PlaceWindow({10, 20, 110, 220}, true);
    EXPECT_EQ(p.strip, (WinRect{10, 20, 110, 35}));
    EXPECT_EQ(p.video, (WinRect{10, 35, 110, 220}));
    EXPECT_EQ(kv::FrameRect(p), (WinRect{9, 19, 111, 221}));
    EXPECT_EQ(kv::FrameRect(kv::PlaceWindow({10, 20, 110, 220}, false)), (WinRect{9, 19, 111, 221}));

    // Paint area 802 x 702 -> window 800 x 700; 4:3 gives 600 rows centred: top 1 + 1 + 50.
    const WinRect area{0, 0, 802, 702};
    const auto s43 = kv::SingleWindowPlacement(area, false, 1);
    EXPECT_EQ(s43.video, (WinRect{1, 52, 801, 652}));
    EXPECT_EQ(kv::SingleWindowPlacement(area, false, 2).video.Height(), 450);
    EXPECT_EQ(kv::SingleWindowPlacement(area, false, 0).video, (WinRect{1, 1, 801, 701}));
    // Too wide a picture for the area: from one below the top to the bottom.
    const auto tall = kv::SingleWindowPlacement({0, 0, 802, 302}, true, 1);
    EXPECT_EQ(tall.strip, (WinRect{1, 1, 801, 16}));
    EXPECT_EQ(tall.video, (WinRect{1, 17, 801, 301}));
    EXPECT_EQ(kv::PaintArea({0, 0, 100, 50}, false), (WinRect{8, 0, 92, 50}));
    EXPECT_EQ(kv::PaintArea({0, 0, 100, 50}, true), (WinRect{0, 0, 100, 50}));
}

TEST(GridGeometry, TitleTexts) {
    EXPECT_EQ(kv::TitleText(4, "x", "y", false), "CH05");
    EXPECT_EQ(kv::TitleText(0, "Gate", "ch1", true), "Gate:ch1");
}

}  // namespace
