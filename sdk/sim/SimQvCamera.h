#pragma once
// A QV camera of the world. That family speaks its cameras' own protocols (qvnet01 commands,
// the HTTP "livestream" request, the talk call), not the simulator's, so its world entry is
// served on the device's address by the fake camera: live video from the world's clips, PTZ
// commands (logged with the device's), the picture colour block, and the simulator's faults
// that apply (dropped connections, refused logins).
#include "sdk/sim/AnnexBClip.h"
#include "sdk/sim/SimDevice.h"

#include <functional>
#include <memory>
#include <string>

namespace kvfake {
class FakeCamera;
struct FakeCameraConfig;
}  // namespace kvfake

namespace kv::sim {

inline constexpr uint32_t kQvFamily = 10;

class SimQvCamera {
public:
    using ClipLookup = std::function<std::shared_ptr<const AnnexBClip>(const std::string&)>;

    // The device must outlive the camera.
    SimQvCamera(SimDevice& device, const ClipLookup& clips, double speed);
    ~SimQvCamera();
    SimQvCamera(const SimQvCamera&) = delete;
    SimQvCamera& operator=(const SimQvCamera&) = delete;

    bool Start(const std::string& address, uint16_t port, std::string* error);
    void Stop();
    uint16_t Port() const;
    void DropConnections();
    void SetRefuseLogins(bool refuse);
    // Login commands asked of the camera so far, refused ones included.
    uint64_t Logins() const;
    // The camera's event of that kind on its live streams; how many streams it went to.
    int RaiseAlarm(uint8_t kind);

private:
    SimDevice& device_;
    std::unique_ptr<kvfake::FakeCameraConfig> config_;
    std::unique_ptr<kvfake::FakeCamera> camera_;
};

}  // namespace kv::sim
