/*
 * Holds the main window's panel and parameter-page widgets in QPointer slots and applies
 * PageArrangement results to them. FillPlaceholders fills each empty slot with a labelled
 * CPanelPlaceholder and nests the page tree and parameter pages inside the front set host.
 * SetPanel swaps a slot, deleting the old widget and carrying its geometry and visibility over.
 * LayoutInput gathers the current page, switches and screen size for ArrangePage, and Apply writes
 * the result back to the widgets. A QPointer slot becomes null when its widget is destroyed
 * elsewhere, so every use checks it first.
 */
#include "shell/view/PanelRegistry.h"

#include <QGuiApplication>
#include <QScreen>

#include "shell/view/CPanelPlaceholder.h"
#include "shell/view/CTopToolDialog.h"

using kv::PagePanel;
using kv::ParamPage;

namespace {

struct PlaceholderLook {
    const char* name;
    QColor fill;
};

// Gives each panel a label and a fill colour. TopToolBar, SlidePanel and Count fall through to an
// empty name on black. FillPlaceholders never makes a SlidePanel placeholder, so of these only
// TopToolBar can get that default.
PlaceholderLook LookOf(PagePanel panel) {
    switch (panel) {
        case PagePanel::LiveGrid:
            return {"Live video", QColor(16, 16, 16)};
        case PagePanel::DevicePanel:
            return {"Device list", QColor(214, 214, 214)};
        case PagePanel::SidePanel:
            return {"PTZ and presets", QColor(176, 176, 176)};
        case PagePanel::BottomToolBar:
            return {"Video tool bar", QColor(64, 64, 64)};
        case PagePanel::EventList:
            return {"Events", QColor(240, 240, 240)};
        case PagePanel::EmapTree:
            return {"Maps", QColor(214, 214, 214)};
        case PagePanel::EmapPage:
            return {"Electronic map", QColor(230, 230, 220)};
        case PagePanel::EmapToolBar:
            return {"Map tool bar", QColor(64, 64, 64)};
        case PagePanel::FrontSetHost:
            return {"Front Set", QColor(205, 205, 205)};
        case PagePanel::PageTree:
            return {"Pages", QColor(230, 230, 230)};
        case PagePanel::TopToolBar:
        case PagePanel::SlidePanel:
        case PagePanel::Count:
            break;
    }
    return {"", QColor(0, 0, 0)};
}

QRect ToQRect(const kv::PageRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// A null widget is ignored. The geometry is set only when a rect is given and before the widget is
// shown, and an Unchanged visibility leaves the widget as it is.
void PlaceWindow(QWidget* w, const kv::PanelPlacement& p) {
    if (!w) return;
    if (p.rect) w->setGeometry(ToQRect(*p.rect));
    if (p.visibility == kv::Visibility::Show) w->show();
    if (p.visibility == kv::Visibility::Hide) w->hide();
}

}  // namespace

// The placeholder is a child of the view and stays hidden until an arrangement shows it.
QWidget* PanelRegistry::MakePlaceholder(PagePanel panel) {
    const PlaceholderLook look = LookOf(panel);
    auto* w = new CPanelPlaceholder(QString::fromUtf8(look.name), look.fill, &view_);
    w->hide();
    return w;
}

void PanelRegistry::FillPlaceholders() {
    for (int i = 0; i < kv::kPagePanelCount; ++i) {
        const auto panel = static_cast<PagePanel>(i);
        // The slide-button panel belongs to the bottom tool bar and comes with it.
        if (!panels_[i] && panel != PagePanel::SlidePanel) panels_[i] = MakePlaceholder(panel);
    }
    // The host is a window of its own over the view, centred on it.
    if (QWidget* host = panels_[static_cast<int>(PagePanel::FrontSetHost)]) {
        // Passing flags to setParent replaces the window flags. The host gets a fixed 900x600 size
        // and stays hidden; Apply centres it on the view when it is first shown.
        host->setParent(&view_, Qt::Tool | Qt::FramelessWindowHint);
        host->resize(900, 600);
        host->hide();
    }
    // The first loop has already filled the host slot, so the tree always gets a parent here.
    if (QWidget* tree = panels_[static_cast<int>(PagePanel::PageTree)])
        tree->setParent(panels_[static_cast<int>(PagePanel::FrontSetHost)]);
    // Only empty parameter-page slots get a placeholder, each a hidden child of the host.
    for (int i = 0; i < kv::kParamPageCount; ++i) {
        if (paramPages_[i]) continue;
        auto* page = new CPanelPlaceholder(QStringLiteral("Parameters"), QColor(236, 236, 236),
                                           panels_[static_cast<int>(PagePanel::FrontSetHost)]);
        page->hide();
        paramPages_[i] = page;
    }
}

CTopToolDialog* PanelRegistry::TopToolBar() const {
    return qobject_cast<CTopToolDialog*>(Panel(PagePanel::TopToolBar));
}

// Handing over the widget already in the slot returns early; otherwise the delete below would
// destroy it. The old widget's geometry and visibility are read before it is deleted. A null
// window only empties the slot and deletes the old widget.
void PanelRegistry::SetPanel(PagePanel panel, QWidget* window) {
    QPointer<QWidget>& slot = panels_[static_cast<int>(panel)];
    if (slot == window) return;
    const QRect where = slot ? slot->geometry() : QRect();
    const bool shown = slot && slot->isVisible();
    delete slot.data();
    slot = window;
    if (!window) return;
    if (panel == PagePanel::FrontSetHost) {
        // The host keeps its own flags, with Tool added, and keeps its own size instead of the old
        // geometry.
        window->setParent(&view_, window->windowFlags() | Qt::Tool);
    } else if (panel == PagePanel::PageTree) {
        window->setParent(Panel(PagePanel::FrontSetHost));
    } else {
        window->setParent(&view_);
        window->setGeometry(where);
    }
    // In every case, including the host and the page tree, the new widget takes the old one's
    // visibility.
    window->setVisible(shown);
}

void PanelRegistry::SetParamPage(ParamPage page, QWidget* window) {
    QPointer<QWidget>& slot = paramPages_[static_cast<int>(page)];
    delete slot.data();
    slot = window;
    if (window) {
        window->setParent(Panel(PagePanel::FrontSetHost));
        window->hide();
    }
}

// The view's origin is always 0,0, so every rect the layout gives is relative to the view.
kv::PageLayoutInput PanelRegistry::LayoutInput(bool configDeviceSet) const {
    kv::PageLayoutInput in;
    in.pageId = pageId_;
    in.switches = switches_;
    in.viewLeft = 0;
    in.viewTop = 0;
    // The frame covers the primary screen; the layout is in screen pixels.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A size set with SetScreenSize comes first, then the primary screen, and then the view's own
    // size.
    const QSize size = screenSize_.isValid() ? screenSize_
                       : screen              ? screen->geometry().size()
                                             : view_.size();
    in.screenWidth = size.width();
    in.screenHeight = size.height();
    QWidget* host = Panel(PagePanel::FrontSetHost);
    // With no host the height is 0, which only the parameter pages' tree rect uses.
    in.hostClientHeight = host ? host->height() : 0;
    in.configDeviceSet = configDeviceSet;
    return in;
}

// Panels and pages are placed first and the host last. The grid is skipped while it is a top-level
// window, which is how it stays in full screen.
void PanelRegistry::Apply(const kv::PageArrangement& a) {
    QWidget* host = Panel(PagePanel::FrontSetHost);
    for (int i = 0; i < kv::kPagePanelCount; ++i) {
        const auto panel = static_cast<PagePanel>(i);
        if (panel == PagePanel::FrontSetHost) continue;
        // The grid in full screen is a window of its own until Enter or Escape.
        if (panel == PagePanel::LiveGrid && panels_[i] && panels_[i]->isWindow()) continue;
        PlaceWindow(panels_[i], a.panels[i]);
    }
    for (int i = 0; i < kv::kParamPageCount; ++i)
        PlaceWindow(paramPages_[i], a.paramPages[i]);
    if (host) {
        const kv::PanelPlacement& p = a[PagePanel::FrontSetHost];
        if (p.visibility == kv::Visibility::Hide) host->hide();
        if (p.visibility == kv::Visibility::Show) {
            // The host is centred only when it is hidden, so a shown host that was moved keeps its
            // position. With the view's centre at (960,540) in global coordinates, a 900x600 host
            // goes to (511,241).
            if (!host->isVisible())
                host->move(view_.mapToGlobal(view_.rect().center()) - host->rect().center());
            host->show();
        }
        // The host is raised after it is shown, so activateWindow acts on a visible window.
        if (a.raiseHost) {
            host->raise();
            host->activateWindow();
        }
    }
    if (a.repaintEventList && Panel(PagePanel::EventList)) Panel(PagePanel::EventList)->update();
}
