#include "shell/view/MapHost.h"

#include <mutex>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "emap/CMapTreeDlg.h"
#include "emap/EmapFile.h"
#include "emap/EmapPages.h"
#include "liveview/LiveViewCommands.h"
#include "platform/AppPaths.h"
#include "shell/view/AlarmHost.h"
#include "shell/view/COrvikView.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/PanelRegistry.h"
#include "skinlib/WindowText.h"
#include "uikit/CVideoStatic.h"

using kv::PagePanel;

MapHost::MapHost(COrvikView& view) : view_(view), hub_(&view.Hub()) {}

void MapHost::CreateWindows() {
    const std::string folder = hub_->Profile().programFolder;
    emapHost_ = new CEditEmapDialog(folder + kv::emap::kSpotFileName, &view_);
    kv::emap::EmapComponent& map = emapHost_->Component();
    // Alarms reach their spots while the edit page shows.
    view_.Alarms().SetEmapEvents(&map);
    // The pictures are read-only assets: in the home folder, else beside the program.
    const auto assetFolder = [](const char* probe) {
        const std::string path = kv::FindAsset(probe);
        return path.substr(0, path.rfind('/') + 1);
    };
    auto* toolBar = new CEmapToolDialog(*emapHost_, assetFolder("res/toolbottom.png"), &view_);
    toolBar->SetLeaveFullScreen([this] {
        view_.Panels().SetFullScreen(false);
        view_.RedrawView();
    });
    emapTree_ = new CMapTreeDlg(folder + kv::emap::kMapFileName, map, &view_);
    emapTree_->SetAsk([this](std::string& name, std::string& path) {
        CMapPathDlg dialog(&view_);
        if (dialog.exec() != QDialog::Accepted) return false;
        name = dialog.Name();
        path = dialog.Path();
        return true;
    });
    const auto tell = [this](const QString& text) { view_.ShowTip("tips", text.toStdString()); };
    QObject::connect(emapTree_, &CMapTreeDlg::problem, &view_, tell);
    QObject::connect(&map, &kv::emap::EmapComponent::problem, &view_, tell);
    QObject::connect(&map, &kv::emap::EmapComponent::notice, &view_, tell);
    // The component reads the devices for its icon menu and its spots' states.
    map.SetParam(&hub_->Wiring().devices);
    map.SetMarkFolder(assetFolder("res/emap/spot_channel.png"));
    // A spot's device: by its number text, or by its id when it has none.
    const auto spotDevice = [this](const std::string& devNum, int deviceId) {
        CDeviceList& devices = hub_->Wiring().devices;
        return devNum.empty() ? devices.FindDevice(deviceId) : devices.FindByDevNumId(devNum.c_str());
    };
    map.SetDeviceNames([spotDevice](const std::string& devNum, int deviceId) {
        const CDevice* device = spotDevice(devNum, deviceId);
        return std::string(device ? device->Stored().GetName() : "");
    });
    map.SetSensorCounts([spotDevice](const std::string& devNum, int deviceId) {
        const CDevice* device = spotDevice(devNum, deviceId);
        return device ? device->GetInfoBlock().AlarmInputCount() : 0;
    });
    // A spot's video opens in a pane of the page; a number of no listed device does nothing.
    QObject::connect(
        &map, &kv::emap::EmapComponent::openVideo, &view_,
        [this, spotDevice](const QString& number, int deviceId, int channel, const QString& title) {
            const std::string devNum = number.toStdString();
            CDevice* device = spotDevice(devNum, deviceId);
            if (device && view_.Live().LiveView()) OpenPane(*device, channel, title.toStdString());
        });
    // Its menu opens the video in a pop-out window instead, with its tool bar and PTZ zones.
    QObject::connect(
        &map, &kv::emap::EmapComponent::openVideoWindow, &view_,
        [this, spotDevice](const QString& number, int deviceId, int channel, const QString& title) {
            const std::string devNum = number.toStdString();
            CDevice* device = spotDevice(devNum, deviceId);
            kv::LiveViewCommands* liveView = view_.Live().LiveView();
            if (!device || !liveView) return;
            // A pane of the page showing the channel goes on showing it beside the window.
            liveView->OpenPopupVideo(device, device->GetDeviceId(), devNum, channel, title.toStdString());
        });
    // A channel that leaves its pane goes back to its grid window, or stops.
    QObject::connect(emapHost_, &CEditEmapDialog::releaseChannel, &view_, [this](int deviceId, int channel) {
        if (kv::LiveViewCommands* liveView = view_.Live().LiveView())
            liveView->ReleaseChannel(deviceId, channel, kv::LiveViewCommands::kMapPane);
    });
    QObject::connect(&view_, &COrvikView::fitMapWindow, emapHost_, &CEditEmapDialog::FitMapWindow);
    view_.Panels().SetPanel(PagePanel::EmapPage, emapHost_);
    view_.Panels().SetPanel(PagePanel::EmapToolBar, toolBar);
    view_.Panels().SetPanel(PagePanel::EmapTree, emapTree_);
}

