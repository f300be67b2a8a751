/*
 * Shows the host's device tree (areas, devices, channels) in the left panel, handles its context
 * menu, and turns drags, clicks and renames into host calls. Each tree item's data record points
 * through a heap cell to its model node. records_ and cells_ own these, and RebuildTree recreates
 * all of them under the model's recursive mutex. Commands that wait on a device are posted to the
 * host's per-device command queue; their completions come back guarded by QPointer, refresh the
 * icons and save the group file. Area opens, closes and deletes run on workers_, and the
 * destructor waits for them.
 */
#include "devicetree/CDeviceDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <map>

#include "device/CDevice.h"
#include "device/DeviceFactory.h"
#include "devicetree/ChannelActions.h"
#include "devicetree/DeviceTreeCommands.h"
#include "devicetree/IDeviceTreeHost.h"
#include "devicetree/TreeRules.h"
#include "hub/CDeviceTree.h"
#include "hub/CVideoWindowSlots.h"
#include "hub/DeviceCommandQueue.h"
#include "hub/stores/CUserData.h"
#include "platform/GuiDispatcher.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/SkinSupport.h"
#include "skinlib/WindowText.h"

namespace {

// The tree always gets this width and the widget's full height, whatever width the widget has.
constexpr int kLeftPanelWidth = 210;
constexpr int kRenameLimit = 16;
// Serves as both the tree's base colour and the mask colour of the icon cells, so icon backgrounds
// blend with the tree.
const QColor kBackground(205, 205, 207);

// The rename box takes at most 16 characters.
class RenameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only a QLineEdit editor gets the limit; any other editor comes back unchanged.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setMaxLength(kRenameLimit);
        return w;
    }
};

}  // namespace

QIcon CDeviceDialog::ImageIcon(int image) {
    // Made once per image (GUI thread): a new pixmap for every mark a reconnection changes would
    // leave one more copy of the same picture in Qt's pixmap cache each time. Never destroyed,
    // as pixmaps must not outlive the application object.
    static auto* made = new std::map<int, QIcon>;
    // A failed lookup falls through to build the icon. The strip is loaded on the first call only.
    if (const auto it = made->find(image); it != made->end()) return it->second;
    // The image list of bitmap 132: 18 x 16 cells, masked by the tree's background colour.
    static const QImage strip = brisolt::LoadResourcePicture(132);
    const QImage part = brisolt::ImageListCell(strip, image, 18, kBackground);
    QPixmap cell(18, 16);
    // A missing cell still produces a cached icon: an 18 by 16 transparent blank.
    if (!part.isNull())
        cell = QPixmap::fromImage(part);
    else
        cell.fill(Qt::transparent);
    return made->emplace(image, QIcon(cell)).first->second;
}

CDeviceDialog::CDeviceDialog(kv::IDeviceTreeHost& host, QWidget* parent)
    : QWidget(parent), host_(host), workers_(host), tree_(new CXTreeCtrl(this)) {
    setObjectName("CDeviceDialog");
    tree_->setObjectName("deviceTree");
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(18, 16));
    tree_->setItemDelegate(new RenameDelegate(tree_));
    // Items never open an editor by themselves. Editing starts only through editItem, from Rename
    // or after Add Area, and those set renaming_ first.
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette p = tree_->palette();
    p.setColor(QPalette::Base, kBackground);
    tree_->setPalette(p);
    tree_->SetDeviceTree(host_.Tree());
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnClicked(item); });
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { OnCurrentChanged(item); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnDoubleClicked(item); });
    connect(tree_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenu(pos); });
    connect(tree_, &CXTreeCtrl::dragBegin, this, [this](QTreeWidgetItem* item) { OnDragBegin(item); });
    connect(tree_, &CXTreeCtrl::itemMoved, this, [this] { host_.SaveGroupFile(); });
    connect(tree_, &CXTreeCtrl::droppedOutside, this,
            [this](QPoint point, Qt::KeyboardModifiers) { OnDroppedOutside(point); });
    // Only the edit that renaming_ names ends a rename. Other itemChanged signals, such as setText
    // during fills, are ignored.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (item == renaming_) OnRenameEnded(item);
    });
    RebuildTree();
    RefreshIcons();
}

