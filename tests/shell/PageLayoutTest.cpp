// The page layout of the main window, as a rule: where each panel goes for every page and
// every combination of the four panel switches, on the two screen sizes the program runs on.
#include <gtest/gtest.h>

#include <vector>

#include "shell/view/PageLayout.h"

using kv::ArrangePage;
using kv::PageArrangement;
using kv::PageLayoutInput;
using kv::PagePanel;
using kv::PageRect;
using kv::PanelSwitches;
using kv::ParamPage;
using kv::Visibility;

namespace {

// Every input built here has a host client height of 600. The parameter page test expects the page
// tree to end at that same 600.
PageLayoutInput Input(int page, PanelSwitches sw, int w = 1920, int h = 1080) {
    PageLayoutInput in;
    in.pageId = page;
    in.switches = sw;
    in.screenWidth = w;
    in.screenHeight = h;
    in.hostClientHeight = 600;
    return in;
}

// Maps the low four bits onto the four switches in order, bit 1 first and bit 8 last. For example,
// 1 | 2 = 3 gives {true, true, false, false}. Higher bits are dropped, so 16 would give all four
// off.
PanelSwitches Switches(int bits) {
    return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
}

// One panel's expected rectangle and visibility. Panels a case does not list are not checked at
// all.
struct Expect {
    PagePanel panel;
    PageRect rect;
    Visibility visibility;
};

// Each expected panel must have a rectangle. The ASSERT ends this Check call at the first panel
// without one, and its later panels go unchecked. The trace tags every failure with the panel's
// enum number.
void Check(const PageArrangement& a, const std::vector<Expect>& expected) {
    for (const Expect& e : expected) {
        SCOPED_TRACE(static_cast<int>(e.panel));
        ASSERT_TRUE(a[e.panel].rect.has_value());
        EXPECT_EQ(*a[e.panel].rect, e.rect);
        EXPECT_EQ(a[e.panel].visibility, e.visibility);
    }
}

// One-letter forms keep the case tables narrow.
constexpr Visibility S = Visibility::Show;
constexpr Visibility H = Visibility::Hide;

}  // namespace

