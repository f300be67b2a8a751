/*
 * Carries out the device tree page's commands on the shared tree model, the device list and the
 * video window slots. Each tree walk or change happens under the tree's recursive mutex, so a
 * locked command can call another locking helper such as AreasFull. Group file saves happen after
 * the lock is released. Registration runs through RegisterDevice: the device gets an id and
 * callbacks, moves into the device list, and only then gets a device node with one child per
 * channel. Capacity checks mirror the group file's limits on devices, areas and depth.
 */
#include "devicetree/DeviceTreeCommands.h"

#include <cstdio>
#include <cstring>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "devicetree/ChannelActions.h"
#include "devicetree/IDeviceTreeHost.h"
#include "hub/CDeviceTree.h"
#include "hub/CGroupFile.h"
#include "hub/CVideoWindowSlots.h"
#include "platform/Log.h"
#include "wire/DeviceTypes.h"

namespace kv {

namespace {

using TreeLock = std::lock_guard<std::recursive_mutex>;

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Walks a sibling chain and recurses only into areas, since a device node's children are channels.
// The caller must hold the tree lock.
_stTreeNodeInfo* FindDevice(_stTreeNodeInfo* node, const CDevice* device) {
    for (; node; node = node->nextSibling.get()) {
        if (node->type == TREE_NODE_DEVICE && node->device == device) return node;
        if (node->type == TREE_NODE_AREA)
            if (_stTreeNodeInfo* found = FindDevice(node->firstChild.get(), device)) return found;
    }
    return nullptr;
}

// Every window that shows a channel of the device takes its present names again.
void RenameWindows(IDeviceTreeHost& host, CDevice& device, int channel) {
    CVideoWindowSlots& slots = host.Windows();
    for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w) {
        const _stVideoWindowInfo slot = slots.Get(w);
        // A channel of -1 matches every channel of the device.
        if (slot.device == &device && (channel < 0 || slot.channel == channel))
            slots.Assign(w, &device, slot.channel);
    }
}

std::string PlatformNumber(CDevice& device) {
    // Only devices exposing IPlatformRelay have a number; any other device gives an empty string.
    auto* relay = device.As<IPlatformRelay>();
    if (!relay) return {};
    // The buffer starts zeroed, so it holds an empty string when GetDevNum writes nothing.
    char text[64] = {};
    relay->GetDevNum(text);
    return text;
}

}  // namespace

std::string ChannelLabel(int channel) {
    char text[16];
    // The label counts from 1: channel 0 gives "CH01" and channel 11 gives "CH12".
    std::snprintf(text, sizeof text, "CH%02d", channel + 1);
    return text;
}

_stTreeNodeInfo* FindDeviceNode(IDeviceTreeHost& host, const CDevice* device) {
    CDeviceTree* tree = host.Tree();
    if (!tree || !device) return nullptr;
    TreeLock l(tree->Mutex());
    // The lock is held only for the search; the returned pointer is used after it is released.
    return FindDevice(tree->root.get(), device);
}

_stTreeNodeInfo* AddTarget(IDeviceTreeHost& host, _stTreeNodeInfo* selected) {
    CDeviceTree* tree = host.Tree();
    if (!tree) return nullptr;
    TreeLock l(tree->Mutex());
    // The selection is kept only while it is still in the tree; otherwise the device goes under
    // the root.
    if (selected && tree->Contains(selected)) return selected;
    return tree->root.get();
}

