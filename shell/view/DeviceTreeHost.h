#pragma once
// The hub view as the device tree sees it: the hub's model, device list and window slots, its
// locks and threads, and the view's rights check, message box and front-set commands. The
// registration dialogs get their context (libraries to search, network changes, defaults)
// from here too.
#include <functional>

#include "devicetree/IDeviceTreeHost.h"
#include "devicetree/RegistrationContext.h"

class COrvikView;
class COrvikHub;

namespace kv {

class ViewTreeHost : public IDeviceTreeHost {
public:
    explicit ViewTreeHost(COrvikView& view);

    CDeviceTree* Tree() override;
    CDeviceList& Devices() override;
    CVideoWindowSlots& Windows() override;
    void RunWithDeviceState(const std::function<void()>& work) override;
    int LoginType() const override;
    int FindFreeWindow() override;
    void RepaintWindow(int window) override;
    void SetChannelOpenMark(CDevice& device, int channel, bool open) override;
    void TrySaveGroupFile() override;
    IDeviceCommands& Commands() override;
    void SetConnectionPaused(bool paused) override;
    void PauseConnectionAndWait() override;
    void WakeConnectionThread() override;
    void WriteLinkLog(int deviceId, int channel, CDevice* device, int connected) override;
    void UpdateAudioButtons() override;
    bool CheckPermission(int bit) override;
    void SaveGroupFile() override;
    int NextDeviceId() override;
    void AttachCallbacks(CDevice& device) override;
    void OnDeviceDeleted(int deviceId) override;
    bool PollingRunning() const override;
    int PageId() const override;
    void SelectGridWindow(int window, bool showSelection) override;
    void DropChannelAt(int x, int y, CDevice& device, int channel) override;
    void DropChannelOnMap(int x, int y, CDevice& device, int channel) override;
    void OpenFrontSet(CDevice& device, int channel) override;
    void SetCurrentChannel(CDevice* device, int channel) override;
    void OnRemoteConfig() override;
    int ShowMessage(const std::string& text, const std::string& caption, unsigned type) override;

    // The grid's own operations, set by the live grid (while they are unset drops open nothing
    // and repaints do nothing). The free window is the selected one when empty, else the first.
    struct Grid {
        std::function<void(int)> repaint;
        std::function<void(int, bool)> select;
        std::function<void(int, int, CDevice&, int)> dropAt;
        std::function<int()> windowCount;
        std::function<void(std::shared_ptr<CDevice>)> preview;  // the pop-out window's standalone preview
    };
    void SetGrid(Grid grid) { grid_ = std::move(grid); }
    int GridWindowCount() const override;

    // The add and edit dialogs' context.
    RegistrationContext MakeRegistrationContext();

private:
    COrvikView& view_;
    COrvikHub& hub_;
    Grid grid_;
};

}  // namespace kv