// The worked cases of the page layout, with their numbers on a 1920 x 1080 and a 1280 x 720 screen.
TEST(PageLayoutTest, LivePreviewPlacesEveryPanel) {
    // switches is the bit set handed to Switches, and w and h are the screen size.
    struct Case {
        const char* name;
        int switches;
        int w, h;
        std::vector<Expect> expected;
    };
    // Rectangles read as left, top, right, bottom. On 1920 x 1080 the left bar is 62 wide and the
    // right column is 1920 - 1710 = 210 wide. The bottom bar is 1080 - 1016 = 64 high, and the
    // device panel ends at 717. On 1280 x 720 the column starts at 1070, still 210 wide, and the
    // split is at 357. The event list takes 100 at the bottom: 980 to 1080 on the large screen.
    const std::vector<Case> cases = {
        {"default",
         0,
         1920,
         1080,
         {{PagePanel::TopToolBar, {0, 0, 62, 1080}, S},
          {PagePanel::LiveGrid, {62, 0, 1710, 1016}, S},
          {PagePanel::BottomToolBar, {62, 1016, 1710, 1080}, S},
          {PagePanel::DevicePanel, {1710, 0, 1920, 717}, S},
          {PagePanel::SidePanel, {1710, 717, 1920, 1080}, S}}},
        {"left bar and right column hidden: the grid spans the width",
         1 | 2,
         1920,
         1080,
         {{PagePanel::TopToolBar, {0, 0, 0, 1080}, H},
          {PagePanel::LiveGrid, {0, 0, 1920, 1016}, S},
          {PagePanel::BottomToolBar, {0, 1016, 1920, 1080}, S},
          {PagePanel::DevicePanel, {1920, 0, 1920, 717}, H},
          {PagePanel::SidePanel, {1920, 717, 1920, 1080}, H}}},
        {"event list: grid 100 shorter, bottom bar 100 higher, side panel stays",
         8,
         1920,
         1080,
         {{PagePanel::LiveGrid, {62, 0, 1710, 916}, S},
          {PagePanel::BottomToolBar, {62, 916, 1710, 980}, S},
          {PagePanel::EventList, {62, 980, 1710, 1080}, S},
          {PagePanel::SidePanel, {1710, 717, 1920, 1080}, S}}},
        {"collapsed side panel: the device panel reaches the bottom",
         4,
         1920,
         1080,
         {{PagePanel::DevicePanel, {1710, 0, 1920, 1080}, S},
          {PagePanel::SidePanel, {1710, 717, 1920, 1080}, H},
          {PagePanel::LiveGrid, {62, 0, 1710, 1016}, S}}},
        {"small screen",
         0,
         1280,
         720,
         {{PagePanel::TopToolBar, {0, 0, 62, 720}, S},
          {PagePanel::LiveGrid, {62, 0, 1070, 656}, S},
          {PagePanel::BottomToolBar, {62, 656, 1070, 720}, S},
          {PagePanel::DevicePanel, {1070, 0, 1280, 357}, S},
          {PagePanel::SidePanel, {1070, 357, 1280, 720}, S}}},
        {"small screen, everything on",
         8 | 4,
         1280,
         720,
         {{PagePanel::LiveGrid, {62, 0, 1070, 556}, S},
          {PagePanel::EventList, {62, 620, 1070, 720}, S},
          {PagePanel::DevicePanel, {1070, 0, 1280, 720}, S}}},
    };
    // An ASSERT inside this loop ends the whole test at the first failing case. The cases after it
    // are not run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageArrangement a = ArrangePage(Input(kv::kPageLivePreview, Switches(c.switches), c.w, c.h));
        ASSERT_TRUE(a.arranged);
        Check(a, c.expected);
        // Beyond each case's own panels, live preview always shows the slide panel. It hides the
        // e-map panels, the settings host and every parameter page.
        EXPECT_EQ(a[PagePanel::SlidePanel].visibility, S);
        for (PagePanel p : {PagePanel::FrontSetHost, PagePanel::PageTree, PagePanel::EmapPage,
                            PagePanel::EmapToolBar, PagePanel::EmapTree})
            EXPECT_EQ(a[p].visibility, H);
        for (int i = 0; i < kv::kParamPageCount; ++i)
            EXPECT_EQ(a.paramPages[i].visibility, H);
        EXPECT_FALSE(a.setEmapEditActive);
        // The event list is flagged for repainting exactly when bit 8 is set.
        EXPECT_EQ(a.repaintEventList, (c.switches & 8) != 0);
    }
}

