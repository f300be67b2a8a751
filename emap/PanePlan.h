#pragma once
// The map page's video panes as rules without widgets: how the page splits between the map and
// the panes for the operator's pane count, and which pane a spot's video goes into. A page with
// no pane open is all map; with one open, the panes take a column at the page's right, in a
// uniform grid of as many cells as the count allows. A new video takes the first free pane; when
// all are taken the longest-open one gives its place up.
#include <optional>
#include <vector>

namespace kv::emap {

struct PaneRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PaneRect&) const = default;
};

// Columns and rows of the pane grid for a pane count (1, 4, 6, 8 or 16); {1, 1} otherwise.
struct PaneGrid {
    int columns = 1, rows = 1;
    bool operator==(const PaneGrid&) const = default;
};
PaneGrid GridOf(int paneCount);

struct PagePlacement {
    PaneRect map;
    std::vector<PaneRect> panes;  // row by row; empty while no pane is open
};
constexpr int kPaneGap = 2;
constexpr int kPaneTitleHeight = 18;
// The page of `width` x `height` with `paneCount` panes, `panesOpen` of them showing a video.
PagePlacement PlaceMapPage(int width, int height, int paneCount, bool panesOpen);

// The channels the panes hold.
class PaneSlots {
public:
    struct Channel {
        int deviceId = -1;
        int channel = -1;
        bool operator==(const Channel&) const = default;
    };
    struct Opened {
        int pane = -1;                   // where the video goes
        bool already = false;            // the channel showed there already
        std::optional<Channel> evicted;  // the channel that gave its place up
    };

    explicit PaneSlots(int count = 1) { SetCount(count); }
    int Count() const { return static_cast<int>(slots_.size()); }
    // Fewer panes close the ones past the new count: their channels, in pane order.
    std::vector<Channel> SetCount(int count);
    Opened Open(int deviceId, int channel);
    // The channel the pane held, which the caller hands back; none when it was free.
    std::optional<Channel> Close(int pane);
    std::vector<Channel> CloseAll();
    // The panes of a device, freed without handing anything back (the device is gone).
    std::vector<int> Forget(int deviceId);
    std::optional<Channel> At(int pane) const;
    int Find(int deviceId, int channel) const;
    int OpenCount() const;

private:
    struct Slot {
        Channel channel;
        long long since = 0;  // 0: free
    };
    std::vector<Slot> slots_;
    long long clock_ = 0;
};

}  // namespace kv::emap
