/*
 * A tree of nodes owned through first-child and next-sibling unique_ptr chains, with room to hold
 * one node out of the tree while it is moved. UnlinkNode takes a node out and remembers its old
 * parent and predecessor. InsertNode links that same node under a new parent, or puts it back
 * where it was when the target is refused. A second UnlinkNode first puts back the node still
 * held. Freeing walks siblings and children in loops, and the tree's moving operations hold a
 * recursive mutex.
 */
#include "shell/hub/CDeviceTree.h"

#include "platform/Text.h"

_stTreeNodeInfo::_stTreeNodeInfo(TreeNodeType t, std::string_view text) : type(t) {
    SetName(text);
}

// Each sibling is moved out of the node before that node dies, so a long sibling chain is freed in
// this loop instead of by nested destructor calls.
_stTreeNodeInfo::~_stTreeNodeInfo() {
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

// Walks the slot pointers to the end of the child list, so the child becomes the last one. The
// returned raw pointer stays valid while this node owns the child. The child must not be null.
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
    // A node still held out is dropped with the tree, not put back.
    unlinked_.reset();
    unlinkedFrom_ = unlinkedAfter_ = nullptr;
    // Children are released level by level so that deep trees do not recurse deeply either.
    std::unique_ptr<_stTreeNodeInfo> pending = std::move(root);
    while (pending) {
        std::unique_ptr<_stTreeNodeInfo> node = std::move(pending);
        pending = std::move(node->nextSibling);
        // Example: for root R with children A and B, pending goes R, then A B, then A's children
        // followed by B, so each node is freed once with no recursion.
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
    last = nullptr;
}

void CDeviceTree::LinkAfter(_stTreeNodeInfo* parent, _stTreeNodeInfo* after,
                            std::unique_ptr<_stTreeNodeInfo> node) {
    // A null `after` links the node as the first child; otherwise it goes right behind `after`,
    // which must be a child of `parent`.
    std::unique_ptr<_stTreeNodeInfo>& slot = after ? after->nextSibling : parent->firstChild;
    node->nextSibling = std::move(slot);
    node->parent = parent;
    slot = std::move(node);
}

// Restores the held node to its old place: behind its old predecessor, or first when it had none.
void CDeviceTree::PutBack() {
    if (!unlinked_) return;
    LinkAfter(unlinkedFrom_, unlinkedAfter_, std::move(unlinked_));
    unlinkedFrom_ = unlinkedAfter_ = nullptr;
}

void CDeviceTree::UnlinkNode(_stTreeNodeInfo* node) {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Putting the held node back first keeps at most one node out of the tree at any time.
    PutBack();
    // A node without a parent is never unlinked.
    if (!node || !node->parent) return;
    _stTreeNodeInfo* parent = node->parent;
    _stTreeNodeInfo* previous = nullptr;
    std::unique_ptr<_stTreeNodeInfo>* slot = &parent->firstChild;
    while (*slot && slot->get() != node) {
        previous = slot->get();
        slot = &(*slot)->nextSibling;
    }
    if (!*slot) return;  // not in its parent's list: leave it alone
    // The node's next sibling takes over its slot, so the parent's list stays joined without it.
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
    // Walks up from the target parent; meeting the node itself means the move would put the node
    // under its own branch and cut it from the tree.
    for (const _stTreeNodeInfo* up = parent; up; up = up->parent)
        if (up == node) intoOwnBranch = true;
    // Every refused move, including a type after TREE_NODE_CHANNEL in the enum, sends the node
    // back where it came from.
    if (!parent || node->type > TREE_NODE_CHANNEL || intoOwnBranch) {
        PutBack();
        return;
    }
    _stTreeNodeInfo* lastOfType = nullptr;
    _stTreeNodeInfo* lastChild = nullptr;
    for (_stTreeNodeInfo* c = parent->firstChild.get(); c; c = c->nextSibling.get()) {
        if (c->type == node->type) lastOfType = c;
        lastChild = c;
    }
    // An area without area siblings goes first; devices and channels go last.
    _stTreeNodeInfo* after = lastOfType ? lastOfType : (node->type == TREE_NODE_AREA ? nullptr : lastChild);
    LinkAfter(parent, after, std::move(unlinked_));
    unlinkedFrom_ = unlinkedAfter_ = nullptr;
}
