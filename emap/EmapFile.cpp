/*
 * Turns the map tree and the spot list into XML text and back with pugixml, and loads and saves
 * both files. Writing builds a document with a declaration, one root element and one element per
 * map or spot, then renders it with tab indentation. Reading first checks the size, then parses,
 * checks the root element's name, and walks the elements within bounds on depth and count.
 * LoadWith holds the disk side for both files: a missing path gives an empty result, an unreadable
 * one is marked damaged and left alone, and one that does not parse is renamed to a free
 * ".damaged" name.
 */
#include "emap/EmapFile.h"

#include <pugixml.hpp>

#include <sys/stat.h>
#include <cstdio>
#include <sstream>

#include "platform/AtomicFile.h"

namespace kv::emap {

namespace {

// The Group's children are read at depth 0 and each Map's children one deeper. The check runs
// before a Map's children are looked at, so a Map at level 65 fails even when it is empty; at most
// 64 levels load.
constexpr int kMaxDepth = 64;

std::string Render(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// Depth first: each map's children are nested inside its own element, with the attributes always
// in the order Name, Path, MapID, iLogicID.
void WriteMaps(pugi::xml_node into, const std::vector<MapNode>& nodes) {
    for (const MapNode& n : nodes) {
        pugi::xml_node e = into.append_child("Map");
        e.append_attribute("Name") = n.name.c_str();
        e.append_attribute("Path") = n.path.c_str();
        e.append_attribute("MapID") = n.mapId;
        e.append_attribute("iLogicID") = n.logicId;
        WriteMaps(e, n.children);
    }
}

// `count` is shared by every level of the recursion, so kMaxMaps bounds all maps in the file, not
// each level. Missing attributes read as empty strings and 0.
bool ReadMaps(pugi::xml_node from, std::vector<MapNode>& out, int depth, int& count, std::string& error) {
    if (depth > kMaxDepth) {
        error = "maps nest too deep";
        return false;
    }
    for (pugi::xml_node e = from.first_child(); e; e = e.next_sibling()) {
        // Text and comment nodes are skipped, but an element of any name is read as a map.
        if (e.type() != pugi::node_element) continue;
        // Counted before reading: with kMaxMaps at N, the (N+1)th element anywhere in the tree
        // fails the whole parse.
        if (++count > kMaxMaps) {
            error = "the file holds more than " + std::to_string(kMaxMaps) + " maps";
            return false;
        }
        MapNode n;
        n.name = e.attribute("Name").as_string();
        n.path = e.attribute("Path").as_string();
        n.mapId = e.attribute("MapID").as_int(0);
        n.logicId = e.attribute("iLogicID").as_int(0);
        if (!ReadMaps(e, n.children, depth + 1, count, error)) return false;
        out.push_back(std::move(n));
    }
    return true;
}

bool Parse(const std::string& bytes, pugi::xml_document& doc, std::string& error) {
    if (bytes.size() > kMaxMapFileBytes) {
        error = "the file is too large";
        return false;
    }
    const pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size());
    if (!r) {
        // The error gives pugixml's description and the offset, e.g. "<description> at byte 17".
        error = std::string(r.description()) + " at byte " + std::to_string(r.offset);
        return false;
    }
    return true;
}

const char* KindWord(SpotKind k) {
    switch (k) {
        case SpotKind::Device:
            return "device";
        case SpotKind::Channel:
            return "channel";
        case SpotKind::Sensor:
            return "sensor";
        case SpotKind::Link:
            return "link";
    }
    // Reached only for a value outside the four enumerators.
    return "channel";
}

// Exact, case-sensitive match against each kind's word; an unknown word returns false and leaves
// `k` unchanged.
bool KindOf(const std::string& w, SpotKind& k) {
    for (SpotKind c : {SpotKind::Device, SpotKind::Channel, SpotKind::Sensor, SpotKind::Link})
        if (w == KindWord(c)) {
            k = c;
            return true;
        }
    return false;
}

// lstat looks at a link itself, so a dangling symlink counts as present, both as the file to load
// and as a taken set-aside name.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

template <class ParseBytes>
LoadResult LoadWith(const std::string& path, ParseBytes&& parse) {
    LoadResult result;
    std::string bytes;
    // Missing: `existed` stays false, with no error and no damage, and the caller's list stays
    // empty.
    if (!Exists(path)) return result;
    result.existed = true;
    if (!ReadWholeFile(path, bytes)) {
        // Unreadable (rights, a folder): left where it is and never written.
        result.damaged = true;
        result.error = "the file cannot be read";
        return result;
    }
    // The parse callback fills the caller's list as it goes; the bytes are kept only on success.
    if (parse(bytes, result.error)) {
        result.bytes = std::move(bytes);
        return result;
    }
    result.damaged = true;
    // Tries ".damaged", then ".damaged.1" up to ".damaged.999". E.g. with "emap.xml.damaged" and
    // "emap.xml.damaged.1" taken, the file goes to "emap.xml.damaged.2".
    std::string aside = path + kDamagedSuffix;
    for (int i = 1; Exists(aside) && i < 1000; ++i)
        aside = path + kDamagedSuffix + "." + std::to_string(i);
    // When every name is taken or the rename fails, `keptAs` stays empty and the file stays in
    // place.
    if (!Exists(aside) && std::rename(path.c_str(), aside.c_str()) == 0) result.keptAs = aside;
    return result;
}

}  // namespace

std::string MapFileText(const std::vector<MapNode>& roots, const std::string& groupName) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node group = doc.append_child("Group");
    group.append_attribute("Name") = groupName.c_str();
    WriteMaps(group, roots);
    return Render(doc);
}

