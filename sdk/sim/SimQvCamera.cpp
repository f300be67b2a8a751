/*
 * Serves one QV-family device of the simulated world through the fake camera. The constructor
 * fills a FakeCameraConfig from the device's settings and adds a looping live stream for each
 * configured main and sub stream. It hooks the camera's command and offline callbacks to the
 * shared SimDevice under its mutex, so camera PTZ and colour writes land in the device's logs and
 * a reboot set by the server takes the camera offline. The config is kept after the camera is
 * built, so SetRefuseLogins can change its reply mode and hand it to the camera again; the other
 * methods forward to the camera.
 */
#include "sdk/sim/SimQvCamera.h"

#include "sdk/fakecam/FakeCamera.h"
#include "sdk/sim/SimParamBlocks.h"

namespace kv::sim {
namespace {

constexpr uint32_t kFirstPtzCommand = 0x1001;
constexpr uint32_t kLastPtzCommand = 0x100E;
// The colour block's write and its size.
constexpr uint32_t kColourSetCommand = 0x10B;
constexpr size_t kColourBlockSize = 32;

// Reads a little-endian 32-bit value at offset at, with byte at+3 ending up most significant:
// bytes 01 02 00 00 give 0x201. At least at+4 bytes must exist; both callers check the payload
// size first.
uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// A world stream as the camera plays it: the clip's pictures in a loop.
void AddStream(SimDevice& device, kvfake::FakeCameraConfig& cfg, uint32_t streamId,
               const StreamConfig& stream, const SimQvCamera::ClipLookup& clips, double speed) {
    const auto clip = clips(stream.clip);
    // A stream whose clip can't be loaded or has no pictures is left out, so its stream id gets no
    // live clip.
    if (!clip || clip->Count() == 0) return;
    kvfake::LiveClip live;
    live.fps = stream.fps;
    live.speed = speed;
    live.hevc = clip->GetCodec() == Codec::H265;
    // Captures the device by reference and reads stallUntil under its mutex, so a stall set on the
    // device also holds back this stream; the device must outlive the camera.
    live.stalledUntil = [&device] {
        std::lock_guard<std::mutex> l(device.m);
        return device.stallUntil;
    };
    // Each picture's bytes become one unit, in clip order.
    for (size_t i = 0; i < clip->Count(); ++i)
        live.units.emplace_back(clip->Bytes(i));
    cfg.liveClips[streamId] = std::move(live);
}

}  // namespace

SimQvCamera::SimQvCamera(SimDevice& device, const ClipLookup& clips, double speed)
    : device_(device), config_(std::make_unique<kvfake::FakeCameraConfig>()) {
    kvfake::FakeCameraConfig& cfg = *config_;
    cfg.user = device.cfg.user;
    cfg.password = device.cfg.password;
    cfg.loginPayload =
        "Device-Model=" + device.cfg.model + "\r\nSoftware-Version=" + device.cfg.version + "\r\n";
    // The family's own framing: the long interleave prefix.
    cfg.transport = "RTP/AVP/TCP;unicast;hisiinterleaved=0-1";
    cfg.keepRequests = false;
    // Stream ids: kind + 10 x channel + 11.
    for (size_t ch = 0; ch < device.cfg.mainStreams.size(); ++ch)
        AddStream(device, cfg, static_cast<uint32_t>(10 * ch + 11), device.cfg.mainStreams[ch], clips, speed);
    for (size_t ch = 0; ch < device.cfg.subStreams.size(); ++ch)
        AddStream(device, cfg, static_cast<uint32_t>(10 * ch + 12), device.cfg.subStreams[ch], clips, speed);
    cfg.onCommand = [this](const kvfake::QvCommand& c) {
        // Only a payload of exactly 32 bytes is read as the colour block, which keeps the reads at
        // offsets 4 to 23 inside it; a colour write of any other size falls through to the PTZ
        // check and is ignored there.
        if (c.command == kColourSetCommand && c.payload.size() == kColourBlockSize) {
            // The camera's colour block: channel, hue, saturation, contrast, brightness (u32 each
            // from byte 4).
            std::lock_guard<std::mutex> l(device_.m);
            device_.LogLocked(ColourLogLine(static_cast<uint16_t>(Le32(c.payload, 4)), Le32(c.payload, 20),
                                            Le32(c.payload, 8), Le32(c.payload, 12), Le32(c.payload, 16)));
            return;
        }
        // Commands outside the PTZ range are ignored, and so are PTZ payloads shorter than 16
        // bytes, since the last field read ends at byte 15.
        if (c.command < kFirstPtzCommand || c.command > kLastPtzCommand || c.payload.size() < 16) return;
        PtzLogEntry e;
        e.channel = static_cast<uint16_t>(Le32(c.payload, 4));
        e.code = static_cast<uint16_t>(c.command);
        e.param1 = Le32(c.payload, 8);
        e.param2 = Le32(c.payload, 12);
        std::lock_guard<std::mutex> l(device_.m);
        // Once the PTZ log holds kMaxPtzLog entries, further camera commands are left out of it
        // but still reach the text log.
        if (device_.ptzLog.size() < kMaxPtzLog) device_.ptzLog.push_back(e);
        device_.LogLocked("ptz command " + std::to_string(c.command) + " on channel " +
                          std::to_string(e.channel));
    };
    // Checked by the camera against the device's offlineUntil, so a reboot started by the server
    // keeps the camera offline until that time passes.
    cfg.offline = [this] {
        std::lock_guard<std::mutex> l(device_.m);
        return std::chrono::steady_clock::now() < device_.offlineUntil;
    };
    camera_ = std::make_unique<kvfake::FakeCamera>(cfg);
}

SimQvCamera::~SimQvCamera() {
    // Stops the camera while the device and this object, which its callbacks capture, are still
    // alive.
    Stop();
}

bool SimQvCamera::Start(const std::string& address, uint16_t port, std::string* error) {
    // With port 0 the camera picks a free port, and Port() then tells which one it took.
    if (camera_->Start(port, address)) return true;
    if (error) *error = "cannot listen on " + address + ":" + std::to_string(port);
    return false;
}

void SimQvCamera::Stop() {
    camera_->Stop();
}

uint16_t SimQvCamera::Port() const {
    return camera_->port();
}

uint64_t SimQvCamera::Logins() const {
    return camera_->Logins();
}

void SimQvCamera::DropConnections() {
    camera_->DropConnections();
}

int SimQvCamera::RaiseAlarm(uint8_t kind) {
    // The camera's event payload types: 105 motion, 106 sensor input, 107 video loss, 110 other.
    const uint8_t type = kind == 3 ? 105 : kind == 2 ? 106 : kind == 1 ? 107 : 110;
    return camera_->RaiseEvent(type);
}

void SimQvCamera::SetRefuseLogins(bool refuse) {
    // The stored config is changed first and then given to the running camera again.
    config_->reply = refuse ? kvfake::CommandReply::Refuse : kvfake::CommandReply::Normal;
    camera_->SetConfig(*config_);
}

}  // namespace kv::sim
