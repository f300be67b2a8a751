#pragma once
// The rows of a grid window's right-button menu for the channel it holds.
#include <string>
#include <vector>

namespace kv {

// Command ids the grid's window menu sends to the hub view.
enum LiveCommandId : int {
    kCmdCloseCamera = 32799,
    kCmdConnectCamera = 32798,
    kCmdDeletePreviewWindow = 32835,
    kCmdMainStream = 32873,
    kCmdSubStream = 32874,
    kCmdStopRecord = 32807,
    kCmdBeginRecord = 32811,
    kCmdImageCapture = 32803,
    kCmdFrontSet = 32865,
    kCmdSdCardSettings = 32859,  // the device's own storage card page
    kCmdWifiSettings = 32861,    // the device's own wireless network page
    kCmdToggleSound = 32780,
    kCmdToggleTalk = 32783,
    kCmdDigitalZoom = 1107,
    kCmdPrevPage = 1003,
    kCmdNextPage = 1004,
    kCmdLayout1 = 32771,  // 32771 .. 32777: 1, 4, 6, 8, 9, 13, 16 windows
};

struct MenuRow {
    std::string text;  // source text (translated when shown); empty for the separator
    int command = 0;   // 0 for the separator
    bool enabled = true;
    bool operator==(const MenuRow&) const = default;
};

struct MenuChannel {
    int softVersion = 0;  // the device's version read like atoi
    int netMode = 0;      // its login net mode
    bool playing = false;
    int stream = 0;  // 0 main, otherwise sub
    bool manualRecording = false;
    bool webPages = false;  // the device's family serves its own web pages
};

// The first sub-stream version: older devices, and devices not reached over the LAN, switch
// streams only while closed.
constexpr int kFirstSubStreamVersion = 47;

std::vector<MenuRow> WindowMenuRows(const MenuChannel& c);

}  // namespace kv
