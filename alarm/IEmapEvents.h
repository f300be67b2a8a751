#pragma once
// What the alarm reaction tells the electronic map: an alarm of a device's channel, to be shown
// on the spots placed for it. The map component implements it; the reaction only calls it while
// the map edit page is showing.
#include <string>

class IEmapEvents {
public:
    virtual ~IEmapEvents() = default;

    // The device's display name, its device-number text (the key under which its spots are
    // placed), its id, the channel (0-based) and the alarm kind byte as the device reported it.
    virtual void AddEvent(const std::string& deviceName, const std::string& devNumId, int deviceId,
                          int channel, int kind) = 0;
};
