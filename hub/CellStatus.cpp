/*
 * Turns one window's facts into a single status by checks in a fixed order, and names each status
 * as cell text and as a socket word.
 */
#include "hub/CellStatus.h"

namespace kv {

CellStatus DecideCellStatus(const CellFacts& f, const CellBounds& b) {
    if (!f.assigned) return CellStatus::kEmpty;
    // An unassigned or away window never shows link or stream states, whatever the other facts
    // say.
    if (f.away) return CellStatus::kAway;
    // A lost stream keeps its word until pictures come back, even while its device's link is
    // marked down for it.
    if (f.streamLost) return f.restores ? CellStatus::kReconnecting : CellStatus::kNoVideo;
    if (!f.linkUp) {
        // The `lost` bound is checked before `everUp`, so a link down 12000 ms with the defaults
        // reads offline even for a family that restores.
        if (f.quiet >= b.lost) return CellStatus::kOffline;
        if (!f.everUp) return CellStatus::kConnecting;
        return f.restores ? CellStatus::kReconnecting : CellStatus::kOffline;
    }
    // Example with the defaults: link up and 4000 ms without a picture reaches `late` (3000),
    // giving kNoVideo even when a picture was seen earlier.
    if (f.quiet >= b.late) return CellStatus::kNoVideo;
    return f.pictureSeen ? CellStatus::kLive : CellStatus::kConnecting;
}

const char* CellStatusText(CellStatus status) {
    switch (status) {
        case CellStatus::kConnecting:
            return "connecting";
        case CellStatus::kReconnecting:
            return "reconnecting";
        case CellStatus::kNoVideo:
            return "no video";
        case CellStatus::kOffline:
            return "offline";
        case CellStatus::kEmpty:
        case CellStatus::kLive:
        case CellStatus::kAway:
            break;
    }
    // kEmpty, kLive and kAway fall through to "", so no text is drawn on those cells.
    return "";
}

std::string_view CellStatusWord(CellStatus status) {
    switch (status) {
        case CellStatus::kEmpty:
            return "empty";
        case CellStatus::kLive:
            return "live";
        case CellStatus::kConnecting:
            return "connecting";
        case CellStatus::kReconnecting:
            return "reconnecting";
        case CellStatus::kNoVideo:
            return "no-video";
        case CellStatus::kOffline:
            return "offline";
        case CellStatus::kAway:
            return "away";
    }
    // Reached only by a value outside the listed enumerators.
    return "empty";
}

}  // namespace kv
