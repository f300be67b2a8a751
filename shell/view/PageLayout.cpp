/*
 * Turns a page id, the four panel switches and the screen size into a PageArrangement without
 * touching any widget. The live preview and e-map editor pages each have a fixed branch that hides
 * the other page's panels and places its own. Any id in kParamPageIds shows the front set host
 * with the page tree and that one parameter page. Any other id returns with arranged false.
 * Arranger writes into the caller's arrangement by index, so a panel it never touches stays
 * Unchanged with no rect.
 */
#include "shell/view/PageLayout.h"

namespace kv {

namespace {

// The same id maps to ParamPage::Motion in the table below. Only for this id does
// stopRegionDrawing stay false while a configuration device is set.
constexpr int kMotionPageId = 7;

struct PageId {
    int id;
    ParamPage page;
};
// Ids 14, 17 and 18 have no entry, and Wifi and ThreeG have no id, so ParamPageOfId never returns
// those two pages.
constexpr PageId kParamPageIds[] = {
    {4, ParamPage::Base},   {5, ParamPage::Net},      {6, ParamPage::Video},    {7, ParamPage::Motion},
    {8, ParamPage::VLoss},  {9, ParamPage::Record},   {10, ParamPage::Capture}, {11, ParamPage::Pan},
    {12, ParamPage::Audio}, {13, ParamPage::Sensor},  {15, ParamPage::RS},      {16, ParamPage::Mask},
    {19, ParamPage::Ftp},   {20, ParamPage::Mailbox},
};

class Arranger {
public:
    explicit Arranger(PageArrangement& out) : out_(out) {}

