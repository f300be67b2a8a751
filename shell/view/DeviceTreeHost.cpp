/*
 * Implements the device tree's host interface over the main view and its hub. Most calls pass
 * straight on to the hub's wiring, profile, connection and logs, or to the view's rights check,
 * message box and panels. The grid's own operations arrive through SetGrid, and each is called
 * only when it is set. Work that touches the device panel is posted to the view by device id, so
 * the panel looks the device up again when the task runs. MakeRegistrationContext puts together,
 * on each call, what the add and edit dialogs need.
 */
#include "shell/view/DeviceTreeHost.h"

#include "device/CDevice.h"
#include "device/DeviceFactory.h"
#include "devicetree/FoundDevices.h"
#include "devicetree/TreeRules.h"
#include "emap/EmapPages.h"
#include "platform/GuiDispatcher.h"
#include "platform/Ini.h"
#include "shell/COrvikApp.h"
#include "program/DebugLog.h"
#include "shell/view/COrvikView.h"
#include "shell/view/ConfigWindowsHost.h"
#include "shell/view/DevicePanelHost.h"
#include "shell/view/HubReports.h"
#include "shell/view/MapHost.h"
#include "shell/view/PanelRegistry.h"
#include "wire/DeviceTypes.h"

namespace kv {

// Keeps the hub by reference, taken from the view once, so the view's hub must outlive this host.
ViewTreeHost::ViewTreeHost(COrvikView& view) : view_(view), hub_(view.Hub()) {}

CDeviceTree* ViewTreeHost::Tree() {
    return hub_.Wiring().tree;
}
CDeviceList& ViewTreeHost::Devices() {
    return hub_.Wiring().devices;
}
CVideoWindowSlots& ViewTreeHost::Windows() {
    return hub_.Wiring().windows;
}
void ViewTreeHost::RunWithDeviceState(const std::function<void()>& work) {
    hub_.WithDeviceState(work);
}
int ViewTreeHost::LoginType() const {
    return hub_.Profile().loginType;
}

// Free is judged by the hub's window slots, and the view's selected window is handed in as the
// preferred one.
int ViewTreeHost::FindFreeWindow() {
    return FirstFreeWindow(hub_.Wiring().windows, view_.SelectedWindow());
}

void ViewTreeHost::RepaintWindow(int window) {
    // The function is copied into the posted task, so a later SetGrid does not change a repaint
    // already queued. With no repaint set, nothing is posted.
    if (grid_.repaint) PostToGui(&view_, [repaint = grid_.repaint, window] { repaint(window); });
}

void ViewTreeHost::SetChannelOpenMark(CDevice& device, int channel, bool open) {
    // Only the id is captured, not the device, so a device deleted before the task runs is never
    // touched: the panel finds its item by id, or finds nothing.
    const int id = device.GetDeviceId();
    // Posted: the workers mark items too, and the item is found again by the device's id.
    PostToGui(&view_,
              [this, id, channel, open] { view_.DevicePanel().SetChannelOpenMark(id, channel, open); });
}

IDeviceCommands& ViewTreeHost::Commands() {
    return hub_.Commands();
}
void ViewTreeHost::TrySaveGroupFile() {
    hub_.TrySaveGroupFile();
}
void ViewTreeHost::SetConnectionPaused(bool paused) {
    hub_.Connection().SetPaused(paused);
}
void ViewTreeHost::PauseConnectionAndWait() {
    hub_.Connection().PauseAndWait();
}
void ViewTreeHost::WakeConnectionThread() {
    hub_.Connection().Wake();
}
void ViewTreeHost::WriteLinkLog(int deviceId, int channel, CDevice* device, int connected) {
    hub_.DailyLog().WriteLinkLog(deviceId, channel, device, connected);
}
// The tool bar's sound and talk buttons show no channel state.
void ViewTreeHost::UpdateAudioButtons() {}

bool ViewTreeHost::CheckPermission(int bit) {
    return view_.CheckPermission(bit);
}
void ViewTreeHost::SaveGroupFile() {
    hub_.RequestGroupFileSave();
}
int ViewTreeHost::NextDeviceId() {
    return hub_.NextDeviceId();
}
void ViewTreeHost::AttachCallbacks(CDevice& device) {
    hub_.AttachCallbacks(device);
}

void ViewTreeHost::OnDeviceDeleted(int deviceId) {
    // The records go synchronously on the calling thread, before the posted closing of pop-outs
    // and map panes. The task captures the view, not this host.
    view_.DevicePanel().RemoveDeviceRecords(deviceId);
    // Until the view has run this, it finds the device by id and finds none once it is gone.
    PostToGui(&view_, [&view = view_, deviceId] { view.DevicePanel().OnDeviceDeleted(deviceId); });
}

bool ViewTreeHost::PollingRunning() const {
    return hub_.PollingRunning();
}
int ViewTreeHost::PageId() const {
    return view_.Panels().PageId();
}

void ViewTreeHost::SelectGridWindow(int window, bool showSelection) {
    if (grid_.select) grid_.select(window, showSelection);
    // The view's selected window follows even while no select operation is set.
    view_.SetSelectedWindow(window);
}

void ViewTreeHost::DropChannelAt(int x, int y, CDevice& device, int channel) {
    if (grid_.dropAt) grid_.dropAt(x, y, device, channel);
}

// The map places the channel at the point (nothing is placed off the shown map's picture).
void ViewTreeHost::DropChannelOnMap(int x, int y, CDevice& device, int channel) {
    CEditEmapDialog* map = view_.Maps().EmapHost();
    // Both cases only write a log line and tell the user nothing: no map host exists, or
    // SetDeviceInfo refuses the point.
    if (!map ||
        !map->SetDeviceInfo(QPoint(x, y), device.Stored().GetName(), device.Stored().GetChannelName(channel),
                            device.GetDevNumId(), device.GetDeviceId(), channel))
        WriteLog("map: channel %d of device %d not placed: not dropped on a map\n", channel, device.GetDeviceId());
}

void ViewTreeHost::OpenFrontSet(CDevice& device, int channel) {
    view_.OpenFrontSet(&device, channel);
}

void ViewTreeHost::SetCurrentChannel(CDevice* device, int channel) {
    view_.ConfigWindows().SetConfigChannel(device, channel);
}

void ViewTreeHost::OnRemoteConfig() {
    view_.OnCommand(kCmdRemoteConfig);
}

int ViewTreeHost::ShowMessage(const std::string& text, const std::string& caption, unsigned type) {
    return view_.MessageBox(text, caption, type);
}

int ViewTreeHost::GridWindowCount() const {
    // Without the grid's own count, the tree assumes 16 windows.
    return grid_.windowCount ? grid_.windowCount() : 16;
}

// Built afresh on each call, so the defaults are read from the ini file every time. The lambdas
// capture this host, so the context must not outlive it.
RegistrationContext ViewTreeHost::MakeRegistrationContext() {
    RegistrationContext c;
    c.loginType = LoginType();
    c.factory = &DeviceFactory::Instance();
    c.defaults = DeviceDefaults::Load(CIni(hub_.Profile().programFolder + "Orvik.ini"));
    // Local means login type 1. With type 1 all six families are tried; with any other type the
    // I8, LANGCHI and JS entries are skipped. A family is also skipped when the hub has no library
    // for it.
    const bool local = c.loginType == 1;
    // The maker's library always; the other families in their order, some only for local login.
    const std::pair<int, bool> order[] = {{DEVICE_TYPE_KLY, true},      {DEVICE_TYPE_I8, local},
                                          {DEVICE_TYPE_QV, true},       {DEVICE_TYPE_XIONGMAI, true},
                                          {DEVICE_TYPE_LANGCHI, local}, {DEVICE_TYPE_JS, local}};
    for (const auto& [type, wanted] : order)
        if (CAVLibrary* lib = wanted ? hub_.Library(type) : nullptr)
            c.searchLibraries.push_back({lib, hub_.Families().Has(type, kCapTextSearchRecords)});
    c.isAdded = [this](const _stNetDeviceAddr& r) { return kv::IsListedDevice(hub_.Wiring().devices, r); };
    // Returns false when the vendor type has no library, when the library lacks the network change
    // interface, or when ChangeNetwork returns 0.
    c.networkChange = [this](const _stNetDeviceAddr& r) {
        CAVLibrary* lib = hub_.Library(static_cast<int>(r.vendorType));
        auto* change = lib ? lib->As<kv::INetworkChange>() : nullptr;
        return change && change->ChangeNetwork(r) != 0;
    };
    c.preview = grid_.preview;
    c.previewDeviceId = PreviewDeviceId(hub_.Wiring().devices);
    c.message = [this](const std::string& text, const std::string& caption, unsigned type) {
        return view_.MessageBox(text, caption, type);
    };
    c.commands = &hub_.Commands();
    c.windows = &hub_.Wiring().windows;
    // The dialogs run their device state work through this host, which hands it to the hub's
    // WithDeviceState.
    c.deviceState = this;
    // Routed through the view's reports, so the map's spots and panes are updated as well as the
    // tree's icon.
    c.updateDeviceIcon = [this](CDevice& d) {
        view_.Reports().UpdateDeviceIcon(d.GetDeviceId(), d.GetStatus());
    };
    return c;
}

}  // namespace kv
