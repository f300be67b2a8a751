#pragma once
// Which pages the configuration tree offers for a device and login type, and what each item
// reads from the device: the rules without widgets, so they can be checked in a table.
#include <string>
#include <vector>

namespace kv::cfg {

enum class ShowOp {
    None,
    Base,
    Network,
    Video,
    Motion,
    MotionEx,
    VLoss,
    Record,
    Capture,
    Pan,
    PanEx,
    Audio,
    Sensor,
    RS,
    Mask,
    Ftp,
    Mail,
    Wifi,
    ThreeG,
};

struct TreeItem {
    int level = 0;     // 0 the device name
    std::string text;  // language-table key, or the text itself when !translate
    bool translate = true;
    int number = 0;  // appended to the translated text when > 0 (audio channel 1, sensor 2)
    ShowOp op = ShowOp::None;
    int channel = -1;  // the channel (or port) the page is for
};

struct TreeDevice {
    std::string name;
    int videoChannels = 0;
    int audioChannels = 0;
    int alarmInputs = 0;
    bool wifi = false;  // devices that have the page
    bool threeG = false;
    bool serial = false;
};

// Items in order of insertion, with their level; login type 1 has every item.
std::vector<TreeItem> PageTreeItems(int loginType, const TreeDevice& device);

// What a device whose software version is below 41 is told instead of the capture page.
inline constexpr const char* kVersionTooLow = "Version is too low,Please go to IE settings";

// One read of a show operation: the type code and where its first argument comes from.
struct BlockRead {
    int type;
    enum Arg { ConfigChannel, Channel, Port } arg;
};
// The reads of a show operation, in order; the page opens when the last one succeeds (and,
// for the video page, the first as well).
std::vector<BlockRead> ShowReads(ShowOp op);
// The type code a page's save writes; -1 for a read-only page.
int SaveType(ShowOp op);

// Capture needs software version 41 or newer: the last three characters of the version text.
bool CaptureVersionOk(const std::string& versionText, std::string* shortVersion = nullptr);

}  // namespace kv::cfg
