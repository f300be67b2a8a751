#pragma once
// The page layout of the main view as a rule without widgets: from the page id, the four panel
// switches and the screen size, where each panel of the main window goes and whether it shows.
// The view applies the result to its windows (COrvikView::ArrangePage). Panels the rule does
// not mention keep their place and visibility.
#include <array>
#include <optional>

namespace kv {

// A rectangle as left, top, right, bottom (right and bottom exclusive, as the window rectangles
// of the main window are given).
struct PageRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const PageRect&) const = default;
};

// The windows the layout places. The parameter pages are listed apart (ParamPage).
enum class PagePanel : int {
    SidePanel,      // PTZ, presets, colours, gauges (right column, bottom)
    LiveGrid,       // the video windows
    DevicePanel,    // device tree and group tab (right column, top)
    BottomToolBar,  // under the grid
    SlidePanel,     // the bottom tool bar's slide-button panel
    EventList,      // under the bottom tool bar when shown
    TopToolBar,     // the navigation column along the left edge
    EmapTree,
    EmapPage,
    EmapToolBar,
    FrontSetHost,  // host of the page tree and the parameter pages
    PageTree,      // inside the host
    Count
};
constexpr int kPagePanelCount = static_cast<int>(PagePanel::Count);

// The device parameter pages, children of the host.
enum class ParamPage : int {
    Base,
    Net,
    Video,
    Mask,
    Motion,
    VLoss,
    Record,
    Capture,
    Pan,
    Audio,
    Sensor,
    RS,
    Wifi,
    ThreeG,
    Ftp,
    Mailbox,
    Count
};
constexpr int kParamPageCount = static_cast<int>(ParamPage::Count);

// Page ids of the view.
constexpr int kPageLivePreview = 0;
constexpr int kPageEmapEditor = 2;

// The parameter page a page id shows (4 to 13, 15, 16, 19, 20), nothing for other ids.
std::optional<ParamPage> ParamPageOfId(int pageId);

// Fixed sizes of the main window, in pixels.
constexpr int kTopToolBarWidth = 62;
constexpr int kRightColumnWidth = 210;
constexpr int kSidePanelHeight = 363;
constexpr int kBottomToolBarHeight = 64;
constexpr int kEventListHeight = 100;
constexpr int kEmapToolBarHeight = 40;
constexpr int kPageTreeWidth = 210;
constexpr int kPageTreeTop = 10;

struct PanelSwitches {
    bool leftBarHidden = false;       // hides the top tool bar
    bool rightColumnHidden = false;   // hides the device panel and the side panel
    bool sidePanelCollapsed = false;  // the device panel reaches the bottom
    bool eventListShown = false;
};

struct PageLayoutInput {
    int pageId = kPageLivePreview;
    PanelSwitches switches;
    // Left and top of the view's client area; right and bottom are the screen's size.
    int viewLeft = 0, viewTop = 0;
    int screenWidth = 0, screenHeight = 0;
    // Height of the parameter-page host's client area (parameter pages only).
    int hostClientHeight = 0;
    bool configDeviceSet = false;
};

enum class Visibility { Unchanged, Show, Hide };

struct PanelPlacement {
    // Where the window goes (in the view's coordinates; the page tree and the parameter pages
    // in the host's); nothing keeps it where it is.
    std::optional<PageRect> rect;
    Visibility visibility = Visibility::Unchanged;
    bool operator==(const PanelPlacement&) const = default;
};

struct PageArrangement {
    // False for a page id without a layout: no window changes.
    bool arranged = false;
    // The motion page stops drawing its regions (any page but 7 while a configuration device
    // is set).
    bool stopRegionDrawing = false;
    std::array<PanelPlacement, kPagePanelCount> panels{};
    std::array<PanelPlacement, kParamPageCount> paramPages{};
    bool repaintEventList = false;
    bool fitMapWindow = false;       // the e-map page fits its map window to itself, repaints
    bool setEmapEditActive = false;  // the view's e-map edit switch is set
    bool raiseHost = false;          // the host comes to the foreground
    bool layoutTree = false;         // the page tree fits its tree to itself

    const PanelPlacement& operator[](PagePanel p) const { return panels[static_cast<int>(p)]; }
    const PanelPlacement& operator[](ParamPage p) const { return paramPages[static_cast<int>(p)]; }
};

PageArrangement ArrangePage(const PageLayoutInput& in);

}  // namespace kv
