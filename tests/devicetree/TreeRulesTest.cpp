// The device tree page's rules: the context menu over the three login types, the stream rule
// for old devices, the extra main stream, and the window a channel opens in.
#include <gtest/gtest.h>

#include <string>

#include "TreeTestHost.h"
#include "devicetree/ChannelActions.h"
#include "devicetree/TreeRules.h"

namespace {

using kv::TreeMenuContext;

// The menu as a line: texts, "(G)" for greyed, "|" for separators.
std::string Menu(const TreeMenuContext& c) {
    std::string out;
    for (const auto& item : kv::TreeMenuFor(c)) {
        if (!out.empty()) out += "; ";
        out += item.command ? std::string(item.text) + (item.greyed ? "(G)" : "") : "|";
    }
    return out;
}

TEST(TreeMenuTest, ItemsByKindLoginTypeStateAndVersion) {
    struct Case {
        TreeMenuContext context;
        std::string menu;
    };
    const std::string area = "Open Sub Stream; Close Device; Add  device; Add Area";
    const Case cases[] = {
        // Areas: only local login (exactly 1) opens the main stream; the root has no Delete.
        {{0, true, 1}, "Open Main Stream; " + area + "; Rename"},
        {{0, false, 1}, "Open Main Stream; " + area + "; |; Delete; Rename"},
        {{0, false, 0}, area + "; |; Delete; Rename"},
        {{0, false, 2}, area + "; |; Delete; Rename"},
        // Devices: connect greyed while online, else disconnect greyed.
        {{1, false, 1, 4}, "Connected device(G); Disconnect the device; |; Delete; Edite device; Rename"},
        {{1, false, 0, 3}, "Connected device; Disconnect the device(G); |; Delete; Edite device; Rename"},
        {{1, false, 2, 5}, "Connected device; Disconnect the device(G); |; Delete; Edite device; Rename"},
        // Channels: playing offers only closing.
        {{2, false, 1, 4, true, "048"}, "Main Stream(G); Sub Stream(G); Close channel; Front Set; |; Rename"},
        // Version 47 under local login: main stream only; 48 both; other login types both.
        {{2, false, 1, 4, false, "047"},
         "Main Stream; Sub Stream(G); Close channel(G); Front Set; |; Rename"},
        {{2, false, 1, 4, false, "048"}, "Main Stream; Sub Stream; Close channel(G); Front Set; |; Rename"},
        {{2, false, 0, 4, false, "047"}, "Main Stream; Sub Stream; Close channel(G); Front Set; |; Rename"},
        {{2, false, 2, 4, false, "10"}, "Main Stream; Sub Stream; Close channel(G); Front Set; |; Rename"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Menu(c.context), c.menu) << "kind " << c.context.kind << " login " << c.context.loginType;
}

TEST(TreeMenuTest, VersionNumbersAndStreamRules) {
    kv::RegisterAllFamilies();  // the extra main stream is a family's
    EXPECT_EQ(kv::VersionNumber("048"), 48);
    EXPECT_EQ(kv::VersionNumber(" 60abc"), 60);
    EXPECT_EQ(kv::VersionNumber("V60"), 0);
    EXPECT_EQ(kv::VersionNumber(nullptr), 0);
    EXPECT_TRUE(kv::OpensMainStreamOnly("040", 1));
    EXPECT_FALSE(kv::OpensMainStreamOnly("040", 0));
    EXPECT_FALSE(kv::OpensMainStreamOnly("048", 1));
    // stream, area worker, net mode, login type, device type -> extra main stream
    EXPECT_TRUE(kv::StartsExtraMainStream(1, false, 0, 1, 1));
    EXPECT_FALSE(kv::StartsExtraMainStream(0, false, 0, 1, 1));
    EXPECT_TRUE(kv::StartsExtraMainStream(0, true, 0, 1, 1));
    EXPECT_FALSE(kv::StartsExtraMainStream(1, false, 1, 1, 1));
    EXPECT_FALSE(kv::StartsExtraMainStream(1, false, 0, 0, 1));
    EXPECT_FALSE(kv::StartsExtraMainStream(1, true, 0, 1, 2));
}

TEST(ChannelOpeningTest, WindowChoice) {
    kvtest::TreeTestHost host;
    auto* dev = host.AddDevice(host.tree.root.get(), 2, 4, 7);
    auto* other = host.AddDevice(host.tree.root.get(), 2, 4, 8);
    // Nothing shown, nothing selected: the first empty window.
    EXPECT_EQ(kv::ChooseWindow(host.windowSlots, dev, 0, host.FindFreeWindow()), 0);
    host.windowSlots.Assign(0, other, 0);
    host.windowSlots.Assign(1, other, 1);
    EXPECT_EQ(kv::ChooseWindow(host.windowSlots, dev, 0, host.FindFreeWindow()), 2);
    // The selected window when it is empty, else the first empty one.
    host.selected = 9;
    EXPECT_EQ(kv::ChooseWindow(host.windowSlots, dev, 0, host.FindFreeWindow()), 9);
    host.selected = 1;
    EXPECT_EQ(kv::ChooseWindow(host.windowSlots, dev, 0, host.FindFreeWindow()), 2);
    // A channel already shown opens again in its own window.
    host.windowSlots.Assign(40, dev, 3);
    EXPECT_EQ(kv::ChooseWindow(host.windowSlots, dev, 3, host.FindFreeWindow()), 40);
    // No empty window: none.
    for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w)
        if (!host.windowSlots.Get(w).device) host.windowSlots.Assign(w, other, 2);
    EXPECT_EQ(kv::ChooseWindow(host.windowSlots, dev, 0, host.FindFreeWindow()), -1);
}

// Rows: device type, version, login type, net mode, opening, asked stream -> the plays made
// and the stream kind recorded.
TEST(ChannelOpeningTest, StreamRuleAndExtraMainStream) {
    kv::RegisterAllFamilies();
    struct Case {
        int type;
        const char* version;
        int loginType, netMode;
        kv::OpenKind kind;
        int stream;
        std::vector<std::string> plays;
        int recorded;
    };
    using K = kv::OpenKind;
    const Case cases[] = {
        {2, "040", 1, 0, K::Selected, 1, {"0/102/1/0"}, 0},  // old device: main only
        {2, "040", 0, 0, K::Selected, 1, {"0/102/1/1"}, 1},  // platform login: as asked
        {2, "048", 1, 0, K::Selected, 1, {"0/102/1/1"}, 1},
        {1, "048", 1, 0, K::Selected, 1, {"0/102/1/1", "0/0/1/0"}, 1},  // the maker's on the LAN
        {1, "048", 1, 1, K::Selected, 1, {"0/102/1/1"}, 1},             // WAN: no extra stream
        {1, "048", 1, 0, K::Selected, 0, {"0/102/1/0"}, 0},
        {1, "048", 1, 0, K::AreaWorker, 0, {"0/102/1/0", "0/0/1/0"}, 0},
        {1, "048", 1, 0, K::DoubleClick, 1, {"0/102/1/0"}, 0},  // double click: main, nothing more
    };
    for (const Case& c : cases) {
        kvtest::TreeTestHost host;
        host.loginType = c.loginType;
        auto* dev = host.AddDevice(host.tree.root.get(), c.type, 2, 7, "cam");
        dev->SetSoftVersion(c.version);
        dev->Stored().SetLoginNetMode(c.netMode);
        dev->Stored().SetChannelName(0, "door");
        ASSERT_TRUE(kv::OpenChannelInWindow(host, *dev, 0, c.stream, 2, c.kind));
        EXPECT_EQ(dev->Plays(), c.plays) << c.type << " " << c.version;
        EXPECT_EQ(dev->Stored().GetChannelStream(0), c.recorded);
        EXPECT_EQ(dev->Stored().IsChannelPlaying(0), 1);
        EXPECT_EQ(host.windowSlots.Get(2).device, dev);
        EXPECT_STREQ(host.windowSlots.Get(2).deviceName.data(), "cam");
        EXPECT_STREQ(host.windowSlots.Get(2).channelName.data(), "door");
    }
}

TEST(ChannelOpeningTest, ARefusedOpenRecordsOnlyTheStreamKind) {
    kvtest::TreeTestHost host;
    auto* dev = host.AddDevice(host.tree.root.get(), 2, 2, 7);
    dev->SetSoftVersion("048");
    dev->refusePlay = true;
    EXPECT_FALSE(kv::OpenChannelInWindow(host, *dev, 1, 1, 4, kv::OpenKind::Selected));
    EXPECT_EQ(dev->Stored().GetChannelStream(1), 1);
    EXPECT_EQ(dev->Stored().IsChannelPlaying(1), 0);
    EXPECT_EQ(host.windowSlots.Get(4).device, nullptr);
    // Under the old-device rule a refusal records nothing at all.
    dev->SetSoftVersion("040");
    EXPECT_FALSE(kv::OpenChannelInWindow(host, *dev, 0, 1, 4, kv::OpenKind::Selected));
    EXPECT_EQ(dev->Stored().GetChannelStream(0), 0);
}

TEST(NameSearchTest, ExactDeviceNamesOnlyEveryMatchInWalkOrder) {
    // The walk of a tree: an area, devices with channels, a second area holding a namesake.
    const std::vector<kv::TreeItemText> items = {
        {TREE_NODE_AREA, "gate"},   {TREE_NODE_DEVICE, "gate"},   {TREE_NODE_CHANNEL, "CH1"},
        {TREE_NODE_DEVICE, "yard"}, {TREE_NODE_CHANNEL, "gate"},  {TREE_NODE_AREA, "north"},
        {TREE_NODE_DEVICE, "gate"}, {TREE_NODE_DEVICE, "Gate 2"},
    };
    const struct {
        const char* text;
        std::vector<int> found;
    } cases[] = {
        {"gate", {1, 6}},  // areas and channels of that name are no match; the last stays selected
        {"yard", {3}},    {"Gate 2", {7}}, {"Gate", {}},  // case counts
        {"gat", {}},                                      // a part of a name is no match
        {"gate ", {}},                                    // nor a name with a blank more
        {"north", {}},                                    // an area
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::DevicesNamed(items, c.text), c.found) << '"' << c.text << '"';
}

}  // namespace