CDeviceDialog::~CDeviceDialog() {
    // Blocks until the area workers have finished, before any member is destroyed.
    WaitWorkers();
}

bool CDeviceDialog::WaitWorkers() {
    return workers_.WaitWorkers();
}

void CDeviceDialog::resizeEvent(QResizeEvent*) {
    tree_->setGeometry(0, 0, kLeftPanelWidth, height());
}

void CDeviceDialog::keyPressEvent(QKeyEvent* e) {
    // Return, Enter and Escape are consumed here and never reach the parent widget. Every other
    // key is handled normally.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) return;
    QWidget::keyPressEvent(e);
}

// Returns nullptr for a null item, an item without a record, or a record without a cell.
_stTreeNodeInfo* CDeviceDialog::NodeOf(const QTreeWidgetItem* item) {
    const _stTreeItemData* data = item ? CXTreeCtrl::ItemData(item) : nullptr;
    return data && data->cell ? *data->cell : nullptr;
}

// Does a linear walk over every item. A node with no item on screen gives nullptr.
QTreeWidgetItem* CDeviceDialog::ItemOfNode(const _stTreeNodeInfo* node) const {
    if (!node) return nullptr;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (NodeOf(*it) == node) return *it;
    return nullptr;
}

// Falls back to the current item when nothing is selected; the result can still be null.
QTreeWidgetItem* CDeviceDialog::Selected() const {
    const auto items = tree_->selectedItems();
    return items.isEmpty() ? tree_->currentItem() : items.first();
}

void CDeviceDialog::SetItemImage(QTreeWidgetItem* item, int image) {
    item->setIcon(0, ImageIcon(image));
    // The image number is also kept in the item, so its mark can be read back without comparing
    // icons.
    item->setData(0, Qt::UserRole + 1, image);
}

int CDeviceDialog::ChannelImage(const _stTreeNodeInfo* node) const {
    const CDevice* device = node->parent ? node->parent->device : nullptr;
    // A channel without a parent device shows as closed.
    return device && device->Stored().IsChannelPlaying(node->channel) ? kChannelOpen : kChannelClosed;
}

// Walks siblings in a loop and recurses into children. Each item's record holds a raw pointer to a
// cell owned by cells_, so records and cells must outlive their items.
void CDeviceDialog::Build(_stTreeNodeInfo* node, QTreeWidgetItem* parent, _stTreeNodeInfo* last) {
    for (; node; node = node->nextSibling.get()) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
        item->setText(0, QString::fromStdString(node->Name()));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        auto cell = std::make_unique<_stTreeNodeInfo*>(node);
        auto record = std::make_unique<_stTreeItemData>();
        record->kind = node->type;
        record->cell = cell.get();
        CXTreeCtrl::SetItemData(item, record.get());
        cells_.push_back(std::move(cell));
        records_.push_back(std::move(record));
        if (node->type == TREE_NODE_AREA)
            SetItemImage(item, kArea);
        else if (node->type == TREE_NODE_DEVICE)
            SetItemImage(item, node->device && node->device->GetStatus() == DEVICE_STATUS_ONLINE
                                   ? kDeviceOnline
                                   : kDeviceOffline);
        else
            SetItemImage(item, ChannelImage(node));
        // The first item built, the model root's item, becomes rootItem_. Clicks, menus and
        // deletes treat it specially.
        if (!rootItem_) rootItem_ = item;
        if (node == last) tree_->setCurrentItem(item);
        Build(node->firstChild.get(), item, last);
        if (item->childCount() > 0) item->setExpanded(true);
    }
}

