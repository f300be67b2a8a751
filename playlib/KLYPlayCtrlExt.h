#pragma once
// What the play library offers beyond its call table: the window side of the drawing
// callback, the clock that paces playing (tests), and a look inside a port (tools, tests).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "media/MediaTypes.h"
#include "platform/Clock.h"

namespace kv {
class FilePlayer;
class StreamPlayer;
class ConvertQueue;
}  // namespace kv

namespace kv::playctrl {

// Called by a window at the end of each paint with its painter: runs the drawing callback of
// the port that plays into `window`. False when none is registered.
bool DrawOsd(SurfaceId window, void* dc, int width, int height);

// Ports opened from now on pace frames by this clock (null: the system clock).
void SetClock(Clock* clock);

std::shared_ptr<FilePlayer> FindFilePlayer(int port);
std::shared_ptr<StreamPlayer> FindStreamPlayer(int port);
ConvertQueue& Converter();
// Queues the AVI conversion of the pictures of [fromMs, toMs] (ms since 1970) of a recording,
// from the key frame at or before fromMs: a cut by time, where KLYVS_PlAY_ConvertFile takes
// whole percents of the file. False when the arguments are empty or the queue refuses.
bool ConvertSpan(const std::string& source, const std::string& destination, std::int64_t fromMs,
                 std::int64_t toMs);

}  // namespace kv::playctrl
