#include "shell/view/ConfigWindowsHost.h"

#include <QPointer>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "alarmui/CEventDialog.h"
#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "deviceconfig/CConfigPages.h"
#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/CRemoteConfigDlg.h"
#include "deviceconfig/ColourPanel.h"
#include "deviceconfig/DeviceWebPage.h"
#include "deviceconfig/FirmwareUpgrade.h"
#include "deviceconfig/FtpProbe.h"
#include "deviceconfig/ListedParamDevice.h"
#include "emap/EmapPages.h"
#include "liveview/CLTBDialog.h"
#include "liveview/LiveViewCommands.h"
#include "platform/Log.h"
#include "platform/TextHelpers.h"
#include "program/DebugLog.h"
#include "shell/view/AlarmHost.h"
#include "shell/view/COrvikView.h"
#include "shell/view/CTopToolDialog.h"
#include "shell/view/CWebctrl_xm.h"
#include "shell/view/CommandWindowsHost.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/MapHost.h"
#include "shell/view/PanelRegistry.h"
#include "shell/view/ViewCommandIds.h"
#include "shell/view/ViewCommandRules.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/WindowText.h"
#include "wire/DeviceParams.h"

using kv::PagePanel;

namespace {

constexpr unsigned kConfigIconExclamation = 0x30;
constexpr int kConfigMaskPageId = 16;

// What the colour panel needs of the view: the selected grid window and the device command path.
class ViewColourHost : public kv::cfg::IColourPanelHost {
public:
    explicit ViewColourHost(COrvikView& view) : view_(view) {}
    std::optional<Window> SelectedWindow() const override {
        const int index = view_.SelectedWindow();
        if (index < 0) return std::nullopt;
        const _stVideoWindowInfo slot = view_.Hub().Lookup().WindowSlot(index);
        if (!slot.device) return std::nullopt;
        const CDevice::CallbackGuard device = view_.Hub().Lookup().FindDeviceGuarded(slot.deviceId);
        if (!device) return std::nullopt;
        return Window{slot.deviceId, device->GetDeviceType(), slot.channel};
    }
    void Post(int deviceId, std::function<bool(CDevice&)> work, std::function<void(bool)> done) override {
        view_.Hub().Commands().Post(
            deviceId, [work = std::move(work)](CDevice& d) { return work(d) ? 1 : 0; },
            [done = std::move(done)](kv::CommandOutcome outcome, int result) {
                if (done) done(outcome == kv::CommandOutcome::kDone && result != 0);
            });
    }
    void Warn(const char* key) override { view_.MessageBox(key, "tips", kConfigIconExclamation); }

private:
    COrvikView& view_;
};

// What the device's web page and its web control need of the configuration device, copied so
// that no window holds the device while it is open.
struct WebLogin {
    int type = 0;
    std::string address, user, password;
    int port = 0;
};

std::optional<WebLogin> ConfigWebLogin(kv::IDeviceLookup& devices, int deviceId) {
    const CDevice::CallbackGuard d = devices.FindDeviceGuarded(deviceId);
    if (!d) return std::nullopt;
    return WebLogin{d->GetDeviceType(), d->Stored().GetAddress(), d->Stored().GetUserName(),
                    d->Stored().GetPassword(), d->Stored().GetControlPort()};
}

}  // namespace

ConfigWindowsHost::ConfigWindowsHost(COrvikView& view) : view_(view), hub_(&view.Hub()) {
    webPageOpener_ = [](const kv::DeviceWebRequest&) { WriteLog("device web page: no browser window\n"); };
}

ConfigWindowsHost::~ConfigWindowsHost() = default;

void ConfigWindowsHost::CreateColourPanel(CLTBDialog& sidePanel) {
    colourHost_ = std::make_unique<ViewColourHost>(view_);
    colourPage_ = new kv::cfg::CVParamDialog;
    colourPage_->SetView(colourHost_.get());
    sidePanel.SetPage(CLTBDialog::kColourTab, colourPage_);
    QObject::connect(&sidePanel, &CLTBDialog::loadColourValues, colourPage_,
                     &kv::cfg::CVParamDialog::LoadColorValues);
}

kv::cfg::CVParamDialog* ConfigWindowsHost::ColourPanelWindow() const {
    return colourPage_.data();
}

