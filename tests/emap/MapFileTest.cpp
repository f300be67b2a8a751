#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "emap/EmapFile.h"
#include "emap/EmapModel.h"
#include "emap/MapTree.h"
#include "support/TestUtil.h"

namespace {

using namespace kv::emap;
namespace fs = std::filesystem;

std::vector<int> Ids(const MapTree& t) {
    std::vector<int> out;
    for (const MapNode* n : t.All())
        out.push_back(n->mapId);
    return out;
}

TEST(MapIds, SmallestFreeUpToTheBoundOnMaps) {
    MapTree t;
    EXPECT_EQ(t.Add(0, "a", "a.png"), 1);
    EXPECT_EQ(t.Add(0, "b", "b.png"), 2);
    EXPECT_EQ(t.Add(0, "c", "c.png"), 3);
    ASSERT_EQ(t.Remove(2).size(), 1u);
    EXPECT_EQ(t.Add(0, "d", "d.png"), 2);  // the freed id comes back first
    EXPECT_EQ(t.Add(0, "e", "e.png"), 4);
    // Past 999: the ids go on.
    for (int i = 5; i <= kMaxMaps; ++i)
        ASSERT_EQ(t.Add(0, "m", "m.png"), i);
    EXPECT_NE(t.Find(1000), nullptr);
    // The list is full: the addition is refused and nothing is added.
    EXPECT_EQ(t.Add(0, "full", "f.png"), -1);
    EXPECT_EQ(t.All().size(), static_cast<std::size_t>(kMaxMaps));
    t.Remove(500);
    EXPECT_EQ(t.Add(0, "again", "g.png"), 500);
}

// Every positive id a file holds is kept; only a second holder of an id, or an id that is no
// id, is given a new one, and never one that spots of a map not in the list refer to.
TEST(MapIds, LoadedIdsAreKeptAndOnlyDuplicatesAndNonIdsRenumbered) {
    struct Case {
        std::vector<int> stored;
        std::set<int> spotMaps;
        std::vector<int> loaded;
        bool kept;
    };
    const Case cases[] = {
        {{1, 2, 3}, {}, {1, 2, 3}, true},
        {{1000, 1001, 2147483647}, {}, {1000, 1001, 2147483647}, true},
        {{5, 5}, {}, {5, 1}, false},           // the second 5 would share an id
        {{5, 5}, {1, 2, 5}, {5, 3}, false},    // 1 and 2 are other maps' spots
        {{0, 2, 1000}, {}, {1, 2, 1000}, false},
        {{-1, 7}, {}, {1, 7}, false},
    };
    for (const Case& c : cases) {
        std::vector<MapNode> roots;
        for (int id : c.stored)
            roots.push_back(MapNode{id, kNoLink, "m", "p", {}});
        MapTree t;
        EXPECT_EQ(t.Load(roots, c.spotMaps), c.kept);
        EXPECT_EQ(Ids(t), c.loaded);
    }
    // A new map skips ids that spots still wait for.
    MapTree t;
    t.Load({}, {1, 2, 4});
    EXPECT_EQ(t.Add(0, "n", "n.png"), 3);
    EXPECT_EQ(t.Add(0, "n", "n.png"), 5);
}

// A file of more than a thousand maps comes back with every id as it was written.
TEST(MapFile, ManyMapsKeepTheirIdsThroughAReadAndAWrite) {
    std::vector<MapNode> maps;
    for (int id = 1; id <= 1500; ++id)
        maps.push_back(MapNode{id, kNoLink, "m" + std::to_string(id), "p.png", {}});
    const std::string text = MapFileText(maps, "Map list");
    std::vector<MapNode> read;
    std::string error;
    ASSERT_TRUE(ParseMapFile(text, read, error)) << error;
    MapTree t;
    EXPECT_TRUE(t.Load(read));
    EXPECT_EQ(MapFileText(t.Roots(), "Map list"), text);
}

// Files beyond the bounds are no map or spot files; at the bounds they are.
TEST(MapFile, BoundsOnMapsAndSpots) {
    const auto maps = [](int count) {
        std::vector<MapNode> roots(1, MapNode{1, kNoLink, "top", "p", {}});
        for (int id = 2; id <= count; ++id)
            roots.front().children.push_back(MapNode{id, kNoLink, "m", "p", {}});
        return MapFileText(roots, "Map list");
    };
    const auto spots = [](std::size_t count) {
        std::vector<Spot> out(count);
        for (std::size_t i = 0; i < count; ++i)
            out[i].spotId = static_cast<int>(i + 1);
        return SpotFileText(out);
    };
    std::vector<MapNode> roots;
    std::vector<Spot> read;
    std::string error;
    EXPECT_TRUE(ParseMapFile(maps(kMaxMaps), roots, error)) << error;
    EXPECT_FALSE(ParseMapFile(maps(kMaxMaps + 1), roots, error));
    EXPECT_NE(error.find("maps"), std::string::npos);
    EXPECT_TRUE(ParseSpotFile(spots(kMaxSpots), read, error)) << error;
    EXPECT_FALSE(ParseSpotFile(spots(kMaxSpots + 1), read, error));
    EXPECT_TRUE(read.empty());
}

TEST(MapTreeOps, SubMapsRemoveDepthFirstAndFreeTheirIds) {
    MapTree t;
    const int site = t.Add(0, "Site", "s.png");
    const int hall = t.Add(site, "Hall", "h.png");
    const int stair = t.Add(hall, "Stair", "st.png");
    const int yard = t.Add(0, "Yard", "y.png");
    const int office = t.Add(site, "Office", "o.png");
    EXPECT_EQ(t.Add(42, "orphan", "x.png"), -1);  // unknown parent
    EXPECT_EQ(t.Find(stair)->logicId, kNoLink);   // a sub-map starts without a link

    const std::vector<MapNode> gone = t.Remove(site);
    std::vector<int> goneIds;
    for (const MapNode& n : gone)
        goneIds.push_back(n.mapId);
    EXPECT_EQ(goneIds, (std::vector<int>{site, hall, stair, office}));
    EXPECT_EQ(Ids(t), (std::vector<int>{yard}));
    EXPECT_TRUE(t.Remove(site).empty());
    EXPECT_TRUE(t.Remove(0).empty());  // the root is no map
    EXPECT_EQ(t.Add(0, "n", "n.png"), 1);
}

TEST(MapTreeOps, RenameTrimsBlanksAndKeepsSixteenCharacters) {
    struct Case {
        const char* typed;
        bool applied;
        const char* name;
    };
    const Case cases[] = {
        {"  Hall\t", true, "Hall"},
        {"\t Lobby  east \t", true, "Lobby  east"},
        {"abcdefghijklmnopqrstuvwxyz", true, "abcdefghijklmnop"},
        {"  ", false, "old"},
        // Sixteen characters, not bytes: a UTF-8 name is never cut inside a character.
        {"\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe"
         "\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe",
         true,
         "\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe"
         "\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x9c\xb0\xe5\x9b\xbe"},
    };
    for (const Case& c : cases) {
        MapTree t;
        const int id = t.Add(0, "old", "p.png");
        EXPECT_EQ(t.Rename(id, c.typed), c.applied) << c.typed;
        EXPECT_EQ(t.Find(id)->name, c.name) << c.typed;
    }
    MapTree t;
    EXPECT_FALSE(t.Rename(3, "x"));
}

TEST(MapTreeOps, ALinkIdBelongsToOneMapAtATime) {
    MapTree t;
    const int a = t.Add(0, "A", "a.png");
    const int b = t.Add(0, "B", "b.png");
    t.SetLink(a, 7);
    EXPECT_EQ(t.Find(a)->logicId, 7);
    t.SetLink(b, 7);  // the component gave the same link id to another map
    EXPECT_EQ(t.Find(a)->logicId, kNoLink);
    EXPECT_EQ(t.Find(b)->logicId, 7);
    t.SetLink(a, kNoLink);  // no link placed: nothing changes
    EXPECT_EQ(t.Find(b)->logicId, 7);
    EXPECT_EQ(t.Find(a)->logicId, kNoLink);
}

// A channel spot offers one sensor per alarm input its device reports; a device that reports
// none (or an unknown count) offers the sensor of the channel's own number.
TEST(ComponentModel, SensorChoicesFollowTheReportedAlarmInputs) {
    struct Case {
        int alarmInputs, channel;
        std::vector<int> offered;
    };
    for (const Case& c : {Case{0, 0, {0}}, Case{0, 5, {5}}, Case{-1, 2, {2}}, Case{1, 7, {0}},
                          Case{4, 1, {0, 1, 2, 3}}, Case{16, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}})
        EXPECT_EQ(kv::emap::SensorChoices(c.alarmInputs, c.channel), c.offered)
            << c.alarmInputs << " inputs, channel " << c.channel;
    EXPECT_EQ(kv::emap::SensorChoices(255, 0).size(), 255u);
}

TEST(ComponentModel, LinksSpotsAndSearch) {
    EmapModel m;
    m.AddMap(1, "site.png", "Site");
    m.AddMap(2, "hall.png", "Hall");
    // No link to the map itself or to a map the component does not know.
    EXPECT_EQ(m.PlaceLink(1, 10, 10, 1), -1);
    EXPECT_EQ(m.PlaceLink(1, 10, 10, 9), -1);
    EXPECT_EQ(m.PlaceLink(9, 10, 10, 1), -1);
    const int link = m.PlaceLink(1, 10, 20, 2);
    ASSERT_GT(link, 0);
    EXPECT_EQ(m.PlaceLink(1, 30, 40, 2), link);  // moved, not doubled
    EXPECT_EQ(m.SpotsOf(1).size(), 1u);

    const int door = m.PlaceChannel(2, 5, 6, "Gate", "CH1", "D-100", 3, 0);
    const int yard = m.PlaceChannel(2, 7, 8, "Gate", "CH2", "D-100", 3, 1);
    EXPECT_EQ(m.PlaceChannel(2, 1, 1, "Gate", "CH1", "D-100", 3, 0), door);
    EXPECT_EQ(m.PlaceChannel(7, 1, 1, "Gate", "CH1", "D-100", 3, 0), -1);

    struct Find {
        const char* text;
        int spot;
    };
    const Find finds[] = {{"Gate CH2", yard}, {"gate ch1", door}, {"Hall", link}, {"nothing", 0}, {"", 0}};
    for (const Find& f : finds) {
        const Spot* s = m.FindSpot(f.text);
        EXPECT_EQ(s ? s->spotId : 0, f.spot) << f.text;
    }

    m.RenameMap(2, "hall.png", "Great hall");
    EXPECT_EQ(m.FindSpotById(link)->name, "Great hall");
    // Deleting a map takes its spots and the links to it.
    m.DelMap(2);
    EXPECT_TRUE(m.Spots().empty());
}

TEST(ComponentModel, AlarmShowsOnTheChannelAndDeviceSpotsOfThatDevice) {
    EmapModel m;
    m.AddMap(1, "site.png", "Site");
    m.AddMap(2, "hall.png", "Hall");
    const int ch0 = m.PlaceChannel(1, 0, 0, "Gate", "CH1", "D-100", 3, 0);
    const int ch1 = m.PlaceChannel(1, 0, 0, "Gate", "CH2", "D-100", 3, 1);
    const int other = m.PlaceChannel(1, 0, 0, "Dock", "CH1", "D-200", 4, 0);
    const int sensor1 = m.PlaceSensor(2, 0, 0, "Gate", "D-100", 3, 1);
    const int ch1Hall = m.PlaceChannel(2, 0, 0, "Gate", "CH2", "D-100", 3, 1);
    m.PlaceLink(1, 0, 0, 2);

    EXPECT_EQ(m.AddEvent("D-100", 3, 1, 2), (std::vector<int>{ch1, sensor1, ch1Hall}));
    EXPECT_EQ(m.FindSpotById(ch1)->alarmKind, 2);
    EXPECT_EQ(m.FindSpotById(ch0)->alarmKind, -1);
    EXPECT_EQ(m.FindSpotById(other)->alarmKind, -1);
    EXPECT_TRUE(m.AddEvent("D-999", 3, 0, 1).empty());
    EXPECT_TRUE(m.AddEvent("", 3, 0, 1).empty());  // the spots have a number text: the id alone is no match
    m.ClearEvents();

    // Devices without a number text are known by their id.
    const int bare = m.PlaceChannel(1, 0, 0, "Yard", "CH1", "", 9, 0);
    EXPECT_EQ(m.PlaceChannel(1, 5, 5, "Yard", "CH1", "", 9, 0), bare);
    const int bare2 = m.PlaceChannel(1, 0, 0, "Shed", "CH1", "", 10, 0);
    EXPECT_NE(bare2, bare);
    EXPECT_EQ(m.AddEvent("", 9, 0, 4), std::vector<int>{bare});
    EXPECT_TRUE(m.AddEvent("", -1, 0, 4).empty());
    m.ClearEvents();
    EXPECT_EQ(m.FindSpotById(ch1)->alarmKind, -1);
}

std::vector<MapNode> SampleTree() {
    return {MapNode{1,
                    -1,
                    "Site",
                    "/srv/maps/site.png",
                    {MapNode{2,
                             4,
                             "Hall & \"A\"",
                             "/srv/maps/hall.jpg",
                             {MapNode{4, -1, "Stair", "/srv/maps/stair.bmp", {}}}}}},
            MapNode{3, -1, "Yard", "/srv/maps/yard.png", {}}};
}

bool SameTree(const std::vector<MapNode>& a, const std::vector<MapNode>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].mapId != b[i].mapId || a[i].logicId != b[i].logicId || a[i].name != b[i].name ||
            a[i].path != b[i].path || !SameTree(a[i].children, b[i].children))
            return false;
    return true;
}

