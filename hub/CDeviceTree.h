#pragma once
// The operator's tree of monitoring areas, devices and channels, as the group file stores it.
// Nodes own their first child and their next sibling; device nodes borrow their device from
// the device list. Edits and walks hold the tree's lock (the device panel edits it from its
// worker threads while the group file may be saved from another).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CDevice;

enum TreeNodeType : std::uint32_t {
    TREE_NODE_AREA = 0,
    TREE_NODE_DEVICE = 1,
    TREE_NODE_CHANNEL = 2,
};

struct _stTreeNodeInfo {
    static constexpr std::size_t kNameSize = 128;

    _stTreeNodeInfo() = default;
    _stTreeNodeInfo(TreeNodeType type, std::string_view name);
    // Frees the sibling chain without recursing along it (trees with many devices).
    ~_stTreeNodeInfo();
    _stTreeNodeInfo(const _stTreeNodeInfo&) = delete;
    _stTreeNodeInfo& operator=(const _stTreeNodeInfo&) = delete;

    std::unique_ptr<_stTreeNodeInfo> firstChild;
    std::unique_ptr<_stTreeNodeInfo> nextSibling;
    _stTreeNodeInfo* parent = nullptr;
    std::uint32_t type = TREE_NODE_AREA;
    CDevice* device = nullptr;  // device nodes
    int channel = -1;           // channel nodes
    std::array<char, kNameSize> name{};

    std::string Name() const;
    // At most 127 bytes, cut on a character boundary.
    void SetName(std::string_view text);
    // Appends the child at the end of this node's child list and returns it.
    _stTreeNodeInfo* AppendChild(std::unique_ptr<_stTreeNodeInfo> child);
    int ChildCount() const;
};

class CDeviceTree {
public:
    CDeviceTree() = default;
    ~CDeviceTree();

    std::unique_ptr<_stTreeNodeInfo> root;
    _stTreeNodeInfo* last = nullptr;  // the node added last (the device panel keeps it)

    // Deletes every node from the root down (devices stay with the device list).
    void DeleteAll();

    // The last node of the first run of nodes of `type` among the parent's children (in a list
    // area A, device D1, area B, device D2 the device found is D1); null when none.
    static _stTreeNodeInfo* FindLastOfType(const _stTreeNodeInfo* parent, std::uint32_t type);
    static _stTreeNodeInfo* FindLast(const _stTreeNodeInfo* parent);
    // The node before this one in its parent's list; null for the first one or a node without
    // parent (or one its parent does not list).
    static _stTreeNodeInfo* FindPrevSibling(const _stTreeNodeInfo* node);

    // Links a new node under the parent by the insert rule (see InsertNode) and returns it; a
    // node of an unknown type, or a null parent, is freed and null returned.
    _stTreeNodeInfo* AddNode(_stTreeNodeInfo* parent, std::unique_ptr<_stTreeNodeInfo> node);
    // Takes the node and everything below it out of the tree and frees it in post-order
    // (second to last child, then the first, then the node), calling `each` for every node
    // just before it is freed. The branch leaves the tree under the lock; `each` runs outside
    // it, so device shut-downs never block someone walking the rest. A null node, or a node not
    // in the tree, is ignored. The root may be deleted (DeleteAll does it).
    void DeleteSubtree(_stTreeNodeInfo* node, const std::function<void(_stTreeNodeInfo&)>& each = {});
    // Whether the node is part of the tree (walks it under the lock, comparing addresses only, so
    // a pointer to a node freed meanwhile is safe to ask about).
    bool Contains(const _stTreeNodeInfo* node) const;
    std::recursive_mutex& Mutex() { return mutex_; }

    // Moving a node (the device panel's drag and drop): UnlinkNode takes the node out of its
    // parent's child list, with its children; the tree holds it until InsertNode links it under
    // its new parent: an area after the parent's last area (first when there is none), a device
    // or channel after the parent's last child of its type, else after the last child. A node
    // is never lost: one that cannot be linked (no parent, an unknown type, a parent inside
    // its own branch) goes back where it was, and so does an unlinked node that the next
    // UnlinkNode finds still waiting. Null nodes and nodes without parent are ignored.
    // Hold Mutex() across the pair, so that nobody walking the tree sees the node missing.
    void UnlinkNode(_stTreeNodeInfo* node);
    void InsertNode(_stTreeNodeInfo* parent, _stTreeNodeInfo* node);

private:
    void LinkAfter(_stTreeNodeInfo* parent, _stTreeNodeInfo* after, std::unique_ptr<_stTreeNodeInfo> node);
    void PutBack();
    static _stTreeNodeInfo* InsertPoint(const _stTreeNodeInfo* parent, std::uint32_t type);
    // Takes a linked node (or the root) out of the tree; null when it is not in it.
    std::unique_ptr<_stTreeNodeInfo> Detach(_stTreeNodeInfo* node);

    mutable std::recursive_mutex mutex_;
    std::unique_ptr<_stTreeNodeInfo> unlinked_;
    _stTreeNodeInfo* unlinkedFrom_ = nullptr;   // its parent
    _stTreeNodeInfo* unlinkedAfter_ = nullptr;  // its previous sibling (null: it was the first)
};
