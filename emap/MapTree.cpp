/*
 * Keeps the tree of maps and the ids they use. MapIdSet holds ids in use and ids reserved from
 * outside; new ids are the lowest free above kMinMapId. Load marks every valid id before giving
 * new ones to bad or duplicate ids; Add and Remove take and release ids as nodes come and go. A
 * logic id (a link) belongs to at most one map at a time.
 */
#include "emap/MapTree.h"

#include <functional>
#include <limits>

namespace kv::emap {

int MapIdSet::NextFree() const {
    // One walk over both ordered sets: the first gap is the id.
    int id = kMinMapId;
    auto u = used_.lower_bound(id);
    auto r = reserved_.lower_bound(id);
    for (;;) {
        const bool taken = (u != used_.end() && *u == id) || (r != reserved_.end() && *r == id);
        if (!taken) return id;
        // When every id up to the int maximum is taken there is no free id, so -1.
        if (id == std::numeric_limits<int>::max()) return -1;
        ++id;
        // Both iterators only move forward, so the walk touches each set element once.
        while (u != used_.end() && *u < id)
            ++u;
        while (r != reserved_.end() && *r < id)
            ++r;
    }
}

bool MapIdSet::Mark(int id) {
    // False for an id below kMinMapId or one already in use, so a duplicate in a loaded tree is
    // caught here.
    return id >= kMinMapId && used_.insert(id).second;
}

namespace {

MapNode* FindNode(std::vector<MapNode>& nodes, int mapId) {
    // Depth-first: a node is checked before its children, and the first match in that order wins.
    for (MapNode& n : nodes) {
        if (n.mapId == mapId) return &n;
        if (MapNode* c = FindNode(n.children, mapId)) return c;
    }
    return nullptr;
}

void Flatten(const std::vector<MapNode>& nodes, std::vector<const MapNode*>& out) {
    for (const MapNode& n : nodes) {
        out.push_back(&n);
        Flatten(n.children, out);
    }
}

}  // namespace

bool MapTree::Load(std::vector<MapNode> roots, std::set<int> reserved) {
    roots_ = std::move(roots);
    ids_.Clear();
    ids_.Reserve(std::move(reserved));
    // Ids kept first, so that a map with a wrong id never takes a later map's good one.
    std::vector<MapNode*> renumber;
    std::function<void(std::vector<MapNode>&)> mark = [&](std::vector<MapNode>& nodes) {
        for (MapNode& n : nodes) {
            // The first node in preorder keeps a duplicated id; later ones are renumbered.
            if (!ids_.Mark(n.mapId)) renumber.push_back(&n);
            mark(n.children);
        }
    };
    mark(roots_);
    for (MapNode* n : renumber) {
        n->mapId = ids_.NextFree();
        ids_.Mark(n->mapId);
    }
    // True only when every loaded id was kept.
    return renumber.empty();
}

MapNode* MapTree::FindMutable(int mapId) {
    return FindNode(roots_, mapId);
}

const MapNode* MapTree::Find(int mapId) const {
    return const_cast<MapTree*>(this)->FindMutable(mapId);
}

int MapTree::Add(int parentId, const std::string& name, const std::string& path) {
    std::vector<MapNode>* into = &roots_;
    // Parent id 0 means a top-level map; an unknown parent gives -1.
    if (parentId != 0) {
        MapNode* parent = FindMutable(parentId);
        if (!parent) return -1;
        into = &parent->children;
    }
    // -1 also at kMaxMaps ids in use or when no id is free.
    if (ids_.Count() >= static_cast<std::size_t>(kMaxMaps)) return -1;
    const int id = ids_.NextFree();
    if (id < 0) return -1;
    ids_.Mark(id);
    into->push_back(MapNode{id, kNoLink, name, path, {}});
    return id;
}

std::vector<MapNode> MapTree::Remove(int mapId) {
    std::vector<MapNode> removed;
    std::function<bool(std::vector<MapNode>&)> take = [&](std::vector<MapNode>& nodes) {
        for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            if (it->mapId == mapId) {
                MapNode node = std::move(*it);
                nodes.erase(it);
                // The removed map and all its descendants come back flat in preorder, each with
                // its children emptied and its id released for reuse; an unknown id gives an empty
                // list.
                std::function<void(MapNode&)> collect = [&](MapNode& n) {
                    ids_.Release(n.mapId);
                    std::vector<MapNode> kids = std::move(n.children);
                    n.children.clear();
                    removed.push_back(n);
                    for (MapNode& k : kids)
                        collect(k);
                };
                collect(node);
                return true;
            }
            if (take(it->children)) return true;
        }
        return false;
    };
    take(roots_);
    return removed;
}

std::string MapTree::TrimTyped(std::string_view typed) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!typed.empty() && blank(typed.front()))
        typed.remove_prefix(1);
    while (!typed.empty() && blank(typed.back()))
        typed.remove_suffix(1);
    // Characters, not bytes: a UTF-8 name is cut between two characters.
    std::size_t end = 0;
    int count = 0;
    // Only lead bytes are counted; continuation bytes (10xxxxxx) are skipped, so "  Hall é " trims
    // to "Hall é", 7 bytes and 6 characters, kept whole when kMaxTypedName is at least 6.
    while (end < typed.size() && count < kMaxTypedName) {
        ++end;
        while (end < typed.size() && (static_cast<unsigned char>(typed[end]) & 0xC0) == 0x80)
            ++end;
        ++count;
    }
    return std::string(typed.substr(0, end));
}

bool MapTree::Rename(int mapId, std::string_view typed) {
    MapNode* n = FindMutable(mapId);
    std::string name = TrimTyped(typed);
    // A name empty after trimming is refused and the old name stays.
    if (!n || name.empty()) return false;
    n->name = std::move(name);
    return true;
}

void MapTree::ClearLogicId(int logicId) {
    // kNoLink is never cleared, since every unlinked map holds it.
    if (logicId == kNoLink) return;
    for (const MapNode* n : All())
        if (n->logicId == logicId) FindMutable(n->mapId)->logicId = kNoLink;
}

void MapTree::SetLink(int mapId, int logicId) {
    MapNode* n = FindMutable(mapId);
    if (!n || logicId == kNoLink) return;
    // Takes the logic id off any other map first, keeping it on one map only.
    ClearLogicId(logicId);
    n->logicId = logicId;
}

std::vector<const MapNode*> MapTree::All() const {
    std::vector<const MapNode*> out;
    Flatten(roots_, out);
    return out;
}

}  // namespace kv::emap
