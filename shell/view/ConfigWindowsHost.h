#pragma once
// The configuration windows of the main window: the configuration device and channel the device
// commands work on, the "front set" window with its page tree and parameter pages (and the
// channel video the pages borrow from the grid), the side panel's image colour page, the remote
// configuration window of the families without parameter blocks, the top tool bar's web
// controls and the device web windows (its configuration page and CGI pages).
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "media/MediaTypes.h"

class CDevice;
class CLTBDialog;
class COrvikHub;
class COrvikView;
class CWebctrl_xm;
namespace kv {
struct DeviceWebRequest;
class IDeviceConfigComponent;
namespace cfg {
class CFrontSetDialog;
class CVParamDialog;
class IColourPanelHost;
}  // namespace cfg
}  // namespace kv

class ConfigWindowsHost {
public:
    explicit ConfigWindowsHost(COrvikView& view);
    ~ConfigWindowsHost();

    // The windows: the front set window takes the front set host's place; the colour page goes
    // into the side panel's colour tab.
    void CreateFrontSetWindow();
    void CreateColourPanel(CLTBDialog& sidePanel);

    // The "front set" window with the page tree and the parameter pages.
    kv::cfg::CFrontSetDialog* FrontSetWindow() const;
    // The side panel's image colour page.
    kv::cfg::CVParamDialog* ColourPanelWindow() const;

    // The configuration device and channel the device commands work on. The host keeps the
    // device's id and finds the device again for each command; -1: none.
    void SetConfigChannel(CDevice* device, int channel);
    int ConfigDeviceId() const { return configDeviceId_; }
    int ConfigChannel() const { return configChannel_; }
    // The device tree deleted a device: when it was the configuration device, there is none and
    // its parameter pages close.
    void OnDeviceDeleted(int deviceId);

    // COrvikView::ChangeChannelWindow, OpenFrontSet, ShowFrontSetPages and CloseFrontSet.
    void ChangeChannelWindow(int channel, kv::SurfaceId surface);
    void OpenFrontSet(CDevice* device, int channel);
    int ShowFrontSetPages(CDevice* device);
    void CloseFrontSet();
    // Leaving the parameter pages drops the shown page's unsaved edits: true when the front set
    // window asks the operator first, `leave` then running once they agreed; false when there is
    // nothing to ask and the caller goes on.
    bool AskBeforeLeavingPages(std::function<void()> leave);

    // The commands: "remote configuration", "front set" of the selected window, "sd card
    // settings" and "WIFI settings" (the device's CGI page on its web port), and the remote
    // configuration of the configuration device (the command window of "remote configuration").
    void OnRemoteConfig();
    void OnFrontSet();
    void OnDeviceCgiPage(int command);
    void OpenConfigPages();

    // Opens a device web window (the configuration page, a CGI page); the program hands in the
    // browser windows, which the shell does not link. Tests replace the opener.
    void SetDeviceWebPageOpener(std::function<void(const kv::DeviceWebRequest&)> open);
    // The outside device-configuration component of the remote configuration window (none: the
    // missing one).
    void SetConfigComponentFactory(std::function<std::unique_ptr<kv::IDeviceConfigComponent>()> make) {
        configComponent_ = std::move(make);
    }
    // The two web-configuration controls of the top tool bar (1375, 1376).
    CWebctrl_xm* WebControl(int id) const;

private:
    void ReadBaseParam(CDevice& device);
    void FrontSetBrowser();
    void SetConfigDevice(int deviceId, int channel);

    COrvikView& view_;
    COrvikHub* hub_;
    QPointer<QWidget> frontSetWindow_;  // the kv::cfg::CFrontSetDialog
    QPointer<kv::cfg::CVParamDialog> colourPage_;
    std::unique_ptr<kv::cfg::IColourPanelHost> colourHost_;
    int configDeviceId_ = -1;
    int configChannel_ = 0;
    int frontSetDeviceId_ = -1;            // the device whose pages the front set window shows
    int frontSetChannel_ = 0;              // and the channel they opened on
    std::map<int, int> pageVideoDevices_;  // channels whose video is in a page, and their device
    std::function<void(const kv::DeviceWebRequest&)> webPageOpener_;
    std::function<std::unique_ptr<kv::IDeviceConfigComponent>()> configComponent_;
};
