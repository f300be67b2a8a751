#pragma once
// The windows of the main window and where the page puts them: one slot per panel and per
// parameter page, the page shown and its switches. Windows that other subsystems build are
// handed over with SetPanel and SetParamPage; until one is, a placeholder keeps its place in the
// layout. The view asks for the arrangement and hands it here to be applied.
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <array>

#include "shell/view/PageLayout.h"

class CTopToolDialog;

class PanelRegistry {
public:
    // `view` is the parent of the panels and the screen's stand-in when no screen is known.
    explicit PanelRegistry(QWidget& view) : view_(view) {}

    // A window handed over replaces the placeholder (the registry takes it over and deletes the
    // placeholder).
    QWidget* Panel(kv::PagePanel panel) const { return panels_[static_cast<int>(panel)]; }
    void SetPanel(kv::PagePanel panel, QWidget* window);
    QWidget* ParamPageWindow(kv::ParamPage page) const { return paramPages_[static_cast<int>(page)]; }
    void SetParamPage(kv::ParamPage page, QWidget* window);
    // Puts a window in its slot as it is made, without moving it (the view's own windows).
    void Place(kv::PagePanel panel, QWidget* window) { panels_[static_cast<int>(panel)] = window; }
    // Every slot still empty gets its placeholder; the front set host becomes a window of its own
    // over the view with the page tree and the parameter pages inside it.
    void FillPlaceholders();
    CTopToolDialog* TopToolBar() const;

    // --- The page and its switches ---
    int PageId() const { return pageId_; }
    void SetPageId(int id) { pageId_ = id; }
    kv::PanelSwitches& Switches() { return switches_; }
    bool EmapEditActive() const { return emapEditActive_; }
    void SetEmapEditActive(bool on) { emapEditActive_ = on; }
    bool FullScreen() const { return fullScreen_; }
    void SetFullScreen(bool on) { fullScreen_ = on; }
    // The screen the layout fills: the primary screen's size unless set.
    void SetScreenSize(QSize size) { screenSize_ = size; }

    // What the layout rule needs of the page now.
    kv::PageLayoutInput LayoutInput(bool configDeviceSet) const;
    // Shows, hides and places the windows as the arrangement says.
    void Apply(const kv::PageArrangement& a);

private:
    QWidget* MakePlaceholder(kv::PagePanel panel);

    QWidget& view_;
    std::array<QPointer<QWidget>, kv::kPagePanelCount> panels_{};
    std::array<QPointer<QWidget>, kv::kParamPageCount> paramPages_{};
    QSize screenSize_;
    int pageId_ = kv::kPageLivePreview;
    kv::PanelSwitches switches_;
    bool emapEditActive_ = false;
    bool fullScreen_ = false;
};
