// The device-tree model's move rules: where a moved node is linked, and that no node is ever
// left without a parent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/CDeviceTree.h"

namespace {

_stTreeNodeInfo* Add(_stTreeNodeInfo* parent, TreeNodeType type, const char* name) {
    return parent->AppendChild(std::make_unique<_stTreeNodeInfo>(type, name));
}

std::string Children(const _stTreeNodeInfo* node) {
    std::string names;
    for (const _stTreeNodeInfo* c = node->firstChild.get(); c; c = c->nextSibling.get()) {
        if (!names.empty()) names += ",";
        names += c->Name();
        EXPECT_EQ(c->parent, node) << c->Name();
    }
    return names;
}

class DeviceTreeMovesTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "Monitor area");
        root = tree.root.get();
        a = Add(root, TREE_NODE_AREA, "A");
        a1 = Add(a, TREE_NODE_AREA, "A1");
        d1 = Add(a, TREE_NODE_DEVICE, "D1");
        c1 = Add(d1, TREE_NODE_CHANNEL, "c1");
        c2 = Add(d1, TREE_NODE_CHANNEL, "c2");
        b = Add(root, TREE_NODE_AREA, "B");
        d2 = Add(root, TREE_NODE_DEVICE, "D2");
    }
    void Move(_stTreeNodeInfo* node, _stTreeNodeInfo* parent) {
        std::lock_guard<std::recursive_mutex> lock(tree.Mutex());
        tree.UnlinkNode(node);
        tree.InsertNode(parent, node);
    }

    CDeviceTree tree;
    _stTreeNodeInfo *root, *a, *a1, *d1, *c1, *c2, *b, *d2;
};

TEST_F(DeviceTreeMovesTest, AreasGoAfterTheLastAreaOrFirst) {
    Move(b, a);  // A has the area A1: after it
    EXPECT_EQ(Children(a), "A1,B,D1");
    EXPECT_EQ(Children(root), "A,D2");
    Move(a1, d1);  // no area among D1's children: first
    EXPECT_EQ(Children(d1), "A1,c1,c2");
}

TEST_F(DeviceTreeMovesTest, DevicesAndChannelsGoAfterTheLastOfTheirTypeElseLast) {
    Move(d2, a);  // after D1
    EXPECT_EQ(Children(a), "A1,D1,D2");
    Move(d1, b);  // B is empty: the only child, with its channels
    EXPECT_EQ(Children(b), "D1");
    EXPECT_EQ(Children(d1), "c1,c2");
    Move(c1, a);  // no channel under A: after its last child
    EXPECT_EQ(Children(a), "A1,D2,c1");
}

TEST_F(DeviceTreeMovesTest, ChildrenMovedOneByOneKeepTheirOrder) {
    // What the tree control does for a moved device: each channel again under the same node.
    Move(c1, d1);
    Move(c2, d1);
    EXPECT_EQ(Children(d1), "c1,c2");
}

TEST_F(DeviceTreeMovesTest, ANodeThatCannotBeLinkedGoesBackWhereItWas) {
    Move(d1, nullptr);
    EXPECT_EQ(Children(a), "A1,D1");
    Move(a, a1);  // into its own branch
    EXPECT_EQ(Children(root), "A,B,D2");
    EXPECT_EQ(Children(a), "A1,D1");
    auto* odd = Add(b, static_cast<TreeNodeType>(7), "odd");
    Add(b, TREE_NODE_DEVICE, "D3");
    Move(odd, a);
    EXPECT_EQ(Children(b), "odd,D3");
    // A second unlink first puts back the node still waiting.
    {
        std::lock_guard<std::recursive_mutex> lock(tree.Mutex());
        tree.UnlinkNode(c2);
        tree.UnlinkNode(b);
    }
    EXPECT_EQ(Children(d1), "c1,c2");
    EXPECT_EQ(Children(root), "A,D2");
    tree.InsertNode(root, b);
    EXPECT_EQ(Children(root), "A,B,D2");
}

TEST_F(DeviceTreeMovesTest, IgnoredCalls) {
    tree.UnlinkNode(nullptr);
    tree.UnlinkNode(root);   // the root has no parent
    tree.InsertNode(b, d2);  // not unlinked: stays where it is
    tree.InsertNode(b, nullptr);
    EXPECT_EQ(Children(root), "A,B,D2");
    EXPECT_EQ(Children(b), "");
    // A node still unlinked when the tree is cleared is freed with it (no leak under ASan).
    tree.UnlinkNode(d1);
    tree.DeleteAll();
    EXPECT_EQ(tree.root, nullptr);
}

}  // namespace
