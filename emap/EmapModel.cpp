/*
 * Keeps the maps by id and one flat list of spots across all maps, and applies the placing rules.
 * Every Place call first looks for an existing spot of the same map, kind, device and channel (or
 * link target) and moves it instead of adding one. New ids come from a counter that AdoptSpots
 * raises past loaded ids. Deleting a map removes its spots and the links to it, renaming a map
 * renames its links, and AddEvent marks alarms on matching spots until ClearEvents.
 */
#include "emap/EmapModel.h"

#include <unordered_set>

#include <algorithm>
#include <cctype>

namespace kv::emap {

// Only these pane layouts are accepted: 1, 4, 6, 8 or 16.
bool IsPaneCount(int panes) {
    return panes == 1 || panes == 4 || panes == 6 || panes == 8 || panes == 16;
}

void EmapModel::AddMap(int mapId, const std::string& path, const std::string& name) {
    // An existing entry with the same id is replaced; its spots are left as they are.
    maps_[mapId] = MapInfo{mapId, path, name};
}

void EmapModel::DelMap(int mapId) {
    maps_.erase(mapId);
    // Links on other maps that target it go too, so no link is left pointing at a missing map.
    std::erase_if(spots_, [mapId](const Spot& s) {
        return s.mapId == mapId || (s.kind == SpotKind::Link && s.targetMapId == mapId);
    });
}

void EmapModel::RenameMap(int mapId, const std::string& path, const std::string& name) {
    auto it = maps_.find(mapId);
    if (it == maps_.end()) return;
    it->second.path = path;
    it->second.name = name;
    // Only link names follow the target map; other spots keep their names.
    for (Spot& s : spots_)
        if (s.kind == SpotKind::Link && s.targetMapId == mapId) s.name = name;
}

const MapInfo* EmapModel::Map(int mapId) const {
    auto it = maps_.find(mapId);
    return it == maps_.end() ? nullptr : &it->second;
}

int EmapModel::NextSpotId() {
    // The counter only grows, so a removed spot's id is not handed out again.
    return ++lastSpotId_;
}

int EmapModel::PlaceDeviceSpot(int mapId, SpotKind kind, double x, double y, std::string name,
                               const std::string& devNumId, int deviceId, int channel) {
    if (!Map(mapId)) return -1;
    // An existing match is moved and keeps its id and its old name; the `name` given is then
    // unused.
    for (Spot& s : spots_)
        if (s.mapId == mapId && s.kind == kind && s.Of(devNumId, deviceId) && s.channel == channel) {
            s.x = x;
            s.y = y;
            return s.spotId;
        }
    Spot s;
    s.spotId = NextSpotId();
    s.mapId = mapId;
    s.kind = kind;
    s.name = std::move(name);
    s.devNumId = devNumId;
    s.deviceId = deviceId;
    s.channel = channel;
    s.x = x;
    s.y = y;
    spots_.push_back(s);
    return s.spotId;
}

int EmapModel::PlaceChannel(int mapId, double x, double y, const std::string& deviceName,
                            const std::string& channelName, const std::string& devNumId, int deviceId,
                            int channel) {
    // E.g. "Door" and "Cam 2" give "Door Cam 2"; an empty channel name leaves "Door".
    return PlaceDeviceSpot(mapId, SpotKind::Channel, x, y,
                           channelName.empty() ? deviceName : deviceName + " " + channelName, devNumId,
                           deviceId, channel);
}

std::vector<int> SensorChoices(int alarmInputs, int channel) {
    // With no known input count the one choice is the channel, clamped at 0: channel 3 gives {3}
    // and -1 gives {0}. Otherwise 4 inputs give {0,1,2,3}.
    if (alarmInputs <= 0) return {std::max(channel, 0)};
    std::vector<int> sensors(static_cast<std::size_t>(alarmInputs));
    for (int i = 0; i < alarmInputs; ++i) sensors[static_cast<std::size_t>(i)] = i;
    return sensors;
}

int EmapModel::PlaceSensor(int mapId, double x, double y, const std::string& deviceName,
                           const std::string& devNumId, int deviceId, int sensor) {
    // The sensor is kept in `channel` and shown 1-based: sensor 0 of "Gate" is named "Gate #1".
    return PlaceDeviceSpot(mapId, SpotKind::Sensor, x, y, deviceName + " #" + std::to_string(sensor + 1),
                           devNumId, deviceId, sensor);
}

int EmapModel::PlaceDevice(int mapId, double x, double y, const std::string& deviceName,
                           const std::string& devNumId, int deviceId) {
    // The channel is fixed at 0, so a map holds at most one Device spot per device.
    return PlaceDeviceSpot(mapId, SpotKind::Device, x, y, deviceName, devNumId, deviceId, 0);
}

int EmapModel::PlaceLink(int mapId, double x, double y, int targetMapId) {
    const MapInfo* target = Map(targetMapId);
    // A link needs both maps present and cannot point at its own map; each pair of maps has at
    // most one link.
    if (!Map(mapId) || !target || mapId == targetMapId) return -1;
    for (Spot& s : spots_)
        if (s.mapId == mapId && s.kind == SpotKind::Link && s.targetMapId == targetMapId) {
            s.x = x;
            s.y = y;
            return s.spotId;
        }
    Spot s;
    s.spotId = NextSpotId();
    s.mapId = mapId;
    s.kind = SpotKind::Link;
    s.name = target->name;
    s.targetMapId = targetMapId;
    s.x = x;
    s.y = y;
    spots_.push_back(s);
    return s.spotId;
}

bool EmapModel::MoveSpot(int spotId, double x, double y) {
    for (Spot& s : spots_)
        if (s.spotId == spotId) {
            s.x = x;
            s.y = y;
            return true;
        }
    return false;
}

bool EmapModel::RemoveSpot(int spotId) {
    // True when any spot with that id was removed.
    return std::erase_if(spots_, [spotId](const Spot& s) { return s.spotId == spotId; }) > 0;
}

const Spot* EmapModel::FindSpotById(int spotId) const {
    for (const Spot& s : spots_)
        if (s.spotId == spotId) return &s;
    return nullptr;
}

// The pointers point into the list and go stale at its next change.
std::vector<const Spot*> EmapModel::SpotsOf(int mapId) const {
    std::vector<const Spot*> out;
    for (const Spot& s : spots_)
        if (s.mapId == mapId) out.push_back(&s);
    return out;
}

namespace {
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

// An exact name wins first, then a case-insensitive substring; list order decides ties. E.g.
// "gate" finds "Gate #1" when no spot is named exactly "gate".
const Spot* EmapModel::FindSpot(const std::string& text) const {
    if (text.empty()) return nullptr;
    for (const Spot& s : spots_)
        if (s.name == text) return &s;
    const std::string want = Lower(text);
    for (const Spot& s : spots_)
        if (Lower(s.name).find(want) != std::string::npos) return &s;
    return nullptr;
}

// Links match nothing. A spot with number text matches equal text only, whatever the id; otherwise
// the number must be empty and the id non-negative and equal. E.g. a spot ("", 5) matches ("", 5)
// but not ("X", 5).
bool Spot::Of(const std::string& number, int id) const {
    if (kind == SpotKind::Link) return false;
    if (!devNumId.empty()) return devNumId == number;
    return number.empty() && id >= 0 && deviceId == id;
}

std::vector<int> EmapModel::AddEvent(const std::string& devNumId, int deviceId, int channel, int kind) {
    std::vector<int> hit;
    for (Spot& s : spots_) {
        if (!s.Of(devNumId, deviceId)) continue;
        // Device spots take events on every channel; channel and sensor spots need an equal
        // `channel`. The newest event's kind overwrites the old one.
        if (s.kind != SpotKind::Device && s.channel != channel) continue;
        s.alarmKind = kind;
        hit.push_back(s.spotId);
    }
    return hit;
}

void EmapModel::ClearEvents() {
    for (Spot& s : spots_)
        s.alarmKind = -1;
}

// Spots whose map or link target is not present yet stay in `pending`, in order, for a later call.
// Spots with no id or a taken id are dropped from both lists.
void EmapModel::AdoptSpots(std::vector<Spot>& pending) {
    std::vector<Spot> later;
    // A set, not a search per spot: a file's worth of spots is adopted in one pass.
    std::unordered_set<int> taken;
    for (const Spot& s : spots_)
        taken.insert(s.spotId);
    for (Spot& s : pending) {
        if (s.spotId <= 0 || taken.count(s.spotId)) continue;  // no id, or one taken: dropped
        if (!Map(s.mapId) || (s.kind == SpotKind::Link && !Map(s.targetMapId))) {
            later.push_back(std::move(s));
            continue;
        }
        // Alarms from the file are ignored; every adopted spot starts clear.
        s.alarmKind = -1;
        // Keeps NextSpotId from handing out an id that was adopted.
        lastSpotId_ = std::max(lastSpotId_, s.spotId);
        // A second spot with the same id later in `pending` is then dropped.
        taken.insert(s.spotId);
        spots_.push_back(std::move(s));
    }
    pending = std::move(later);
}

}  // namespace kv::emap