void ConfigWindowsHost::ChangeChannelWindow(int channel, kv::SurfaceId surface) {
    kv::LiveViewCommands* liveView = view_.Live().LiveView();
    if (channel < 0 || !liveView) return;
    // A channel goes back to the device it was taken from, even when the pages have moved on to
    // another device since.
    int deviceId = frontSetDeviceId_;
    if (const auto taken = pageVideoDevices_.find(channel); taken != pageVideoDevices_.end()) {
        if (surface == 0) deviceId = taken->second;
        pageVideoDevices_.erase(taken);
    }
    const CDevice::CallbackGuard device = hub_->Lookup().FindDeviceGuarded(deviceId);
    if (surface == 0) {
        // Back into its grid window, or stopped when the page opened it. A stream another
        // window (a map pane, a pop-out) holds stays there.
        if (hub_->Lookup().StreamHolderOf(deviceId, channel)) {
            liveView->ReleaseChannel(deviceId, channel, kv::LiveViewCommands::kPagePreview);
            return;
        }
        // Held by nobody: the grid window is told again where its stream draws.
        const int window = device ? hub_->Lookup().ChannelWindow(device.get(), channel) : -1;
        if (window < 0) return;
        const kv::SurfaceId cell = hub_->Lookup().WindowSlot(window).videoWindow;
        const int flag = hub_->Lookup().ShowTitle() ? 1 : 0;
        hub_->Commands().Post(
            deviceId, [channel, cell, flag](CDevice& d) { return d.ChangeWindow(channel, cell, flag); }, {});
        return;
    }
    if (!device) return;
    pageVideoDevices_[channel] = deviceId;
    // The page's picture holds the stream while the page shows: moved there from its grid
    // window, or opened there for a channel no grid window holds. A picture that cannot come is
    // told in the window.
    liveView->PlayOnSurface(
        *device, channel, surface, kv::LiveViewCommands::kPagePreview, [this](bool shown) {
            if (shown) return;
            if (kv::cfg::CFrontSetDialog* frontSet = FrontSetWindow())
                frontSet->ShowProblem(QString::fromStdString(
                    ConvertString("the channel's live video cannot be shown on this page")));
        });
}

// The window takes the host's place; its own tree and pages replace the placeholders.
kv::cfg::CFrontSetDialog* ConfigWindowsHost::FrontSetWindow() const {
    return qobject_cast<kv::cfg::CFrontSetDialog*>(frontSetWindow_.data());
}

void ConfigWindowsHost::CreateFrontSetWindow() {
    auto* frontSet = new kv::cfg::CFrontSetDialog;
    frontSetWindow_ = frontSet;
    view_.Panels().SetPanel(PagePanel::FrontSetHost, frontSet);
    frontSet->hide();
    QObject::connect(frontSet, &kv::cfg::CFrontSetDialog::closed, &view_, [this] {
        if (view_.Panels().PageId() >= 4) view_.CloseFrontSet();  // still on the parameter pages
    });
    // A save that ends after the pages were left is told in the event list, not in a box over
    // the grid.
    QObject::connect(frontSet, &kv::cfg::CFrontSetDialog::toldAside, &view_, [this](const QString& line) {
        const std::string text = line.toStdString();
        WriteLog("front set: %s\n", text.c_str());
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(hub_->GetClock().WallNow().time_since_epoch());
        if (CEventDialog* events = view_.Alarms().EventList())
            events->AddEvent(LocalTimeText(now.count()), text);
    });
    // The basic page's upgrade runs on the shown device's command worker; the FTP page's test
    // probes the server on a thread of its own.
    const auto translate = [](const char* text) { return QString::fromStdString(ConvertString(text)); };
    auto* upgrade = new kv::FirmwareUpgrade(
        [this](kv::IDeviceCommands::Work work, kv::IDeviceCommands::Done done) {
            view_.Live().LiveView()->PosterFor(frontSetDeviceId_)(std::move(work), std::move(done));
        },
        translate, frontSet);
    // The wait for the device's restart after an upgrade, shortened for test runs.
    if (const char* settle = std::getenv("KELVANE_UPGRADE_SETTLE_MS"); settle && std::atoi(settle) > 0)
        upgrade->SetSettleTime(std::chrono::milliseconds(std::atoi(settle)));
    kv::AttachUpgradePage(frontSet->BasePage(), upgrade);
    kv::AttachFtpTestPage(frontSet->FtpPage(), new kv::FtpLoginTest(translate, frontSet));
    QObject::connect(&frontSet->Bridge(), &kv::cfg::ParamBridge::pageRead, &view_,
                     [this](kv::cfg::ShowOp op, int, const QList<QByteArray>& blocks) {
                         if (op == kv::cfg::ShowOp::Base && !blocks.isEmpty())
                             emit view_.buildPageTree(blocks.front());
                     });
    // Pages with a picture of their own (video, motion, mask): the channel's live video moves
    // into the page's window, and back into its grid window when the page goes.
    QObject::connect(frontSet, &kv::cfg::CFrontSetDialog::channelWindowWanted, &view_,
                     [this](int channel, unsigned surface) { view_.ChangeChannelWindow(channel, surface); });
    // A read that ends after the operator left the pages changes nothing.
    QObject::connect(frontSet, &kv::cfg::CFrontSetDialog::pageShown, &view_, [this](int id) {
        PanelRegistry& panels = view_.Panels();
        if (panels.PageId() == kv::kPageLivePreview || panels.PageId() == kv::kPageEmapEditor) return;
        panels.SetPageId(id);
        view_.RedrawView();
    });
}

