#pragma once
// The 128 window slots of the live grid without the widgets: which device channel each window
// holds. A slot records an assignment, not a running stream. The grid writes the slots on the
// GUI thread; the hub's threads read them (FindChannelWindow) to reopen channels, so every
// access takes the slots' own short lock.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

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

private:
    static bool InRange(int window) { return window >= 0 && window < kWindowCount; }
    mutable std::mutex mutex_;
    std::array<_stVideoWindowInfo, kWindowCount> slots_{};
    bool showTitle_ = false;
};
