/*
 * Carries the device tree's node links and edits. Each node owns its first child and next sibling
 * through unique_ptr and points back to its parent with a raw pointer. Whole sibling chains and
 * whole trees are freed by loops, so long lists never recurse along their length. A move is a pair
 * of calls: UnlinkNode parks one node in unlinked_, remembering its parent and previous sibling,
 * and InsertNode either links it by InsertPoint or has PutBack restore it. DeleteSubtree detaches
 * a branch under the lock and frees it afterwards.
 */
#include "hub/CDeviceTree.h"

#include <vector>

#include "platform/Text.h"

_stTreeNodeInfo::_stTreeNodeInfo(TreeNodeType t, std::string_view text) : type(t) {
    SetName(text);
}

_stTreeNodeInfo::~_stTreeNodeInfo() {
    // Each step frees a node whose nextSibling has already been moved out, so every destructor in
    // the chain frees only its own children.
    std::unique_ptr<_stTreeNodeInfo> next = std::move(nextSibling);
    while (next)
        next = std::move(next->nextSibling);
}

std::string _stTreeNodeInfo::Name() const {
    return kv::FieldToString(name.data(), name.size());
}

void _stTreeNodeInfo::SetName(std::string_view text) {
    kv::CopyToField(name.data(), name.size(), text);
}

// The walk to the end slot costs one step per existing child.
_stTreeNodeInfo* _stTreeNodeInfo::AppendChild(std::unique_ptr<_stTreeNodeInfo> child) {
    child->parent = this;
    std::unique_ptr<_stTreeNodeInfo>* slot = &firstChild;
    while (*slot)
        slot = &(*slot)->nextSibling;
    *slot = std::move(child);
    return slot->get();
}

int _stTreeNodeInfo::ChildCount() const {
    int n = 0;
    for (const _stTreeNodeInfo* c = firstChild.get(); c; c = c->nextSibling.get())
        ++n;
    return n;
}

CDeviceTree::~CDeviceTree() {
    DeleteAll();
}

void CDeviceTree::DeleteAll() {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // The parked node is dropped along with the tree, since its remembered parent is about to be
    // freed.
    unlinked_.reset();
    unlinkedFrom_ = unlinkedAfter_ = nullptr;
    // Children are released level by level so that deep trees do not recurse deeply either.
    std::unique_ptr<_stTreeNodeInfo> pending = std::move(root);
    while (pending) {
        std::unique_ptr<_stTreeNodeInfo> node = std::move(pending);
        pending = std::move(node->nextSibling);
        if (node->firstChild) {
            std::unique_ptr<_stTreeNodeInfo> child = std::move(node->firstChild);
            // Splice the children in front of what is left to free.
            _stTreeNodeInfo* tail = child.get();
            while (tail->nextSibling)
                tail = tail->nextSibling.get();
            tail->nextSibling = std::move(pending);
            pending = std::move(child);
        }
    }
    // last would otherwise point into freed nodes.
    last = nullptr;
}

void CDeviceTree::LinkAfter(_stTreeNodeInfo* parent, _stTreeNodeInfo* after,
                            std::unique_ptr<_stTreeNodeInfo> node) {
    // A null `after` links the node at the front of the parent's list.
    std::unique_ptr<_stTreeNodeInfo>& slot = after ? after->nextSibling : parent->firstChild;
    node->nextSibling = std::move(slot);
    node->parent = parent;
    slot = std::move(node);
}

void CDeviceTree::PutBack() {
    if (!unlinked_) return;
    LinkAfter(unlinkedFrom_, unlinkedAfter_, std::move(unlinked_));
    unlinkedFrom_ = unlinkedAfter_ = nullptr;
}

void CDeviceTree::UnlinkNode(_stTreeNodeInfo* node) {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Only one node can be parked at a time, so a node still waiting goes back first.
    PutBack();
    if (!node || !node->parent) return;
    _stTreeNodeInfo* parent = node->parent;
    _stTreeNodeInfo* previous = nullptr;
    std::unique_ptr<_stTreeNodeInfo>* slot = &parent->firstChild;
    // previous is recorded so that PutBack can restore the exact position.
    while (*slot && slot->get() != node) {
        previous = slot->get();
        slot = &(*slot)->nextSibling;
    }
    if (!*slot) return;  // not in its parent's list: leave it alone
    unlinked_ = std::move(*slot);
    *slot = std::move(unlinked_->nextSibling);
    unlinked_->parent = nullptr;
    unlinkedFrom_ = parent;
    unlinkedAfter_ = previous;
}

void CDeviceTree::InsertNode(_stTreeNodeInfo* parent, _stTreeNodeInfo* node) {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    if (!node || node != unlinked_.get()) return;  // only the node taken out is linked again
    bool intoOwnBranch = false;
    // The parked node has no parent of its own, so reaching it from `parent` means `parent` lies
    // inside its branch.
    for (const _stTreeNodeInfo* up = parent; up; up = up->parent)
        if (up == node) intoOwnBranch = true;
    if (!parent || node->type > TREE_NODE_CHANNEL || intoOwnBranch) {
        PutBack();
        return;
    }
    LinkAfter(parent, InsertPoint(parent, node->type), std::move(unlinked_));
    unlinkedFrom_ = unlinkedAfter_ = nullptr;
}