// The blocker stops currentItemChanged while items are cleared and made current, so a rebuild
// never calls SetCurrentChannel. Items are cleared before the records they point to.
void CDeviceDialog::RebuildTree() {
    const QSignalBlocker block(tree_);
    tree_->clear();
    records_.clear();
    cells_.clear();
    rootItem_ = nullptr;
    // These items are gone after clear(), so keeping the old pointers would leave them dangling.
    dragItem_ = nullptr;
    renaming_ = nullptr;
    CDeviceTree* model = host_.Tree();
    // With no model the tree stays empty.
    if (!model) return;
    std::lock_guard<std::recursive_mutex> l(model->Mutex());
    Build(model->root.get(), nullptr, model->last);
}

void CDeviceDialog::RefreshIcons() {
    CDeviceTree* model = host_.Tree();
    if (!model) return;
    std::lock_guard<std::recursive_mutex> l(model->Mutex());
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const _stTreeNodeInfo* node = NodeOf(*it);
        if (!node) continue;
        // Only device items that have a device, and channel items, are updated; area items keep
        // their image.
        if (node->type == TREE_NODE_DEVICE && node->device)
            SetItemImage(*it,
                         node->device->GetStatus() == DEVICE_STATUS_ONLINE ? kDeviceOnline : kDeviceOffline);
        else if (node->type == TREE_NODE_CHANNEL)
            SetItemImage(*it, ChannelImage(node));
    }
}

// Also expands the device's item, so its channels are visible after a status change.
void CDeviceDialog::UpdateDeviceIcon(const CDevice* device) {
    QTreeWidgetItem* item = ItemOfNode(kv::FindDeviceNode(host_, device));
    if (!item || !device) return;
    SetItemImage(item, device->GetStatus() == DEVICE_STATUS_ONLINE ? kDeviceOnline : kDeviceOffline);
    item->setExpanded(true);
}

// Marks every item that shows this device's channel.
void CDeviceDialog::SetChannelOpenMark(const CDevice* device, int channel, bool open) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const _stTreeNodeInfo* node = NodeOf(*it);
        if (node && node->type == TREE_NODE_CHANNEL && node->channel == channel && node->parent &&
            node->parent->device == device)
            SetItemImage(*it, open ? kChannelOpen : kChannelClosed);
    }
}

// Only the first matching item is made current.
void CDeviceDialog::SelectChannelItem(const CDevice* device, int channel) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const _stTreeNodeInfo* node = NodeOf(*it);
        if (node && node->type == TREE_NODE_CHANNEL && node->channel == channel && node->parent &&
            node->parent->device == device) {
            tree_->setCurrentItem(*it);
            return;
        }
    }
}

void CDeviceDialog::SelectShownChannel(const _stTreeNodeInfo* node) {
    if (!node || node->type != TREE_NODE_CHANNEL || !node->parent || !node->parent->device) return;
    const int window = host_.Windows().FindChannelWindow(node->parent->device, node->channel);
    // Does nothing when no window shows the channel. The second argument tells whether the window
    // index lies within the grid's window count.
    if (window >= 0) host_.SelectGridWindow(window, window < host_.GridWindowCount());
}

void CDeviceDialog::OnClicked(QTreeWidgetItem* item) {
    // Clicks on the root item are ignored.
    if (!item || item == rootItem_) return;
    OnCurrentChanged(item);  // a click on the item already current names it again
    SelectShownChannel(NodeOf(item));
}

// A device or channel made current (a click or the keyboard) is the configuration device and
// channel, as the menu's commands make it; nothing opens.
void CDeviceDialog::OnCurrentChanged(QTreeWidgetItem* item) {
    const _stTreeNodeInfo* node = item && item != rootItem_ ? NodeOf(item) : nullptr;
    if (!node) return;
    if (node->type == TREE_NODE_DEVICE && node->device)
        host_.SetCurrentChannel(node->device, 0);
    else if (node->type == TREE_NODE_CHANNEL && node->parent && node->parent->device)
        host_.SetCurrentChannel(node->parent->device, node->channel);
}

