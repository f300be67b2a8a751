/*
 * Decides which configuration pages the tree offers for a device and login type, and maps each
 * page's show operation to the blocks it reads and the block type its save writes. ShowReads and
 * SaveType go by the operation alone, and the channel comes from the tree item.
 */
#include "deviceconfig/PageTree.h"

#include <cstdlib>

#include "wire/DeviceParams.h"

namespace kv::cfg {

// Login type 0 gets the extended motion and PTZ pages, and any other type gets the plain ones;
// only type 1 adds the remaining items. Example: login 0, two video channels and no extras give
// the name, basic parameters and video setting, then for each channel its name, video, motion and
// PTZ rows: 3 + 2 × 4 = 11 items.
std::vector<TreeItem> PageTreeItems(int loginType, const TreeDevice& d) {
    const bool full = loginType == 1;
    std::vector<TreeItem> items;
    // The name is cut to 24 characters and shown untranslated; like the headings and channel rows,
    // it carries ShowOp::None.
    items.push_back({0, d.name.substr(0, 24), false});
    items.push_back({1, "basic parameters", true, 0, ShowOp::Base});
    if (full) {
        items.push_back({1, "network parameters", true, 0, ShowOp::Network});
        items.push_back({1, "FTP settings", true, 0, ShowOp::Ftp});
        items.push_back({1, "E-mail settings", true, 0, ShowOp::Mail});
    }
    items.push_back({1, "video setting"});
    for (int ch = 0; ch < d.videoChannels; ++ch) {
        items.push_back({2, "channel" + std::to_string(ch + 1), false});
        items.push_back({3, "video parameters", true, 0, ShowOp::Video, ch});
        items.push_back({3, "motion detection parameters", true, 0,
                         loginType == 0 ? ShowOp::MotionEx : ShowOp::Motion, ch});
        if (full) {
            items.push_back({3, "video loss parameters", true, 0, ShowOp::VLoss, ch});
            items.push_back({3, "Video shielding parameters", true, 0, ShowOp::Mask, ch});
            items.push_back({3, "Timer Recording", true, 0, ShowOp::Record, ch});
            items.push_back({3, "capture parameters", true, 0, ShowOp::Capture, ch});
        }
        items.push_back({3, "PTZ parameters", true, 0, loginType == 0 ? ShowOp::PanEx : ShowOp::Pan, ch});
    }
    if (full) {
        items.push_back({1, "audio setting"});
        // Audio channel and sensor rows share one text and are told apart by number, which counts
        // from 1 while channel counts from 0.
        for (int i = 0; i < d.audioChannels; ++i)
            items.push_back({2, "audio channel", true, i + 1, ShowOp::Audio, i});
        items.push_back({1, "alarm output setting"});
        for (int i = 0; i < d.alarmInputs; ++i)
            items.push_back({2, "sensor", true, i + 1, ShowOp::Sensor, i});
    }
    // Pages the device itself reports having; the tree is their only way in.
    if (d.serial) items.push_back({1, "serial port", true, 0, ShowOp::RS, 0});
    // Wi-Fi and 3G keep channel -1; their reads use the configuration channel.
    if (d.wifi) items.push_back({1, "Wi-Fi", true, 0, ShowOp::Wifi});
    if (d.threeG) items.push_back({1, "3G", true, 0, ShowOp::ThreeG});
    return items;
}

// Video reads two blocks, and Capture first reads the base block to get the software version. Pan
// and Mask each read a first block that the page can do without.
std::vector<BlockRead> ShowReads(ShowOp op) {
    using A = BlockRead;
    switch (op) {
        case ShowOp::None:
            return {};
        case ShowOp::Base:
            return {{PARAM_BASE, A::ConfigChannel}};
        case ShowOp::Network:
            return {{PARAM_NETWORK, A::ConfigChannel}};
        case ShowOp::Video:
            return {{PARAM_VIDEO, A::Channel}, {PARAM_BASE, A::Channel}};
        case ShowOp::Motion:
            return {{PARAM_MOTION, A::Channel}};
        case ShowOp::MotionEx:
            return {{PARAM_MOTION_EX, A::Channel}};
        case ShowOp::VLoss:
            return {{PARAM_VLOSS, A::Channel}};
        case ShowOp::Record:
            return {{PARAM_RECORD, A::Channel}};
        case ShowOp::Capture:
            return {{PARAM_BASE, A::ConfigChannel}, {PARAM_CAPTURE, A::Channel}};
        case ShowOp::Pan:
            return {{PARAM_PAN, A::Channel}, {PARAM_RS, A::Port}};
        case ShowOp::PanEx:
            return {{PARAM_RS_EX, A::Port}};
        case ShowOp::Audio:
            return {{PARAM_AUDIO, A::Channel}};
        case ShowOp::Sensor:
            return {{PARAM_SENSOR, A::Channel}};
        case ShowOp::RS:
            return {{PARAM_RS, A::Port}};
        case ShowOp::Mask:
            return {{PARAM_VIDEO, A::Channel}, {PARAM_MASK, A::Channel}};
        case ShowOp::Ftp:
            return {{PARAM_FTP, A::Channel}};
        case ShowOp::Mail:
            return {{PARAM_MAIL, A::Channel}};
        case ShowOp::Wifi:
            return {{PARAM_WIFI, A::ConfigChannel}};
        case ShowOp::ThreeG:
            return {{PARAM_3G, A::ConfigChannel}};
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Pan saves the serial block it read second, not the PTZ block; Audio and None fall to -1.
int SaveType(ShowOp op) {
    switch (op) {
        case ShowOp::Base:
            return PARAM_BASE;
        case ShowOp::Network:
            return PARAM_NETWORK;
        case ShowOp::Video:
            return PARAM_VIDEO;
        case ShowOp::Motion:
            return PARAM_MOTION;
        case ShowOp::MotionEx:
            return PARAM_MOTION_EX;
        case ShowOp::VLoss:
            return PARAM_VLOSS;
        case ShowOp::Record:
            return PARAM_RECORD;
        case ShowOp::Capture:
            return PARAM_CAPTURE;
        case ShowOp::Pan:
            return PARAM_RS;
        case ShowOp::PanEx:
            return PARAM_RS_EX;
        case ShowOp::Sensor:
            return PARAM_SENSOR;
        case ShowOp::RS:
            return PARAM_RS;
        case ShowOp::Mask:
            return PARAM_MASK;
        case ShowOp::Ftp:
            return PARAM_FTP;
        case ShowOp::Mail:
            return PARAM_MAIL;
        case ShowOp::Wifi:
            return PARAM_WIFI;
        case ShowOp::ThreeG:
            return PARAM_3G;
        default:
            return -1;
    }
}

// A text under three characters is used whole. Example: "V2.041" gives "041", which is 41, so
// true; "9.40" gives ".40", which atoi reads as 0, so false. shortVersion is set even when the
// check fails.
bool CaptureVersionOk(const std::string& text, std::string* shortVersion) {
    const std::string tail = text.size() >= 3 ? text.substr(text.size() - 3) : text;
    if (shortVersion) *shortVersion = tail;
    return std::atoi(tail.c_str()) >= 41;
}

}  // namespace kv::cfg
