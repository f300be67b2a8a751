/*
 * Builds the device management panel, which holds the device tree page and the polling group page,
 * places it in the view's device panel slot, and forwards device events from the rest of the view
 * to it. CreateWindows must run first: until it does, managePanel_ is null and every forwarding
 * method returns without effect. Grid callbacks go to the tree host only when the live grid window
 * exists at creation time, and each callback looks the grid up again when it runs. The methods
 * that take a device id find the device again through the hub's lookup on each call, and do
 * nothing when it is gone.
 */
#include "shell/view/DevicePanelHost.h"

#include <QStringList>
#include <string>
#include <vector>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "devicetree/CDeviceDialog.h"
#include "devicetree/CGroupDialog.h"
#include "devicetree/CManageDialog.h"
#include "devicetree/CVideoDeviceDialog.h"
#include "devicetree/TreeRules.h"
#include "liveview/CChildWindow.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/LiveViewCommands.h"
#include "shell/view/COrvikView.h"
#include "shell/view/ConfigWindowsHost.h"
#include "shell/view/DeviceTreeHost.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/MapHost.h"
#include "shell/view/PanelRegistry.h"
#include "shell/view/PtzPollingHost.h"
#include "uikit/CMyTreeCtrl.h"
#include "uikit/CVideoStatic.h"

DevicePanelHost::DevicePanelHost(COrvikView& view) : view_(view), hub_(&view.Hub()) {}

DevicePanelHost::~DevicePanelHost() = default;

void DevicePanelHost::CreateWindows() {
    treeHost_ = std::make_unique<kv::ViewTreeHost>(view_);
    // When no live grid window exists at this point, the tree host never gets grid callbacks, even
    // if a grid appears later.
    if (view_.Live().LiveGridWindow()) {
        kv::ViewTreeHost::Grid grid;
        grid.repaint = [this](int window) {
            CPreviewDialog* dialog = view_.Live().LiveGridWindow();
            if (dialog && dialog->Cell(window)) dialog->Cell(window)->RepaintOverlay();
        };
        grid.select = [this](int window, bool) {
            if (CPreviewDialog* dialog = view_.Live().LiveGridWindow()) dialog->Grid().SelectWindow(window);
        };
        grid.dropAt = [this](int x, int y, CDevice& device, int channel) {
            if (CPreviewDialog* dialog = view_.Live().LiveGridWindow())
                dialog->DropChannelAt(QPoint(x, y), &device, channel);
        };
        // When the grid window has gone, the count falls back to 16 windows.
        grid.windowCount = [this] {
            CPreviewDialog* dialog = view_.Live().LiveGridWindow();
            return dialog ? dialog->Grid().WindowMode() : 16;
        };
        // "Open video" of a found device: the pop-out's standalone preview, modal.
        grid.preview = [this](std::shared_ptr<CDevice> device) {
            // The preview lives on the stack and runs with exec, so the call blocks until the
            // operator closes it, and the window is destroyed on return.
            CChildWindow preview(&view_.Live(), hub_->Commands(), device->GetDeviceId(), 0, &view_);
            preview.SetStandalone(std::move(device));
            preview.OnInitDialog();
            preview.exec();
        };
        treeHost_->SetGrid(std::move(grid));
    }
    auto* devicePage = new CDeviceDialog(*treeHost_);
    // The group page lists the polling entries and the devices of their windows.
    auto entries = [this] {
        std::vector<PollEntryView> views;
        for (const CPoll& e : *view_.PtzPolling().Runner().List()) {
            PollEntryView v{e.GetName(), {}};
            if (const CPollItem* page = e.GetPage())
                for (int i = 0; i < page->GetWindowCount(); ++i)
                    v.windowDevices.push_back(page->GetWindow(i)->deviceNumber);
            views.push_back(std::move(v));
        }
        return views;
    };
    // Maps a device number to its stored name. A number that matches no device gives an empty
    // string.
    auto* groupPage = new CGroupDialog(entries, [this](const std::string& number) {
        const CDevice::CallbackGuard d = hub_->Lookup().FindByDevNumIdGuarded(number.c_str());
        return d ? std::string(d->Stored().GetName()) : std::string();
    });
    QObject::connect(&view_, &COrvikView::fillPollTree, groupPage, &CGroupDialog::FillPollTree);
    QObject::connect(&view_, &COrvikView::repaintGroupTab, groupPage,
                     [groupPage] { groupPage->Tree()->viewport()->update(); });
    QObject::connect(&view_, &COrvikView::markPollChannel, groupPage,
                     [this, groupPage](const QString& entry, int deviceId, int channel, bool on) {
                         CDevice::CallbackGuard device = hub_->Lookup().FindDeviceGuarded(deviceId);
                         if (device) groupPage->MarkPollChannel(*device, channel, entry.toStdString(), on);
                     });
    managePanel_ = new CManageDialog(devicePage, groupPage, &view_);
    managePanel_->SetNameSource([this] {
        QStringList names;
        hub_->Lookup().ForEachDevice([&names](CDevice& device) {
            const CDevice* d = &device;
            names << QString::fromUtf8(d->Stored().GetName());
        });
        return names;
    });
    // Each call flips the collapsed flag, lays the page out again and returns the new state.
    managePanel_->SetHideHandler([this] {
        kv::PanelSwitches& switches = view_.Panels().Switches();
        switches.sidePanelCollapsed = !switches.sidePanelCollapsed;
        view_.ArrangePage();
        return switches.sidePanelCollapsed;
    });
    managePanel_->RefreshNameSearch();
    // A cancelled dialog gives an empty vector and leaves found untouched. Only an accepted dialog
    // hands over its devices.
    devicePage->SetAddDialog([this](bool* found) {
        CVideoDeviceDialog dlg("", treeHost_->MakeRegistrationContext(), &view_);
        if (dlg.exec() != QDialog::Accepted) return std::vector<std::unique_ptr<CDevice>>();
        return dlg.TakeDevices(found);
    });
    devicePage->SetEditDialog([this](CDevice& device) {
        CVideoDeviceDialog dlg(device, treeHost_->MakeRegistrationContext(), &view_);
        return dlg.exec() == QDialog::Accepted;
    });
    // The panel is created hidden and handed to the panel registry's device panel slot.
    managePanel_->hide();
    view_.Panels().Place(kv::PagePanel::DevicePanel, managePanel_);
}