_stTreeNodeInfo* CDeviceTree::FindLastOfType(const _stTreeNodeInfo* parent, std::uint32_t type) {
    if (!parent) return nullptr;
    _stTreeNodeInfo* found = nullptr;
    for (_stTreeNodeInfo* c = parent->firstChild.get(); c; c = c->nextSibling.get()) {
        // Matching stops at the first node of another type after a run, so only the first run
        // counts.
        if (c->type == type)
            found = c;
        else if (found)
            break;
    }
    return found;
}

_stTreeNodeInfo* CDeviceTree::FindLast(const _stTreeNodeInfo* parent) {
    if (!parent) return nullptr;
    _stTreeNodeInfo* c = parent->firstChild.get();
    while (c && c->nextSibling)
        c = c->nextSibling.get();
    return c;
}

_stTreeNodeInfo* CDeviceTree::FindPrevSibling(const _stTreeNodeInfo* node) {
    if (!node || !node->parent) return nullptr;
    _stTreeNodeInfo* previous = nullptr;
    for (_stTreeNodeInfo* c = node->parent->firstChild.get(); c; c = c->nextSibling.get()) {
        if (c == node) return previous;
        previous = c;
    }
    return nullptr;
}

_stTreeNodeInfo* CDeviceTree::InsertPoint(const _stTreeNodeInfo* parent, std::uint32_t type) {
    _stTreeNodeInfo* lastOfType = FindLastOfType(parent, type);
    // Example: with children area A and device D1, a new area goes after A and a new device after
    // D1. With no areas, a new area goes first (null).
    if (lastOfType) return lastOfType;
    // An area without area siblings goes first; devices and channels go last.
    return type == TREE_NODE_AREA ? nullptr : FindLast(parent);
}

_stTreeNodeInfo* CDeviceTree::AddNode(_stTreeNodeInfo* parent, std::unique_ptr<_stTreeNodeInfo> node) {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // On refusal the node is freed when its unique_ptr parameter goes out of scope.
    if (!parent || !node || node->type > TREE_NODE_CHANNEL) return nullptr;
    _stTreeNodeInfo* raw = node.get();
    LinkAfter(parent, InsertPoint(parent, raw->type), std::move(node));
    return raw;
}

bool CDeviceTree::Contains(const _stTreeNodeInfo* node) const {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    if (!node) return false;
    // A walk from the root that only compares addresses: the node may be one freed long ago.
    std::vector<const _stTreeNodeInfo*> pending{root.get()};
    while (!pending.empty()) {
        const _stTreeNodeInfo* n = pending.back();
        pending.pop_back();
        for (; n; n = n->nextSibling.get()) {
            if (n == node) return true;
            if (n->firstChild) pending.push_back(n->firstChild.get());
        }
    }
    return false;
}

std::unique_ptr<_stTreeNodeInfo> CDeviceTree::Detach(_stTreeNodeInfo* node) {
    if (!node) return nullptr;
    // The root has no parent, so it is taken straight from the tree's own pointer.
    if (node == root.get()) return std::move(root);
    if (!node->parent) return nullptr;
    std::unique_ptr<_stTreeNodeInfo>* slot = &node->parent->firstChild;
    while (*slot && slot->get() != node)
        slot = &(*slot)->nextSibling;
    if (!*slot) return nullptr;
    std::unique_ptr<_stTreeNodeInfo> out = std::move(*slot);
    *slot = std::move(out->nextSibling);
    out->parent = nullptr;
    return out;
}

namespace {

bool Inside(const _stTreeNodeInfo* node, const _stTreeNodeInfo* branch) {
    for (; node; node = node->parent)
        if (node == branch) return true;
    return false;
}

void FreePostOrder(std::unique_ptr<_stTreeNodeInfo> node, const std::function<void(_stTreeNodeInfo&)>& each) {
    // Example: with children A, B and C, B is split off and freed first, then C, then A, and the
    // node itself last. Recursion depth follows the tree's depth, not its width.
    while (node->firstChild && node->firstChild->nextSibling) {
        std::unique_ptr<_stTreeNodeInfo> second = std::move(node->firstChild->nextSibling);
        node->firstChild->nextSibling = std::move(second->nextSibling);
        FreePostOrder(std::move(second), each);
    }
    if (node->firstChild) FreePostOrder(std::move(node->firstChild), each);
    // `each` runs while the node is still alive; the node is freed when `node` goes out of scope.
    if (each) each(*node);
}

}  // namespace

void CDeviceTree::DeleteSubtree(_stTreeNodeInfo* node, const std::function<void(_stTreeNodeInfo&)>& each) {
    std::unique_ptr<_stTreeNodeInfo> branch;
    {
        std::lock_guard<std::recursive_mutex> l(mutex_);
        PutBack();
        if (!Contains(node)) return;
        // last is cleared when it lies in the branch, because the branch is about to be freed.
        if (Inside(last, node)) last = nullptr;
        branch = Detach(node);
    }
    // Running outside the lock is possible because the branch is no longer reachable from the
    // root.
    if (branch) FreePostOrder(std::move(branch), each);
}