void ConfigWindowsHost::SetDeviceWebPageOpener(std::function<void(const kv::DeviceWebRequest&)> open) {
    webPageOpener_ = std::move(open);
}

void ConfigWindowsHost::SetConfigChannel(CDevice* device, int channel) {
    SetConfigDevice(device ? device->GetDeviceId() : -1, channel);
}

void ConfigWindowsHost::SetConfigDevice(int deviceId, int channel) {
    configDeviceId_ = deviceId;
    configChannel_ = channel;
    hub_->SetConfigChannel(deviceId, channel, view_.Panels().PageId() == kConfigMaskPageId);
}

void ConfigWindowsHost::OnRemoteConfig() {
    // Without a configuration device the grid's selected window names one.
    if (!hub_->Lookup().FindDeviceGuarded(configDeviceId_)) {
        const _stVideoWindowInfo slot = hub_->Lookup().WindowSlot(view_.SelectedWindow());
        if (view_.SelectedWindow() >= 0 && slot.device) {
            if (const CDevice::CallbackGuard d = hub_->Lookup().GuardListed(slot.device))
                SetConfigChannel(d.get(), slot.channel);
        }
    }
    // A deleted device is no configuration device any more.
    const std::optional<WebLogin> device = ConfigWebLogin(hub_->Lookup(), configDeviceId_);
    if (!device) {
        view_.MessageBox("please select device you want to control, warning", "tips", kConfigIconExclamation);
        return;
    }
    if (!view_.CheckPermission(RIGHT_FRONT_SETTINGS)) return;
    const CLanguageCfg* language = CLanguageCfg::GetActive();
    const kv::RemoteConfigRoute route =
        kv::RemoteConfigRouteFor(device->type, language ? language->GetLanguageType() : 0);
    if (route == kv::RemoteConfigRoute::kNothing) return;
    if (route == kv::RemoteConfigRoute::kDialog) {
        view_.CommandWindows().Open(kv::ID_REMOTE_CONFIG);
        return;
    }
    CWebctrl_xm* control =
        WebControl(route == kv::RemoteConfigRoute::kWebControl1376 ? CTopToolDialog::IDC_WEB_1376
                                                                   : CTopToolDialog::IDC_WEB_1375);
    if (control && control->Login(device->address, device->port, device->user, device->password) != 0) {
        control->ShowControl(&view_);
        return;
    }
    if (!control || !control->Installed()) view_.ShowTip("tips", "configuration component not installed");
}

CWebctrl_xm* ConfigWindowsHost::WebControl(int id) const {
    CTopToolDialog* bar = view_.Panels().TopToolBar();
    return bar ? bar->WebControl(id) : nullptr;
}