TEST(MapFile, WritesTheGoldenFileAndReadsItBack) {
    const fs::path golden = kvtest::SourceDir() / "tests/fixtures/emap/emap.xml";
    kvtest::TempDir dir;
    const std::string path = (dir / "emap.xml").string();
    ASSERT_TRUE(SaveMapFile(path, SampleTree(), "Map list"));
    EXPECT_EQ(kvtest::ReadFile(path), kvtest::ReadFile(golden));

    std::vector<MapNode> back;
    const LoadResult r = LoadMapFile(path, back);
    EXPECT_TRUE(r.existed);
    EXPECT_FALSE(r.damaged);
    EXPECT_TRUE(SameTree(back, SampleTree()));
    EXPECT_EQ(MapFileText(back, "Map list"), kvtest::ReadFile(golden));
    // The outside judge agrees that the file is well formed.
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
}

TEST(MapFile, AGroupOfAnotherLanguageKeepsEveryMap) {
    // Written while the interface spoke Chinese; read in any language, saved under the new name.
    const std::string written = MapFileText(SampleTree(), "\xe5\x9c\xb0\xe5\x9b\xbe\xe5\x88\x97\xe8\xa1\xa8");
    std::vector<MapNode> back;
    std::string error;
    ASSERT_TRUE(ParseMapFile(written, back, error)) << error;
    EXPECT_TRUE(SameTree(back, SampleTree()));
    EXPECT_EQ(MapFileText(back, "Map list"),
              kvtest::ReadFile(kvtest::SourceDir() / "tests/fixtures/emap/emap.xml"));
}

