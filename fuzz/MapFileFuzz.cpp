// "emap.xml" and "emapspot.xml": whatever parses loads into the map list with every map holding
// an id of its own, is written back in a form that reads the same, and hands its spots to the
// model without a spot on a map that is not there.
#include <set>
#include <string>

#include "emap/EmapFile.h"
#include "emap/EmapModel.h"
#include "emap/MapTree.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::emap;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<MapNode> roots;
    std::string error;
    if (ParseMapFile(bytes, roots, error)) {
        MapTree tree;
        tree.Load(roots, {1, 2, 3});
        std::set<int> ids;
        for (const MapNode* n : tree.All()) {
            KVFUZZ_CHECK(n->mapId >= kMinMapId);
            KVFUZZ_CHECK(ids.insert(n->mapId).second);
        }
        KVFUZZ_CHECK(ids.size() <= static_cast<std::size_t>(kMaxMaps));
        const std::string text = MapFileText(tree.Roots(), "Map list");
        std::vector<MapNode> again;
        KVFUZZ_CHECK(ParseMapFile(text, again, error));
        MapTree second;
        KVFUZZ_CHECK(second.Load(again));
        KVFUZZ_CHECK(MapFileText(second.Roots(), "Map list") == text);
        const int added = tree.Add(0, "new", "new.png");
        KVFUZZ_CHECK(added == -1 || (added > 0 && !ids.count(added) && added != 1 && added != 2 && added != 3));
    }
    std::vector<Spot> spots;
    if (ParseSpotFile(bytes, spots, error)) {
        KVFUZZ_CHECK(spots.size() <= kMaxSpots);
        std::vector<Spot> back;
        KVFUZZ_CHECK(ParseSpotFile(SpotFileText(spots), back, error));
        KVFUZZ_CHECK(back.size() == spots.size());
        EmapModel model;
        model.AddMap(1, "a.png", "a");
        model.AddMap(1000, "b.png", "b");
        const std::size_t read = spots.size();
        model.AdoptSpots(spots);
        // Adopted spots are on the maps there are; the others still wait.
        KVFUZZ_CHECK(model.SpotsOf(1).size() + model.SpotsOf(1000).size() + spots.size() <= read);
        for (const Spot& s : spots)
            KVFUZZ_CHECK(s.spotId <= 0 || model.FindSpotById(s.spotId) ||
                         (s.mapId != 1 && s.mapId != 1000) || s.kind == SpotKind::Link);
    }
    return 0;
}
