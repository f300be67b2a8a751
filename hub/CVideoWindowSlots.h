#pragma once
// The 128 window slots of the live grid without the widgets: which device channel each window
// holds. A slot records an assignment, not a running stream. The grid writes the slots on the
// GUI thread; the hub's threads read them (FindChannelWindow) to reopen channels, so every
// access takes the slots' own short lock.
//
// The slots also say which windows outside the grid show a channel (its holders), and keep the
// surface registry's mirrors in step with both: a channel's stream draws in one window, and
// every other window that shows the channel mirrors that one.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/SurfaceRegistry.h"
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
// stream watch, the reconnection and the polling round act on the holder's surface; the
// channel's grid windows (if any) and the holders that came later show it as mirrors.
struct StreamHolder {
    int deviceId = -1;
    int channel = -1;
    std::string name;          // who holds it, for the log ("map pane", "pop-out", ...)
    kv::SurfaceId surface = 0;  // where the stream draws now
};

class CVideoWindowSlots {
public:
    static constexpr int kWindowCount = 128;

    // `surfaces`: where the windows' surfaces are and their mirrors are set.
    explicit CVideoWindowSlots(kv::SurfaceRegistry& surfaces = kv::SurfaceRegistry::Instance());
    // The mirrors set here go with the slots.
    ~CVideoWindowSlots();
    CVideoWindowSlots(const CVideoWindowSlots&) = delete;
    CVideoWindowSlots& operator=(const CVideoWindowSlots&) = delete;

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

    // The holder takes the channel's stream onto its surface; while another holder has it, the
    // holder shares it instead (its surface mirrors the one the stream draws in). A holder that
    // has or shares it already only changes its surface. True when the stream is to draw on
    // `surface`: no other holder had it.
    bool TakeStream(int deviceId, int channel, const std::string& holder, kv::SurfaceId surface);
    enum class GiveBack {
        kNotHeld,   // the named holder neither has nor shares the stream: nothing changes
        kShared,    // it shared the stream: the others keep it as it is
        kPassed,    // it had the stream: the holder that shared it first has it now (Holder)
        kReleased,  // it had the stream and no other holder shows it
    };
    // The named holder lets the stream go.
    GiveBack GiveBackStream(int deviceId, int channel, const std::string& holder);
    // The holder the stream draws in.
    std::optional<StreamHolder> Holder(int deviceId, int channel) const;
    // Those the streams draw in, one per held channel.
    std::vector<StreamHolder> Holders() const;
    // The holders that share a stream another one has.
    std::vector<StreamHolder> Sharers() const;

private:
    static bool InRange(int window) { return window >= 0 && window < kWindowCount; }
    // Sets the registry's mirrors from the holders and the grid windows of held channels.
    void MirrorLocked();

    kv::SurfaceRegistry& surfaces_;
    mutable std::mutex mutex_;
    std::array<_stVideoWindowInfo, kWindowCount> slots_{};
    bool showTitle_ = false;
    // By device id and channel, the holder the stream draws in first, then those sharing it.
    std::map<std::pair<int, int>, std::vector<StreamHolder>> holders_;
    std::map<kv::SurfaceId, std::vector<kv::SurfaceId>> mirrored_;  // as the registry has them
};
