// The map page's split between the map and its video panes, and which pane a video goes into.
#include <gtest/gtest.h>

#include "emap/PanePlan.h"

namespace {

using kv::emap::PaneRect;
using kv::emap::PaneSlots;
using kv::emap::PlaceMapPage;

TEST(PanePlan, GridsOfThePaneCounts) {
    const struct {
        int count, columns, rows;
    } cases[] = {{1, 1, 1}, {4, 2, 2}, {6, 2, 3}, {8, 2, 4}, {16, 4, 4}, {9, 1, 1}, {0, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(kv::emap::GridOf(c.count), (kv::emap::PaneGrid{c.columns, c.rows})) << c.count;
}

TEST(PanePlan, PageSplitsBetweenMapAndPanes) {
    const struct {
        int width, height, count;
        bool open;
        PaneRect map, first, last;
        std::size_t panes;
    } cases[] = {
        // No pane open: all map, whatever the count.
        {1600, 900, 16, false, {0, 0, 1600, 900}, {}, {}, 0},
        // One pane: a 30% column, the cell as high as a 4:3 picture and its title.
        {1600, 900, 1, true, {0, 0, 1118, 900}, {1120, 0, 480, 378}, {1120, 0, 480, 378}, 1},
        // Four: two columns in 40%, the second ending at the page's edge.
        {1600, 900, 4, true, {0, 0, 958, 900}, {960, 0, 319, 257}, {1281, 259, 319, 257}, 4},
        // Eight on a low page: the rows share the height.
        {1600, 600, 8, true, {0, 0, 958, 600}, {960, 0, 319, 148}, {1281, 450, 319, 148}, 8},
        // Sixteen: half the page in four columns.
        {1000, 800, 16, true, {0, 0, 498, 800}, {500, 0, 123, 110}, {876, 336, 124, 110}, 16},
        // A page with no room.
        {0, 0, 4, true, {0, 0, 0, 0}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        const kv::emap::PagePlacement p = PlaceMapPage(c.width, c.height, c.count, c.open);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " panes " << c.count);
        EXPECT_EQ(p.map, c.map);
        ASSERT_EQ(p.panes.size(), c.panes);
        if (c.panes == 0) continue;
        EXPECT_EQ(p.panes.front(), c.first);
        EXPECT_EQ(p.panes.back(), c.last);
        // Every pane lies right of the map, inside the page, apart from the others.
        for (std::size_t i = 0; i < p.panes.size(); ++i) {
            const PaneRect& r = p.panes[i];
            EXPECT_GE(r.x, c.map.w + kv::emap::kPaneGap);
            EXPECT_LE(r.x + r.w, c.width);
            EXPECT_LE(r.y + r.h, c.height);
            EXPECT_GT(r.w, 0);
            EXPECT_GT(r.h, kv::emap::kPaneTitleHeight);
            for (std::size_t j = i + 1; j < p.panes.size(); ++j) {
                const PaneRect& o = p.panes[j];
                const bool apart =
                    o.x >= r.x + r.w || r.x >= o.x + o.w || o.y >= r.y + r.h || r.y >= o.y + o.h;
                EXPECT_TRUE(apart) << i << " and " << j;
            }
        }
    }
}

TEST(PanePlan, NewVideoTakesFreePaneThenTheOldest) {
    PaneSlots s(4);
    EXPECT_EQ(s.Open(1, 0).pane, 0);
    EXPECT_EQ(s.Open(1, 1).pane, 1);
    EXPECT_EQ(s.Open(2, 0).pane, 2);
    // The same channel again stays where it is.
    const PaneSlots::Opened again = s.Open(1, 1);
    EXPECT_EQ(again.pane, 1);
    EXPECT_TRUE(again.already);
    EXPECT_FALSE(again.evicted);
    // A closed pane is the first free one.
    EXPECT_EQ(s.Close(0), (PaneSlots::Channel{1, 0}));
    EXPECT_FALSE(s.Close(0));
    EXPECT_EQ(s.Open(3, 0).pane, 0);
    EXPECT_EQ(s.Open(3, 1).pane, 3);
    // Full: the longest-open one (1,1 in pane 1) gives its place up.
    const PaneSlots::Opened full = s.Open(4, 0);
    EXPECT_EQ(full.pane, 1);
    EXPECT_EQ(full.evicted, (PaneSlots::Channel{1, 1}));
    EXPECT_EQ(s.OpenCount(), 4);
}

TEST(PanePlan, FewerPanesAndGoneDevicesCloseTheirs) {
    PaneSlots s(8);
    for (int ch = 0; ch < 6; ++ch)
        s.Open(ch < 3 ? 1 : 2, ch);
    // Down to four: the channels of panes 4 and 5 are handed back, in pane order.
    EXPECT_EQ(s.SetCount(4), (std::vector<PaneSlots::Channel>{{2, 4}, {2, 5}}));
    EXPECT_EQ(s.Count(), 4);
    EXPECT_EQ(s.Find(2, 4), -1);
    // A deleted device's panes are freed, nothing handed back.
    EXPECT_EQ(s.Forget(1), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(s.CloseAll(), (std::vector<PaneSlots::Channel>{{2, 3}}));
    EXPECT_EQ(s.OpenCount(), 0);
    EXPECT_EQ(s.SetCount(0), std::vector<PaneSlots::Channel>{});
    EXPECT_EQ(s.Count(), 1);
}

}  // namespace