void CDeviceDialog::FindDeviceByName(const QString& text) {
    std::vector<kv::TreeItemText> texts;
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const _stTreeNodeInfo* node = NodeOf(*it);
        texts.push_back({node ? static_cast<int>(node->type) : -1, (*it)->text(0).toStdString()});
        items.push_back(*it);
    }
    QTreeWidgetItem* last = nullptr;
    // Each match becomes current in turn, so the last match stays current. Each match whose first
    // child is a channel also selects the window showing channel 0.
    for (const int found : kv::DevicesNamed(texts, text.toStdString())) {
        last = items[static_cast<std::size_t>(found)];
        tree_->setCurrentItem(last);
        const _stTreeNodeInfo* node = NodeOf(last);
        if (node->firstChild && node->firstChild->type == TREE_NODE_CHANNEL && node->device) {
            const int window = host_.Windows().FindChannelWindow(node->device, 0);
            if (window >= 0) host_.SelectGridWindow(window, window < host_.GridWindowCount());
        }
    }
    // The match may lie below the fold of a long tree.
    if (last) tree_->scrollToItem(last);
}

void CDeviceDialog::AddChannelItems(CDevice* device, int count) {
    // The tree is rebuilt only when channels were actually added.
    if (!device || !kv::AddChannelItems(host_, *device, count)) return;
    RebuildTree();
    RefreshIcons();
}

std::vector<kv::TreeMenuItem> CDeviceDialog::MenuForSelection() const {
    QTreeWidgetItem* item = Selected();
    const _stTreeNodeInfo* node = NodeOf(item);
    if (!node) return {};
    kv::TreeMenuContext c;
    c.kind = node->type;
    // Only the first item built counts as the root, so other top-level items get the ordinary
    // menu.
    c.firstRoot = item == rootItem_;
    c.loginType = host_.LoginType();
    if (node->type == TREE_NODE_DEVICE && node->device) c.deviceStatus = node->device->GetStatus();
    if (node->type == TREE_NODE_CHANNEL && node->parent && node->parent->device) {
        c.channelPlaying = node->parent->device->Stored().IsChannelPlaying(node->channel) != 0;
        c.softVersion = node->parent->device->SoftVersionCopy();
    }
    return kv::TreeMenuFor(c);
}

void CDeviceDialog::OnContextMenu(const QPoint& pos) {
    // A right-click on an item makes it current first. A click on empty space keeps the earlier
    // selection, and with none there is no menu.
    if (QTreeWidgetItem* item = tree_->itemAt(pos)) tree_->setCurrentItem(item);
    if (!Selected()) return;
    // While polling runs, no menu is shown at all; a tip is shown instead.
    if (host_.PollingRunning()) {
        host_.ShowMessage(ConvertString("please stop poll"), ConvertString("tips"), 0);
        return;
    }
    QMenu menu(this);
    for (const kv::TreeMenuItem& entry : MenuForSelection()) {
        // An entry with command 0 becomes a separator. Other entries carry their command in the
        // action's data, which OnCommand receives.
        if (!entry.command) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(Tr(entry.text));
        a->setEnabled(!entry.greyed);
        a->setData(entry.command);
    }
    if (QAction* chosen = menu.exec(tree_->viewport()->mapToGlobal(pos))) OnCommand(chosen->data().toInt());
}