// The map page takes the grid's place, 62 to 1710. It is 1040 high, which leaves 40 at the bottom
// for the e-map tool bar. The e-map tree sits where the side panel sits in live preview, 717 to
// 1080.
TEST(PageLayoutTest, EmapEditorHidesTheGridAndTheBottomBarWhichComeBackOnPageZero) {
    const PageArrangement a = ArrangePage(Input(kv::kPageEmapEditor, Switches(0)));
    ASSERT_TRUE(a.arranged);
    Check(a, {{PagePanel::EmapPage, {62, 0, 1710, 1040}, S},
              {PagePanel::EmapToolBar, {62, 1040, 1710, 1080}, S},
              {PagePanel::EmapTree, {1710, 717, 1920, 1080}, S},
              {PagePanel::DevicePanel, {1710, 0, 1920, 717}, S},
              {PagePanel::TopToolBar, {0, 0, 62, 1080}, S}});
    for (PagePanel p : {PagePanel::LiveGrid, PagePanel::BottomToolBar, PagePanel::SlidePanel,
                        PagePanel::SidePanel, PagePanel::EventList, PagePanel::FrontSetHost})
        EXPECT_EQ(a[p].visibility, H);
    EXPECT_TRUE(a.setEmapEditActive);
    EXPECT_TRUE(a.fitMapWindow);

    // The event list switch does not shorten the map.
    const PageArrangement withList = ArrangePage(Input(kv::kPageEmapEditor, Switches(8)));
    EXPECT_EQ(*withList[PagePanel::EmapPage].rect, (PageRect{62, 0, 1710, 1040}));
    EXPECT_EQ(withList[PagePanel::EventList].visibility, H);

    // A collapsed side panel leaves the e-map tree without height under a full device panel.
    const PageArrangement collapsed = ArrangePage(Input(kv::kPageEmapEditor, Switches(4)));
    EXPECT_EQ(*collapsed[PagePanel::DevicePanel].rect, (PageRect{1710, 0, 1920, 1080}));
    EXPECT_EQ(collapsed[PagePanel::EmapTree].rect->Height(), 0);

    // Bits 1 and 2 widen the map to the whole 0 to 1920 and hide the column's two panels.
    const PageArrangement hidden = ArrangePage(Input(kv::kPageEmapEditor, Switches(1 | 2)));
    EXPECT_EQ(*hidden[PagePanel::EmapPage].rect, (PageRect{0, 0, 1920, 1040}));
    EXPECT_EQ(hidden[PagePanel::EmapTree].visibility, H);
    EXPECT_EQ(hidden[PagePanel::DevicePanel].visibility, H);

    // ArrangePage works only from its input, so a fresh live preview call shows the grid and bar
    // again with no reset.
    const PageArrangement back = ArrangePage(Input(kv::kPageLivePreview, Switches(0)));
    EXPECT_EQ(back[PagePanel::LiveGrid].visibility, S);
    EXPECT_EQ(back[PagePanel::BottomToolBar].visibility, S);
    EXPECT_EQ(back[PagePanel::EmapPage].visibility, H);
}

// Every combination of the switches on both pages and both screens: the shown panels cover the
// screen exactly, without overlapping.
TEST(PageLayoutTest, ShownPanelsTileTheScreenForEverySwitchCombination) {
    // For each screen size, page and all 16 switch sets, the shown panels are tested together.
    // They must stay inside the screen and not overlap pairwise, where edges that touch count as
    // apart. Their summed area must also equal the screen's area. Together these give an exact
    // cover. Hidden panels with rectangles, such as a 0-wide tool bar, are skipped. A shown 0-high
    // panel, like the collapsed e-map tree, adds nothing to the area.
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
        for (int page : {kv::kPageLivePreview, kv::kPageEmapEditor}) {
            for (int bits = 0; bits < 16; ++bits) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " page " << page << " switches " << bits);
                const PageArrangement a = ArrangePage(Input(page, Switches(bits), w, h));
                std::vector<PageRect> shown;
                for (int i = 0; i < kv::kPagePanelCount; ++i) {
                    const auto& p = a.panels[i];
                    if (p.visibility != S || !p.rect) continue;
                    ASSERT_GE(p.rect->Width(), 0);
                    ASSERT_GE(p.rect->Height(), 0);
                    shown.push_back(*p.rect);
                }
                long long area = 0;
                for (std::size_t i = 0; i < shown.size(); ++i) {
                    area += static_cast<long long>(shown[i].Width()) * shown[i].Height();
                    EXPECT_GE(shown[i].left, 0);
                    EXPECT_LE(shown[i].right, w);
                    EXPECT_LE(shown[i].bottom, h);
                    for (std::size_t j = i + 1; j < shown.size(); ++j) {
                        const bool apart = shown[i].right <= shown[j].left ||
                                           shown[j].right <= shown[i].left ||
                                           shown[i].bottom <= shown[j].top || shown[j].bottom <= shown[i].top;
                        EXPECT_TRUE(apart) << i << " overlaps " << j;
                    }
                }
                EXPECT_EQ(area, static_cast<long long>(w) * h);
            }
        }
    }
}

