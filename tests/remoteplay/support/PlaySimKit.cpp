/*
 * Builds the shared list of stored recordings and a loopback device configuration for the playback
 * tests: user admin, the given password and first channel, a stream clip set by
 * kvtest::StreamClip, and one stored recording per Recording entry.
 */
#include "PlaySimKit.h"

#include <vector>

namespace playsim {

std::vector<Recording> Recordings(std::uint16_t typeA, std::uint16_t typeB) {
    return {{0, typeA, kDay + 8 * 3600, 20},
            {0, typeB, kDay + 9 * 3600, 6},
            {0, typeA, kDay - 3600, 30},
            {1, typeA, kDay + 10 * 3600, 10}};
}

kv::sim::DeviceConfig Device(const std::string& name, std::uint32_t family, const std::string& password,
                             std::uint8_t firstChannel, const std::vector<Recording>& recordings) {
    kv::sim::DeviceConfig d;
    d.name = name;
    d.family = family;
    d.address = "127.0.0.1";
    d.user = "admin";
    d.password = password;
    d.firstChannel = firstChannel;
    kvtest::StreamClip(d, 2);
    for (const auto& r : recordings)
        d.recordings.push_back({r.channel, r.type, r.start, r.duration});
    return d;
}

}  // namespace playsim
