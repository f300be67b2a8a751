// The device tree model: the insert rule, the walk helpers, post-order deletion, and deleting a
// branch with its devices (their windows emptied before the devices go).
#include <gtest/gtest.h>

#include <string>

#include "TreeTestHost.h"
#include "devicetree/ChannelActions.h"
#include "devicetree/DeviceTreeCommands.h"

namespace {

using kvtest::TreeTestHost;

_stTreeNodeInfo* Append(_stTreeNodeInfo* parent, TreeNodeType type, const char* name) {
    return parent->AppendChild(std::make_unique<_stTreeNodeInfo>(type, name));
}

std::string Children(const _stTreeNodeInfo* node) {
    std::string names;
    for (const _stTreeNodeInfo* c = node->firstChild.get(); c; c = c->nextSibling.get())
        names += (names.empty() ? "" : ",") + c->Name();
    return names;
}

// Rows: the list as stored (A area, D device, C channel, by first letter), the new node, the
// list after the insert.
TEST(DeviceTreeModelTest, InsertRule) {
    struct Case {
        std::string before;
        TreeNodeType type;
        std::string after;
    };
    const Case cases[] = {
        {"", TREE_NODE_AREA, "new"},
        {"", TREE_NODE_DEVICE, "new"},
        {"D1,D2", TREE_NODE_AREA, "new,D1,D2"},                // an area before devices only: first
        {"A1,A2", TREE_NODE_DEVICE, "A1,A2,new"},              // a device among areas only: last
        {"A1,D1,A2,D2", TREE_NODE_DEVICE, "A1,D1,new,A2,D2"},  // after the first run of devices
        {"A1,D1,A2,D2", TREE_NODE_AREA, "A1,new,D1,A2,D2"},    // after the first run of areas
        {"D1,A1,A2", TREE_NODE_AREA, "D1,A1,A2,new"},
        {"C1,C2", TREE_NODE_CHANNEL, "C1,C2,new"},
    };
    for (const Case& c : cases) {
        CDeviceTree tree;
        tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "root");
        std::string rest = c.before;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string name = rest.substr(0, comma);
            Append(tree.root.get(),
                   name[0] == 'A'   ? TREE_NODE_AREA
                   : name[0] == 'D' ? TREE_NODE_DEVICE
                                    : TREE_NODE_CHANNEL,
                   name.c_str());
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        }
        _stTreeNodeInfo* added =
            tree.AddNode(tree.root.get(), std::make_unique<_stTreeNodeInfo>(c.type, "new"));
        ASSERT_TRUE(added) << c.before;
        EXPECT_EQ(added->parent, tree.root.get());
        EXPECT_EQ(Children(tree.root.get()), c.after) << c.before;
    }
    CDeviceTree tree;
    tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "root");
    EXPECT_FALSE(
        tree.AddNode(tree.root.get(), std::make_unique<_stTreeNodeInfo>(static_cast<TreeNodeType>(5), "x")));
    EXPECT_FALSE(tree.AddNode(nullptr, std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "x")));
    EXPECT_EQ(Children(tree.root.get()), "");
}

TEST(DeviceTreeModelTest, WalkHelpersAndUnlink) {
    CDeviceTree tree;
    tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "root");
    _stTreeNodeInfo* a = Append(tree.root.get(), TREE_NODE_AREA, "A");
    _stTreeNodeInfo* d1 = Append(tree.root.get(), TREE_NODE_DEVICE, "D1");
    _stTreeNodeInfo* b = Append(tree.root.get(), TREE_NODE_AREA, "B");
    _stTreeNodeInfo* d2 = Append(tree.root.get(), TREE_NODE_DEVICE, "D2");
    EXPECT_EQ(CDeviceTree::FindLastOfType(tree.root.get(), TREE_NODE_DEVICE), d1);
    EXPECT_EQ(CDeviceTree::FindLastOfType(tree.root.get(), TREE_NODE_AREA), a);
    EXPECT_EQ(CDeviceTree::FindLastOfType(tree.root.get(), TREE_NODE_CHANNEL), nullptr);
    EXPECT_EQ(CDeviceTree::FindLastOfType(a, TREE_NODE_AREA), nullptr);
    EXPECT_EQ(CDeviceTree::FindLast(tree.root.get()), d2);
    EXPECT_EQ(CDeviceTree::FindLast(a), nullptr);
    EXPECT_EQ(CDeviceTree::FindPrevSibling(a), nullptr);
    EXPECT_EQ(CDeviceTree::FindPrevSibling(b), d1);
    EXPECT_EQ(CDeviceTree::FindPrevSibling(tree.root.get()), nullptr);
    // Unlinking the first node makes the next one first; the only node empties the list.
    {
        std::lock_guard<std::recursive_mutex> l(tree.Mutex());
        tree.UnlinkNode(a);
        EXPECT_EQ(Children(tree.root.get()), "D1,B,D2");
        tree.InsertNode(b, a);
    }
    EXPECT_EQ(Children(b), "A");
    {
        std::lock_guard<std::recursive_mutex> l(tree.Mutex());
        tree.UnlinkNode(a);
        EXPECT_EQ(Children(b), "");
        tree.InsertNode(tree.root.get(), a);
    }
    EXPECT_EQ(Children(tree.root.get()), "D1,B,A,D2");  // after the first run of areas
}

