#pragma once
// The device simulator: plays every device of a world over the loopback protocol
// (SimProtocol.h). Each device listens on its own control and media ports (both speak the
// whole protocol); one more listener answers LAN searches for the whole world. Tests run
// it in-process with free ports; the devsim program runs it from a world file.
//
// A LAN tool may readdress a device (NetModify, by its MAC address): the device then listens
// on its new loopback address and ports, drops the connections made to the old ones, and
// searches, Endpoint() and Find by "address:port" report the new settings.
//
// Threads: one accept loop for all listeners, one reader per connection, one worker per
// live stream or playback. Stop() shuts every socket down, then joins every thread.
#include "sdk/sim/SimProtocol.h"
#include "sdk/sim/SimWorld.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::sim {

struct SimServerOptions {
    // Media pacing: 1 plays clips in real time, 10 ten times faster (tests).
    double speed = 1.0;
    // How long a rebooted device stays away.
    std::chrono::milliseconds rebootTime{10000};
    std::filesystem::path clipDir;
    // Bind every device and the search listener on free ports, whatever the world says.
    bool freePorts = false;
    std::function<void(const std::string&)> log;
    // Receives the talk audio sent to each device (device name, bytes), on a connection's
    // thread; devsim writes it to files for outside checks.
    std::function<void(const std::string&, std::string_view)> talkSink;
};

struct PtzLogEntry {
    uint16_t channel = 0;
    uint16_t code = 0;
    uint32_t param1 = 0, param2 = 0, param3 = 0;
};

struct FirmwareResult {
    std::string name;
    uint32_t size = 0;
    uint32_t crc32 = 0;
    uint32_t pieces = 0;
    std::string image;  // the bytes received
};

struct DeviceEndpoint {
    std::string name;
    uint32_t family = 0;
    std::string address;
    uint16_t controlPort = 0;
    uint16_t mediaPort = 0;
};

class SimServer {
public:
    SimServer(WorldConfig world, SimServerOptions options);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    bool Start(std::string* error);
    void Stop();

    std::vector<DeviceEndpoint> Endpoints() const;
    // By device name, or by "address:controlPort".
    std::optional<DeviceEndpoint> Endpoint(const std::string& device) const;
    uint16_t SearchPort() const;

    // Fault injection. Each returns false for an unknown device.
    bool DropConnections(const std::string& device);
    bool SetRefuseLogins(const std::string& device, bool refuse);
    bool Stall(const std::string& device, std::chrono::milliseconds d);
    bool Reboot(const std::string& device);
    // The device refuses firmware piece `index` of its next upload (once), which ends it.
    bool FailFirmwarePiece(const std::string& device, int index);
    // Every firmware request of the device is answered after this time (a slow link).
    bool SetFirmwareLatency(const std::string& device, std::chrono::milliseconds ms);
    // Number of logged-in sessions the alarm reached; -1 for an unknown device. The alarm
    // also switches every alarm output of the device on, until a client clears them.
    int RaiseAlarm(const std::string& device, uint8_t channel, AlarmKind kind, uint32_t vendorCode = 0);

    // Inspection.
    int Sessions(const std::string& device) const;  // logged-in connections, -1 unknown
    std::vector<PtzLogEntry> PtzLog(const std::string& device) const;
    std::vector<int> Presets(const std::string& device, uint16_t channel) const;
    std::optional<FirmwareResult> LastFirmware(const std::string& device) const;
    uint64_t TalkBytes(const std::string& device) const;
    std::vector<std::string> DeviceLog(const std::string& device) const;
    // Logins asked of the device so far, refused ones included; nullopt for an unknown device.
    std::optional<uint64_t> LoginAttempts(const std::string& device) const;
    // Active alarm outputs (bit i: output i); nullopt for an unknown device.
    std::optional<uint32_t> AlarmOutputs(const std::string& device) const;
    // Switches outputs on or off (bits beyond the device's outputs are ignored).
    bool SetAlarmOutputs(const std::string& device, uint32_t mask);
    // The manual recordings running on the device, by channel.
    std::vector<ManualRecording> ManualRecordings(const std::string& device) const;
    // One line per device: name, family, address, ports, sessions, streams, state.
    std::vector<std::string> Describe() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv::sim
