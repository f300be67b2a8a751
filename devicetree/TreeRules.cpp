/*
 * Builds the device tree page's context menus and answers its number rules without touching any
 * widget. TreeMenuFor switches on the item kind and appends entries through two local helpers,
 * ending every known kind with Rename. A channel's menu asks OpensMainStreamOnly, which rests on
 * VersionNumber. ChooseWindow prefers a window that already shows the channel, with
 * FirstFreeWindow supplying the fallback, and DevicesNamed is a plain filter over the walked
 * items.
 */
#include "devicetree/TreeRules.h"

#include <cstring>

#include "device/DeviceFactory.h"
#include "hub/CDeviceTree.h"
#include "hub/CVideoWindowSlots.h"
#include "wire/DeviceTypes.h"

namespace kv {

// Texts match when both are the same pointer (including both null) or both are non-null with equal
// characters; a null text never equals a non-null one.
bool TreeMenuItem::operator==(const TreeMenuItem& o) const {
    return command == o.command && greyed == o.greyed &&
           (text == o.text || (text && o.text && std::strcmp(text, o.text) == 0));
}

std::vector<TreeMenuItem> TreeMenuFor(const TreeMenuContext& c) {
    std::vector<TreeMenuItem> m;
    const auto item = [&m](int command, const char* text, bool greyed = false) {
        m.push_back({command, text, greyed});
    };
    const auto separator = [&m] { m.push_back({0, nullptr, false}); };
    // Any kind other than 0, 1 or 2 returns an empty menu, without Rename.
    switch (c.kind) {
        case 0:
            if (c.loginType == 1) item(kCmdOpenAreaMain, "Open Main Stream");
            item(kCmdOpenAreaSub, "Open Sub Stream");
            item(kCmdCloseArea, "Close Device");
            item(kCmdAddDevice, "Add  device");
            item(kCmdAddArea, "Add Area");
            if (!c.firstRoot) {
                separator();
                item(kCmdDelete, "Delete");
            }
            break;
        case 1:
            // Connect is greyed when the device is online (status 4) and Disconnect otherwise, so
            // exactly one of the two is enabled.
            item(kCmdConnect, "Connected device", c.deviceStatus == 4);
            item(kCmdDisconnect, "Disconnect the device", c.deviceStatus != 4);
            separator();
            item(kCmdDelete, "Delete");
            item(kCmdEditDevice, "Edite device");
            break;
        case 2:
            if (c.channelPlaying) {
                item(kCmdOpenChannelMain, "Main Stream", true);
                item(kCmdOpenChannelSub, "Sub Stream", true);
                item(kCmdCloseChannel, "Close channel");
            } else {
                item(kCmdOpenChannelMain, "Main Stream");
                // With nothing playing, Sub Stream is greyed for old devices under local login: a
                // version of "  47.2" reads as 47 and is greyed, while "48" stays enabled.
                item(kCmdOpenChannelSub, "Sub Stream",
                     OpensMainStreamOnly(c.softVersion.c_str(), c.loginType));
                item(kCmdCloseChannel, "Close channel", true);
            }
            item(kCmdRemoteConfig, "Front Set");
            separator();
            break;
        default:
            return m;
    }
    // Rename ends the area, device and channel menus alike; on a channel it comes after the
    // separator.
    item(kCmdRename, "Rename");
    return m;
}

int VersionNumber(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    long long n = 0;
    // Reading stops at the first non-digit, so "3.10" gives 3 and a text starting with a letter
    // gives 0.
    for (; *text >= '0' && *text <= '9'; ++text) {
        n = n * 10 + (*text - '0');
        if (n > 1000000000) break;  // a version this long is no number we compare
    }
    return static_cast<int>(n);
}

bool OpensMainStreamOnly(const char* softVersion, int loginType) {
    return loginType == 1 && VersionNumber(softVersion) < 48;
}

bool StartsExtraMainStream(int stream, bool areaWorker, int loginNetMode, int loginType, int deviceType) {
    return (areaWorker || stream == 1) && loginNetMode == 0 && loginType == 1 &&
           FamilyHas(deviceType, kCapHiddenMainStream);
}

int ChooseWindow(const CVideoWindowSlots& slots, const CDevice* device, int channel, int freeWindow) {
    // A window already showing the channel wins, so reopening reuses it; when none shows it,
    // freeWindow is passed on unchanged, -1 included.
    const int shown = slots.FindChannelWindow(device, channel);
    return shown >= 0 ? shown : freeWindow;
}

int FirstFreeWindow(const CVideoWindowSlots& slots, int selected) {
    // A selected index out of range, such as -1, skips straight to the scan from window 0.
    if (selected >= 0 && selected < CVideoWindowSlots::kWindowCount && !slots.Get(selected).device)
        return selected;
    for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w)
        if (!slots.Get(w).device) return w;
    return -1;
}

std::vector<int> DevicesNamed(const std::vector<TreeItemText>& items, const std::string& text) {
    std::vector<int> found;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].type == TREE_NODE_DEVICE && items[i].text == text) found.push_back(static_cast<int>(i));
    return found;
}

}  // namespace kv
