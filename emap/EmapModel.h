#pragma once
// What the map component holds: the maps it was given (MapID, picture, name), the spots placed
// on them (a device, a channel or a sensor of a device, or a link to another map) and the alarm
// events shown on the spots. Pure data: the map view shows it and forwards the operator's acts.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv::emap {

enum class SpotKind { Device = 0, Channel = 1, Sensor = 2, Link = 3 };

// The sensors (0-based) a channel spot's menu offers to place: one per alarm input when the
// device reports how many it has, else the sensor of the channel's own number.
std::vector<int> SensorChoices(int alarmInputs, int channel);

struct Spot {
    int spotId = 0;  // also the logic id of a link
    int mapId = 0;
    SpotKind kind = SpotKind::Channel;
    std::string name;
    std::string devNumId;  // the device-number text of its device (empty for a link)
    int deviceId = -1;
    int channel = 0;      // channel or sensor, 0-based
    int targetMapId = 0;  // a link's map
    double x = 0;         // place on the map picture, in picture pixels
    double y = 0;
    int alarmKind = -1;  // the last alarm shown on the spot; -1 none

    // A spot of this device: by its number text, or by its id when it has none.
    bool Of(const std::string& number, int id) const;
};

struct MapInfo {
    int mapId = 0;
    std::string path;
    std::string name;
};

// Pop-up video panes a map page may show.
bool IsPaneCount(int panes);

class EmapModel {
public:
    void AddMap(int mapId, const std::string& path, const std::string& name);
    // The map goes with its spots and every link to it.
    void DelMap(int mapId);
    void RenameMap(int mapId, const std::string& path, const std::string& name);
    const MapInfo* Map(int mapId) const;
    const std::map<int, MapInfo>& Maps() const { return maps_; }

    // Places a device's channel on the map: a channel already on that map moves to the point.
    // The spot's id, or -1 for an unknown map.
    int PlaceChannel(int mapId, double x, double y, const std::string& deviceName,
                     const std::string& channelName, const std::string& devNumId, int deviceId, int channel);
    int PlaceSensor(int mapId, double x, double y, const std::string& deviceName, const std::string& devNumId,
                    int deviceId, int sensor);
    // The whole device's spot, which shows an alarm of any of its channels.
    int PlaceDevice(int mapId, double x, double y, const std::string& deviceName, const std::string& devNumId,
                    int deviceId);
    // A link on `mapId` to `target`: its logic id, or -1 when either map is unknown or they are
    // the same map. A map has at most one link to a target: placing it again moves it.
    int PlaceLink(int mapId, double x, double y, int targetMapId);
    bool MoveSpot(int spotId, double x, double y);
    bool RemoveSpot(int spotId);
    const Spot* FindSpotById(int spotId) const;
    // Spots of a map, in the order they were placed.
    std::vector<const Spot*> SpotsOf(int mapId) const;
    // Every spot, in the order they were placed (the search list).
    const std::vector<Spot>& Spots() const { return spots_; }
    // The spot a search text names: the first whose name equals it, else the first whose name
    // holds it, ignoring case. Null when none.
    const Spot* FindSpot(const std::string& text) const;

    // An alarm of a device's channel: the device's spot and the spot of that channel or sensor
    // show it. A device is known by its number text, or by its id when it has none. The ids of
    // the spots that show it now.
    std::vector<int> AddEvent(const std::string& devNumId, int deviceId, int channel, int kind);
    void ClearEvents();

    // Takes the spots read from a file whose maps (and a link's target) are known now, with
    // their ids; the others stay in `pending` for maps still to come.
    void AdoptSpots(std::vector<Spot>& pending);

private:
    int NextSpotId();
    int PlaceDeviceSpot(int mapId, SpotKind kind, double x, double y, std::string name,
                        const std::string& devNumId, int deviceId, int channel);

    std::map<int, MapInfo> maps_;
    std::vector<Spot> spots_;
    int lastSpotId_ = 0;
};

}  // namespace kv::emap
