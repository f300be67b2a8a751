/*
 * Implements a test device and a command queue for the grid's rules. Each live-view call on the
 * device appends one "name.Op(args)" line to a journal the test shares, then returns the result
 * the test set for that operation, or 1 if none was set. The constructor fills in the stored name,
 * the channel count and channel names "ch0", "ch1" and so on, and marks the device logged in, so
 * the grid can use it without a login round. InlineCommands runs each piece of device work at
 * once, or, when deferred, later in posting order. It finds the device by id only when the work
 * runs.
 */
#include "support/RecordingDevice.h"

namespace kvtest {

RecordingDevice::RecordingDevice(std::string name, int type, Journal& journal, int channels)
    : name_(std::move(name)), journal_(journal) {
    SetDeviceType(type);
    Stored().SetName(name_.c_str());
    Stored().SetChannelCount(channels);
    for (int c = 0; c < channels; ++c)
        Stored().SetChannelName(c, ("ch" + std::to_string(c)).c_str());
    SetLoggedIn(1);
}

int RecordingDevice::Log(const std::string& op, const std::string& args) {
    journal_.push_back(name_ + "." + op + "(" + args + ")");
    auto it = results.find(op);
    return it == results.end() ? 1 : it->second;
}

namespace {
std::string Join(std::initializer_list<long long> v) {
    std::string s;
    for (long long x : v)
        s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}
}  // namespace

int RecordingDevice::Login() {
    return Log("Login", "");
}
int RecordingDevice::StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) {
    return Log("Start", Join({ch, window, displayFlag, stream}));
}
int RecordingDevice::StopRealPlay(int ch) {
    return Log("Stop", Join({ch}));
}
int RecordingDevice::ChangeWindow(int ch, kv::SurfaceId window, int displayFlag) {
    return Log("Change", Join({ch, window, displayFlag}));
}
int RecordingDevice::SetStreamType(int ch, int stream) {
    return Log("StreamType", Join({ch, stream}));
}
// A null rectangle is journaled as "null" in place of the four edges.
int RecordingDevice::SetSrcRect(int, int ch, const kv::DeviceRect* r, int on) {
    if (!r) return Log("SrcRect", std::to_string(ch) + ",null," + std::to_string(on));
    return Log("SrcRect", Join({ch, r->left, r->top, r->right, r->bottom, on}));
}
// This call is not journaled: it reports srcRect and always returns 1.
int RecordingDevice::GetSrcRect(int, int, kv::DeviceRect* rect) {
    *rect = srcRect;
    return 1;
}
int RecordingDevice::SetMute(int ch, int mute) {
    return Log("Mute", Join({ch, mute}));
}
int RecordingDevice::OpenSound(int ch) {
    return Log("OpenSound", Join({ch}));
}
int RecordingDevice::CloseSound(int ch) {
    return Log("CloseSound", Join({ch}));
}
int RecordingDevice::StartTalk() {
    return Log("StartTalk", "");
}
int RecordingDevice::StopTalk() {
    return Log("StopTalk", "");
}
int RecordingDevice::PTZControl(int ch, const _stPTZCommand* c) {
    return Log("PTZ", Join({ch, c->code, c->param1, c->param2, c->channel}));
}
int RecordingDevice::CapturePicture(int ch, const char* path) {
    return Log("Capture", std::to_string(ch) + "," + path);
}

}  // namespace kvtest

namespace kvtest {

// The device is looked up when the command runs, not when it is posted. A device removed before
// RunWaiting therefore gives kNoDevice with result 0, and its work never runs.
void InlineCommands::Post(int deviceId, Work work, Done done) {
    auto run = [this, deviceId, work = std::move(work), done = std::move(done)] {
        auto it = devices_.find(deviceId);
        CDevice* d = it == devices_.end() ? nullptr : it->second;
        const int result = d ? work(*d) : 0;
        if (done) done(d ? kv::CommandOutcome::kDone : kv::CommandOutcome::kNoDevice, result);
    };
    if (deferred)
        waiting_.push_back(std::move(run));
    else
        run();
}

void InlineCommands::PostOwned(std::shared_ptr<CDevice> device, Work work, Done done) {
    // The shared pointer keeps the device alive until the command runs, so the outcome is always
    // kDone.
    auto run = [device = std::move(device), work = std::move(work), done = std::move(done)] {
        const int result = work(*device);
        if (done) done(kv::CommandOutcome::kDone, result);
    };
    if (deferred)
        waiting_.push_back(std::move(run));
    else
        run();
}

CDevice::CallbackGuard InlineCommands::Hold(int deviceId) {
    auto it = devices_.find(deviceId);
    return it == devices_.end() ? CDevice::CallbackGuard{} : it->second->GuardCallback();
}

void InlineCommands::RunWaiting() {
    while (!waiting_.empty()) {
        // Each command is moved out and erased before it runs, because it may post more commands
        // onto waiting_. Those new commands run later in the same loop.
        auto run = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        run();
    }
}

}  // namespace kvtest
