/*
 * Builds the right-button menu rows of a grid window from the channel's play state, stream,
 * recording flag and device features. Record, capture and settings rows follow the separator only
 * while the channel plays.
 */
#include "liveview/WindowMenu.h"

namespace kv {

std::vector<MenuRow> WindowMenuRows(const MenuChannel& c) {
    std::vector<MenuRow> rows{{"close camera", kCmdCloseCamera, c.playing}};
    const bool switches = c.softVersion >= kFirstSubStreamVersion && c.netMode == 0;
    const bool onSub = c.stream != 0;
    // A switching device playing on main shows only Sub Stream. A non-switching device that is
    // playing shows neither stream row; closed, it shows Main Stream.
    if (switches ? (!c.playing || onSub) : !c.playing) rows.push_back({"Main Stream", kCmdMainStream, true});
    if (switches && (!c.playing || !onSub)) rows.push_back({"Sub Stream", kCmdSubStream, true});
    rows.push_back({"", 0, true});
    // A closed channel's menu ends with the separator.
    if (!c.playing) return rows;
    if (c.manualRecording)
        rows.push_back({"stop record", kCmdStopRecord, true});
    else
        rows.push_back({"begin record", kCmdBeginRecord, true});
    rows.push_back({"image capture", kCmdImageCapture, true});
    rows.push_back({"Front Set", kCmdFrontSet, true});
    if (c.webPages) {
        rows.push_back({"sd card settings", kCmdSdCardSettings, true});
        rows.push_back({"WIFI settings", kCmdWifiSettings, true});
    }
    return rows;
}

}  // namespace kv
