/*
 * Starts and stops live video on single device channels and tears down devices removed from the
 * tree, keeping the device's stored channel flags, the video window slots and the tree item's open
 * mark in step. Stored flags are written inside the host's WithDeviceState callback, while the
 * device calls run outside it. Removal has two steps: TakeDeletedNode detaches the device and
 * empties its windows, then ShutDownDeletedDevice stops its channels and shuts it down.
 */
#include "devicetree/ChannelActions.h"

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "devicetree/IDeviceTreeHost.h"
#include "devicetree/TreeRules.h"
#include "hub/CDeviceTree.h"
#include "hub/CVideoWindowSlots.h"

namespace kv {

namespace {

// Shared success path of both open branches: playing flag and stream are stored first under the
// device-state lock, then the window slot takes the device and channel, then the tree item is
// marked open.
void RecordOpen(IDeviceTreeHost& host, CDevice& device, int channel, int stream, int window) {
    host.WithDeviceState([&] {
        device.Stored().SetChannelPlaying(channel, 1);
        device.Stored().SetChannelStream(channel, static_cast<std::uint8_t>(stream));
    });
    host.Windows().Assign(window, &device, channel);
    host.SetChannelOpenMark(device, channel, true);
}

}  // namespace

bool OpenChannelInWindow(IDeviceTreeHost& host, CDevice& device, int channel, int stream, int window,
                         OpenKind kind) {
    if (window < 0) return false;
    const SurfaceId cell = host.Windows().Get(window).videoWindow;
    // A double-click, or a device the old-device rule restricts, always plays and records stream
    // 0, whatever stream was asked for.
    if (kind == OpenKind::DoubleClick ||
        OpensMainStreamOnly(device.SoftVersionCopy().c_str(), host.LoginType())) {
        if (!device.StartRealPlay(channel, cell, 1, 0)) return false;
        RecordOpen(host, device, channel, 0, window);
        return true;
    }
    // On refusal the requested stream is still stored on the device, but nothing is marked playing
    // and no window slot is assigned.
    if (!device.StartRealPlay(channel, cell, 1, stream)) {
        host.WithDeviceState(
            [&] { device.Stored().SetChannelStream(channel, static_cast<std::uint8_t>(stream)); });
        return false;
    }
    RecordOpen(host, device, channel, stream, window);
    // When the rule asks for it, a second main-stream play is started with surface 0, so no cell
    // shows it; its result is ignored and the call still returns true.
    if (StartsExtraMainStream(stream, kind == OpenKind::AreaWorker, device.Stored().GetLoginNetMode(),
                              host.LoginType(), device.GetDeviceType()))
        device.StartRealPlay(channel, 0, 1, 0);
    return true;
}

bool StopChannel(IDeviceTreeHost& host, CDevice& device, int channel) {
    if (!device.StopRealPlay(channel)) return false;
    if (auto* talk = device.As<ITalk>()) talk->StopTalk();
    device.CloseSound(channel);
    host.WithDeviceState([&] {
        device.Stored().SetSoundOn(channel, 0);
        device.Stored().SetTalkOn(channel, 0);
        device.Stored().SetChannelPlaying(channel, 0);
    });
    host.UpdateAudioButtons();
    host.SetChannelOpenMark(device, channel, false);
    return true;
}

void EmptyWindow(IDeviceTreeHost& host, int window) {
    if (window < 0) return;
    host.Windows().Clear(window);
    host.RepaintWindow(window);
}

std::unique_ptr<CDevice> TakeDeletedNode(IDeviceTreeHost& host, _stTreeNodeInfo& node) {
    // Only a device node that still holds its device is handled; area and channel nodes, or a
    // device taken already, give null.
    if (node.type != TREE_NODE_DEVICE || !node.device) return nullptr;
    CDevice* device = node.device;
    // The node lets go of the device before any window or list call.
    node.device = nullptr;
    // Every window that shows one of its channels is emptied before the device goes away.
    for (int ch = 0; ch < device->Stored().GetChannelCount(); ++ch)
        for (int w; (w = host.Windows().FindChannelWindow(device, ch)) >= 0;)
            EmptyWindow(host, w);
    host.OnDeviceDeleted(device->GetDeviceId());
    return host.Devices().TakeDeviceById(device->GetDeviceId());
}

void ShutDownDeletedDevice(std::unique_ptr<CDevice> device) {
    if (!device) return;
    for (int ch = 0; ch < device->Stored().GetChannelCount(); ++ch)
        device->StopRealPlay(ch);
    CDeviceList::ShutDown(std::move(device));
}

void ShutDownDeletedNode(IDeviceTreeHost& host, _stTreeNodeInfo& node) {
    ShutDownDeletedDevice(TakeDeletedNode(host, node));
}

}  // namespace kv
