#include "shell/hub/CDeviceTree.h"

#include "platform/Text.h"

_stTreeNodeInfo::_stTreeNodeInfo(TreeNodeType t, std::string_view text) : type(t) {
    SetName(text);
}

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
    last = nullptr;
}