void ConfigWindowsHost::OnFrontSet() {
    const _stVideoWindowInfo slot = hub_->Lookup().WindowSlot(view_.SelectedWindow());
    if (view_.SelectedWindow() < 0 || !slot.device) {
        view_.MessageBox("please select device you want to view,warning", "tips", kConfigIconExclamation);
        return;
    }
    if (!view_.CheckPermission(RIGHT_FRONT_SETTINGS)) return;
    SetConfigChannel(slot.device, slot.channel);
    OpenFrontSet(slot.device, slot.channel);
}

// The device tree has made the device and channel the configuration channel already.
void ConfigWindowsHost::OpenFrontSet(CDevice* device, [[maybe_unused]] int channel) {
    if (!device) return;
    // A family without parameter blocks has no pages here: it goes where its configuration
    // lives, whose window says when that is not installed.
    if (!kv::FamilyHas(device->GetDeviceType(), kv::kCapParamBlocks)) {
        OnRemoteConfig();
        return;
    }
    if (kv::OpensDeviceWebPage(device->SoftVersionCopy().c_str(), device->GetDeviceType())) {
        FrontSetBrowser();
        return;
    }
    // Pages shown anew for the device: the page on screen asks before its typed values go.
    const int deviceId = device->GetDeviceId();
    if (AskBeforeLeavingPages([this, deviceId] {
            if (const CDevice::CallbackGuard d = hub_->Lookup().FindDeviceGuarded(deviceId))
                view_.ShowFrontSetPages(d.get());
        }))
        return;
    ReadBaseParam(*device);
    view_.Panels().SetPageId(4);
    view_.RedrawView();
}

bool ConfigWindowsHost::AskBeforeLeavingPages(std::function<void()> leave) {
    kv::cfg::CFrontSetDialog* frontSet = FrontSetWindow();
    if (!frontSet || !kv::ParamPageOfId(view_.Panels().PageId()).has_value()) return false;
    QPointer<COrvikView> self(&view_);
    return frontSet->AskBeforeLeaving([self, leave = std::move(leave)] {
        if (self) leave();
    });
}

int ConfigWindowsHost::ShowFrontSetPages(CDevice* device) {
    if (!device) return 0;
    view_.Panels().SetPageId(4);
    view_.RedrawView();
    ReadBaseParam(*device);
    return 1;
}

// When the block cannot be read, the pages open with the page tree as it was.
void ConfigWindowsHost::ReadBaseParam(CDevice& device) {
    // Read on the window's worker; the tree is built when the block arrives.
    frontSetDeviceId_ = device.GetDeviceId();
    frontSetChannel_ = configChannel_;
    if (kv::cfg::CFrontSetDialog* frontSet = FrontSetWindow())
        frontSet->Open(kv::cfg::ListedParamDevice(hub_->Lookup(), device.GetDeviceId()), configChannel_,
                       hub_->Profile().loginType, QString::fromUtf8(device.Stored().GetName()));
}

