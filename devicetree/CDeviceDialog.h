#pragma once
// The "list" page of the left panel: the tree of areas, devices and channels with state icons,
// its context menu and commands, clicks that select the grid window of a channel, the name
// search, and channel drags onto the grid or the electronic map. The rules and commands live in
// the core (TreeRules, DeviceTreeCommands, TreeWorkers); this page shows and forwards.
#include <QIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "devicetree/ChannelActions.h"
#include "devicetree/TreeWorkers.h"
#include "uikit/CXTreeCtrl.h"

class CDevice;
class QTreeWidgetItem;

namespace kv {
class IDeviceTreeHost;
struct TreeMenuItem;
}  // namespace kv

class CDeviceDialog : public QWidget {
    Q_OBJECT
public:
    // Images of the page's image list.
    enum Image { kChannelOpen = 0, kChannelClosed = 1, kArea = 2, kDeviceOnline = 4, kDeviceOffline = 5 };

    explicit CDeviceDialog(kv::IDeviceTreeHost& host, QWidget* parent = nullptr);
    ~CDeviceDialog() override;

    CXTreeCtrl* Tree() const { return tree_; }
    kv::TreeWorkers& Workers() { return workers_; }

    void RebuildTree();
    void RefreshIcons();
    void UpdateDeviceIcon(const CDevice* device);
    void SetChannelOpenMark(const CDevice* device, int channel, bool open);
    void SelectChannelItem(const CDevice* device, int channel);
    void FindDeviceByName(const QString& text);
    void AddChannelItems(CDevice* device, int count);
    // Shut-down: the workers stop (4 s for a running one); false when one did not end.
    bool WaitWorkers();

    // The menu of the selected item (empty while nothing is selected).
    std::vector<kv::TreeMenuItem> MenuForSelection() const;
    // A menu command on the selected item. Commands the page does not handle ("Front Set") go
    // to the view.
    void OnCommand(int command);
    // The add-device command's dialog: returns the devices to register (empty: cancelled) and
    // whether they came from the search list. Set by the owner (the dialogs need the view).
    using AddDialog = std::function<std::vector<std::unique_ptr<CDevice>>(bool* found)>;
    void SetAddDialog(AddDialog dialog) { addDialog_ = std::move(dialog); }
    // The edit dialog on a device: true when it changed the device.
    using EditDialog = std::function<bool(CDevice& device)>;
    void SetEditDialog(EditDialog dialog) { editDialog_ = std::move(dialog); }

    // The node an item shows; null for none.
    static _stTreeNodeInfo* NodeOf(const QTreeWidgetItem* item);
    QTreeWidgetItem* ItemOfNode(const _stTreeNodeInfo* node) const;
    QTreeWidgetItem* RootItem() const { return rootItem_; }
    static QIcon ImageIcon(int image);

signals:
    // The first device was added: the first-run hint hides.
    void deviceAdded();
    // The device names changed (the left panel's search list).
    void namesChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Build(_stTreeNodeInfo* node, QTreeWidgetItem* parent, _stTreeNodeInfo* last);
    void SetItemImage(QTreeWidgetItem* item, int image);
    int ChannelImage(const _stTreeNodeInfo* node) const;
    void OnClicked(QTreeWidgetItem* item);
    void OnCurrentChanged(QTreeWidgetItem* item);
    void OnDoubleClicked(QTreeWidgetItem* item);
    void OnContextMenu(const QPoint& pos);
    void OnDragBegin(QTreeWidgetItem* item);
    void OnDroppedOutside(QPoint parentPoint);
    void OnRenameEnded(QTreeWidgetItem* item);
    void OpenSelectedChannel(int stream);
    // Opens the channel in the window the tree chooses, on the device's command worker.
    void OpenChannel(CDevice& device, int channel, int stream, kv::OpenKind kind);
    // Runs a close or a disconnect on the device's command worker; then the items and a save.
    void PostTreeCommand(CDevice& device, std::function<bool(kv::IDeviceTreeHost&, CDevice&)> work);
    void StartAreaWorker(int command);
    void DeleteSelected();
    void AddDevices();
    void EditSelected();
    void SelectShownChannel(const _stTreeNodeInfo* channelNode);
    QTreeWidgetItem* Selected() const;

    kv::IDeviceTreeHost& host_;
    kv::TreeWorkers workers_;
    CXTreeCtrl* tree_;
    QTreeWidgetItem* rootItem_ = nullptr;
    std::vector<std::unique_ptr<_stTreeItemData>> records_;
    std::vector<std::unique_ptr<_stTreeNodeInfo*>> cells_;
    QTreeWidgetItem* dragItem_ = nullptr;
    bool dragging_ = false;
    QTreeWidgetItem* renaming_ = nullptr;
    AddDialog addDialog_;
    EditDialog editDialog_;
};
