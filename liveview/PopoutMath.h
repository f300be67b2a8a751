#pragma once
// A pop-out video window's rules without the window: the four direction zones of its picture
// (press to steer a PTZ camera, release to stop) and its placement near a point on the screen.
#include "liveview/ZoomMath.h"

namespace kv {

// The PTZ codes a pop-out sends: stop, up, down, left, right.
enum PopoutPtzCode : int { kPtzStop = 0, kPtzUp = 1, kPtzDown = 2, kPtzLeft = 3, kPtzRight = 6 };
// Speeds of the zone commands.
constexpr int kPopoutPtzSpeed = 30;

// The zone code under (x, y) of a client area w x h: the middle third of the top, left, right
// and bottom bands; kPtzStop for the centre, the corners and outside (right and bottom edges
// excluded). Zones are tested up, left, right, down.
int PopoutZoneAt(int w, int h, int x, int y);

// The top-left corner of a w x h window placed at (x, y) on a W x H screen area: moved up and
// left so that it ends at the area's right and bottom edges; negative values are kept.
GridPoint MoveNear(int x, int y, int w, int h, int screenW, int screenH);

}  // namespace kv