// The remote configuration of the configuration device, opened from a menu or the left column's
// button. The families whose parameters this program carries get its own pages (or their web
// page); the others were configured by an outside component, whose window says that it is not
// installed.
void ConfigWindowsHost::OpenConfigPages() {
    const CDevice::CallbackGuard device = hub_->Lookup().FindDeviceGuarded(configDeviceId_);
    if (!device) return;
    if (kv::FamilyHas(device->GetDeviceType(), kv::kCapParamBlocks)) {
        view_.OpenFrontSet(device.get(), configChannel_);
        return;
    }
    auto* dialog = new CRemoteConfigDlg(configComponent_ ? configComponent_() : nullptr, &view_);
    dialog->SetDevice(*device);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

void ConfigWindowsHost::FrontSetBrowser() {
    const std::optional<WebLogin> d = ConfigWebLogin(hub_->Lookup(), configDeviceId_);
    if (!d) return;
    kv::DeviceWebRequest request;
    request.kind = kv::DeviceWebRequest::Kind::kConfiguration;
    const std::optional<QUrl> url = kv::DeviceConfigPageUrl(d->address, d->port, d->user, d->password);
    if (!url) {
        view_.ShowTip("error", "the device address is not valid");
        return;
    }
    request.url = *url;
    request.title = QString::fromStdString(ConvertString("FrontSet"));
    request.user = d->user;
    request.password = d->password;
    // The window's upgrade, reset and reboot go to the device it was opened for.
    const int deviceId = configDeviceId_;
    QPointer<COrvikView> self(&view_);
    request.poster = [self, deviceId](kv::IDeviceCommands::Work work, kv::IDeviceCommands::Done done) {
        if (self && self->Live().LiveView())
            self->Live().LiveView()->PosterFor(deviceId)(std::move(work), std::move(done));
    };
    request.tell = [self](const std::string& caption, const std::string& text) {
        if (self) self->ShowTip(caption, text);
    };
    webPageOpener_(request);
}

void ConfigWindowsHost::OnDeviceCgiPage(int command) {
    const _stVideoWindowInfo slot = hub_->Lookup().WindowSlot(view_.SelectedWindow());
    const CDevice::CallbackGuard device = view_.SelectedWindow() >= 0 && slot.device
                                              ? hub_->Lookup().GuardListed(slot.device)
                                              : CDevice::CallbackGuard();
    if (!device) {
        view_.MessageBox("please select device you want to view,warning", "tips", kConfigIconExclamation);
        return;
    }
    if (!view_.CheckPermission(RIGHT_FRONT_SETTINGS)) return;
    SetConfigChannel(device.get(), slot.channel);
    const std::optional<WebLogin> d = ConfigWebLogin(hub_->Lookup(), configDeviceId_);
    kv::LiveViewCommands* liveView = view_.Live().LiveView();
    if (!d || !liveView) return;
    const CLanguageCfg* language = CLanguageCfg::GetActive();
    const int languageNumber = language ? language->GetLanguageType() : 0;
    const bool sdCard = command == kv::ID_SD_CARD_SETTINGS;
    // The web port is in the device's network block, read on the device's command worker.
    auto block = std::make_shared<QByteArray>(static_cast<int>(NetworkParam::kSize), '\0');
    QPointer<COrvikView> self(&view_);
    liveView->PosterFor(configDeviceId_)(
        [block](CDevice& dev) {
            auto* remote = dev.As<kv::IRemoteParams>();
            return remote ? remote->GetParam(0, NetworkParam::kType, block->data()) : 0;
        },
        [self, this, block, d = *d, languageNumber, sdCard](kv::CommandOutcome outcome, int result) {
            if (!self) return;
            const bool read = outcome == kv::CommandOutcome::kDone && result != 0;
            const int port = kv::DeviceWebPort(read ? std::optional<QByteArray>(*block) : std::nullopt);
            const std::optional<QUrl> url = kv::DeviceCgiPageUrl(
                d.address, port, sdCard ? kv::DeviceCgiPage::kSdCard : kv::DeviceCgiPage::kWifi,
                languageNumber);
            if (!url) {
                self->ShowTip("error", "the device address is not valid");
                return;
            }
            kv::DeviceWebRequest request;
            request.kind = kv::DeviceWebRequest::Kind::kCgiPage;
            request.url = *url;
            request.title =
                QString::fromStdString(ConvertString(sdCard ? "sd card settings" : "WIFI settings"));
            request.user = d.user;
            request.password = d.password;
            request.tell = [self](const std::string& caption, const std::string& text) {
                if (self) self->ShowTip(caption, text);
            };
            webPageOpener_(request);
        });
}

// The channel's video goes back to its grid window on the device's command worker: a device
// that stalls holds that worker, never the window.
void ConfigWindowsHost::CloseFrontSet() {
    // The pages' own channel goes back to its grid window, or stops when the page opened it. The
    // pages hand back what they hold as they hide; a second hand-back changes nothing.
    ChangeChannelWindow(frontSetChannel_, 0);
    PanelRegistry& panels = view_.Panels();
    panels.SetPageId(kv::kPageLivePreview);
    emit view_.closeAllPopupVideos();
    if (panels.EmapEditActive() && view_.Maps().EmapHost()) view_.Maps().EmapHost()->CloseAllPanes();
    panels.SetEmapEditActive(false);
    view_.RedrawView();
}

void ConfigWindowsHost::OnDeviceDeleted(int deviceId) {
    if (deviceId != configDeviceId_) return;
    PanelRegistry& panels = view_.Panels();
    const bool pagesShown = kv::ParamPageOfId(panels.PageId()).has_value();
    SetConfigDevice(-1, 0);
    if (!pagesShown) return;
    panels.SetPageId(kv::kPageLivePreview);
    view_.RedrawView();
}