_stTreeNodeInfo* RegisterDevice(IDeviceTreeHost& host, std::unique_ptr<CDevice> device,
                                _stTreeNodeInfo* parent, bool giveDeviceNumber) {
    CDeviceTree* tree = host.Tree();
    if (!device || !tree || !parent) return nullptr;
    // The full check comes before NextDeviceId, so a refused device takes no id.
    if (DevicesFull(host)) {
        LogLine("device tree: \"%s\" not added: the tree holds %d devices", device->Stored().GetName(),
                CGroupFile::kMaxDevices);
        return nullptr;
    }
    const int id = host.NextDeviceId();
    device->SetDeviceId(id);
    if (giveDeviceNumber && !FamilyHas(device->GetDeviceType(), kCapOwnDeviceNumber)) {
        char number[32];
        // The number is the id padded to eight digits; for example id 42 gives "00000042".
        std::snprintf(number, sizeof number, "%08ld", static_cast<long>(id));
        device->SetDevNumId(number);
    }
    host.AttachCallbacks(*device);
    // The raw pointer is kept because AddDevice takes the unique_ptr. If the pointer is still set
    // afterwards, the list did not take the device, and it is freed when this function returns.
    CDevice* raw = device.get();
    host.Devices().AddDevice(device);
    if (device) return nullptr;  // the id was taken: the device stays with us and is freed
    TreeLock l(tree->Mutex());
    // The parent may have been removed between AddTarget and this lock, so the device then goes
    // under the root.
    if (!tree->Contains(parent)) parent = tree->root.get();
    auto node = std::make_unique<_stTreeNodeInfo>(TREE_NODE_DEVICE, raw->Stored().GetName());
    node->device = raw;
    _stTreeNodeInfo* added = tree->AddNode(parent, std::move(node));
    if (!added) return nullptr;
    // The model's last added node is the device node, not one of its channels.
    tree->last = added;
    for (int ch = 0; ch < raw->Stored().GetChannelCount(); ++ch) {
        auto channel = std::make_unique<_stTreeNodeInfo>(TREE_NODE_CHANNEL, raw->Stored().GetChannelName(ch));
        channel->channel = ch;
        tree->AddNode(added, std::move(channel));
    }
    return added;
}

_stTreeNodeInfo* AddOneDevice(IDeviceTreeHost& host, std::unique_ptr<CDevice> device,
                              _stTreeNodeInfo* selected) {
    // The connection thread stays paused for the whole registration and save, and is resumed
    // whether or not the device was added. The group file is saved only when a node was added.
    host.SetConnectionPaused(true);
    _stTreeNodeInfo* node = RegisterDevice(host, std::move(device), AddTarget(host, selected), true);
    if (node) host.SaveGroupFile();
    host.SetConnectionPaused(false);
    return node;
}

bool AlreadyRegistered(IDeviceTreeHost& host, CDevice& device) {
    CDeviceList& list = host.Devices();
    // Identity depends on the family: a directly reached device is matched by address, and a
    // platform-relayed one by platform number among relayed devices only. Two relayed devices that
    // both report an empty number count as the same.
    if (!FamilyHas(device.GetDeviceType(), kCapPlatformRelayed))
        return AddressRegistered(list, device.Stored().GetAddress());
    const std::string number = PlatformNumber(device);
    for (int i = 0; i < list.GetCount(); ++i) {
        CDevice* other = list.GetAt(i);
        if (other && FamilyHas(other->GetDeviceType(), kCapPlatformRelayed) &&
            PlatformNumber(*other) == number)
            return true;
    }
    return false;
}

bool AddressRegistered(CDeviceList& devices, const char* address) {
    for (int i = 0; i < devices.GetCount(); ++i) {
        CDevice* other = devices.GetAt(i);
        if (other && !FamilyHas(other->GetDeviceType(), kCapPlatformRelayed) &&
            std::strcmp(other->Stored().GetAddress(), address) == 0)
            return true;
    }
    return false;
}