void CDeviceDialog::OnCommand(int command) {
    using namespace kv;
    QTreeWidgetItem* item = Selected();
    _stTreeNodeInfo* node = NodeOf(item);
    switch (command) {
        case kCmdOpenChannelMain:
            return OpenSelectedChannel(0);
        case kCmdOpenChannelSub:
            return OpenSelectedChannel(1);
        case kCmdOpenChannelAgain:
            // "Again" reuses the stream of the last open, whether a main or sub stream.
            return OpenSelectedChannel(workers_.LastStream());
        case kCmdOpenAreaMain:
        case kCmdOpenAreaSub:
        case kCmdOpenAreaAgain:
        case kCmdCloseArea:
            return StartAreaWorker(command);
        case kCmdAddDevice:
            if (host_.CheckPermission(0)) AddDevices();
            return;
        case kCmdAddArea:
            if (!node || !host_.CheckPermission(0)) return;
            // On success, the tree is rebuilt and the new area's item starts a rename at once. On
            // failure, the depth reason is checked before the count reason; when neither applies,
            // no message is shown.
            if (_stTreeNodeInfo* area = AddArea(host_, node, ConvertString("Add monitoring region"))) {
                RebuildTree();
                if (QTreeWidgetItem* added = ItemOfNode(area)) {
                    renaming_ = added;
                    tree_->editItem(added);
                }
            } else if (AreaDepthFull(*host_.Tree(), node)) {
                host_.ShowMessage(ConvertString("The area tree can hold no deeper area here"),
                                  ConvertString("tips"), 0);
            } else if (AreasFull(*host_.Tree())) {
                host_.ShowMessage(ConvertString(kTreeAreasFull), ConvertString("tips"), 0);
            }
            return;
        case kCmdRename:
            if (!item || !host_.CheckPermission(0)) return;
            renaming_ = item;
            tree_->editItem(item);
            return;
        case kCmdEditDevice:
            return EditSelected();
        case kCmdDelete:
            return DeleteSelected();
        case kCmdConnect:
            if (node && node->type == TREE_NODE_DEVICE && node->device && host_.CheckPermission(6))
                ConnectDevice(host_, *node->device);
            return;
        case kCmdDisconnect:
            if (node && node->type == TREE_NODE_DEVICE && node->device && host_.CheckPermission(6)) {
                // The channel count is read on this thread under the model's mutex. The posted
                // work gets only that number, not the node.
                int channels = 0;
                if (CDeviceTree* model = host_.Tree()) {
                    std::lock_guard<std::recursive_mutex> l(model->Mutex());
                    channels = node->ChildCount();
                }
                PostTreeCommand(*node->device, [channels](kv::IDeviceTreeHost& host, CDevice& d) {
                    return kv::DisconnectDevice(host, d, channels);
                });
            }
            return;
        case kCmdCloseChannel:
            // A channel that no window shows is not closed.
            if (node && node->type == TREE_NODE_CHANNEL && node->parent && node->parent->device &&
                host_.Windows().FindChannelWindow(node->parent->device, node->channel) >= 0) {
                PostTreeCommand(*node->parent->device,
                                [channel = node->channel](kv::IDeviceTreeHost& host, CDevice& d) {
                                    return kv::CloseChannel(host, d, channel);
                                });
            }
            return;
        case kCmdPageFrontSet:
            if (node && node->type == TREE_NODE_CHANNEL && node->parent && node->parent->device &&
                host_.CheckPermission(6)) {
                // The channel becomes current even when its device's family lacks front settings
                // and nothing opens.
                host_.SetCurrentChannel(node->parent->device, node->channel);
                if (kv::FamilyHas(node->parent->device->GetDeviceType(), kv::kCapFrontSettings))
                    host_.OpenFrontSet(*node->parent->device, node->channel);
            }
            return;
        case kCmdRemoteConfig:
            // The selected device (or channel's device) is the one to configure.
            if (node && node->type == TREE_NODE_DEVICE && node->device)
                host_.SetCurrentChannel(node->device, 0);
            else if (node && node->type == TREE_NODE_CHANNEL && node->parent && node->parent->device)
                host_.SetCurrentChannel(node->parent->device, node->channel);
            host_.OnRemoteConfig();
            return;
        default:
            return;
    }
}

void CDeviceDialog::OpenSelectedChannel(int stream) {
    // The stream is remembered even when the selection is not a channel, in which case the tree
    // only refreshes and saves.
    workers_.SetLastStream(stream);
    const _stTreeNodeInfo* node = NodeOf(Selected());
    if (node && node->type == TREE_NODE_CHANNEL && node->parent && node->parent->device) {
        CDevice& device = *node->parent->device;
        OpenChannel(device, node->channel, stream, kv::OpenKind::Selected);
        return;
    }
    RefreshIcons();
    host_.SaveGroupFile();
}

