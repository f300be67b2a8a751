#pragma once
// Opening and closing one channel of a device from the device tree, and shutting down the
// devices of a deleted branch: shared by the page's commands (GUI thread) and its workers.
// Device calls are made without any lock held; the device state the hub's threads also change
// is written under the host's device-event lock.
#include <memory>

class CDevice;
struct _stTreeNodeInfo;

namespace kv {

class IDeviceTreeHost;

enum class OpenKind {
    Selected,     // the menu's "Main Stream" / "Sub Stream" on one channel
    AreaWorker,   // every channel below an area
    DoubleClick,  // main stream, no old-device rule, no extra stream
};

// Opens the channel in the window (its video cell) by the stream rules; on success records the
// open on the device, the tree and the window slot. False when the device refused.
bool OpenChannelInWindow(IDeviceTreeHost& host, CDevice& device, int channel, int stream, int window,
                         OpenKind kind);
// Stops the channel's live video; when that succeeds also talk and sound, clears its flags and
// marks its item closed. The window slot is left to the caller. True when the stop succeeded.
bool StopChannel(IDeviceTreeHost& host, CDevice& device, int channel);
// Empties the window's slot and has it redrawn; nothing for -1.
void EmptyWindow(IDeviceTreeHost& host, int window);
// A node of a deleted branch, after its children: a device node's device has its windows
// emptied and its channels stopped and leaves the device list (which shuts it down).
void ShutDownDeletedNode(IDeviceTreeHost& host, _stTreeNodeInfo& node);
// The same up to leaving the list, with no device call: the device is handed back for
// ShutDownDeletedDevice, which waits for the device and so must not run under a lock.
[[nodiscard]] std::unique_ptr<CDevice> TakeDeletedNode(IDeviceTreeHost& host, _stTreeNodeInfo& node);
// Stops every channel of a device that left the list and shuts it down (waits for its callbacks).
void ShutDownDeletedDevice(std::unique_ptr<CDevice> device);

}  // namespace kv
