#pragma once
// What a window, a dialog or the recording core looks up of the hub: the listed devices (held
// for the length of a guard), the grid's windows that show their channels, and the operator's
// tree of areas. Nothing here adds, removes or assigns; the view's wiring owns those. Any thread.
#include <functional>
#include <optional>

#include "device/IDeviceLookup.h"
#include "hub/CVideoWindowSlots.h"

struct _stTreeNodeInfo;

namespace kv {

class IGridLookup : public IDeviceLookup {
public:
    // A copy of one grid window's slot; an empty slot out of range.
    virtual _stVideoWindowInfo WindowSlot(int window) const = 0;
    // The lowest grid window holding exactly this device and channel, -1 when none.
    virtual int ChannelWindow(const CDevice* device, int channel) const = 0;
    // The window a channel's stream was moved into (a map pane, a pop-out), if any.
    virtual std::optional<StreamHolder> StreamHolderOf(int deviceId, int channel) const = 0;
    // The grid's windows show their titles.
    virtual bool ShowTitle() const = 0;
    // Runs `visit` on the root of the operator's tree (null before the group file's load and
    // after the shut-down) under the tree's lock.
    virtual void VisitTree(const std::function<void(const _stTreeNodeInfo* root)>& visit) = 0;
};

}  // namespace kv
