/*
 * Splits a pop-out's client area into thirds to find a PTZ direction zone, and shifts a window's
 * corner so it stays inside the screen's right and bottom edges.
 */
#include "liveview/PopoutMath.h"

namespace kv {

int PopoutZoneAt(int w, int h, int x, int y) {
    // Thirds are integer: w = 100 gives w3 = 33, so the right band is x in [66, 100).
    const int w3 = w / 3, h3 = h / 3;
    const struct {
        WinRect r;
        int code;
    } zones[] = {
        {{w3, 0, 2 * w3, h3}, kPtzUp},
        {{0, h3, w3, 2 * h3}, kPtzLeft},
        {{2 * w3, h3, w, 2 * h3}, kPtzRight},
        {{w3, 2 * h3, 2 * w3, h}, kPtzDown},
    };
    for (const auto& z : zones)
        if (z.r.Contains(x, y)) return z.code;
    return kPtzStop;
}

GridPoint MoveNear(int x, int y, int w, int h, int screenW, int screenH) {
    // Example: y = 700, h = 200 on a 768-high screen gives y = 568.
    if (y + h > screenH) y = screenH - h;
    if (x + w > screenW) x = screenW - w;
    return {x, y};
}

}  // namespace kv