void MapHost::OpenPane(CDevice& device, int channel, const std::string& title) {
    const int deviceId = device.GetDeviceId();
    bool already = false;
    const kv::SurfaceId surface =
        emapHost_->OpenPane(deviceId, channel, QString::fromStdString(title), &already);
    if (already) return;
    // A device that cannot send the stream says so in its pane.
    view_.Live().LiveView()->PlayOnSurface(device, channel, surface, kv::LiveViewCommands::kMapPane,
                                           [host = emapHost_, deviceId, channel](bool shown) {
                                               if (host && !shown)
                                                   host->SetPaneStatus(deviceId, channel,
                                                                       Tr("The device sends no video"));
                                           });
}

void MapHost::RefreshPanes(int deviceId) {
    kv::LiveViewCommands* liveView = view_.Live().LiveView();
    for (int pane = 0; pane < emapHost_->PaneCount(); ++pane) {
        const auto c = emapHost_->PaneChannel(pane);
        if (!c || c->deviceId != deviceId) continue;
        const CDevice::CallbackGuard device = hub_->Lookup().FindDeviceGuarded(deviceId);
        if (!device) continue;
        const bool online = device->GetStatus() == DEVICE_STATUS_ONLINE && device->IsLoggedIn();
        CVideoStatic* video = emapHost_->Pane(pane)->Video();
        if (!online) {
            emapHost_->SetPaneStatus(deviceId, c->channel, Tr("The device is offline"));
        } else if (!video->StatusText().isEmpty() && liveView) {
            // Back on line: the pane asks for its stream again.
            emapHost_->SetPaneStatus(deviceId, c->channel, {});
            bool playing = false;
            hub_->WithDeviceState([&] { playing = device->Stored().IsChannelPlaying(c->channel) != 0; });
            if (!playing)
                liveView->PlayOnSurface(*device, c->channel, video->Id(), kv::LiveViewCommands::kMapPane);
        }
    }
}

CEditEmapDialog* MapHost::EmapHost() const {
    return emapHost_.data();
}

CEmapToolDialog* MapHost::EmapToolBar() const {
    return qobject_cast<CEmapToolDialog*>(view_.Panels().Panel(PagePanel::EmapToolBar));
}

CMapTreeDlg* MapHost::EmapTree() const {
    return emapTree_.data();
}

void MapHost::LeavePage() {
    PanelRegistry& panels = view_.Panels();
    if (!panels.EmapEditActive()) return;
    emit view_.closeAllPopupVideos();
    if (emapHost_) emapHost_->CloseAllPanes();
    panels.SetEmapEditActive(false);
}

void MapHost::OnDeviceStatus(int deviceId) {
    if (!emapHost_) return;
    emapHost_->Component().DevicesChanged();
    RefreshPanes(deviceId);
}

void MapHost::OnDeviceDeleted(int deviceId) {
    if (!emapHost_) return;
    emapHost_->ForgetPanesOf(deviceId);
    emapHost_->Component().DevicesChanged();
}
