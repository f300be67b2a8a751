#pragma once
// What the device tree page needs of the hub view: the model, the device list, the grid's window
// slots and the view's operations. Methods marked "any thread" may be called by the page's
// worker threads; the others run on the GUI thread. Every answer is the host's own.
#include <string>

#include "hub/DeviceState.h"

class CDevice;
class CDeviceList;
class CDeviceTree;
class CVideoWindowSlots;

namespace kv {

class IDeviceCommands;

// WithDeviceState (IDeviceState, any thread) runs work under the lock over the device state the
// hub's threads change (playing flags, stream kinds, status).
class IDeviceTreeHost : public IDeviceState {
public:
    virtual ~IDeviceTreeHost() = default;

    // --- Any thread ---
    virtual CDeviceTree* Tree() = 0;
    virtual CDeviceList& Devices() = 0;
    virtual CVideoWindowSlots& Windows() = 0;
    // The GUI's path to the devices: what waits on a device runs on its command worker.
    virtual IDeviceCommands& Commands() = 0;
    // [Login] LoginType: 0 platform login, anything else the local user list.
    virtual int LoginType() const = 0;
    // The grid's selected window when it is empty, else the first empty window; -1 for none.
    virtual int FindFreeWindow() = 0;
    // The grid window redraws (posted to the GUI thread).
    virtual void RepaintWindow(int window) = 0;
    // The channel's tree item shows it open or closed (posted to the GUI thread).
    virtual void SetChannelOpenMark(CDevice& device, int channel, bool open) = 0;
    // Saves that give up when another save runs (worker threads).
    virtual void TrySaveGroupFile() = 0;
    virtual void SetConnectionPaused(bool paused) = 0;
    // Pauses the device connection thread and waits until its round holds no device.
    virtual void PauseConnectionAndWait() = 0;
    virtual void WakeConnectionThread() = 0;
    virtual void WriteLinkLog(int deviceId, int channel, CDevice* device, int connected) = 0;
    // Sound and talk buttons of the tool bar follow the channel.
    virtual void UpdateAudioButtons() = 0;

    // --- GUI thread ---
    // True when the operator holds the right; otherwise shows the refusal and returns false.
    virtual bool CheckPermission(int bit) = 0;
    virtual void SaveGroupFile() = 0;
    // The id of a device added now.
    virtual int NextDeviceId() = 0;
    // Gives a device the hub's message and data callbacks.
    virtual void AttachCallbacks(CDevice& device) = 0;
    // A device is being deleted (from a worker thread, before the device leaves the list): what
    // the view keeps for it goes too (its preset names and cruise routes, its pop-outs, its
    // configuration pages).
    virtual void OnDeviceDeleted(int deviceId) = 0;
    // A polling round runs (the tree's menu is refused meanwhile).
    virtual bool PollingRunning() const = 0;
    // The view's current page id (2: the electronic map is being edited).
    virtual int PageId() const = 0;
    // The grid's present window count and its selection (a click on a shown channel).
    virtual int GridWindowCount() const = 0;
    virtual void SelectGridWindow(int window, bool showSelection) = 0;
    // A channel dropped at a screen point: the grid opens it in the window there.
    virtual void DropChannelAt(int x, int y, CDevice& device, int channel) = 0;
    // A channel dropped on the electronic map being edited.
    virtual void DropChannelOnMap(int x, int y, CDevice& device, int channel) = 0;
    // The device settings of a channel (the page's own front-set command).
    virtual void OpenFrontSet(CDevice& device, int channel) = 0;
    virtual void SetCurrentChannel(CDevice* device, int channel) = 0;
    // The view's remote configuration command ("Front Set" of the menu).
    virtual void OnRemoteConfig() = 0;
    // Shows a message box (translated text and caption, MB_ flags); the button pressed.
    virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned type) = 0;
};

}  // namespace kv
