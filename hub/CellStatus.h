#pragma once
// What a grid window tells the operator about its video: nothing while pictures flow, else why
// they do not. Decided from the device's link, the stream's flags and how long the window has
// gone without a picture, so a frozen or black cell never passes for live video.
#include <chrono>
#include <optional>
#include <string_view>

namespace kv {

enum class CellStatus {
    kEmpty,         // the window holds no channel
    kLive,          // pictures arrive
    kConnecting,    // the device or the stream is being opened, no picture yet
    kReconnecting,  // the link or the stream was lost and the family restores it
    kNoVideo,       // the device answers but its stream brings no pictures
    kOffline,       // the device cannot be reached
    kAway,          // the window's stream was moved into another window, not watched here
};

struct CellFacts {
    bool assigned = false;     // the window holds a device channel
    bool away = false;         // its stream draws in another window meanwhile
    bool linkUp = false;       // the device is logged in and its link counts as up
    bool everUp = false;       // its link was up since the window got the channel
    bool streamLost = false;   // the stream watch counts the stream as lost
    bool restores = false;     // the family restores lost links and streams by itself
    bool pictureSeen = false;  // a picture arrived since the stream last (re)started
    // Since the last picture, or since the stream (re)started when none came after it.
    std::chrono::milliseconds quiet{0};
};

struct CellBounds {
    std::chrono::milliseconds late{3000};   // no picture this long: "no video"
    std::chrono::milliseconds lost{10000};  // a link down this long: "offline"
};

CellStatus DecideCellStatus(const CellFacts& facts, const CellBounds& bounds);
// The short text shown on the cell, untranslated ("" for kEmpty and kLive).
const char* CellStatusText(CellStatus status);
// The word the control socket reports ("empty", "live", "connecting", ...).
std::string_view CellStatusWord(CellStatus status);

}  // namespace kv
