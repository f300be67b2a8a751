// The device tree control: its drag rules against the hub's device-tree model.
#include <QSignalSpy>

#include "hub/CDeviceTree.h"
#include "platform/Clock.h"
#include "skinlib/WidgetTestKit.h"
#include "uikit/CXTreeCtrl.h"

using namespace skintest;
using namespace std::chrono_literals;

namespace {

// The case comments name kind 0 an area, 1 a device and 2 a channel, with -1 for no target; going
// by the table, only areas and devices move, only onto an area, and `same` or `ownBranch` each
// veto the move on their own.
TEST(DeviceTreeRulesTest, WhatADropMoves) {
    struct Case {
        int dragged, target;
        bool same, ownBranch, moves;
    };
    const Case cases[] = {
        {0, 0, false, false, true},    // area onto area
        {1, 0, false, false, true},    // device onto area
        {0, 0, false, true, false},    // area onto one of its sub-areas
        {0, 0, true, true, false},     // onto itself
        {2, 0, false, false, false},   // channels never move
        {1, 1, false, false, false},   // onto a device
        {0, 2, false, false, false},   // onto a channel
        {1, -1, false, false, false},  // no target
    };
    for (const Case& c : cases)
        EXPECT_EQ(uikit::DropMoves(c.dragged, c.target, c.same, c.ownBranch), c.moves)
            << c.dragged << " onto " << c.target;
}

// Read from the table with bounds 100 and 300: from 110 to 290 nothing scrolls, and at 109 or 291
// and beyond the direction is -1 up or 1 down. `every` falls from 6 near the band to 5, 3 and 1
// further out (90, 50, 0 upward; 310, 400 downward), so a smaller value is the faster scroll.
TEST(DeviceTreeRulesTest, AutoScrollSpeedsUpAwayFromTheEdge) {
    struct Case {
        int y, direction, every;
    };
    const Case cases[] = {
        {100, -1, 6}, {110, 0, 0}, {109, -1, 6}, {90, -1, 5}, {50, -1, 3},
        {0, -1, 1},   {290, 0, 0}, {291, 1, 6},  {310, 1, 5}, {400, 1, 1},
    };
    for (const Case& c : cases) {
        const uikit::AutoScroll s = uikit::AutoScrollAt(c.y, 100, 300);
        EXPECT_EQ(s.direction, c.direction) << c.y;
        EXPECT_EQ(s.every, c.every) << c.y;
    }
}

// A panel with the tree control over a model of two areas, a sub-area, devices and channels.
class DeviceTreeCtrlTest : public ::testing::Test {
protected:
    // Binds a model node to its widget item. `data.cell` points back at this Node's own `node`
    // field, so the Node must stay at one address for as long as the item is alive.
    struct Node {
        _stTreeNodeInfo* node = nullptr;
        _stTreeItemData data;
        QTreeWidgetItem* item = nullptr;
    };

    // The tree sits at x 100 of a 400-pixel panel, which leaves panel room to its left for the
    // release-outside test. The model and the items are built in the same order, so each item
    // mirrors one node. `expandAll` and `processEvents` give every item a laid-out rect before
    // `At` measures it.
    void SetUp() override {
        model.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "Monitor area");
        panel.resize(400, 500);
        tree = new CXTreeCtrl(&panel);
        tree->setGeometry(100, 0, 300, 500);
        tree->SetDeviceTree(&model);
        tree->SetClock(&clock);
        root = Wrap(model.root.get(), nullptr);
        a = Add(root, TREE_NODE_AREA, "A");
        a1 = Add(a, TREE_NODE_AREA, "A1");
        d1 = Add(a, TREE_NODE_DEVICE, "D1");
        c1 = Add(d1, TREE_NODE_CHANNEL, "c1");
        c2 = Add(d1, TREE_NODE_CHANNEL, "c2");
        b = Add(root, TREE_NODE_AREA, "B");
        tree->expandAll();
        panel.show();
        QApplication::processEvents();
    }