void CDeviceDialog::OpenChannel(CDevice& device, int channel, int stream, kv::OpenKind kind) {
    const int window = kv::ChooseWindow(host_.Windows(), &device, channel, host_.FindFreeWindow());
    // With no window to use, nothing opens; the icons are still refreshed and the group file
    // saved.
    if (window < 0) {
        RefreshIcons();
        host_.SaveGroupFile();
        return;
    }
    // The start waits on the device: it runs on the device's command worker (the open's
    // records are made for any thread, as the area workers make them).
    kv::IDeviceTreeHost* host = &host_;
    // The work captures the host, not this dialog. The completion checks the QPointer, so a dialog
    // destroyed meanwhile is left alone.
    QPointer<CDeviceDialog> self(this);
    host_.Commands().Post(
        device.GetDeviceId(),
        [host, channel, stream, window, kind](CDevice& d) {
            return kv::OpenChannelInWindow(*host, d, channel, stream, window, kind) ? 1 : 0;
        },
        [self](kv::CommandOutcome, int) {
            if (!self) return;
            self->RefreshIcons();
            self->host_.SaveGroupFile();
        });
}

void CDeviceDialog::PostTreeCommand(CDevice& device,
                                    std::function<bool(kv::IDeviceTreeHost&, CDevice&)> work) {
    // The stop and the logout wait on the device: they run on its command worker, and the
    // items take the device's state when it has answered.
    kv::IDeviceTreeHost* host = &host_;
    QPointer<CDeviceDialog> self(this);
    const int id = device.GetDeviceId();
    host_.Commands().Post(
        id, [host, work = std::move(work)](CDevice& d) { return work(*host, d) ? 1 : 0; },
        [self, id](kv::CommandOutcome, int) {
            if (!self) return;
            self->RefreshIcons();
            // The device may be gone by the time the work completes. Hold returns an empty guard
            // then, and only the general refresh runs.
            if (const CDevice::CallbackGuard d = self->host_.Commands().Hold(id))
                self->UpdateDeviceIcon(d.get());
            self->host_.SaveGroupFile();
        });
}

void CDeviceDialog::OnDoubleClicked(QTreeWidgetItem* item) {
    const _stTreeNodeInfo* node = NodeOf(item);
    // A double-click opens only a channel that is not already playing, and always on stream 0.
    // Anything else just refreshes and saves.
    if (node && node->type == TREE_NODE_CHANNEL && node->parent && node->parent->device &&
        !node->parent->device->Stored().IsChannelPlaying(node->channel)) {
        OpenChannel(*node->parent->device, node->channel, 0, kv::OpenKind::DoubleClick);
        return;
    }
    RefreshIcons();
    host_.SaveGroupFile();
}

void CDeviceDialog::StartAreaWorker(int command) {
    const _stTreeNodeInfo* node = NodeOf(Selected());
    if (!node || !host_.Tree()) return;
    auto devices = kv::CollectAreaDevices(*host_.Tree(), node);
    // Closing takes the same devices but needs no stream.
    if (command == kv::kCmdCloseArea) {
        workers_.StartClose(std::move(devices));
        return;
    }
    // Main maps to 0 and sub to 1; "again" reuses the last stream.
    const int stream = command == kv::kCmdOpenAreaMain  ? 0
                       : command == kv::kCmdOpenAreaSub ? 1
                                                        : workers_.LastStream();
    workers_.StartOpen(std::move(devices), stream);
}

void CDeviceDialog::DeleteSelected() {
    QTreeWidgetItem* item = Selected();
    _stTreeNodeInfo* node = NodeOf(item);
    // The root item cannot be deleted. Deleting an item also deletes its child items.
    if (!node || item == rootItem_ || !host_.CheckPermission(0)) return;
    // The items go first, so nothing on screen refers to the nodes the worker frees.
    delete item;
    workers_.StartDelete(node, [this] {
        // The worker's completion may run on another thread, so the refresh and the signal are
        // posted to the GUI thread.
        kv::PostToGui(this, [this] {
            RefreshIcons();
            emit namesChanged();
        });
    });
}

