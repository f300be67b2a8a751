#pragma once
// The 128 window slots of the live grid without the widgets: which device channel each window
// holds. A slot records an assignment, not a running stream. The grid writes the slots on the
// GUI thread; the hub's threads read them (FindChannelWindow) to reopen channels, so every
// access takes the slots' own short lock.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wire/DeviceTypes.h"

class CDevice;

struct _stVideoWindowInfo {
    kv::SurfaceId videoWindow = 0;  // the window's video cell; 0 until a grid gives it one
    CDevice* device = nullptr;      // null when the window is empty (borrowed from the device list)
    int deviceId = -1;              // the device's id, to find it again through the list's guard
    int channel = -1;
    std::array<char, 64> deviceName{};
    std::array<char, 64> channelName{};
};

// A device channel's stream moved out of the grid into a window of its own (a map pane, a
// pop-out, a parameter page's picture). While it is held there, the holder owns the stream: the
// stream watch, the reconnection and the polling round act on the holder's surface and leave the
// channel's grid window (if any) black and empty-handed.
struct StreamHolder {
    int deviceId = -1;
    int channel = -1;
    std::string name;          // who holds it, for the log ("map pane", "pop-out", ...)
    kv::SurfaceId surface = 0;  // where the stream draws now
};

class CVideoWindowSlots {
public:
    static constexpr int kWindowCount = 128;

    // The lowest window holding exactly this device and channel, -1 when none.
    int FindChannelWindow(const CDevice* device, int channel) const;
    // A copy of one slot; an empty slot out of range.
    _stVideoWindowInfo Get(int window) const;
    // Puts the device channel into the window with the device's and channel's names (64
    // bytes each). Nothing for a window out of range.
    void Assign(int window, CDevice* device, int channel);
    void Clear(int window);
    // Exchanges the two windows' channels at once (their cells stay). A window that receives a
    // channel takes its names afresh from the device; one left empty keeps its old names.
    void Swap(int a, int b);
    void SetVideoWindow(int window, kv::SurfaceId surface);

    // The grid's title-strip switch, handed to the devices when a channel is opened.
    bool ShowTitle() const;
    void SetShowTitle(bool on);

    // The holder takes the channel's stream (replacing an earlier holder of it).
    void TakeStream(int deviceId, int channel, const std::string& holder, kv::SurfaceId surface);
    // The named holder lets the stream go; false (nothing changes) when another holder has it by
    // now or none does.
    bool GiveBackStream(int deviceId, int channel, const std::string& holder);
    std::optional<StreamHolder> Holder(int deviceId, int channel) const;
    std::vector<StreamHolder> Holders() const;

private:
    static bool InRange(int window) { return window >= 0 && window < kWindowCount; }
    mutable std::mutex mutex_;
    std::array<_stVideoWindowInfo, kWindowCount> slots_{};
    bool showTitle_ = false;
    std::map<std::pair<int, int>, StreamHolder> holders_;  // by device id and channel
};