    void Place(PagePanel p, PageRect r) { At(p).rect = r; }
    void Show(PagePanel p) { At(p).visibility = Visibility::Show; }
    void Hide(PagePanel p) { At(p).visibility = Visibility::Hide; }
    void ShowIf(PagePanel p, bool show) { show ? Show(p) : Hide(p); }
    // With std::nullopt every parameter page is hidden. Otherwise the kept page is left Unchanged
    // here, and the caller sets its rect and visibility.
    void HideParamPagesBut(std::optional<ParamPage> keep) {
        for (int i = 0; i < kParamPageCount; ++i)
            if (!keep || i != static_cast<int>(*keep)) out_.paramPages[i].visibility = Visibility::Hide;
    }

private:
    PanelPlacement& At(PagePanel p) { return out_.panels[static_cast<int>(p)]; }
    PageArrangement& out_;
};

}  // namespace

// A linear scan of the table; the ids in it are unique, so the first match is the only one.
std::optional<ParamPage> ParamPageOfId(int pageId) {
    for (const PageId& p : kParamPageIds)
        if (p.id == pageId) return p.page;
    return std::nullopt;
}

PageArrangement ArrangePage(const PageLayoutInput& in) {
    PageArrangement out;
    Arranger a(out);
    // R and B are the screen's size rather than the view's right and bottom edges, so every rect
    // runs from the view's origin out to the screen's extent.
    const int L = in.viewLeft, T = in.viewTop, R = in.screenWidth, B = in.screenHeight;
    const PanelSwitches& sw = in.switches;
    out.stopRegionDrawing = in.pageId != kMotionPageId && in.configDeviceSet;

    // A hidden bar or column counts as zero wide, so its neighbours take its space. On a 1920-wide
    // screen the grid's right edge is 1710 with the column shown and 1920 with it hidden.
    const int tw = sw.leftBarHidden ? 0 : kTopToolBarWidth;
    const int rw = sw.rightColumnHidden ? 0 : kRightColumnWidth;
    const int bh = sw.sidePanelCollapsed ? 0 : kSidePanelHeight;

    if (in.pageId == kPageLivePreview) {
        out.arranged = true;
        a.Hide(PagePanel::FrontSetHost);
        a.Hide(PagePanel::PageTree);
        a.HideParamPagesBut(std::nullopt);
        a.Hide(PagePanel::EmapPage);
        a.Hide(PagePanel::EmapToolBar);
        a.Hide(PagePanel::EmapTree);

        // eh lifts the bottom tool bar and the grid by the event list's height. With B = 1080 and
        // the list shown, the tool bar spans 916 to 980 and the grid ends at 916.
        int eh = 0;
        if (sw.eventListShown) {
            eh = kEventListHeight;
            a.Place(PagePanel::EventList, {L + tw, B - kEventListHeight, R - rw, B});
            a.Show(PagePanel::EventList);
            out.repaintEventList = true;
        } else {
            a.Hide(PagePanel::EventList);
        }
        // The side panel keeps its place at the bottom of the right column, whatever shows.
        a.Place(PagePanel::SidePanel, {R - rw, B - kSidePanelHeight, R, B});
        // The side panel shows only when the column is shown and the panel is not collapsed.
        a.ShowIf(PagePanel::SidePanel, !sw.rightColumnHidden && !sw.sidePanelCollapsed);
        // The device panel ends at B - bh, so with the side panel collapsed (bh = 0) it fills the
        // whole column.
        a.Place(PagePanel::DevicePanel, {R - rw, T, R, B - bh});
        a.ShowIf(PagePanel::DevicePanel, !sw.rightColumnHidden);
        a.Place(PagePanel::BottomToolBar, {L + tw, B - kBottomToolBarHeight - eh, R - rw, B - eh});
        a.Show(PagePanel::BottomToolBar);
        a.Show(PagePanel::SlidePanel);
        a.Place(PagePanel::TopToolBar, {L, T, L + tw, B});
        a.ShowIf(PagePanel::TopToolBar, !sw.leftBarHidden);
        a.Place(PagePanel::LiveGrid, {L + tw, T, R - rw, B - kBottomToolBarHeight - eh});
        a.Show(PagePanel::LiveGrid);
        return out;
    }

    if (in.pageId == kPageEmapEditor) {
        out.arranged = true;
        a.Hide(PagePanel::SidePanel);
        a.Hide(PagePanel::FrontSetHost);
        a.Hide(PagePanel::PageTree);
        a.HideParamPagesBut(std::nullopt);
        a.Hide(PagePanel::BottomToolBar);
        a.Hide(PagePanel::SlidePanel);
        a.Hide(PagePanel::LiveGrid);
        a.Hide(PagePanel::EventList);
        // A collapsed side panel leaves the e-map tree no height: the device panel reaches
        // the bottom.
        a.Place(PagePanel::EmapTree, {R - rw, B - bh, R, B});
        a.Place(PagePanel::DevicePanel, {R - rw, T, R, B - bh});
        a.ShowIf(PagePanel::EmapTree, !sw.rightColumnHidden);
        a.ShowIf(PagePanel::DevicePanel, !sw.rightColumnHidden);
        a.Place(PagePanel::EmapToolBar, {L + tw, B - kEmapToolBarHeight, R - rw, B});
        a.Show(PagePanel::EmapToolBar);
        a.Place(PagePanel::TopToolBar, {L, T, L + tw, B});
        a.ShowIf(PagePanel::TopToolBar, !sw.leftBarHidden);
        a.Place(PagePanel::EmapPage, {L + tw, T, R - rw, B - kEmapToolBarHeight});
        a.Show(PagePanel::EmapPage);
        // The map fit and the edit switch are left to the view as flags, because this rule has no
        // widgets to act on.
        out.fitMapWindow = true;
        out.setEmapEditActive = true;
        return out;
    }

    // Both fixed pages have returned by now, so only parameter-page ids reach the lookup.
    const std::optional<ParamPage> page = ParamPageOfId(in.pageId);
    if (!page) return out;
    out.arranged = true;
    a.Hide(PagePanel::EmapTree);
    a.Hide(PagePanel::EmapToolBar);
    a.HideParamPagesBut(page);
    // The host stays where it was created (centred over the view); the grid, the panels and
    // the tool bars stay as they were behind it.
    a.Show(PagePanel::FrontSetHost);
    out.raiseHost = true;
    a.Place(PagePanel::PageTree, {0, kPageTreeTop, kPageTreeWidth, in.hostClientHeight});
    a.Show(PagePanel::PageTree);
    out.layoutTree = true;
    PanelPlacement& shown = out.paramPages[static_cast<int>(*page)];
    // The parameter page starts to the right of the page tree's 210-pixel width and runs to the
    // screen's right and bottom edges.
    shown.rect = PageRect{L + kPageTreeWidth, T, R, B};
    shown.visibility = Visibility::Show;
    return out;
}

}  // namespace kv
