#pragma once
// A device of any type code that writes every live-view call it gets into a journal shared by
// the test ("A.Start(0,1005,1,0)"), answers with results the test sets, and a host that records
// what the grid and its commands ask of the hub view.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/CDevice.h"
#include "hub/DeviceCommandQueue.h"
#include "liveview/LiveGrid.h"
#include "support/AllRightsLiveViewHost.h"

namespace kvtest {

using Journal = std::vector<std::string>;

class RecordingDevice : public CDevice, public kv::IDigitalZoom, public kv::ITalk, public kv::IPtzControl {
public:
    RecordingDevice(std::string name, int type, Journal& journal, int channels = 4);

    // Results by operation name ("Start", "Stop", "Change", "OpenSound", "StartTalk", "Capture");
    // 1 when not set.
    std::map<std::string, int> results;
    // What GetSrcRect reports.
    kv::DeviceRect srcRect;

    const char* GetSoftVersion() const override { return version_.c_str(); }
    void SetVersion(std::string v) { version_ = std::move(v); }

    int Login() override;
    int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) override;
    int StopRealPlay(int ch) override;
    int ChangeWindow(int ch, kv::SurfaceId window, int displayFlag) override;
    int SetStreamType(int ch, int stream) override;
    int SetSrcRect(int deviceId, int ch, const kv::DeviceRect* rect, int on) override;
    int GetSrcRect(int deviceId, int ch, kv::DeviceRect* rect) override;
    int SetMute(int ch, int mute) override;
    int OpenSound(int ch) override;
    int CloseSound(int ch) override;
    int StartTalk() override;
    int StopTalk() override;
    int PTZControl(int ch, const _stPTZCommand* command) override;
    int CapturePicture(int ch, const char* path) override;

private:
    int Log(const std::string& op, const std::string& args);
    std::string name_;
    Journal& journal_;
    std::string version_ = "50";
};

class RecordingHost : public AllRightsLiveViewHost {
public:
    explicit RecordingHost(Journal& journal) : journal_(journal) {}
    void SaveGroupFile() override { journal_.push_back("save"); }
    void SetChannelOpenMark(CDevice& d, int channel, bool open) override {
        journal_.push_back(std::string("mark ") + d.Stored().GetName() + " " + std::to_string(channel) +
                           (open ? " open" : " closed"));
    }
    void ShowTip(const std::string& caption, const std::string& text) override {
        journal_.push_back("tip " + caption + ": " + text);
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        journal_.push_back("box " + caption + ": " + text);
    }
    int LoginType() const override { return loginType; }
    bool PollingRunning() const override { return polling; }
    bool PollThreadRunning() const override { return pollThread; }
    void SetCurrentChannel(CDevice* d, int channel) override {
        current = d;
        currentChannel = channel;
    }
    int DisplayScale() const override { return scale; }
    void WriteWinMode(int mode) override { storedMode = mode; }
    void OnSelectionChanged(int window) override { journal_.push_back("selected " + std::to_string(window)); }
    bool FullScreen() const override { return fullScreen; }
    void LeaveFullScreen() override { fullScreen = false; }

    int loginType = 1;
    bool polling = false, pollThread = false, fullScreen = false;
    int scale = 0;
    int storedMode = 0;
    CDevice* current = nullptr;
    int currentChannel = -1;

private:
    Journal& journal_;
};

// Device commands for the grid's rules: each runs at once on the caller's thread and its result
// comes back before Post returns, or, when `deferred`, waits until RunWaiting (the device has
// not answered yet). Devices are found by id among those the test registered.
class InlineCommands : public kv::IDeviceCommands {
public:
    void Add(CDevice& device) { devices_[device.GetDeviceId()] = &device; }
    void Remove(int id) { devices_.erase(id); }
    void Post(int deviceId, Work work, Done done) override;
    void PostOwned(std::shared_ptr<CDevice> device, Work work, Done done) override;
    // Held-back commands are run as posted, none replaced.
    void PostReplacing(int deviceId, int, Work work, Done done) override {
        Post(deviceId, std::move(work), std::move(done));
    }
    CDevice::CallbackGuard Hold(int deviceId) override;
    // Runs the commands held back so far, in order (with those they post meanwhile).
    void RunWaiting();

    bool deferred = false;
    std::size_t Waiting() const { return waiting_.size(); }

private:
    std::map<int, CDevice*> devices_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace kvtest
