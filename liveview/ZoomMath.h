#pragma once
// Electronic zoom by a band drawn over a video cell: which way the band was drawn, the band as
// drawn inside the cell, and the source rectangle a forward band asks the device for, composed
// inside the rectangle shown now (or, for devices that always report the whole picture, inside
// the rectangle the grid tracks itself).
#include <optional>

#include "liveview/GridGeometry.h"
#include "wire/DeviceTypes.h"

namespace kv {

struct GridPoint {
    int x = 0, y = 0;
    bool operator==(const GridPoint&) const = default;
};

// The band from start to end in cell client coordinates, corners ordered, cut to the cell
// [0, 0, w, h].
WinRect ZoomBand(GridPoint start, GridPoint end, int cellWidth, int cellHeight);

enum class BandDirection {
    ZoomIn,  // drawn from top left to bottom right
    Reset,   // drawn from bottom right to top left
    None,    // any other way
};
BandDirection DirectionOf(GridPoint start, GridPoint end);

inline bool IsEmpty(const DeviceRect& r) {
    return r.right - r.left == 0 || r.bottom - r.top == 0;
}

// The new source rectangle for a forward band: the band scaled from the cell (cellWidth x
// cellHeight) into the rectangle S shown now, offset by S's corner. Nothing when the cell or S
// is empty (the scale would be infinite).
std::optional<DeviceRect> ComposeZoom(const WinRect& band, const DeviceRect& shown, int cellWidth,
                                      int cellHeight);

// The same for devices that report the whole picture S: inside the tracked rectangle T when it
// is set, else inside S, in integer arithmetic with products before divisions. Nothing when the
// cell is empty.
std::optional<DeviceRect> TrackedZoom(const WinRect& band, const DeviceRect& tracked, const DeviceRect& shown,
                                      int cellWidth, int cellHeight);

}  // namespace kv
