#pragma once
// The device panel of the main window (the left panel): the device tree page with its host, the
// group page with the polling entries, and the name search. The hub's reports about devices and
// channels reach the tree here; a device the tree deletes leaves the other hosts from here.
#include <QPointer>
#include <memory>

class CDevice;
class CManageDialog;
class COrvikHub;
class COrvikView;
namespace kv {
class ViewTreeHost;
}

class DevicePanelHost {
public:
    explicit DevicePanelHost(COrvikView& view);
    ~DevicePanelHost();

    // After the hub's initial update, so the page builds its tree from the loaded model at once.
    void CreateWindows();

    CManageDialog* ManagePanel() const { return managePanel_; }
    kv::ViewTreeHost* TreeHost() const { return treeHost_.get(); }
    // Shut-down: the device tree's workers end first; false when one did not end in time.
    bool WaitTreeWorkers();
    // The tree selects a channel's item (a click on the grid window that shows it).
    void SelectTreeChannel(CDevice& device, int channel);

    // The hub's reports (by id: the device is held while the tree reads it, since the delete
    // worker may be taking it away meanwhile).
    void UpdateDeviceIcon(int deviceId);
    void SetChannelOpenMark(int deviceId, int channel, bool open);
    void AddChannelItems(int deviceId, int count);

    // The device tree deletes a device (on its delete worker): its preset names and cruise routes
    // go with it, and its manual recordings end (their writers close their files here).
    void RemoveDeviceRecords(int deviceId);
    // The device tree deleted a device: its pop-outs and map panes close, and when it was the
    // configuration device, there is none and its parameter pages close.
    void OnDeviceDeleted(int deviceId);

private:
    COrvikView& view_;
    COrvikHub* hub_;
    std::unique_ptr<kv::ViewTreeHost> treeHost_;
    CManageDialog* managePanel_ = nullptr;
};