TEST(MapFile, MissingIsEmptyDamagedIsKeptAsideAndReported) {
    kvtest::TempDir dir;
    const std::string path = (dir / "emap.xml").string();
    std::vector<MapNode> roots{MapNode{1, -1, "x", "y", {}}};
    LoadResult r = LoadMapFile(path, roots);
    EXPECT_FALSE(r.existed);
    EXPECT_FALSE(r.damaged);
    EXPECT_TRUE(roots.empty());

    struct Bad {
        const char* bytes;
    };
    const Bad bads[] = {{"<Group Name=\"Map list\"><Map Name=\"a\""}, {"<Other/>"}, {"\x01\x02garbage"}};
    int n = 0;
    for (const Bad& b : bads) {
        kvtest::WriteFile(path, b.bytes);
        r = LoadMapFile(path, roots);
        EXPECT_TRUE(r.damaged) << b.bytes;
        EXPECT_FALSE(r.error.empty());
        // Each damaged file has a place of its own: an earlier one is never overwritten.
        const std::string expected = path + ".damaged" + (n == 0 ? "" : "." + std::to_string(n));
        EXPECT_EQ(r.keptAs, expected);
        EXPECT_EQ(kvtest::ReadFile(expected), b.bytes);
        EXPECT_FALSE(fs::exists(path));
        ++n;
    }
}

