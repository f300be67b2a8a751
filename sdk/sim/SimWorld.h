#pragma once
// The simulated world: the devices the simulator plays, as a world file describes them.
//
// World file (XML, read with pugixml):
//   <world address="127.0.0.1" searchPort="37700" controlPort="37701">
//     <device name="kly-dvr" family="kly" address="127.0.0.11" controlPort="5000"
//             mediaPort="5001" webPort="80" user="admin" password="1234" channels="4"
//             alarmIn="4" alarmOut="1" audio="1" firstChannel="1" kind="3"
//             serial="KLY-0001" version="3.10.2" model="DVR-04" mac="00:1a:2b:3c:4d:01"
//             mask="255.0.0.0" gateway="127.0.0.1">
//       <stream channel="*" kind="main" clip="d1.h264" fps="25"/>
//       <stream channel="1" kind="sub" clip="cif.h264"/>
//       <recording channel="0" start="now-7200" duration="600" type="0"/>
//       <recording channel="*" start="2026-12-14 08:00:00" duration="3600" type="6"/>
//     </device>
//   </world>
// family: a type code (1, 2, 3, 4, 5, 6, 10, 11) or a name (kly, langchi, i8, klyplt,
// xiongmai, hik, qv, js). Addresses must be loopback. channel="*" means every channel;
// channels are counted from 0. Clips are file names in the clip folder. A recording start
// is "YYYY-MM-DD HH:MM:SS" (UTC), seconds since 1970, or "now-N" (N seconds before the
// world was loaded). Attributes left out take the defaults of DeviceConfig.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <vector>
#include "sdk/sim/SimEndpoint.h"

namespace kv::sim {

struct StreamConfig {
    std::string clip;  // file name in the clip folder; empty: no stream
    uint8_t fps = 25;
};

struct RecordingConfig {
    uint16_t channel = 0;
    uint16_t type = 0;  // the vendor's file-type code, passed on unchanged
    int64_t start = 0;  // seconds since 1970
    uint32_t duration = 0;
};

struct DeviceConfig {
    std::string name;
    uint32_t family = 1;
    std::string address = "127.0.0.1";
    uint16_t controlPort = 0;  // 0: a free port
    uint16_t mediaPort = 0;
    uint16_t webPort = 80;
    std::string user = "admin";
    std::string password;
    uint16_t channels = 1;
    uint8_t alarmInputs = 0;
    uint8_t alarmOutputs = 0;
    uint8_t audioChannels = 0;
    uint8_t firstChannel = 1;
    uint32_t deviceKind = 0;
    std::array<uint8_t, 6> mac{};
    std::string serial;
    std::string version = "1.0.0";
    std::string model;
    std::vector<StreamConfig> mainStreams;  // one per channel
    std::vector<StreamConfig> subStreams;
    std::vector<RecordingConfig> recordings;
    // The rest of the device's network settings (a LAN tool may change them with the address).
    std::string mask = "255.0.0.0";
    std::string gateway = "127.0.0.1";
};

struct WorldConfig {
    std::string address = "127.0.0.1";  // search and control listeners
    uint16_t searchPort = 0;
    uint16_t controlPort = 0;
    std::vector<DeviceConfig> devices;
};

inline constexpr uint32_t kFamilies[] = {1, 2, 3, 4, 5, 6, 10, 11};
// "kly", ... for a type code; nullptr for an unknown one.
const char* FamilyName(uint32_t family);
std::optional<uint32_t> ParseFamily(const std::string& text);
std::optional<int64_t> ParseTime(const std::string& text, int64_t now);

std::optional<WorldConfig> ParseWorld(const std::string& xml, int64_t now, std::string* error);
std::optional<WorldConfig> LoadWorldFile(const std::string& path, int64_t now, std::string* error);

}  // namespace kv::sim