int AddFoundDevices(IDeviceTreeHost& host, std::vector<std::unique_ptr<CDevice>> devices,
                    _stTreeNodeInfo* selected, int* leftOut) {
    host.SetConnectionPaused(true);
    int added = 0;
    if (leftOut) *leftOut = 0;
    // Every device that is skipped stays in the vector and is freed when the function returns.
    for (auto& device : devices) {
        if (!device) continue;
        // A full list takes none, registered before or not (and is not searched for each).
        if (DevicesFull(host)) {
            if (leftOut) ++*leftOut;
            continue;
        }
        if (AlreadyRegistered(host, *device)) continue;
        // Found devices keep the device number the search reported.
        if (RegisterDevice(host, std::move(device), AddTarget(host, selected), false)) ++added;
    }
    // The save and the wake run even when nothing was added.
    host.SaveGroupFile();
    host.WakeConnectionThread();
    host.SetConnectionPaused(false);
    return added;
}

namespace {
// A file nested deeper than the group file accepts is refused at the next start: a new area,
// a device below it and that device's channels must fit below the parent.
bool NoRoomBelow(const _stTreeNodeInfo* parent) {
    // The depth counts the parent and each ancestor. A parent at depth d passes only while d + 3
    // is at most kMaxDepth: room for the new area, a device and its channels.
    int depth = 0;
    for (const _stTreeNodeInfo* n = parent; n; n = n->parent) ++depth;
    return depth + 3 > CGroupFile::kMaxDepth;
}
}  // namespace

bool AreaDepthFull(CDeviceTree& tree, const _stTreeNodeInfo* parent) {
    TreeLock l(tree.Mutex());
    // A parent that is not in the tree is never reported as full.
    return tree.Contains(parent) && NoRoomBelow(parent);
}

namespace {
// Areas hold areas and devices only, so the count walks no channel.
int CountAreas(const _stTreeNodeInfo* node) {
    // Nested areas are counted recursively along each sibling chain; the root counts when it is an
    // area node.
    int areas = 0;
    for (; node; node = node->nextSibling.get())
        if (node->type == TREE_NODE_AREA) areas += 1 + CountAreas(node->firstChild.get());
    return areas;
}
}  // namespace

bool AreasFull(CDeviceTree& tree) {
    TreeLock l(tree.Mutex());
    return CountAreas(tree.root.get()) >= CGroupFile::kMaxAreas;
}

bool DevicesFull(IDeviceTreeHost& host) {
    return host.Devices().GetCount() >= CGroupFile::kMaxDevices;
}

_stTreeNodeInfo* AddArea(IDeviceTreeHost& host, _stTreeNodeInfo* parent, const std::string& name) {
    CDeviceTree* tree = host.Tree();
    if (!tree || !parent) return nullptr;
    _stTreeNodeInfo* added = nullptr;
    {
        TreeLock l(tree->Mutex());
        if (!tree->Contains(parent)) return nullptr;
        // AreasFull takes the same recursive mutex again while this lock is held. The new area's
        // name is not trimmed.
        if (NoRoomBelow(parent) || AreasFull(*tree)) return nullptr;
        added = tree->AddNode(parent, std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, name));
        tree->last = added;
    }
    host.SaveGroupFile();
    return added;
}

std::string ApplyRename(IDeviceTreeHost& host, _stTreeNodeInfo* node, const std::string& text) {
    CDeviceTree* tree = host.Tree();
    const std::string name = Trimmed(text);
    // Without a tree, or with a node that has left it, nothing is changed or saved, but the
    // trimmed name is still returned.
    if (!tree || !node) return name;
    {
        TreeLock l(tree->Mutex());
        if (!tree->Contains(node)) return name;
        node->SetName(name);
        if (node->type == TREE_NODE_DEVICE && node->device) {
            node->device->Stored().SetName(name.c_str());
            RenameWindows(host, *node->device, -1);
        } else if (node->type == TREE_NODE_CHANNEL && node->parent && node->parent->device) {
            node->parent->device->Stored().SetChannelName(node->channel, name.c_str());
            RenameWindows(host, *node->parent->device, node->channel);
        }
    }
    host.SaveGroupFile();
    return name;
}

