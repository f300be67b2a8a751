#pragma once
// The device tree page's rules with numbers, without widgets: the context menu of an item, the
// stream rule for old devices, when an extra main stream is started, and which grid window a
// channel opens in.
#include <cstdint>
#include <string>
#include <vector>

class CVideoWindowSlots;
class CDevice;

namespace kv {

// Command numbers of the device tree page's menu.
enum TreeCommand : int {
    kCmdCloseChannel = 32825,
    kCmdOpenChannelAgain = 32826,  // the selected channel on the previous stream kind
    kCmdAddArea = 32827,
    kCmdAddDevice = 32828,
    kCmdRename = 32832,
    kCmdDelete = 32833,
    kCmdConnect = 32838,
    kCmdDisconnect = 32839,
    kCmdPageFrontSet = 32841,
    kCmdRemoteConfig = 32865,  // "Front Set": the view's remote configuration
    kCmdOpenAreaAgain = 32869,
    kCmdCloseArea = 32870,
    kCmdOpenAreaMain = 32871,
    kCmdOpenAreaSub = 32872,
    kCmdOpenChannelMain = 32873,
    kCmdOpenChannelSub = 32874,
    kCmdEditDevice = 32877,
};

struct TreeMenuItem {
    int command = 0;             // 0: a separator
    const char* text = nullptr;  // source text (translated when shown)
    bool greyed = false;
    bool operator==(const TreeMenuItem& o) const;
};

// What the menu of one item depends on.
struct TreeMenuContext {
    std::uint32_t kind = 0;  // 0 area, 1 device, 2 channel
    bool firstRoot = false;  // the tree's first root item
    int loginType = 1;       // [Login] LoginType
    int deviceStatus = 3;    // device: its status (4 online)
    bool channelPlaying = false;
    std::string softVersion{};  // the channel's device
};

std::vector<TreeMenuItem> TreeMenuFor(const TreeMenuContext& context);

// A version text read as a decimal number: its leading digits (after blanks), 0 when none.
int VersionNumber(const char* text);
// Old devices under local login (LoginType 1) only ever open the main stream.
bool OpensMainStreamOnly(const char* softVersion, int loginType);
// Whether a successful open on `stream` starts the channel's main stream without display too:
// devices of a family that keeps one (kCapHiddenMainStream) on the LAN under local login, for a
// sub stream opened from the menu and for every stream the area open worker opens.
bool StartsExtraMainStream(int stream, bool areaWorker, int loginNetMode, int loginType, int deviceType);

// The window a channel opens in: the one that already shows it, else the free window (the
// grid's selected window when empty, else the first empty one: `freeWindow`); -1 for none.
int ChooseWindow(const CVideoWindowSlots& slots, const CDevice* device, int channel, int freeWindow);
// The first window without a device, after the selected one when that is empty; -1 for none.
int FirstFreeWindow(const CVideoWindowSlots& slots, int selected);

// The name search over the tree's items in walk order (node type, text): the device items
// whose text equals the search text exactly, case and all, in walk order. The page selects each
// in turn, so the last one stays selected.
struct TreeItemText {
    int type = 0;
    std::string text;
};
std::vector<int> DevicesNamed(const std::vector<TreeItemText>& items, const std::string& text);

}  // namespace kv
