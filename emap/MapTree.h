#pragma once
// The map list of the map tree panel: maps under one root, each with its MapID (any positive
// id, unique; the smallest free one for a new map), its picture, its name and the logic id of
// the link to it placed on another map (-1 for none). Pure data: the panel shows it and the map
// file stores it.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv::emap {

constexpr int kMinMapId = 1;
// More maps than any site keeps: a file with more is not a map file, and no map is added past it.
constexpr int kMaxMaps = 10000;
constexpr int kNoLink = -1;
// A name typed in the tree keeps at most this many characters.
constexpr int kMaxTypedName = 16;

struct MapNode {
    int mapId = 0;
    int logicId = kNoLink;
    std::string name;
    std::string path;
    std::vector<MapNode> children;
};

class MapIdSet {
public:
    // The smallest positive id neither in use nor reserved; -1 when there is none.
    int NextFree() const;
    bool InUse(int id) const { return used_.count(id) != 0; }
    // False for an id below 1 or already in use.
    bool Mark(int id);
    void Release(int id) { used_.erase(id); }
    void Clear() { used_.clear(); }
    std::size_t Count() const { return used_.size(); }
    // Ids that belong to maps not in the list (spots still wait for them): never given out.
    void Reserve(std::set<int> ids) { reserved_ = std::move(ids); }

private:
    std::set<int> used_;
    std::set<int> reserved_;
};

class MapTree {
public:
    // Replaces the tree with loaded maps. Every positive id is kept as it is; a map whose id is
    // not positive or taken by an earlier map gets the smallest free id that is not `reserved`
    // either (ids spots still refer to), so two maps never share one and no map takes another's
    // spots; false when ids were changed so.
    bool Load(std::vector<MapNode> roots, std::set<int> reserved = {});
    const std::vector<MapNode>& Roots() const { return roots_; }

    // A new map at the end of the root (parentId 0) or of a map's sub-maps: its MapID, or -1
    // when the list holds kMaxMaps maps or the parent is unknown (nothing is added then).
    int Add(int parentId, const std::string& name, const std::string& path);
    // The map and every map below it, the map first and then its sub-maps depth first; their
    // ids are free again. Empty for an unknown id (the root is not a map).
    std::vector<MapNode> Remove(int mapId);
    // The name as typed: blanks and tabs trimmed from both ends, at most 16 characters. False
    // (nothing changed) for an unknown map or a name that is empty once trimmed.
    bool Rename(int mapId, std::string_view typed);
    // A link to the map was placed with this logic id: the map that held the id before has none.
    void SetLink(int mapId, int logicId);
    // The map that holds the logic id loses it.
    void ClearLogicId(int logicId);

    const MapNode* Find(int mapId) const;
    // Every map, depth first.
    std::vector<const MapNode*> All() const;
    const MapIdSet& Ids() const { return ids_; }
    // Ids a new map does not get (see Load).
    void Reserve(std::set<int> ids) { ids_.Reserve(std::move(ids)); }

    static std::string TrimTyped(std::string_view typed);

private:
    MapNode* FindMutable(int mapId);

    std::vector<MapNode> roots_;
    MapIdSet ids_;
};

}  // namespace kv::emap
