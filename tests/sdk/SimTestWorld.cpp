/*
 * Builds the fixtures for simulator tests. MakeH264 concatenates fixed unit headers with the
 * decimal index of each picture and filler bytes, so the payloads differ from one another. Device
 * fills in a loopback device whose main and sub streams all name "clip.h264" at 25 fps.
 * TestWorld's constructor writes that clip into its temporary folder, so the name each Device
 * stream uses exists there.
 */
#include "SimTestWorld.h"

namespace simtest {

std::string MakeH264(int units, int gop) {
    std::string s;
    for (int i = 0; i < units; ++i) {
        std::string tag = std::to_string(i);
        // With MakeH264(50, 25), pictures 0 and 25 become key pictures with 200 filler bytes each,
        // and the other 48 carry 40 bytes.
        if (i % gop == 0) {
            s += std::string("\x00\x00\x00\x01\x67\x42\x00\x1e", 8);
            s += std::string("\x00\x00\x00\x01\x68\xce\x38\x80", 8);
            s += std::string("\x00\x00\x00\x01\x65\x88", 6) + tag + std::string(200, 'I');
        } else {
            s += std::string("\x00\x00\x00\x01\x41\x9a", 6) + tag + std::string(40, 'P');
        }
    }
    return s;
}

kv::sim::DeviceConfig Device(const std::string& name, uint32_t family, uint16_t channels) {
    kv::sim::DeviceConfig d;
    d.name = name;
    d.family = family;
    d.address = "127.0.0.1";
    d.user = "admin";
    d.password = "1234";
    d.channels = channels;
    d.serial = name + "-SN";
    d.model = "M-" + name;
    d.alarmInputs = 2;
    // assign gives every channel, from 0 to channels-1, its own entry, so indexing by any channel
    // below channels stays in range.
    d.mainStreams.assign(channels, kv::sim::StreamConfig{"clip.h264", 25});
    d.subStreams.assign(channels, kv::sim::StreamConfig{"clip.h264", 25});
    return d;
}

TestWorld::TestWorld() {
    kvtest::WriteFile(dir / "clip.h264", MakeH264(50, 25));
}

}  // namespace simtest