    // Each Node lives on the heap behind a `unique_ptr`, so growing `nodes` never moves it, and
    // the `data.cell` pointer taken here stays valid.
    Node* Wrap(_stTreeNodeInfo* node, Node* parent) {
        auto n = std::make_unique<Node>();
        n->node = node;
        n->data.kind = node->type;
        n->data.cell = &n->node;
        n->item = new QTreeWidgetItem({QString::fromStdString(node->Name())});
        CXTreeCtrl::SetItemData(n->item, &n->data);
        if (parent)
            parent->item->addChild(n->item);
        else
            tree->addTopLevelItem(n->item);
        nodes.push_back(std::move(n));
        return nodes.back().get();
    }
    Node* Add(Node* parent, TreeNodeType type, const char* name) {
        return Wrap(parent->node->AppendChild(std::make_unique<_stTreeNodeInfo>(type, name)), parent);
    }
    // Walks the model's sibling chain; `Items` below gives the same list from the widget, so each
    // test can check that both agree.
    static std::string Names(const _stTreeNodeInfo* node) {
        std::string s;
        for (const _stTreeNodeInfo* c = node->firstChild.get(); c; c = c->nextSibling.get())
            s += (s.empty() ? "" : ",") + c->Name();
        return s;
    }
    static std::string Items(const QTreeWidgetItem* item) {
        std::string s;
        for (int i = 0; i < item->childCount(); ++i)
            s += (s.empty() ? "" : ",") + item->child(i)->text(0).toStdString();
        return s;
    }
    // Names are unique in this fixture, so the first recursive exact match is the item; a missing
    // name gives nullptr.
    QTreeWidgetItem* Find(const char* text) const {
        const auto found = tree->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    QPoint At(const char* text) const { return tree->visualItemRect(Find(text)).center(); }

    // Press on `from`, wait `held`, move past the drag distance, then onto `to` and release there.
    void Drag(QPoint from, QPoint to, std::chrono::milliseconds held = 100ms) {
        // The mouse events go to the viewport because `At` returns viewport coordinates.
        QWidget* vp = tree->viewport();
        Press(vp, from);
        // The tree reads this manual clock, so the hold time is exact. The 100 ms default clears
        // the 60 ms drag threshold tested below.
        clock.Advance(held);
        Move(vp, from + QPoint(0, 12), Qt::LeftButton);
        Move(vp, to, Qt::LeftButton);
        Release(vp, to);
    }

    // `clock` and `model` are declared before `panel`, so they are destroyed after it and outlive
    // the tree that holds pointers to both.
    kv::ManualClock clock;
    CDeviceTree model;
    QWidget panel;
    CXTreeCtrl* tree = nullptr;
    std::vector<std::unique_ptr<Node>> nodes;
    Node *root, *a, *a1, *d1, *c1, *c2, *b;
};

// `Names` checks the model and `Items` checks the widget; the channels must follow D1 in both.
TEST_F(DeviceTreeCtrlTest, DeviceOntoAreaMovesItWithItsChannels) {
    QSignalSpy begun(tree, &CXTreeCtrl::dragBegin);
    QSignalSpy moved(tree, &CXTreeCtrl::itemMoved);
    Drag(At("D1"), At("B"));
    EXPECT_EQ(begun.count(), 1);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(Names(b->node), "D1");
    EXPECT_EQ(Names(d1->node), "c1,c2");
    EXPECT_EQ(Names(a->node), "A1");
    EXPECT_EQ(Items(Find("B")), "D1");
    EXPECT_EQ(Items(Find("D1")), "c1,c2");
    EXPECT_EQ(Items(Find("A")), "A1");
    // The copy carries the same item data; the moved item is the current one.
    EXPECT_EQ(CXTreeCtrl::ItemData(Find("D1")), &d1->data);
    EXPECT_EQ(tree->currentItem(), Find("D1"));
    // After a drop, neither the scroll timer nor the drag state may linger.
    EXPECT_FALSE(tree->TimerActive(CXTreeCtrl::kScrollTimer));
    EXPECT_FALSE(tree->Dragging());
}

// A moves with its whole branch, so the root is left with B alone.
TEST_F(DeviceTreeCtrlTest, AreaOntoAnotherAreaMovesItsWholeBranch) {
    Drag(At("A"), At("B"));
    EXPECT_EQ(Names(model.root.get()), "B");
    EXPECT_EQ(Names(b->node), "A");
    EXPECT_EQ(Names(a->node), "A1,D1");
    EXPECT_EQ(Items(Find("A")), "A1,D1");
}

// A snapshot of three levels, taken before any drag; each failed drop must leave all of it
// unchanged.
TEST_F(DeviceTreeCtrlTest, DropsThatMoveNothing) {
    QSignalSpy moved(tree, &CXTreeCtrl::itemMoved);
    const std::string before = Names(model.root.get()) + "|" + Names(a->node) + "|" + Names(d1->node);
    struct Case {
        const char* what;
        const char* from;
        const char* onto;
        int x;  // 0: the item's centre
    };
    const Case cases[] = {
        {"area onto its own sub-area", "A", "A1", 0}, {"area onto itself", "A", "A", 0},
        {"area onto a device", "B", "D1", 0},         {"area onto a channel", "B", "c1", 0},
        {"a channel onto an area", "c1", "B", 0},     {"released in the left 20 pixels", "D1", "B", 10},
    };
    for (const Case& c : cases) {
        QPoint to = At(c.onto);
        // An x of 0 means "use the centre", so only a nonzero x replaces it; x 10 lands in the
        // left 20 pixels.
        if (c.x) to.setX(c.x);
        Drag(At(c.from), to);
        EXPECT_EQ(Names(model.root.get()) + "|" + Names(a->node) + "|" + Names(d1->node), before) << c.what;
        EXPECT_FALSE(tree->TimerActive(CXTreeCtrl::kScrollTimer)) << c.what;
    }
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(Items(Find("A")), "A1,D1");
}

TEST_F(DeviceTreeCtrlTest, ReleaseOutsideGoesToTheParentInItsCoordinates) {
    QSignalSpy outside(tree, &CXTreeCtrl::droppedOutside);
    QSignalSpy moved(tree, &CXTreeCtrl::itemMoved);
    // Released over the panel left of the tree: viewport x -60 is panel x 40.
    const QPoint release(-60, 30);
    Drag(At("c1"), release);
    ASSERT_EQ(outside.count(), 1);
    // The expected point goes through global coordinates, so any offset of the viewport inside the
    // tree is included.
    const QPoint expected = panel.mapFromGlobal(tree->viewport()->mapToGlobal(release));
    EXPECT_EQ(outside[0][0].toPoint(), expected);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(Names(d1->node), "c1,c2");
    EXPECT_FALSE(tree->TimerActive(CXTreeCtrl::kScrollTimer));
}

// 30 ms starts no drag and D1 stays under A; 60 ms is already enough, so the threshold includes
// 60.
TEST_F(DeviceTreeCtrlTest, APressShorterThan60msStartsNoDrag) {
    QSignalSpy begun(tree, &CXTreeCtrl::dragBegin);
    Drag(At("D1"), At("B"), 30ms);
    EXPECT_EQ(begun.count(), 0);
    EXPECT_EQ(Names(a->node), "A1,D1");
    Drag(At("D1"), At("B"), 60ms);
    EXPECT_EQ(begun.count(), 1);
    EXPECT_EQ(Names(b->node), "D1");
}

TEST_F(DeviceTreeCtrlTest, RestingOverAnAreaWhileDraggingExpandsIt) {
    // A is collapsed first so that the hover expansion can be seen.
    Find("A")->setExpanded(false);
    QWidget* vp = tree->viewport();
    Press(vp, At("B"));
    clock.Advance(100ms);
    Move(vp, At("B") + QPoint(0, 12), Qt::LeftButton);
    Move(vp, At("A"), Qt::LeftButton);
    EXPECT_TRUE(tree->Dragging());
    EXPECT_TRUE(tree->TimerActive(CXTreeCtrl::kHoverTimer));
    EXPECT_EQ(tree->DropTarget(), Find("A"));
    // The hover timer is fired directly rather than waited for.
    tree->OnTimer(CXTreeCtrl::kHoverTimer);
    EXPECT_TRUE(Find("A")->isExpanded());
    EXPECT_EQ(tree->currentItem(), Find("A"));
    Release(vp, At("A"));
    // B lands after A's last area, A1, and before D1, as the model's insertion rule orders it.
    EXPECT_EQ(Names(a->node), "A1,B,D1");
}

}  // namespace