void ApplyDeviceEdit(IDeviceTreeHost& host, _stTreeNodeInfo* node, int channelCountBefore) {
    CDeviceTree* tree = host.Tree();
    if (!tree || !node || !node->device) return;
    {
        TreeLock l(tree->Mutex());
        if (!tree->Contains(node)) return;
        CDevice& device = *node->device;
        node->SetName(device.Stored().GetName());
        // When the count is unchanged, the channel nodes and names are kept. Otherwise every child
        // is deleted and rebuilt, and the device's channel names are overwritten with "channel1",
        // "channel2" and so on.
        if (device.Stored().GetChannelCount() != channelCountBefore) {
            while (node->firstChild)
                tree->DeleteSubtree(node->firstChild.get());
            for (int ch = 0; ch < device.Stored().GetChannelCount(); ++ch) {
                char name[24];
                std::snprintf(name, sizeof name, "channel%d", ch + 1);
                device.Stored().SetChannelName(ch, name);
                auto channel = std::make_unique<_stTreeNodeInfo>(TREE_NODE_CHANNEL, name);
                channel->channel = ch;
                tree->AddNode(node, std::move(channel));
            }
        }
        // Window slots are refreshed in both cases, so a changed device name reaches every window
        // showing the device.
        RenameWindows(host, device, -1);
    }
    host.SaveGroupFile();
}

void ConnectDevice(IDeviceTreeHost& host, CDevice& device) {
    // The status is set under the device-state lock; the woken connection thread sees the device
    // offline and logs it in.
    host.WithDeviceState([&] { device.SetStatus(DEVICE_STATUS_OFFLINE); });
    host.WakeConnectionThread();
    host.SaveGroupFile();
}

bool DisconnectDevice(IDeviceTreeHost& host, CDevice& device, int channels) {
    // At most min(record channel count, channels) channels are handled. Each window is emptied
    // even when the stop failed, and EmptyWindow ignores -1 for a channel no window shows.
    for (int ch = 0; ch < device.Stored().GetChannelCount() && ch < channels; ++ch) {
        StopChannel(host, device, ch);
        EmptyWindow(host, host.Windows().FindChannelWindow(&device, ch));
    }
    // A nonzero Logout result counts as success. Only then are the status and the disconnect log
    // entry written.
    const bool loggedOut = device.Logout(1) != 0;
    if (loggedOut) {
        host.WithDeviceState([&] { device.SetStatus(DEVICE_STATUS_USER_DISCONNECTED); });
        host.WriteLinkLog(device.GetDeviceId(), 0, &device, 0);
    }
    return loggedOut;
}

bool CloseChannel(IDeviceTreeHost& host, CDevice& device, int channel) {
    // The window is looked up before the stop and emptied only when the stop succeeds; a failed
    // stop leaves it showing the channel.
    const int window = host.Windows().FindChannelWindow(&device, channel);
    if (window < 0) return false;
    const bool stopped = StopChannel(host, device, channel);
    if (stopped) EmptyWindow(host, window);
    return stopped;
}

bool AddChannelItems(IDeviceTreeHost& host, CDevice& device, int count) {
    CDeviceTree* tree = host.Tree();
    if (!tree) return false;
    TreeLock l(tree->Mutex());
    _stTreeNodeInfo* node = FindDevice(tree->root.get(), &device);
    if (!node) return false;
    // Only missing channels are added, from the node's present child count up to count - 1. For
    // example 4 children and count 8 add CH05..CH08 for channels 4..7. The record's count only
    // grows and existing names stay.
    const int have = node->ChildCount();
    if (count <= have) return false;
    if (device.Stored().GetChannelCount() < count) device.Stored().SetChannelCount(count);
    for (int ch = have; ch < count; ++ch) {
        const std::string name = ChannelLabel(ch);
        device.Stored().SetChannelName(ch, name.c_str());
        auto channel = std::make_unique<_stTreeNodeInfo>(TREE_NODE_CHANNEL, name);
        channel->channel = ch;
        tree->AddNode(node, std::move(channel));
    }
    return true;
}

}  // namespace kv