TEST(SpotFile, RoundTripsEveryKindAndWaitsForItsMaps) {
    EmapModel m;
    m.AddMap(1, "site.png", "Site");
    m.AddMap(2, "hall.png", "Hall");
    m.PlaceChannel(1, 12.5, 40, "Gate <1>", "CH1", "D-100", 3, 0);
    m.PlaceSensor(1, 1, 2, "Gate <1>", "D-100", 3, 2);
    m.PlaceLink(1, 300, 200, 2);
    m.PlaceChannel(2, 5, 5, "Dock", "CH4", "D-200", 4, 3);
    std::vector<Spot> spots;
    std::string error;
    ASSERT_TRUE(ParseSpotFile(SpotFileText(m.Spots()), spots, error)) << error;

    // Spots wait for their maps: the link on map 1 to map 2 comes in only once map 2 is known.
    EmapModel back;
    std::vector<Spot> pending = spots;
    back.AddMap(1, "site.png", "Site");
    back.AdoptSpots(pending);
    EXPECT_EQ(back.Spots().size(), 2u);
    back.AddMap(2, "hall.png", "Hall");
    back.AdoptSpots(pending);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(SpotFileText(back.Spots()), SpotFileText(m.Spots()));
    // A new spot takes an id after the loaded ones.
    const int next = back.PlaceChannel(2, 0, 0, "Dock", "CH1", "D-200", 4, 0);
    EXPECT_GT(next, m.Spots().back().spotId);

    // A spot whose id is taken is dropped, not doubled.
    pending = spots;
    back.AdoptSpots(pending);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(back.Spots().size(), spots.size() + 1);
}

}  // namespace