// Page ids 4 to 20 map to parameter pages. The ids 14, 17 and 18 are not among them; the next test
// treats them as pages without layout.
TEST(PageLayoutTest, ParameterPagesShowOnePageInTheHostAndLeaveTheRestAsItWas) {
    const std::vector<std::pair<int, ParamPage>> ids = {
        {4, ParamPage::Base},   {5, ParamPage::Net},     {6, ParamPage::Video},    {7, ParamPage::Motion},
        {8, ParamPage::VLoss},  {9, ParamPage::Record},  {10, ParamPage::Capture}, {11, ParamPage::Pan},
        {12, ParamPage::Audio}, {13, ParamPage::Sensor}, {15, ParamPage::RS},      {16, ParamPage::Mask},
        {19, ParamPage::Ftp},   {20, ParamPage::Mailbox}};
    for (const auto& [id, page] : ids) {
        SCOPED_TRACE(id);
        const PageArrangement a = ArrangePage(Input(id, Switches(0)));
        ASSERT_TRUE(a.arranged);
        EXPECT_EQ(a[PagePanel::FrontSetHost].visibility, S);
        // The settings host is shown but gets no rectangle, so it keeps wherever it already is.
        EXPECT_FALSE(a[PagePanel::FrontSetHost].rect.has_value());  // not moved
        EXPECT_TRUE(a.raiseHost);
        EXPECT_TRUE(a.layoutTree);
        EXPECT_EQ(*a[PagePanel::PageTree].rect, (PageRect{0, 10, 210, 600}));
        for (int i = 0; i < kv::kParamPageCount; ++i) {
            if (i == static_cast<int>(page)) {
                EXPECT_EQ(a.paramPages[i].visibility, S);
                // The chosen parameter page fills from the page tree's right edge, 210, to the
                // screen's full width and height.
                EXPECT_EQ(*a.paramPages[i].rect, (PageRect{210, 0, 1920, 1080}));
            } else {
                EXPECT_EQ(a.paramPages[i].visibility, H);
            }
        }
        EXPECT_EQ(a[PagePanel::EmapTree].visibility, H);
        EXPECT_EQ(a[PagePanel::EmapToolBar].visibility, H);
        // Comparing with a default PanelPlacement means these panels get no rectangle, and no
        // visibility other than the default.
        for (PagePanel p : {PagePanel::LiveGrid, PagePanel::BottomToolBar, PagePanel::DevicePanel,
                            PagePanel::SidePanel, PagePanel::TopToolBar, PagePanel::EventList})
            EXPECT_EQ(a[p], kv::PanelPlacement{}) << static_cast<int>(p);
    }
}

TEST(PageLayoutTest, PageWithoutLayoutChangesNoWindowAndRegionDrawingStopsOffTheMotionPage) {
    // Ids with no layout, -1 among them, tested with all switches on and a configured device.
    // Nothing is arranged, every placement stays default, and region drawing is told to stop.
    for (int id : {1, 3, 14, 17, 18, 21, -1}) {
        SCOPED_TRACE(id);
        PageLayoutInput in = Input(id, Switches(15));
        in.configDeviceSet = true;
        const PageArrangement a = ArrangePage(in);
        EXPECT_FALSE(a.arranged);
        for (const auto& p : a.panels)
            EXPECT_EQ(p, kv::PanelPlacement{});
        for (const auto& p : a.paramPages)
            EXPECT_EQ(p, kv::PanelPlacement{});
        EXPECT_TRUE(a.stopRegionDrawing);
    }
    // Among these cases, drawing stops only when a configured device is set and the page is not 7,
    // the motion page id in the table above. Without a device set, page 0 does not stop it.
    for (auto [page, device, stop] : {std::tuple{7, true, false}, std::tuple{0, true, true},
                                      std::tuple{4, true, true}, std::tuple{0, false, false}}) {
        PageLayoutInput in = Input(page, Switches(0));
        in.configDeviceSet = device;
        EXPECT_EQ(ArrangePage(in).stopRegionDrawing, stop) << page << " " << device;
    }
}