TEST(DeviceTreeModelTest, DeletesPostOrderSecondToLastThenFirst) {
    CDeviceTree tree;
    tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "root");
    _stTreeNodeInfo* a = Append(tree.root.get(), TREE_NODE_AREA, "A");
    _stTreeNodeInfo* a1 = Append(a, TREE_NODE_AREA, "A1");
    Append(a1, TREE_NODE_DEVICE, "D0");
    Append(a, TREE_NODE_DEVICE, "D1");
    _stTreeNodeInfo* d2 = Append(a, TREE_NODE_DEVICE, "D2");
    Append(d2, TREE_NODE_CHANNEL, "c0");
    Append(d2, TREE_NODE_CHANNEL, "c1");
    Append(tree.root.get(), TREE_NODE_DEVICE, "D3");
    tree.last = d2;
    std::string order;
    tree.DeleteSubtree(a, [&order](_stTreeNodeInfo& n) { order += n.Name() + " "; });
    EXPECT_EQ(order, "D1 c1 c0 D2 D0 A1 A ");
    EXPECT_EQ(Children(tree.root.get()), "D3");
    EXPECT_EQ(tree.last, nullptr);  // the hint never points at a freed node
    // A node no longer in the tree is ignored; the root goes too, and then nothing happens.
    tree.DeleteSubtree(a);
    tree.DeleteSubtree(tree.root.get());
    EXPECT_EQ(tree.root, nullptr);
    tree.DeleteAll();
}

TEST(DeviceTreeModelTest, DeletingADeviceEmptiesItsWindowsBeforeTheDeviceGoes) {
    TreeTestHost host;
    _stTreeNodeInfo* area = Append(host.tree.root.get(), TREE_NODE_AREA, "area");
    auto* dev = host.AddDevice(area, 1, 4, 7);
    auto* other = host.AddDevice(host.tree.root.get(), 1, 1, 8);
    host.windowSlots.Assign(3, dev, 0);
    host.windowSlots.Assign(5, dev, 2);
    host.windowSlots.Assign(6, other, 0);
    // The device is still listed while its windows are emptied.
    std::vector<std::string> seen;
    host.tree.DeleteSubtree(area, [&](_stTreeNodeInfo& n) {
        if (n.type == TREE_NODE_DEVICE) {
            seen.push_back(host.devices.FindDevice(7) ? "listed" : "gone");
            kv::ShutDownDeletedNode(host, n);
            seen.push_back(host.devices.FindDevice(7) ? "listed" : "gone");
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"listed", "gone"}));
    EXPECT_EQ(host.windowSlots.Get(3).device, nullptr);
    EXPECT_EQ(host.windowSlots.Get(5).channel, -1);
    EXPECT_EQ(host.windowSlots.Get(6).device, other);
    const auto notes = host.Notes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "repaint 3"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "repaint 5"), notes.end());
    EXPECT_EQ(host.devices.GetCount(), 1);
    // Deleting a channel node never touches its device.
    _stTreeNodeInfo* otherNode = kv::FindDeviceNode(host, other);
    ASSERT_TRUE(otherNode);
    host.tree.DeleteSubtree(otherNode->firstChild.get(),
                            [&](_stTreeNodeInfo& n) { kv::ShutDownDeletedNode(host, n); });
    EXPECT_EQ(host.devices.FindDevice(8), other);
    EXPECT_EQ(otherNode->ChildCount(), 0);
}

}  // namespace