bool DevicePanelHost::WaitTreeWorkers() {
    // Returns true when no panel exists, so a caller waiting for the tree's workers goes on.
    return !managePanel_ || managePanel_->WaitTreeWorkers();
}

void DevicePanelHost::SelectTreeChannel(CDevice& device, int channel) {
    if (managePanel_) managePanel_->DevicePage()->SelectChannelItem(&device, channel);
}

void DevicePanelHost::UpdateDeviceIcon(int deviceId) {
    if (!managePanel_) return;
    if (const CDevice::CallbackGuard device = hub_->Lookup().FindDeviceGuarded(deviceId))
        managePanel_->UpdateDeviceIcon(device.get());
}

void DevicePanelHost::SetChannelOpenMark(int deviceId, int channel, bool open) {
    if (!managePanel_) return;
    if (const CDevice::CallbackGuard device = hub_->Lookup().FindDeviceGuarded(deviceId))
        managePanel_->SetChannelOpenMark(device.get(), channel, open);
}

void DevicePanelHost::AddChannelItems(int deviceId, int count) {
    if (!managePanel_) return;
    if (const CDevice::CallbackGuard device = hub_->Lookup().FindDeviceGuarded(deviceId))
        managePanel_->DevicePage()->AddChannelItems(device.get(), count);
}

void DevicePanelHost::RemoveDeviceRecords(int deviceId) {
    // Polling forgets the device before its manual record chain is taken out of the store.
    view_.PtzPolling().ForgetDevice(deviceId);
    // Taken out under the store's lock, the writers end here, outside it.
    hub_->Plans().ManualRecords().TakeChain(static_cast<std::uint32_t>(deviceId));
}

void DevicePanelHost::OnDeviceDeleted(int deviceId) {
    // The configuration windows clear the configuration device only when it is this device. If its
    // parameter pages were showing, they go back to the live preview.
    if (kv::LiveViewCommands* liveView = view_.Live().LiveView()) liveView->ClosePopupVideosOf(deviceId);
    view_.Maps().OnDeviceDeleted(deviceId);
    view_.ConfigWindows().OnDeviceDeleted(deviceId);
}
