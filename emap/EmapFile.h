#pragma once
// "emap.xml", the map tree's file: one root element `Group` holding `Map` elements nested to any
// depth, each with the attributes Name, Path, MapID and iLogicID in that order. The `Group`'s
// Name is the translated "Map list" of the language the file was written in; a reader takes the
// group whatever its name, so a change of language keeps every map. Beside it, the map
// component keeps its spots in "emapspot.xml". Saves are atomic; a file that cannot be read is
// moved aside (never overwritten) and the caller tells the operator.
#include <string>
#include <vector>

#include "emap/EmapModel.h"
#include "emap/MapTree.h"

namespace kv::emap {

inline constexpr char kMapFileName[] = "emap.xml";
inline constexpr char kSpotFileName[] = "emapspot.xml";
inline constexpr char kDamagedSuffix[] = ".damaged";
// Files larger than this are not map files.
inline constexpr std::size_t kMaxMapFileBytes = 16u * 1024 * 1024;
// Nor are files with more spots than any site places (the maps' bound is kMaxMaps).
inline constexpr std::size_t kMaxSpots = 50000;

struct LoadResult {
    bool existed = false;
    // When the file could not be read: the name it was moved to (empty when it could not be
    // moved either; the file is then left in place and never written).
    bool damaged = false;
    std::string keptAs;
    std::string error;
    // The bytes read, when they parsed: a file is written again only when its text changes.
    std::string bytes;
};

// The map list as the file's bytes (UTF-8 with a declaration, one tab per level).
std::string MapFileText(const std::vector<MapNode>& roots, const std::string& groupName);
// Parses the bytes; false with `error` set when they are no map file.
bool ParseMapFile(const std::string& bytes, std::vector<MapNode>& roots, std::string& error);

std::string SpotFileText(const std::vector<Spot>& spots);
bool ParseSpotFile(const std::string& bytes, std::vector<Spot>& spots, std::string& error);

// A missing file is empty and not an error.
// A file that does not parse is renamed to its name + ".damaged" (+ ".1", ".2", ... when that
// name is taken) and reported in the result.
LoadResult LoadMapFile(const std::string& path, std::vector<MapNode>& roots);
LoadResult LoadSpotFile(const std::string& path, std::vector<Spot>& spots);

bool SaveMapFile(const std::string& path, const std::vector<MapNode>& roots, const std::string& groupName);
bool SaveSpotFile(const std::string& path, const std::vector<Spot>& spots);

}  // namespace kv::emap
