/*
 * Turns a band drawn over a video cell into a direction and a rectangle cut to the cell, then
 * scales that rectangle into device source coordinates. The scaling is done inside the rectangle
 * shown now, or inside a tracked rectangle when that is set.
 */
#include "liveview/ZoomMath.h"

#include <algorithm>
#include <cstdint>

namespace kv {

WinRect ZoomBand(GridPoint start, GridPoint end, int cellWidth, int cellHeight) {
    // Corners ordered whichever way it was drawn (a band drawn across the diagonal is drawn too).
    WinRect r{std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
              std::max(start.y, end.y)};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, cellWidth);
    r.bottom = std::min(r.bottom, cellHeight);
    return r;
}

BandDirection DirectionOf(GridPoint start, GridPoint end) {
    // Both axes must move the same way; a purely horizontal drag gives None.
    if (start.x < end.x && start.y < end.y) return BandDirection::ZoomIn;
    if (start.x > end.x && start.y > end.y) return BandDirection::Reset;
    return BandDirection::None;
}

std::optional<DeviceRect> ComposeZoom(const WinRect& band, const DeviceRect& shown, int cellWidth,
                                      int cellHeight) {
    if (cellWidth <= 0 || cellHeight <= 0 || IsEmpty(shown)) return std::nullopt;
    // band / (cell / shown), with the product first so exact quotients stay exact.
    const double w = shown.right - shown.left, h = shown.bottom - shown.top;
    // Cell 400 wide, shown 0..1920, band left 100: 100 * 1920 / 400 = 480, plus shown.left.
    const auto x = [&](int v) { return static_cast<std::int32_t>(v * w / cellWidth + shown.left); };
    const auto y = [&](int v) { return static_cast<std::int32_t>(v * h / cellHeight + shown.top); };
    return DeviceRect{x(band.left), y(band.top), x(band.right), y(band.bottom)};
}

std::optional<DeviceRect> TrackedZoom(const WinRect& band, const DeviceRect& tracked, const DeviceRect& shown,
                                      int cellWidth, int cellHeight) {
    if (cellWidth <= 0 || cellHeight <= 0) return std::nullopt;
    using I = std::int64_t;
    const I cw = cellWidth, ch = cellHeight;
    DeviceRect r;
    if (!IsEmpty(tracked)) {
        const I tw = tracked.right - tracked.left, th = tracked.bottom - tracked.top;
        r.left = static_cast<std::int32_t>(band.left * tw / cw + tracked.left);
        // Right and bottom are the scaled band size added to the new left and top. With tracked
        // 480..1440 (960 wide), cell 400, band left 100 and width 200: left = 720, right = 960 *
        // 200 / 400 + 720 = 1200.
        r.right = static_cast<std::int32_t>(tw * band.Width() / cw + r.left);
        r.top = static_cast<std::int32_t>(band.top * th / ch + tracked.top);
        r.bottom = static_cast<std::int32_t>(th * band.Height() / ch + r.top);
    } else {
        const I sw = shown.right - shown.left, sh = shown.bottom - shown.top;
        // Without a tracked rectangle the band is scaled from the origin; shown's corner is not
        // added.
        r.left = static_cast<std::int32_t>(band.left * sw / cw);
        r.right = static_cast<std::int32_t>(band.right * sw / cw);
        r.top = static_cast<std::int32_t>(band.top * sh / ch);
        r.bottom = static_cast<std::int32_t>(band.bottom * sh / ch);
    }
    return r;
}

}  // namespace kv
