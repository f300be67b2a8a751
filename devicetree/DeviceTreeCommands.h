#pragma once
// The device tree page's commands on the model, devices and window slots, without widgets:
// registering added devices, adding an area, renaming, applying an edit, connecting,
// disconnecting, closing a channel and growing a device's channel list. The page calls them on
// the GUI thread and rebuilds its items afterwards. Every change of the model holds its lock.
#include <memory>
#include <string>
#include <vector>

class CDevice;
class CDeviceList;
class CDeviceTree;
struct _stTreeNodeInfo;

namespace kv {

class IDeviceTreeHost;

// What the operator is told when the tree takes no more (source texts for ConvertString).
inline constexpr char kTreeAreasFull[] = "The device tree can hold no more areas";
inline constexpr char kTreeDevicesFull[] = "The device tree can hold no more devices";

// Where a device added now goes: the node selected when the add dialog opened, or the root
// when that node has gone meanwhile (never a device left without a node). Null without a tree.
_stTreeNodeInfo* AddTarget(IDeviceTreeHost& host, _stTreeNodeInfo* selected);

// Registers one device handed over by the add dialog under the parent: next id, device number
// "%08ld" of the id (not for a family that brings its own, kCapOwnDeviceNumber), the hub's
// callbacks, the device list, a device node with one channel node per channel. The node, or
// null when nothing could be registered (the device is then freed), also when the list is full
// (DevicesFull).
_stTreeNodeInfo* RegisterDevice(IDeviceTreeHost& host, std::unique_ptr<CDevice> device,
                                _stTreeNodeInfo* parent, bool giveDeviceNumber);
// The single add: pauses the connection thread, registers, saves the group file, resumes.
_stTreeNodeInfo* AddOneDevice(IDeviceTreeHost& host, std::unique_ptr<CDevice> device,
                              _stTreeNodeInfo* selected);
// The bulk add: each device not registered yet (same address as a registered device, or for
// platform devices the same platform number) is registered; the others are freed. Saves, wakes
// the connection thread. The number registered; `leftOut` counts those a full list took no more
// of.
int AddFoundDevices(IDeviceTreeHost& host, std::vector<std::unique_ptr<CDevice>> devices,
                    _stTreeNodeInfo* selected, int* leftOut = nullptr);
// Whether the list holds as many devices as the group file takes (CGroupFile::kMaxDevices): a
// file with more is refused at the next start, so no device is added then.
bool DevicesFull(IDeviceTreeHost& host);
// Whether a device of the same identity is registered (see AddFoundDevices).
bool AlreadyRegistered(IDeviceTreeHost& host, CDevice& device);
// Whether a listed device, other than a platform-relayed one, is registered at the address.
bool AddressRegistered(CDeviceList& devices, const char* address);

// A new area named `name` under the parent; the model's last added node. Saves. Null when the
// parent is gone, the area would leave no room below it for a device and its channels within
// the depth the group file accepts (CGroupFile::kMaxDepth), or the tree holds as many areas as
// the group file takes (AreasFull).
_stTreeNodeInfo* AddArea(IDeviceTreeHost& host, _stTreeNodeInfo* parent, const std::string& name);
// Whether the parent is in the tree and too deep for AddArea to add an area below it.
bool AreaDepthFull(CDeviceTree& tree, const _stTreeNodeInfo* parent);
// Whether the tree holds CGroupFile::kMaxAreas areas, the root included.
bool AreasFull(CDeviceTree& tree);
// The end of a rename: blanks and tabs trimmed at both ends (an empty name is taken), the node,
// the device or channel name and the window slots that show them. Saves. The name taken.
std::string ApplyRename(IDeviceTreeHost& host, _stTreeNodeInfo* node, const std::string& text);
// After the edit dialog changed the device of this node: node name from the device; when the
// channel count changed, the channel nodes are made again ("channel%d" names, window slots
// renamed). Saves.
void ApplyDeviceEdit(IDeviceTreeHost& host, _stTreeNodeInfo* node, int channelCountBefore);
// "Connected device": offline, so the connection thread logs it in; woken; saved.
void ConnectDevice(IDeviceTreeHost& host, CDevice& device);
// The device side of "Disconnect the device", run on the device's command worker: its first
// `channels` channels stopped and their windows emptied, logged out and marked disconnected by the
// operator (with a disconnect log entry) when the logout succeeds. True when the logout succeeded.
bool DisconnectDevice(IDeviceTreeHost& host, CDevice& device, int channels);
// The device side of "Close channel" on a channel a window shows, run on the device's command
// worker: stopped, window emptied. False when no window shows it (nothing done) or the stop failed.
bool CloseChannel(IDeviceTreeHost& host, CDevice& device, int channel);
// The device now reports `count` channels: channel nodes "CH%02d" are added for the channels
// its node lacks. False when it has no node or nothing was added. Not saved.
bool AddChannelItems(IDeviceTreeHost& host, CDevice& device, int count);

// The device node of a device, null when the tree has none.
_stTreeNodeInfo* FindDeviceNode(IDeviceTreeHost& host, const CDevice* device);
// A device's name text for a channel: "CH%02d" (1-based).
std::string ChannelLabel(int channel);

}  // namespace kv
