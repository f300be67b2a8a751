#pragma once
// A hub view for the device tree's core: a model with a root, a device list, the grid's window
// windowSlots, and a record of what the page asked of the view.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CDeviceList.h"
#include "device/families/AllFamilies.h"
#include "devicetree/IDeviceTreeHost.h"
#include "devicetree/TreeRules.h"
#include "hub/CDeviceTree.h"
#include "hub/CVideoWindowSlots.h"
#include "hub/DeviceCommandQueue.h"
#include "support/ShellTestKit.h"

namespace kvtest {

// A device whose stop and logout wait (5 s at most, so that a failing test ends) until the test
// lets them answer.
class HeldDevice : public kvtest::ScriptedDevice {
public:
    HeldDevice() : ScriptedDevice(2) {}
    std::atomic<bool> refuseLogout{false};  // the logout fails, as a device that does not answer
    int StopRealPlay(int ch) override {
        Hold();
        return ScriptedDevice::StopRealPlay(ch);
    }
    int Logout(int flag) override {
        Hold();
        if (refuseLogout) {
            ++logouts;
            return 0;
        }
        return ScriptedDevice::Logout(flag);
    }
    void Answer() {
        std::lock_guard<std::mutex> l(m_);
        answer_ = true;
        cv_.notify_all();
    }

private:
    void Hold() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, std::chrono::seconds(5), [this] { return answer_; });
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool answer_ = false;
};

class TreeTestHost : public kv::IDeviceTreeHost {
public:
    TreeTestHost() {
        // The program's family table, as the program fills it at start-up.
        kv::RegisterAllFamilies();
        tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "Monitor area");
        for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w)
            windowSlots.SetVideoWindow(w, static_cast<kv::SurfaceId>(100 + w));
    }

    ~TreeTestHost() override {
        commands.Shutdown(std::chrono::seconds(5));
        devices.RemoveAll();
    }

    CDeviceTree* Tree() override { return &tree; }
    CDeviceList& Devices() override { return devices; }
    CVideoWindowSlots& Windows() override { return windowSlots; }
    kv::IDeviceCommands& Commands() override { return commands; }
    void RunWithDeviceState(const std::function<void()>& work) override {
        std::lock_guard<std::mutex> l(eventLock);
        work();
    }
    int LoginType() const override { return loginType; }
    int FindFreeWindow() override { return kv::FirstFreeWindow(windowSlots, selected.load()); }
    void RepaintWindow(int window) override { Note("repaint " + std::to_string(window)); }
    void SetChannelOpenMark(CDevice& d, int ch, bool open) override {
        Note("mark " + std::to_string(d.GetDeviceId()) + "/" + std::to_string(ch) +
             (open ? " open" : " closed"));
    }
    // As the hub's writer does: the group file lock, then the device-event lock.
    void TrySaveGroupFile() override {
        std::lock_guard<std::mutex> l(eventLock);
        ++trySaves;
    }
    void SetConnectionPaused(bool paused) override { Note(paused ? "pause" : "resume"); }
    void PauseConnectionAndWait() override { Note("pause and wait"); }
    void WakeConnectionThread() override { Note("wake"); }
    void OpenFrontSet(CDevice& d, int ch) override {
        Note("front set " + std::to_string(d.GetDeviceId()) + "/" + std::to_string(ch));
    }
    void WriteLinkLog(int id, int ch, CDevice*, int connected) override {
        Note("link " + std::to_string(id) + "/" + std::to_string(ch) + " " + std::to_string(connected));
    }
    bool CheckPermission(int bit) override {
        const bool granted = (rights >> bit) & 1;
        if (!granted) refusals.push_back(bit);  // the real host tells the operator
        return granted;
    }
    void SaveGroupFile() override { ++saves; }
    int NextDeviceId() override { return ++idCounter; }
    void AttachCallbacks(CDevice& d) override { Note("callbacks " + std::to_string(d.GetDeviceId())); }
    void OnDeviceDeleted(int id) override { Note("deleted " + std::to_string(id)); }
    // A view without a grid, map, polling round or configuration pages: nothing happens there.
    void UpdateAudioButtons() override {}
    bool PollingRunning() const override { return false; }
    int PageId() const override { return 0; }
    int GridWindowCount() const override { return 16; }
    void SelectGridWindow(int, bool) override {}
    void DropChannelAt(int, int, CDevice&, int) override {}
    void DropChannelOnMap(int, int, CDevice&, int) override {}
    void SetCurrentChannel(CDevice* d, int channel) override {
        Note("current " + std::to_string(d ? d->GetDeviceId() : -1) + "/" + std::to_string(channel));
    }
    void OnRemoteConfig() override { Note("remote config"); }
    int ShowMessage(const std::string&, const std::string&, unsigned) override { return 1; }

    // A logged-in scripted device of the type in the list under the parent, with its channels.
    ScriptedDevice* AddDevice(_stTreeNodeInfo* parent, int type, int channels, int id,
                              const char* name = "dev") {
        return Place(std::make_unique<ScriptedDevice>(type), parent, channels, id, name);
    }
    // The same for a device the test made.
    template <class Device>
    Device* Place(std::unique_ptr<Device> d, _stTreeNodeInfo* parent, int channels, int id,
                  const char* name = "dev") {
        Device* raw = d.get();
        d->SetDeviceId(id);
        d->Stored().SetName(name);
        d->Stored().SetChannelCount(channels);
        d->SetLoggedIn(1);
        std::unique_ptr<CDevice> base = std::move(d);
        devices.AddDevice(base);
        auto node = std::make_unique<_stTreeNodeInfo>(TREE_NODE_DEVICE, name);
        node->device = raw;
        _stTreeNodeInfo* n = parent->AppendChild(std::move(node));
        for (int ch = 0; ch < channels; ++ch) {
            auto c = std::make_unique<_stTreeNodeInfo>(TREE_NODE_CHANNEL, "CH");
            c->channel = ch;
            n->AppendChild(std::move(c));
        }
        return raw;
    }

    std::vector<std::string> Notes() {
        std::lock_guard<std::mutex> l(m);
        return notes;
    }
    void Note(std::string s) {
        std::lock_guard<std::mutex> l(m);
        notes.push_back(std::move(s));
    }

    CDeviceTree tree;
    CDeviceList devices;
    kv::DeviceCommandQueue commands{[this](int id) { return devices.FindDeviceGuarded(id); }};
    CVideoWindowSlots windowSlots;
    std::mutex eventLock;
    int loginType = 1;
    std::atomic<int> selected{-1};
    std::atomic<int> trySaves{0};
    int saves = 0;
    int idCounter = 1234;
    unsigned rights = ~0u;
    std::vector<int> refusals;  // the right bits refused, in order
    std::mutex m;
    std::vector<std::string> notes;
};

}  // namespace kvtest