void CDeviceDialog::AddDevices() {
    // Without an add callback the command does nothing.
    if (!addDialog_) return;
    const auto full = [this] {
        host_.ShowMessage(ConvertString(kv::kTreeDevicesFull), ConvertString("tips"), 0);
    };
    // A full tree is reported before the dialog opens.
    if (kv::DevicesFull(host_)) return full();
    _stTreeNodeInfo* target = NodeOf(Selected());
    bool found = false;
    std::vector<std::unique_ptr<CDevice>> devices = addDialog_(&found);
    if (devices.empty()) return;
    bool leftOut = false;
    // found chooses between a batch of searched devices and a single device. A single device
    // counts as left out only when its add failed and the tree is full.
    if (found) {
        int notAdded = 0;
        kv::AddFoundDevices(host_, std::move(devices), target, &notAdded);
        leftOut = notAdded > 0;
        emit namesChanged();
    } else {
        leftOut = !kv::AddOneDevice(host_, std::move(devices.front()), target) && kv::DevicesFull(host_);
    }
    RebuildTree();
    emit deviceAdded();
    if (leftOut) full();
}

void CDeviceDialog::EditSelected() {
    _stTreeNodeInfo* node = NodeOf(Selected());
    if (!node || node->type != TREE_NODE_DEVICE || !node->device || !editDialog_) return;
    // The dialog changes the device's address and login: the device right, as add and delete.
    if (!host_.CheckPermission(RIGHT_DEVICE)) return;
    // Setting last makes the rebuild reselect this device.
    if (CDeviceTree* model = host_.Tree()) model->last = node;
    // The channel count before the edit lets ApplyDeviceEdit adjust the device's channel items.
    const int before = node->device->Stored().GetChannelCount();
    // Nothing changes when the dialog is cancelled.
    if (!editDialog_(*node->device)) return;
    kv::ApplyDeviceEdit(host_, node, before);
    RebuildTree();
}

void CDeviceDialog::OnRenameEnded(QTreeWidgetItem* item) {
    // Cleared first, so the setText below cannot end the rename a second time; the blocker also
    // silences itemChanged.
    renaming_ = nullptr;
    _stTreeNodeInfo* node = NodeOf(item);
    // The typed name is cut to 199 characters. ApplyRename returns the name to show, which can
    // differ from what was typed.
    const std::string name = kv::ApplyRename(host_, node, item->text(0).left(199).toStdString());
    const QSignalBlocker block(tree_);
    item->setText(0, QString::fromStdString(name));
    // Only device renames are announced, not areas or channels.
    if (node && node->type == TREE_NODE_DEVICE) emit namesChanged();
}

void CDeviceDialog::OnDragBegin(QTreeWidgetItem* item) {
    dragging_ = false;
    const _stTreeNodeInfo* node = NodeOf(item);
    const _stTreeNodeInfo* parent = node ? node->parent : nullptr;
    // Only a childless item under a logged-in device can be dragged. Any other item just becomes
    // current.
    if (item && item->childCount() == 0 && parent && parent->type == TREE_NODE_DEVICE && parent->device &&
        parent->device->IsLoggedIn()) {
        dragging_ = true;
        dragItem_ = item;
    } else if (item) {
        tree_->setCurrentItem(item);
    }
}

void CDeviceDialog::OnDroppedOutside(QPoint parentPoint) {
    if (!dragging_ || !dragItem_) return;
    dragging_ = false;
    tree_->setCurrentItem(dragItem_);
    const _stTreeNodeInfo* node = NodeOf(dragItem_);
    dragItem_ = nullptr;
    if (!node || !node->parent || !node->parent->device) return;
    // The drop point is turned into screen coordinates through this widget's mapping.
    const QPoint screen = mapToGlobal(parentPoint);
    // On page 2 the channel goes onto the map, and the group file is not saved.
    if (host_.PageId() == 2) {
        host_.DropChannelOnMap(screen.x(), screen.y(), *node->parent->device, node->channel);
        return;
    }
    host_.DropChannelAt(screen.x(), screen.y(), *node->parent->device, node->channel);
    host_.SaveGroupFile();
}