bool ParseMapFile(const std::string& bytes, std::vector<MapNode>& roots, std::string& error) {
    roots.clear();
    // Empty or whitespace-only bytes are an empty list, not an error, so a blank file is never set
    // aside.
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) return true;
    pugi::xml_document doc;
    if (!Parse(bytes, doc, error)) return false;
    const pugi::xml_node group = doc.document_element();
    // A document with no element yields an empty node whose name is "", which fails here too.
    if (std::string(group.name()) != "Group") {
        error = "the root element is not Group";
        return false;
    }
    int count = 0;
    return ReadMaps(group, roots, 0, count, error);
}

std::string SpotFileText(const std::vector<Spot>& spots) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("Spots");
    // alarmKind is not written, so alarms are not kept across a save and load.
    for (const Spot& s : spots) {
        pugi::xml_node e = root.append_child("Spot");
        e.append_attribute("ID") = s.spotId;
        e.append_attribute("MapID") = s.mapId;
        e.append_attribute("Kind") = KindWord(s.kind);
        e.append_attribute("Name") = s.name.c_str();
        e.append_attribute("DevNumId") = s.devNumId.c_str();
        e.append_attribute("DeviceID") = s.deviceId;
        e.append_attribute("Channel") = s.channel;
        e.append_attribute("Target") = s.targetMapId;
        e.append_attribute("X") = s.x;
        e.append_attribute("Y") = s.y;
    }
    return Render(doc);
}

bool ParseSpotFile(const std::string& bytes, std::vector<Spot>& spots, std::string& error) {
    spots.clear();
    // As with the map file, blank bytes mean no spots.
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) return true;
    pugi::xml_document doc;
    if (!Parse(bytes, doc, error)) return false;
    const pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != "Spots") {
        error = "the root element is not Spots";
        return false;
    }
    // Only children named Spot are read; other elements are ignored.
    for (pugi::xml_node e = root.child("Spot"); e; e = e.next_sibling("Spot")) {
        // Counts kept spots only, so ones skipped for their kind do not count. The list is cleared
        // so a refused file yields no spots.
        if (spots.size() >= kMaxSpots) {
            error = "the file holds more than " + std::to_string(kMaxSpots) + " spots";
            spots.clear();
            return false;
        }
        Spot s;
        // A Spot whose Kind is missing or unknown is dropped silently.
        if (!KindOf(e.attribute("Kind").as_string(), s.kind)) continue;
        s.spotId = e.attribute("ID").as_int(0);
        s.mapId = e.attribute("MapID").as_int(0);
        s.name = e.attribute("Name").as_string();
        s.devNumId = e.attribute("DevNumId").as_string();
        // A missing DeviceID reads as -1, not 0. Spot::Of then never matches it by id.
        s.deviceId = e.attribute("DeviceID").as_int(-1);
        s.channel = e.attribute("Channel").as_int(0);
        s.targetMapId = e.attribute("Target").as_int(0);
        s.x = e.attribute("X").as_double(0);
        s.y = e.attribute("Y").as_double(0);
        spots.push_back(std::move(s));
    }
    return true;
}

LoadResult LoadMapFile(const std::string& path, std::vector<MapNode>& roots) {
    roots.clear();
    return LoadWith(path, [&](const std::string& b, std::string& e) { return ParseMapFile(b, roots, e); });
}

LoadResult LoadSpotFile(const std::string& path, std::vector<Spot>& spots) {
    spots.clear();
    return LoadWith(path, [&](const std::string& b, std::string& e) { return ParseSpotFile(b, spots, e); });
}

// The text is rendered in full first and handed to WriteFileAtomic; its result is returned.
bool SaveMapFile(const std::string& path, const std::vector<MapNode>& roots, const std::string& groupName) {
    return WriteFileAtomic(path, MapFileText(roots, groupName));
}

bool SaveSpotFile(const std::string& path, const std::vector<Spot>& spots) {
    return WriteFileAtomic(path, SpotFileText(spots));
}

}  // namespace kv::emap
