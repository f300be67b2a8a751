#include "shell/view/COrvikView.h"

#include <unistd.h>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QResizeEvent>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "device/pltserver/CKlyPltLibrary.h"
#include "devicetree/CDeviceDialog.h"
#include "devicetree/CGroupDialog.h"
#include "devicetree/CManageDialog.h"
#include "devicetree/CVideoDeviceDialog.h"
#include "devicetree/TreeRules.h"
#include "emap/CMapTreeDlg.h"
#include "emap/EmapFile.h"
#include "emap/EmapPages.h"
#include "hub/StreamWatch.h"
#include "liveview/CChildWindow.h"
#include "liveview/CLTBDialog.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/CToolsDialog.h"
#include "liveview/LiveViewCommands.h"
#include "liveview/polling/CPollDialog.h"
#include "deviceconfig/CConfigPages.h"
#include "device/DeviceFactory.h"
#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/CRemoteConfigDlg.h"
#include "deviceconfig/ColourPanel.h"
#include "deviceconfig/DeviceWebPage.h"
#include "deviceconfig/FirmwareUpgrade.h"
#include "deviceconfig/FtpProbe.h"
#include "liveview/ptz/CPTZDialog.h"
#include "liveview/ptz/CPreSetDialog.h"
#include "liveview/ptz/CSerialCtrlDemoDlg.h"
#include "platform/AppPaths.h"
#include "platform/MessageBoxPolicy.h"
#include "platform/Log.h"
#include "shell/COrvikApp.h"
#include "shell/DebugLog.h"
#include "shell/accounts/CLoginDialog.h"
#include "shell/accounts/CRemoteUserGroupDlg.h"
#include "shell/accounts/CRemoteUserManageDlg.h"
#include "shell/accounts/CUserManageDialog.h"
#include "shell/accounts/LoginLogic.h"
#include "shell/accounts/NoticeBox.h"
#include "alarm/CEventDialog.h"
#include "alarm/CSystemLog.h"
#include "alarm/CWavePlayer.h"
#include "alarm/QtSoundOutput.h"
#include "record/RecordDrives.h"
#include "shell/view/AlarmHost.h"
#include "shell/playback/CPlayBackDialog.h"
#include "shell/localset/CAlarmPlanPage.h"
#include "shell/localset/CBaseDialog.h"
#include "shell/localset/CContactRecordDialog.h"
#include "shell/localset/CDiskSpaceDialog.h"
#include "shell/localset/CTimerPlanPage.h"
#include "shell/view/CLocalSetDialog.h"
#include "shell/view/CPanelPlaceholder.h"
#include "shell/view/CTopToolDialog.h"
#include "shell/view/CWebctrl_xm.h"
#include "shell/view/DeviceTreeHost.h"
#include "deviceconfig/ListedParamDevice.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/PtzPollingHost.h"
#include "shell/view/ViewCommandIds.h"
#include "shell/view/ViewCommandRules.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/WindowText.h"
#include "uikit/CMessageBoxDlg.h"
#include "uikit/CMyTreeCtrl.h"
#include "uikit/CVideoStatic.h"
#include "wire/DeviceParams.h"

using kv::PagePanel;
using kv::ParamPage;

namespace {

constexpr unsigned kIconExclamation = 0x30;
constexpr unsigned kYesNo = 4;
constexpr int kMaskPageId = 16;

struct PlaceholderLook {
    const char* name;
    QColor fill;
};

PlaceholderLook LookOf(PagePanel panel) {
    switch (panel) {
        case PagePanel::LiveGrid:
            return {"Live video", QColor(16, 16, 16)};
        case PagePanel::DevicePanel:
            return {"Device list", QColor(214, 214, 214)};
        case PagePanel::SidePanel:
            return {"PTZ and presets", QColor(176, 176, 176)};
        case PagePanel::BottomToolBar:
            return {"Video tool bar", QColor(64, 64, 64)};
        case PagePanel::EventList:
            return {"Events", QColor(240, 240, 240)};
        case PagePanel::EmapTree:
            return {"Maps", QColor(214, 214, 214)};
        case PagePanel::EmapPage:
            return {"Electronic map", QColor(230, 230, 220)};
        case PagePanel::EmapToolBar:
            return {"Map tool bar", QColor(64, 64, 64)};
        case PagePanel::FrontSetHost:
            return {"Front Set", QColor(205, 205, 205)};
        case PagePanel::PageTree:
            return {"Pages", QColor(230, 230, 230)};
        case PagePanel::TopToolBar:
        case PagePanel::SlidePanel:
        case PagePanel::Count:
            break;
    }
    return {"", QColor(0, 0, 0)};
}

QRect ToQRect(const kv::PageRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

void Apply(QWidget* w, const kv::PanelPlacement& p) {
    if (!w) return;
    if (p.rect) w->setGeometry(ToQRect(*p.rect));
    if (p.visibility == kv::Visibility::Show) w->show();
    if (p.visibility == kv::Visibility::Hide) w->hide();
}

}  // namespace

COrvikView::COrvikView(COrvikApp& app, HubSettings settings, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName("COrvikView");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    setPalette(pal);
    if (!settings.translate) settings.translate = [](const char* text) { return ConvertString(text); };
    hub_ = std::make_unique<COrvikHub>(std::move(settings), static_cast<IHubView*>(this));
    webPageOpener_ = [](const kv::DeviceWebRequest&) { WriteLog("device web page: no browser window\n"); };
    CreateAlarms();
}

// The event list exists from the start, so that the hub's first rows reach it.
void COrvikView::CreateAlarms() {
    // A machine without a sound device (a test run, a check of the alarm sound) can have the
    // alarm wave written to a file in its place, and the sensor pop-up's time shortened.
    std::unique_ptr<kv::alarm::IAlarmSoundOutput> sound;
    if (const char* file = std::getenv("KELVANE_ALARM_SOUND_FILE"); file && *file == '/')
        sound = std::make_unique<kv::alarm::WaveFileSoundOutput>(file);
    else
        sound = std::make_unique<kv::alarm::QtSoundOutput>();
    alarms_ = std::make_unique<AlarmHost>(*this, std::move(sound));
    if (const char* ms = std::getenv("KELVANE_ALARM_POPUP_MS"); ms && std::atoi(ms) > 0)
        alarms_->SetPopupMs(std::atoi(ms));
    auto* events = new CEventDialog(this);
    events->hide();
    alarms_->SetEventList(events);
    SetEventFileLaunch({});
    panels_[static_cast<int>(PagePanel::EventList)] = events;
    connect(this, &COrvikView::alarmSoundEnd, this, [this] { alarms_->StopSound(); });
}

void COrvikView::SetEventFileLaunch(EventFileLaunch launch) {
    if (!launch.report)
        launch.report = [view = QPointer<COrvikView>(this)](const std::string& text) {
            if (view) view->ShowTip("tips", text);
        };
    const std::string folder = hub_->Settings().programFolder;
    // Read per double click: the drives may have been remapped since.
    alarms_->EventList()->SetOpener(MakeEventFileOpener(
        kv::ExecutableFolder(),
        [folder](const std::string& logical) {
            return kv::RecordDrives::FromIni(folder + "Orvik.ini").ToNative(logical).value_or(std::string());
        },
        std::move(launch)));
}

COrvikView::~COrvikView() {
    // The polling and cruise threads and the keyboard use the grid and the hub: they end first.
    if (ptzPolling_) ptzPolling_->Cleanup();
    delete localSettings_.data();
    // The live view's windows work on the hub's slots and on the view's answers: they go first,
    // the tool bar before the commands it calls, the commands (with the pop-outs) before the grid.
    delete bottomToolBar_.data();
    liveView_.reset();
    delete grid_.data();
    delete sidePanel_.data();
}

CPreviewDialog* COrvikView::LiveGridWindow() const {
    return grid_.data();
}

CToolsDialog* COrvikView::BottomToolBarWindow() const {
    return bottomToolBar_.data();
}

CLTBDialog* COrvikView::SidePanelWindow() const {
    return sidePanel_.data();
}

void COrvikView::OnInitialUpdate() {
    CreateLiveView();
    hub_->OnInitialUpdate();
    ptzPolling_->OnInitialUpdate();
    SetCommandWindow(kv::ID_LOCAL_SETTINGS, [this] { OpenLocalSettings(); });
    SetCommandWindow(kv::ID_REMOTE_CONFIG, [this] { OpenConfigPages(); });
    SetCommandWindow(kv::ID_LOG, [this] { OpenLogViewer(); });
    SetCommandWindow(kv::ID_REMOTE_PLAYBACK, [this] { OpenRemotePlayback(); });
    CreateWindows();
    ArrangePage();
    SetTimer(kTimerRecordMarks, static_cast<int>(hub_->Settings().timing.recordMarksFirst.count()));
}

void COrvikView::CreateLiveView() {
    liveHost_ = std::make_unique<LiveViewHost>(*this);
    grid_ = new CPreviewDialog(hub_->Windows(), hub_->Commands(), *liveHost_, this);
    // What the grid shows while a channel opens, the stream watch takes as shown.
    grid_->Grid().SetStatusHandler([this](int window, kv::CellStatus status) {
        SetCellStatus(window, status);
        if (StreamWatch* watch = hub_->Watch()) watch->NoteShown(window, status);
    });
    liveView_ = std::make_unique<kv::LiveViewCommands>(*grid_, *liveHost_);
    bottomToolBar_ = new CToolsDialog(*liveView_, this);
    sidePanel_ = new CLTBDialog(this);
    ptzPolling_ = std::make_unique<PtzPollingHost>(*this);
    ptzPage_ = new CPTZDialog;
    ptzPage_->SetView(ptzPolling_.get());
    sidePanel_->SetPage(CLTBDialog::kPtzTab, ptzPage_);
    presetPage_ = new CPreSetDialog;
    presetPage_->SetView(ptzPolling_.get(), &ptzPolling_->Presets(), &ptzPolling_->Cruises());
    sidePanel_->SetPage(CLTBDialog::kPresetTab, presetPage_);
    CreateColourPanel();
    // The window menu's commands come to the view like every other command.
    connect(grid_, &CPreviewDialog::command, this, [this](int id) { OnCommand(id); });
    SetPanel(PagePanel::LiveGrid, grid_);
    SetPanel(PagePanel::BottomToolBar, bottomToolBar_);
    SetPanel(PagePanel::SidePanel, sidePanel_);
    // The edge buttons hide the navigation column or the right column.
    connect(grid_, &CPreviewDialog::leftEdgeClicked, this, [this] {
        switches_.leftBarHidden = !switches_.leftBarHidden;
        grid_->SetEdgeStates(switches_.leftBarHidden, switches_.rightColumnHidden);
        ArrangePage();
    });
    connect(grid_, &CPreviewDialog::rightEdgeClicked, this, [this] {
        switches_.rightColumnHidden = !switches_.rightColumnHidden;
        grid_->SetEdgeStates(switches_.leftBarHidden, switches_.rightColumnHidden);
        ArrangePage();
    });
    connect(grid_, &CPreviewDialog::fullScreenChanged, this, [this](bool on) {
        fullScreen_ = on;
        if (!on) RedrawView();
    });
    connect(this, &COrvikView::alarmWindowTimeout, this, [this] {
        if (grid_) grid_->Grid().EndSingleWindow();
    });
    connect(this, &COrvikView::closeAllPopupVideos, liveView_.get(),
            &kv::LiveViewCommands::CloseAllPopupVideos);
    connect(this, &COrvikView::screenLockChanged, this, [this](bool locked) {
        if (!locked && bottomToolBar_) bottomToolBar_->SlideLock()->ResetSlider();
    });
}

std::string COrvikView::DescribeGrid() const {
    if (!grid_) return {};
    const kv::LiveGrid& g = grid_->Grid();
    std::string out = "mode " + std::to_string(g.WindowMode()) + " page " + std::to_string(g.Page()) +
                      " selected " + std::to_string(g.SelectedWindow()) + " zoom " +
                      std::to_string(g.ZoomMode() ? 1 : 0) + "\n";
    for (int w = 0; w < kv::kGridWindowCount; ++w) {
        const _stVideoWindowInfo slot = hub_->Windows().Get(w);
        const CVideoStatic* cell = grid_->Cell(w);
        if (!cell->isVisible()) continue;
        int playing = 0;
        if (slot.device) {
            std::lock_guard<std::mutex> l(hub_->DeviceEventLock());
            playing = slot.device->IsChannelPlaying(slot.channel);
        }
        const QPoint at = cell->mapToGlobal(QPoint(0, 0));
        const kv::PixelRect src = cell->SourceRect();
        char line[256];
        const std::string status(kv::CellStatusWord(grid_->CellStatusOf(w)));
        std::snprintf(line, sizeof line,
                      "window %d device %d channel %d playing %d cell %d,%d,%d,%d src %d,%d,%d,%d manual %d "
                      "status %s painted %llu\n",
                      w, slot.device ? slot.device->GetDeviceId() : -1, slot.channel, playing, at.x(), at.y(),
                      cell->width(), cell->height(), src.x, src.y, src.width, src.height,
                      g.MarksOf(w).manual ? 1 : 0, status.c_str(),
                      static_cast<unsigned long long>(cell->PaintedFrames()));
        out += line;
    }
    return out;
}

void COrvikView::SetCellStatus(int window, kv::CellStatus status) {
    if (grid_) grid_->SetCellStatus(window, status);
}

void COrvikView::SetRecordMark(int window, RecordMarkKind kind, bool on) {
    if (grid_) grid_->SetRecordMark(window, kind, on);
}

void COrvikView::RecordingLost(int deviceId, int channel, int type, const void* writer) {
    if (liveView_) liveView_->OnRecordingLost(deviceId, channel, type, writer);
}

void COrvikView::CreateWindows() {
    // The windows of the shell; the panels other subsystems build keep their places as
    // placeholders until they are handed over.
    unlockDialog_ = new CLoginDialog(nullptr, app_, app_.MakeLoginOptions(), this);
    unlockDialog_->SetView(this);
    unlockDialog_->hide();
    notification_ = new CMessageBoxDlg(this);
    notification_->hide();
    topToolBar_ = new CTopToolDialog(this);
    topToolBar_->hide();
    panels_[static_cast<int>(PagePanel::TopToolBar)] = topToolBar_;
    userManagerPage_ = new CUserManageDialog(this, this);
    userManagerPage_->hide();
    CreateDevicePanel();
    CreateEmapPages();
    for (int i = 0; i < kv::kPagePanelCount; ++i) {
        const auto panel = static_cast<PagePanel>(i);
        // The slide-button panel belongs to the bottom tool bar and comes with it.
        if (!panels_[i] && panel != PagePanel::SlidePanel) panels_[i] = MakePlaceholder(panel);
    }
    // The host is a window of its own over the view, centred on it.
    if (QWidget* host = panels_[static_cast<int>(PagePanel::FrontSetHost)]) {
        host->setParent(this, Qt::Tool | Qt::FramelessWindowHint);
        host->resize(900, 600);
        host->hide();
    }
    if (QWidget* tree = panels_[static_cast<int>(PagePanel::PageTree)])
        tree->setParent(panels_[static_cast<int>(PagePanel::FrontSetHost)]);
    for (int i = 0; i < kv::kParamPageCount; ++i) {
        if (paramPages_[i]) continue;
        auto* page = new CPanelPlaceholder(QStringLiteral("Parameters"), QColor(236, 236, 236),
                                           panels_[static_cast<int>(PagePanel::FrontSetHost)]);
        page->hide();
        paramPages_[i] = page;
    }
    CreateFrontSetWindow();
}

namespace {

// What the colour panel needs of the view: the selected grid window and the device command path.
class ViewColourHost : public kv::cfg::IColourPanelHost {
public:
    explicit ViewColourHost(COrvikView& view) : view_(view) {}
    std::optional<Window> SelectedWindow() const override {
        const int index = view_.SelectedWindow();
        if (index < 0) return std::nullopt;
        const _stVideoWindowInfo slot = view_.Hub().Windows().Get(index);
        if (!slot.device) return std::nullopt;
        const CDevice::CallbackGuard device = view_.Hub().Devices().FindDeviceGuarded(slot.deviceId);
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
    void Warn(const char* key) override { view_.MessageBox(key, "tips", kIconExclamation); }

private:
    COrvikView& view_;
};

}  // namespace

void COrvikView::CreateColourPanel() {
    colourHost_ = std::make_unique<ViewColourHost>(*this);
    colourPage_ = new kv::cfg::CVParamDialog;
    colourPage_->SetView(colourHost_.get());
    sidePanel_->SetPage(CLTBDialog::kColourTab, colourPage_);
    connect(sidePanel_, &CLTBDialog::loadColourValues, colourPage_, &kv::cfg::CVParamDialog::LoadColorValues);
}

kv::cfg::CVParamDialog* COrvikView::ColourPanelWindow() const {
    return colourPage_.data();
}

void COrvikView::ChangeChannelWindow(int channel, kv::SurfaceId surface) {
    if (channel < 0 || !liveView_) return;
    // A channel goes back to the device it was taken from, even when the pages have moved on to
    // another device since.
    int deviceId = frontSetDeviceId_;
    if (const auto taken = pageVideoDevices_.find(channel); taken != pageVideoDevices_.end()) {
        if (surface == 0) deviceId = taken->second;
        pageVideoDevices_.erase(taken);
    }
    const CDevice::CallbackGuard device = hub_->Devices().FindDeviceGuarded(deviceId);
    if (surface == 0) {
        // Back into its grid window, or stopped when the page opened it. A stream another
        // window (a map pane, a pop-out) holds stays there.
        if (hub_->Windows().Holder(deviceId, channel)) {
            liveView_->ReleaseChannel(deviceId, channel, kv::LiveViewCommands::kPagePreview);
            return;
        }
        // Held by nobody: the grid window is told again where its stream draws.
        const int window = device ? hub_->Windows().FindChannelWindow(device.get(), channel) : -1;
        if (window < 0) return;
        const kv::SurfaceId cell = hub_->Windows().Get(window).videoWindow;
        const int flag = hub_->Windows().ShowTitle() ? 1 : 0;
        hub_->Commands().Post(
            deviceId, [channel, cell, flag](CDevice& d) { return d.ChangeWindow(channel, cell, flag); }, {});
        return;
    }
    if (!device) return;
    pageVideoDevices_[channel] = deviceId;
    // The page's picture holds the stream while the page shows: moved there from its grid
    // window, or opened there for a channel no grid window holds. A picture that cannot come is
    // told in the window.
    liveView_->PlayOnSurface(*device, channel, surface, kv::LiveViewCommands::kPagePreview,
                             [this](bool shown) {
                                 if (shown) return;
                                 if (kv::cfg::CFrontSetDialog* frontSet = FrontSetWindow())
                                     frontSet->ShowProblem(QString::fromStdString(ConvertString(
                                         "the channel's live video cannot be shown on this page")));
                             });
}

// The window takes the host's place; its own tree and pages replace the placeholders.
kv::cfg::CFrontSetDialog* COrvikView::FrontSetWindow() const {
    return qobject_cast<kv::cfg::CFrontSetDialog*>(frontSetWindow_.data());
}

void COrvikView::CreateFrontSetWindow() {
    auto* frontSet = new kv::cfg::CFrontSetDialog;
    frontSetWindow_ = frontSet;
    SetPanel(PagePanel::FrontSetHost, frontSet);
    frontSet->hide();
    connect(frontSet, &kv::cfg::CFrontSetDialog::closed, this, [this] {
        if (pageId_ >= 4) CloseFrontSet();  // still on the parameter pages
    });
    // The basic page's upgrade runs on the shown device's command worker; the FTP page's test
    // probes the server on a thread of its own.
    const auto translate = [](const char* text) { return QString::fromStdString(ConvertString(text)); };
    auto* upgrade = new kv::FirmwareUpgrade(
        [this](kv::IDeviceCommands::Work work, kv::IDeviceCommands::Done done) {
            liveView_->PosterFor(frontSetDeviceId_)(std::move(work), std::move(done));
        },
        translate, frontSet);
    // The wait for the device's restart after an upgrade, shortened for test runs.
    if (const char* settle = std::getenv("KELVANE_UPGRADE_SETTLE_MS"); settle && std::atoi(settle) > 0)
        upgrade->SetSettleTime(std::chrono::milliseconds(std::atoi(settle)));
    kv::AttachUpgradePage(frontSet->BasePage(), upgrade);
    kv::AttachFtpTestPage(frontSet->FtpPage(), new kv::FtpLoginTest(translate, frontSet));
    connect(&frontSet->Bridge(), &kv::cfg::ParamBridge::pageRead, this,
            [this](kv::cfg::ShowOp op, int, const QList<QByteArray>& blocks) {
                if (op == kv::cfg::ShowOp::Base && !blocks.isEmpty()) emit buildPageTree(blocks.front());
            });
    // Pages with a picture of their own (video, motion, mask): the channel's live video moves
    // into the page's window, and back into its grid window when the page goes.
    connect(frontSet, &kv::cfg::CFrontSetDialog::channelWindowWanted, this,
            [this](int channel, unsigned surface) { ChangeChannelWindow(channel, surface); });
    // A read that ends after the operator left the pages changes nothing.
    connect(frontSet, &kv::cfg::CFrontSetDialog::pageShown, this, [this](int id) {
        if (pageId_ == kv::kPageLivePreview || pageId_ == kv::kPageEmapEditor) return;
        pageId_ = id;
        RedrawView();
    });
}

void COrvikView::CreateEmapPages() {
    const std::string folder = hub_->Settings().programFolder;
    emapHost_ = new CEditEmapDialog(folder + kv::emap::kSpotFileName, this);
    kv::emap::EmapComponent& map = emapHost_->Component();
    // Alarms reach their spots while the edit page shows.
    if (alarms_) alarms_->SetEmapEvents(&map);
    // The pictures are read-only assets: in the home folder, else beside the program.
    const auto assetFolder = [](const char* probe) {
        const std::string path = kv::FindAsset(probe);
        return path.substr(0, path.rfind('/') + 1);
    };
    auto* toolBar = new CEmapToolDialog(*emapHost_, assetFolder("res/toolbottom.png"), this);
    toolBar->SetLeaveFullScreen([this] {
        fullScreen_ = false;
        RedrawView();
    });
    emapTree_ = new CMapTreeDlg(folder + kv::emap::kMapFileName, map, this);
    emapTree_->SetAsk([this](std::string& name, std::string& path) {
        CMapPathDlg dialog(this);
        if (dialog.exec() != QDialog::Accepted) return false;
        name = dialog.Name();
        path = dialog.Path();
        return true;
    });
    const auto tell = [this](const QString& text) { ShowTip("tips", text.toStdString()); };
    connect(emapTree_, &CMapTreeDlg::problem, this, tell);
    connect(&map, &kv::emap::EmapComponent::problem, this, tell);
    connect(&map, &kv::emap::EmapComponent::notice, this, tell);
    // The component reads the devices for its icon menu and its spots' states.
    map.SetParam(&hub_->Devices());
    map.SetMarkFolder(assetFolder("res/emap/spot_channel.png"));
    // A spot's device: by its number text, or by its id when it has none.
    const auto spotDevice = [this](const std::string& devNum, int deviceId) {
        return devNum.empty() ? hub_->Devices().FindDevice(deviceId)
                              : hub_->Devices().FindByDevNumId(devNum.c_str());
    };
    map.SetDeviceNames([spotDevice](const std::string& devNum, int deviceId) {
        const CDevice* device = spotDevice(devNum, deviceId);
        return std::string(device ? device->GetName() : "");
    });
    map.SetSensorCounts([spotDevice](const std::string& devNum, int deviceId) {
        const CDevice* device = spotDevice(devNum, deviceId);
        return device ? device->GetInfoBlock().AlarmInputCount() : 0;
    });
    // A spot's video opens in a pane of the page; a number of no listed device does nothing.
    connect(&map, &kv::emap::EmapComponent::openVideo, this,
            [this, spotDevice](const QString& number, int deviceId, int channel, const QString& title) {
                const std::string devNum = number.toStdString();
                CDevice* device = spotDevice(devNum, deviceId);
                if (device && liveView_) OpenEmapPane(*device, channel, title.toStdString());
            });
    // Its menu opens the video in a pop-out window instead, with its tool bar and PTZ zones.
    connect(&map, &kv::emap::EmapComponent::openVideoWindow, this,
            [this, spotDevice](const QString& number, int deviceId, int channel, const QString& title) {
                const std::string devNum = number.toStdString();
                CDevice* device = spotDevice(devNum, deviceId);
                if (!device || !liveView_) return;
                // A pane of the page showing the channel gives it up to the window.
                if (emapHost_) emapHost_->ClosePaneOf(device->GetDeviceId(), channel);
                liveView_->OpenPopupVideo(device, device->GetDeviceId(), devNum, channel, title.toStdString());
            });
    // A channel that leaves its pane goes back to its grid window, or stops.
    connect(emapHost_, &CEditEmapDialog::releaseChannel, this, [this](int deviceId, int channel) {
        if (liveView_) liveView_->ReleaseChannel(deviceId, channel, kv::LiveViewCommands::kMapPane);
    });
    connect(this, &COrvikView::fitMapWindow, emapHost_, &CEditEmapDialog::FitMapWindow);
    SetPanel(PagePanel::EmapPage, emapHost_);
    SetPanel(PagePanel::EmapToolBar, toolBar);
    SetPanel(PagePanel::EmapTree, emapTree_);
}

void COrvikView::OpenEmapPane(CDevice& device, int channel, const std::string& title) {
    const int deviceId = device.GetDeviceId();
    bool already = false;
    const kv::SurfaceId surface =
        emapHost_->OpenPane(deviceId, channel, QString::fromStdString(title), &already);
    if (already) return;
    // A device that cannot send the stream says so in its pane.
    liveView_->PlayOnSurface(device, channel, surface, kv::LiveViewCommands::kMapPane,
                             [host = emapHost_, deviceId, channel](bool shown) {
                                 if (host && !shown)
                                     host->SetPaneStatus(deviceId, channel, Tr("The device sends no video"));
                             });
}

void COrvikView::RefreshEmapPanes(int deviceId) {
    for (int pane = 0; pane < emapHost_->PaneCount(); ++pane) {
        const auto c = emapHost_->PaneChannel(pane);
        if (!c || c->deviceId != deviceId) continue;
        const CDevice::CallbackGuard device = hub_->Devices().FindDeviceGuarded(deviceId);
        if (!device) continue;
        const bool online = device->GetStatus() == DEVICE_STATUS_ONLINE && device->IsLoggedIn();
        CVideoStatic* video = emapHost_->Pane(pane)->Video();
        if (!online) {
            emapHost_->SetPaneStatus(deviceId, c->channel, Tr("The device is offline"));
        } else if (!video->StatusText().isEmpty() && liveView_) {
            // Back on line: the pane asks for its stream again.
            emapHost_->SetPaneStatus(deviceId, c->channel, {});
            bool playing;
            {
                std::lock_guard<std::mutex> l(hub_->DeviceEventLock());
                playing = device->IsChannelPlaying(c->channel) != 0;
            }
            if (!playing)
                liveView_->PlayOnSurface(*device, c->channel, video->Id(), kv::LiveViewCommands::kMapPane);
        }
    }
}

CEditEmapDialog* COrvikView::EmapHost() const {
    return emapHost_.data();
}

CEmapToolDialog* COrvikView::EmapToolBar() const {
    return qobject_cast<CEmapToolDialog*>(Panel(PagePanel::EmapToolBar));
}

CMapTreeDlg* COrvikView::EmapTree() const {
    return emapTree_.data();
}

void COrvikView::CreateDevicePanel() {
    // After the hub's initial update, so the page builds its tree from the loaded model at once.
    treeHost_ = std::make_unique<kv::ViewTreeHost>(*this);
    if (grid_) {
        kv::ViewTreeHost::Grid grid;
        grid.findFreeWindow = [this] { return kv::FirstFreeWindow(hub_->Windows(), SelectedWindow()); };
        grid.repaint = [this](int window) {
            if (grid_ && grid_->Cell(window)) grid_->Cell(window)->RepaintOverlay();
        };
        grid.select = [this](int window, bool) {
            if (grid_) grid_->Grid().SelectWindow(window);
        };
        grid.dropAt = [this](int x, int y, CDevice& device, int channel) {
            if (grid_) grid_->DropChannelAt(QPoint(x, y), &device, channel);
        };
        grid.windowCount = [this] { return grid_ ? grid_->Grid().WindowMode() : 16; };
        // "Open video" of a found device: the pop-out's standalone preview, modal.
        grid.preview = [this](std::shared_ptr<CDevice> device) {
            CChildWindow preview(liveHost_.get(), hub_->Commands(), device->GetDeviceId(), 0, this);
            preview.SetStandalone(std::move(device));
            preview.OnInitDialog();
            preview.exec();
        };
        treeHost_->SetGrid(std::move(grid));
    }
    auto* devicePage = new CDeviceDialog(*treeHost_);
    // The group page lists the polling entries and the devices of their windows.
    auto entries = [this] {
        std::vector<PollEntryView> views;
        for (const CPoll& e : *ptzPolling_->Runner().List()) {
            PollEntryView v{e.GetName(), {}};
            if (const CPollItem* page = e.GetPage())
                for (int i = 0; i < page->GetWindowCount(); ++i)
                    v.windowDevices.push_back(page->GetWindow(i)->deviceNumber);
            views.push_back(std::move(v));
        }
        return views;
    };
    auto* groupPage = new CGroupDialog(entries, [this](const std::string& number) {
        const CDevice* d = hub_->Devices().FindByDevNumId(number.c_str());
        return d ? std::string(d->GetName()) : std::string();
    });
    connect(this, &COrvikView::fillPollTree, groupPage, &CGroupDialog::FillPollTree);
    connect(this, &COrvikView::repaintGroupTab, groupPage,
            [groupPage] { groupPage->Tree()->viewport()->update(); });
    connect(this, &COrvikView::markPollChannel, groupPage,
            [this, groupPage](const QString& entry, int deviceId, int channel, bool on) {
                CDevice::CallbackGuard device = hub_->Devices().FindDeviceGuarded(deviceId);
                if (device) groupPage->MarkPollChannel(*device, channel, entry.toStdString(), on);
            });
    managePanel_ = new CManageDialog(devicePage, groupPage, this);
    managePanel_->SetNameSource([this] {
        QStringList names;
        CDeviceList& list = hub_->Devices();
        for (int i = 0; i < list.GetCount(); ++i)
            if (const CDevice* d = list.GetAt(i)) names << QString::fromUtf8(d->GetName());
        return names;
    });
    managePanel_->SetHideHandler([this] {
        switches_.sidePanelCollapsed = !switches_.sidePanelCollapsed;
        ArrangePage();
        return switches_.sidePanelCollapsed;
    });
    managePanel_->RefreshNameSearch();
    devicePage->SetAddDialog([this](bool* found) {
        CVideoDeviceDialog dlg("", treeHost_->MakeRegistrationContext(), this);
        if (dlg.exec() != QDialog::Accepted) return std::vector<std::unique_ptr<CDevice>>();
        return dlg.TakeDevices(found);
    });
    devicePage->SetEditDialog([this](CDevice& device) {
        CVideoDeviceDialog dlg(device, treeHost_->MakeRegistrationContext(), this);
        return dlg.exec() == QDialog::Accepted;
    });
    managePanel_->hide();
    panels_[static_cast<int>(PagePanel::DevicePanel)] = managePanel_;
}

bool COrvikView::WaitTreeWorkers() {
    return !managePanel_ || managePanel_->WaitTreeWorkers();
}

void COrvikView::SelectTreeChannel(CDevice& device, int channel) {
    if (managePanel_) managePanel_->DevicePage()->SelectChannelItem(&device, channel);
}

// The tree's reports arrive by id, and the device is held while the tree reads it: the delete
// worker may be taking it away meanwhile.
void COrvikView::UpdateDeviceIcon(int deviceId, int) {
    // The map's spots and panes show their devices off line.
    if (emapHost_) {
        emapHost_->Component().DevicesChanged();
        RefreshEmapPanes(deviceId);
    }
    if (!managePanel_) return;
    if (const CDevice::CallbackGuard device = hub_->Devices().FindDeviceGuarded(deviceId))
        managePanel_->UpdateDeviceIcon(device.get());
}

void COrvikView::SetChannelOpenMark(int deviceId, int channel, bool open) {
    if (!managePanel_) return;
    if (const CDevice::CallbackGuard device = hub_->Devices().FindDeviceGuarded(deviceId))
        managePanel_->SetChannelOpenMark(device.get(), channel, open);
}

void COrvikView::AddChannelItems(int deviceId, int count) {
    if (!managePanel_) return;
    if (const CDevice::CallbackGuard device = hub_->Devices().FindDeviceGuarded(deviceId))
        managePanel_->DevicePage()->AddChannelItems(device.get(), count);
}

CSystemLog* COrvikView::LogViewer() const {
    return logViewer_.data();
}

void COrvikView::OpenLogViewer() {
    if (logViewer_) {
        logViewer_->raise();
        return;
    }
    auto* viewer = new CSystemLog(hub_->Settings().programFolder, this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->SetConfirm([this](const std::string& text) {
        return MessageBox(text, "warning", kYesNo | kIconExclamation) == kv::kIdYes;
    });
    connect(viewer, &CSystemLog::exported, this, [this](bool ok, const QString& path) {
        ShowTip(ok ? "tips" : "export failed", path.toStdString());
    });
    logViewer_ = viewer;
    viewer->show();
}

void COrvikView::AddEvent(const std::string& time, const std::string& description) {
    if (CEventDialog* events = alarms_->EventList()) events->AddEvent(time, description);
}

void COrvikView::AddFileEvent(const std::string& time, const std::string& description, unsigned kind,
                              const std::string& path, std::int64_t moment) {
    if (CEventDialog* events = alarms_->EventList()) events->AddEvent(time, description, {kind, path, moment});
}

void COrvikView::InvalidateMaskVideo() {
    if (QWidget* mask = ParamPageWindow(ParamPage::Mask)) mask->update();
}

void COrvikView::LoadAlarmWave(const std::string& path) {
    alarms_->LoadWave(path);
}

// Device event thread: the reaction runs on the GUI thread with its own copy of the alarm.
void COrvikView::OnDeviceAlarm(int deviceId, const AlarmInfo& alarm) {
    QMetaObject::invokeMethod(
        this, [this, deviceId, alarm] { alarms_->React(deviceId, alarm); }, Qt::QueuedConnection);
}

QWidget* COrvikView::MakePlaceholder(PagePanel panel) {
    const PlaceholderLook look = LookOf(panel);
    auto* w = new CPanelPlaceholder(QString::fromUtf8(look.name), look.fill, this);
    w->hide();
    return w;
}

QWidget* COrvikView::Panel(PagePanel panel) const {
    return panels_[static_cast<int>(panel)];
}

void COrvikView::SetPanel(PagePanel panel, QWidget* window) {
    QPointer<QWidget>& slot = panels_[static_cast<int>(panel)];
    if (slot == window) return;
    const QRect where = slot ? slot->geometry() : QRect();
    const bool shown = slot && slot->isVisible();
    delete slot.data();
    slot = window;
    if (!window) return;
    if (panel == PagePanel::FrontSetHost) {
        window->setParent(this, window->windowFlags() | Qt::Tool);
    } else if (panel == PagePanel::PageTree) {
        window->setParent(Panel(PagePanel::FrontSetHost));
    } else {
        window->setParent(this);
        window->setGeometry(where);
    }
    window->setVisible(shown);
}

QWidget* COrvikView::ParamPageWindow(ParamPage page) const {
    return paramPages_[static_cast<int>(page)];
}

void COrvikView::SetParamPage(ParamPage page, QWidget* window) {
    QPointer<QWidget>& slot = paramPages_[static_cast<int>(page)];
    delete slot.data();
    slot = window;
    if (window) {
        window->setParent(Panel(PagePanel::FrontSetHost));
        window->hide();
    }
}

// --- Page layout ---

void COrvikView::ArrangePage() {
    kv::PageLayoutInput in;
    in.pageId = pageId_;
    in.switches = switches_;
    in.viewLeft = 0;
    in.viewTop = 0;
    // The frame covers the primary screen; the layout is in screen pixels.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screenSize_.isValid() ? screenSize_
                       : screen              ? screen->geometry().size()
                                             : this->size();
    in.screenWidth = size.width();
    in.screenHeight = size.height();
    QWidget* host = Panel(PagePanel::FrontSetHost);
    in.hostClientHeight = host ? host->height() : 0;
    in.configDeviceSet = configDeviceId_ >= 0;

    const kv::PageArrangement a = kv::ArrangePage(in);
    if (a.stopRegionDrawing) emit stopRegionDrawing();
    if (!a.arranged) return;
    for (int i = 0; i < kv::kPagePanelCount; ++i) {
        const auto panel = static_cast<PagePanel>(i);
        if (panel == PagePanel::FrontSetHost) continue;
        // The grid in full screen is a window of its own until Enter or Escape.
        if (panel == PagePanel::LiveGrid && panels_[i] && panels_[i]->isWindow()) continue;
        Apply(panels_[i], a.panels[i]);
    }
    for (int i = 0; i < kv::kParamPageCount; ++i)
        Apply(paramPages_[i], a.paramPages[i]);
    if (host) {
        const kv::PanelPlacement& p = a[PagePanel::FrontSetHost];
        if (p.visibility == kv::Visibility::Hide) host->hide();
        if (p.visibility == kv::Visibility::Show) {
            if (!host->isVisible()) host->move(mapToGlobal(rect().center()) - host->rect().center());
            host->show();
        }
        if (a.raiseHost) {
            host->raise();
            host->activateWindow();
        }
    }
    if (a.repaintEventList && Panel(PagePanel::EventList)) Panel(PagePanel::EventList)->update();
    if (a.fitMapWindow) {
        emit fitMapWindow();
        if (QWidget* map = Panel(PagePanel::EmapPage)) map->update();
    }
    if (a.setEmapEditActive) emapEditActive_ = true;
    // The mask page's video repaints with the configuration channel's packets while it shows.
    hub_->SetConfigChannel(configDeviceId_, configChannel_, pageId_ == kMaskPageId);
}

void COrvikView::RedrawView() {
    if (!emapEditActive_) ArrangePage();
    update();
}

void COrvikView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    RedrawView();
}

// --- Current user and rights ---

void COrvikView::SetCurrentUser(const CUserData& user) {
    hub_->SetCurrentUser(user);
}

CUserData COrvikView::CurrentUser() const {
    return hub_->CurrentUser();
}

bool COrvikView::CheckPermission(int bit) {
    return hub_->CheckPermission(bit);
}

void COrvikView::ReplaceCurrentUser(const CUserData& user) {
    hub_->SetCurrentUser(user);
    emit currentUserChanged();
}

void COrvikView::EnableReopenAfterReconnect(int unused) {
    hub_->EnableReopenAfterReconnect(unused);
}

// --- Screen lock ---

void COrvikView::SetScreenLocked(bool locked) {
    screenLocked_ = locked;
    app_.SetScreenLocked(locked);
    emit screenLockChanged(locked);
}

void COrvikView::ShowUnlockDialog() {
    if (!unlockDialog_ || unlockDialog_->isVisible()) return;
    unlockDialog_->SetUnlockMode();
    unlockDialog_->setWindowFlag(Qt::WindowStaysOnTopHint);
    unlockDialog_->move(mapToGlobal(rect().center()) - unlockDialog_->rect().center());
    unlockDialog_->show();
    unlockDialog_->raise();
    unlockDialog_->activateWindow();
}

// --- Messages ---

void COrvikView::ShowTip(const std::string& caption, const std::string& text) {
    const std::string title = ConvertString(caption), body = ConvertString(text);
    WriteLog("TIP\t%s\t%s\n", title.c_str(), body.c_str());
    if (!notification_) return;
    notification_->SetMessage(title.c_str(), body.c_str());
    notification_->ReShow();
}

int COrvikView::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return kv::ShowNotice({text, caption, flags}, this);
}

int COrvikView::ShowMessage(const std::string& text, const std::string& caption, unsigned type) {
    return kv::ShowTranslatedNotice({text, caption, type}, this);
}

void COrvikView::RecordingNotice(const std::string& text) {
    ShowTip(COrvikApp::kProgramName, text);
}

void COrvikView::StreamNotice(const std::string& caption, const std::string& text) {
    ShowTip(caption, text);
}

void COrvikView::ReportStoreProblem(const std::string& text) {
    WriteLog("store problem: %s\n", text.c_str());
    kv::ShowTranslatedNotice({text, COrvikApp::kProgramName, kIconExclamation}, this);
}

// A server that explicitly refuses the account does not leave the operator with the rights
// the last login left in "Platform.ini"; a server that does not answer does (offline work).
void COrvikView::PlatformLoginResult(int result, bool loggedIn) {
    if (loggedIn || result == 0) return;
    CUserData user = CurrentUser();
    user.rights = 0;
    ReplaceCurrentUser(user);
    WriteLog("platform login refused (%d): the operator has no rights\n", result);
    MessageBox(kv::kWrongLogin, "warning", kIconExclamation);
}

// --- Timers ---

void COrvikView::SetTimer(int id, int ms) {
    QTimer*& t = timers_[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    t->start(ms);
}

void COrvikView::KillTimer(int id) {
    if (auto it = timers_.find(id); it != timers_.end() && it->second) it->second->stop();
}

bool COrvikView::TimerActive(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second && it->second->isActive();
}

void COrvikView::OnTimer(int id) {
    switch (id) {
        case kTimerAlarmSound:
            KillTimer(id);
            emit alarmSoundEnd();
            alarmSoundPlaying_ = false;
            break;
        case kTimerRecordMarks:
            KillTimer(id);
            hub_->UpdateRecordMarks();
            SetTimer(id, static_cast<int>(hub_->Settings().timing.recordMarksPeriod.count()));
            break;
        case kTimerAlarm:
            break;
        case kTimerAlarmWindow:
            // Re-armed: the grid leaves its single-window view every 30 s from the first
            // enlarged alarm on, also when the operator chose it later.
            KillTimer(id);
            alarmWindowEnlarged_ = false;
            emit alarmWindowTimeout();
            SetTimer(id, alarms_->PopupMs());
            RedrawView();
            break;
        default:
            break;
    }
}

// --- Commands ---

void COrvikView::SetCommandWindow(int command, std::function<void()> open) {
    commandWindows_[command] = std::move(open);
}

void COrvikView::OpenCommandWindow(int command) {
    const auto it = commandWindows_.find(command);
    if (it != commandWindows_.end() && it->second) {
        it->second();
        return;
    }
    WriteLog("command %d: no window is connected to it\n", command);
}

void COrvikView::SetDeviceWebPageOpener(std::function<void(const kv::DeviceWebRequest&)> open) {
    webPageOpener_ = std::move(open);
}

void COrvikView::SetConfigChannel(CDevice* device, int channel) {
    SetConfigDevice(device ? device->GetDeviceId() : -1, channel);
}

void COrvikView::SetConfigDevice(int deviceId, int channel) {
    configDeviceId_ = deviceId;
    configChannel_ = channel;
    hub_->SetConfigChannel(deviceId, channel, pageId_ == kMaskPageId);
}

void COrvikView::OnDeviceDeleted(int deviceId) {
    if (liveView_) liveView_->ClosePopupVideosOf(deviceId);
    if (emapHost_) {
        emapHost_->ForgetPanesOf(deviceId);
        emapHost_->Component().DevicesChanged();
    }
    if (deviceId != configDeviceId_) return;
    const bool pagesShown = kv::ParamPageOfId(pageId_).has_value();
    SetConfigDevice(-1, 0);
    if (!pagesShown) return;
    pageId_ = kv::kPageLivePreview;
    RedrawView();
}

bool COrvikView::OnCommand(int id) {
    switch (id) {
        case kv::ID_LOCAL_SETTINGS:
            OnLocalSettings();
            return true;
        case kv::ID_REMOTE_CONFIG:
            OnRemoteConfig();
            return true;
        case kv::ID_FRONT_SET:
            OnFrontSet();
            return true;
        case kv::ID_SD_CARD_SETTINGS:
        case kv::ID_WIFI_SETTINGS:
            OnDeviceCgiPage(id);
            return true;
        case kv::ID_USERGROUP_MANAGER:
            OnUserGroupManager();
            return true;
        case kv::ID_REMOTE_USER_MANAGER:
            OnRemoteUserManager();
            return true;
        case kv::ID_CLOSE_FRONT_SET:
            if (!AskBeforeLeavingPages([this] { CloseFrontSet(); })) CloseFrontSet();
            return true;
        case kv::ID_USER_MANAGER:
            OnUserManager();
            return true;
        case kv::ID_LOCAL_PLAYBACK:
            OnLocalPlayback();
            return true;
        case kv::ID_REMOTE_PLAYBACK:
            OpenCommandWindow(id);
            return true;
        case kv::ID_LOG:
            OnLog();
            return true;
        case kv::ID_LANGUAGE_CHINESE:
        case kv::ID_LANGUAGE_ENGLISH:
        case kv::ID_LANGUAGE_FRENCH:
            OnLanguage(id);
            return true;
        case kv::ID_HELP_MANUAL:
            OnHelpManual();
            return true;
        case kv::ID_APP_ABOUT:
            app_.OnAppAbout();
            return true;
        case kv::ID_POLL_START:
            ptzPolling_->Runner().StartPolling();
            return true;
        case kv::ID_POLL_STOP:
            ptzPolling_->Runner().StopPolling();
            return true;
        case kv::ID_POLL_PAUSE:
            ptzPolling_->Runner().PausePolling();
            return true;
        default:
            return liveView_ && liveView_->OnCommand(id);
    }
}

void COrvikView::LeaveEmapPage() {
    if (!emapEditActive_) return;
    emit closeAllPopupVideos();
    if (emapHost_) emapHost_->CloseAllPanes();
    emapEditActive_ = false;
}

void COrvikView::OnLocalSettings() {
    if (!CheckPermission(RIGHT_LOCAL_SETTINGS)) return;
    if (hub_->PollingRunning()) {
        MessageBox("please stop poll", "tips", 0);
        return;
    }
    OpenCommandWindow(kv::ID_LOCAL_SETTINGS);
}

void COrvikView::OpenLocalSettings() {
    if (localSettings_) {
        localSettings_->raise();
        localSettings_->activateWindow();
        return;
    }
    auto* window = new CLocalSetDialog(this);
    auto* base = new CBaseDialog(*this);
    window->AddPage("Local settings", base);
    window->AddPage("Timer recording", new CTimerPlanPage(CTimerPlanPage::Kind::kRecording, *hub_));
    window->AddPage("Alarm record", new CAlarmPlanPage(CAlarmPlanPage::Kind::kRecording, *hub_));
    window->AddPage("Linkage record", new CContactRecordDialog(*hub_));
    auto* disk = new CDiskSpaceDialog(*hub_);
    window->AddPage("Record disk", disk);
    window->AddPage("Alarm capture", new CAlarmPlanPage(CAlarmPlanPage::Kind::kCapture, *hub_));
    window->AddPage("Timer capture", new CTimerPlanPage(CTimerPlanPage::Kind::kCapture, *hub_));
    auto* serial = new CSerialCtrlDemoDlg;
    serial->SetView(ptzPolling_.get());
    window->AddPage("SerialCtrl settings", serial);
    auto* poll = new CPollDialog;
    poll->SetView(ptzPolling_.get());
    window->AddPage("Roundrobin settings", poll);
    window->AddOkStep(disk, [disk] { disk->Store(); });
    window->AddOkStep(base, [base] { base->Save(); });
    window->AddOkStep(poll, [poll] { poll->ApplyToView(); });
    connect(window, &CLocalSetDialog::applied, this, [this] {
        emit fillPollTree();
        hub_->SaveSysParam();
        hub_->SaveDeviceFile();
    });
    connect(window, &CLocalSetDialog::cancelled, this, [this] { emit fillPollTree(); });
    localSettings_ = window;
    window->show();
}

// The remote playback dialog, modal to the main window; the device calls run on its own threads.
void COrvikView::OpenRemotePlayback() {
    LeaveEmapPage();
    PlaybackDialogHost host;
    host.devices = &hub_->Devices();
    COrvikHub* hub = hub_.get();
    host.snapPath = [hub](int deviceId) -> std::optional<std::string> {
        IHubRecording* recording = hub->Recording();
        auto device = hub->Devices().FindDeviceGuarded(deviceId);
        if (!recording || !device) return std::nullopt;
        // The picture of a recording is named with channel 01, whatever channel it shows.
        const auto path = recording->BuildSnapPath(*device, 0, "MON");
        if (!path) return std::nullopt;
        return path->native;
    };
    auto* dialog = new CPlayBackDialog(std::move(host), this);
    remotePlayback_ = dialog;
    dialog->setModal(true);
    dialog->show();
}

CPlayBackDialog* COrvikView::RemotePlaybackWindow() const {
    return remotePlayback_.data();
}

CLocalSetDialog* COrvikView::LocalSettingsWindow() const {
    return localSettings_.data();
}

CPTZDialog* COrvikView::PtzPage() const {
    return ptzPage_.data();
}

CPreSetDialog* COrvikView::PresetPage() const {
    return presetPage_.data();
}

int COrvikView::SendPTZCommand(std::uint8_t code, std::uint8_t param1, std::uint8_t param2) {
    return ptzPolling_->SendPTZCommand(code, param1, param2);
}

void COrvikView::RemoveDeviceRecords(int deviceId) {
    ptzPolling_->ForgetDevice(deviceId);
    // Taken out under the store's lock, the writers end here, outside it.
    hub_->ManualRecords().TakeChain(static_cast<std::uint32_t>(deviceId));
}

bool COrvikView::Cleanup() {
    // The device tree's workers use the hub's devices: they end before anything is freed.
    if (!WaitTreeWorkers()) return false;
    const bool ended = !ptzPolling_ || ptzPolling_->Cleanup();
    return hub_->Cleanup() && ended;
}

namespace {

// What the device's web page and its web control need of the configuration device, copied so
// that no window holds the device while it is open.
struct WebLogin {
    int type = 0;
    std::string address, user, password;
    int port = 0;
};

std::optional<WebLogin> ConfigWebLogin(CDeviceList& devices, int deviceId) {
    const CDevice::CallbackGuard d = devices.FindDeviceGuarded(deviceId);
    if (!d) return std::nullopt;
    return WebLogin{d->GetDeviceType(), d->GetAddress(), d->GetUserName(), d->GetPassword(),
                    d->GetControlPort()};
}

}  // namespace

void COrvikView::OnRemoteConfig() {
    // Without a configuration device the grid's selected window names one.
    if (!hub_->Devices().FindDeviceGuarded(configDeviceId_)) {
        const _stVideoWindowInfo slot = hub_->Windows().Get(selectedWindow_);
        if (selectedWindow_ >= 0 && slot.device) {
            if (const CDevice::CallbackGuard d = hub_->Devices().GuardListed(slot.device))
                SetConfigChannel(d.get(), slot.channel);
        }
    }
    // A deleted device is no configuration device any more.
    const std::optional<WebLogin> device = ConfigWebLogin(hub_->Devices(), configDeviceId_);
    if (!device) {
        MessageBox("please select device you want to control, warning", "tips", kIconExclamation);
        return;
    }
    if (!CheckPermission(RIGHT_FRONT_SETTINGS)) return;
    const CLanguageCfg* language = CLanguageCfg::GetActive();
    const kv::RemoteConfigRoute route =
        kv::RemoteConfigRouteFor(device->type, language ? language->GetLanguageType() : 0);
    if (route == kv::RemoteConfigRoute::kNothing) return;
    if (route == kv::RemoteConfigRoute::kDialog) {
        OpenCommandWindow(kv::ID_REMOTE_CONFIG);
        return;
    }
    CWebctrl_xm* control =
        WebControl(route == kv::RemoteConfigRoute::kWebControl1376 ? CTopToolDialog::IDC_WEB_1376
                                                                   : CTopToolDialog::IDC_WEB_1375);
    if (control && control->Login(device->address, device->port, device->user, device->password) != 0) {
        control->ShowControl(this);
        return;
    }
    if (!control || !control->Installed()) ShowTip("tips", "configuration component not installed");
}

CWebctrl_xm* COrvikView::WebControl(int id) const {
    return topToolBar_ ? topToolBar_->WebControl(id) : nullptr;
}

void COrvikView::ClearAlarm() {
    KillTimer(kTimerAlarm);
    KillTimer(kTimerAlarmSound);
    if (alarmSoundPlaying_) emit alarmSoundEnd();
    alarmSoundPlaying_ = false;
    const int window = selectedWindow_.load();
    const _stVideoWindowInfo slot = hub_->Windows().Get(window);
    if (window < 0 || !slot.device) return;
    const CDevice::CallbackGuard device = hub_->Devices().GuardListed(slot.device);
    if (!device) return;
    // The device answers on its worker: the GUI does not wait for it.
    const int deviceId = device->GetDeviceId();
    const int channel = slot.channel;
    hub_->Commands().Post(
        deviceId,
        [deviceId, channel](CDevice& d) {
            const std::uint8_t outputs = 0x0F;
            auto* control = d.As<kv::IDeviceControl>();
            return control ? control->ClearAlarm(deviceId, channel, &outputs) : 0;
        },
        {});
}

void COrvikView::OnFrontSet() {
    const _stVideoWindowInfo slot = hub_->Windows().Get(selectedWindow_);
    if (selectedWindow_ < 0 || !slot.device) {
        MessageBox("please select device you want to view,warning", "tips", kIconExclamation);
        return;
    }
    if (!CheckPermission(RIGHT_FRONT_SETTINGS)) return;
    SetConfigChannel(slot.device, slot.channel);
    OpenFrontSet(slot.device, slot.channel);
}

// The device tree has made the device and channel the configuration channel already.
void COrvikView::OpenFrontSet(CDevice* device, [[maybe_unused]] int channel) {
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
            if (const CDevice::CallbackGuard d = hub_->Devices().FindDeviceGuarded(deviceId))
                ShowFrontSetPages(d.get());
        }))
        return;
    ReadBaseParam(*device);
    pageId_ = 4;
    RedrawView();
}

bool COrvikView::AskBeforeLeavingPages(std::function<void()> leave) {
    kv::cfg::CFrontSetDialog* frontSet = FrontSetWindow();
    if (!frontSet || !kv::ParamPageOfId(pageId_).has_value()) return false;
    QPointer<COrvikView> self(this);
    return frontSet->AskBeforeLeaving([self, leave = std::move(leave)] {
        if (self) leave();
    });
}

int COrvikView::ShowFrontSetPages(CDevice* device) {
    if (!device) return 0;
    pageId_ = 4;
    RedrawView();
    ReadBaseParam(*device);
    return 1;
}

// When the block cannot be read, the pages open with the page tree as it was.
void COrvikView::ReadBaseParam(CDevice& device) {
    // Read on the window's worker; the tree is built when the block arrives.
    frontSetDeviceId_ = device.GetDeviceId();
    frontSetChannel_ = configChannel_;
    if (kv::cfg::CFrontSetDialog* frontSet = FrontSetWindow())
        frontSet->Open(kv::cfg::ListedParamDevice(hub_->Devices(), device.GetDeviceId()), configChannel_,
                       hub_->Settings().loginType);
}

// The remote configuration of the configuration device, opened from a menu or the left column's
// button. The families whose parameters this program carries get its own pages (or their web
// page); the others were configured by an outside component, whose window says that it is not
// installed.
void COrvikView::OpenConfigPages() {
    const CDevice::CallbackGuard device = hub_->Devices().FindDeviceGuarded(configDeviceId_);
    if (!device) return;
    if (kv::FamilyHas(device->GetDeviceType(), kv::kCapParamBlocks)) {
        OpenFrontSet(device.get(), configChannel_);
        return;
    }
    auto* dialog = new CRemoteConfigDlg(configComponent_ ? configComponent_() : nullptr, this);
    dialog->SetDevice(*device);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

void COrvikView::FrontSetBrowser() {
    const std::optional<WebLogin> d = ConfigWebLogin(hub_->Devices(), configDeviceId_);
    if (!d) return;
    kv::DeviceWebRequest request;
    request.kind = kv::DeviceWebRequest::Kind::kConfiguration;
    const std::optional<QUrl> url = kv::DeviceConfigPageUrl(d->address, d->port, d->user, d->password);
    if (!url) {
        ShowTip("error", "the device address is not valid");
        return;
    }
    request.url = *url;
    request.title = QString::fromStdString(ConvertString("FrontSet"));
    request.user = d->user;
    request.password = d->password;
    // The window's upgrade, reset and reboot go to the device it was opened for.
    const int deviceId = configDeviceId_;
    QPointer<COrvikView> self(this);
    request.poster = [self, deviceId](kv::IDeviceCommands::Work work, kv::IDeviceCommands::Done done) {
        if (self && self->liveView_) self->liveView_->PosterFor(deviceId)(std::move(work), std::move(done));
    };
    request.tell = [self](const std::string& caption, const std::string& text) {
        if (self) self->ShowTip(caption, text);
    };
    webPageOpener_(request);
}

void COrvikView::OnDeviceCgiPage(int command) {
    const _stVideoWindowInfo slot = hub_->Windows().Get(selectedWindow_);
    const CDevice::CallbackGuard device =
        selectedWindow_ >= 0 && slot.device ? hub_->Devices().GuardListed(slot.device) : CDevice::CallbackGuard();
    if (!device) {
        MessageBox("please select device you want to view,warning", "tips", kIconExclamation);
        return;
    }
    if (!CheckPermission(RIGHT_FRONT_SETTINGS)) return;
    SetConfigChannel(device.get(), slot.channel);
    const std::optional<WebLogin> d = ConfigWebLogin(hub_->Devices(), configDeviceId_);
    if (!d || !liveView_) return;
    const CLanguageCfg* language = CLanguageCfg::GetActive();
    const int languageNumber = language ? language->GetLanguageType() : 0;
    const bool sdCard = command == kv::ID_SD_CARD_SETTINGS;
    // The web port is in the device's network block, read on the device's command worker.
    auto block = std::make_shared<QByteArray>(static_cast<int>(NetworkParam::kSize), '\0');
    QPointer<COrvikView> self(this);
    liveView_->PosterFor(configDeviceId_)(
        [block](CDevice& dev) {
            auto* remote = dev.As<kv::IRemoteParams>();
            return remote ? remote->GetParam(0, NetworkParam::kType, block->data()) : 0;
        },
        [self, block, d = *d, languageNumber, sdCard](kv::CommandOutcome outcome, int result) {
            if (!self) return;
            const bool read = outcome == kv::CommandOutcome::kDone && result != 0;
            const int port = kv::DeviceWebPort(read ? std::optional<QByteArray>(*block) : std::nullopt);
            const std::optional<QUrl> url = kv::DeviceCgiPageUrl(
                d.address, port, sdCard ? kv::DeviceCgiPage::kSdCard : kv::DeviceCgiPage::kWifi, languageNumber);
            if (!url) {
                self->ShowTip("error", "the device address is not valid");
                return;
            }
            kv::DeviceWebRequest request;
            request.kind = kv::DeviceWebRequest::Kind::kCgiPage;
            request.url = *url;
            request.title = QString::fromStdString(ConvertString(sdCard ? "sd card settings" : "WIFI settings"));
            request.user = d.user;
            request.password = d.password;
            request.tell = [self](const std::string& caption, const std::string& text) {
                if (self) self->ShowTip(caption, text);
            };
            self->webPageOpener_(request);
        });
}

// The channel's video goes back to its grid window on the device's command worker: a device
// that stalls holds that worker, never the window.
void COrvikView::CloseFrontSet() {
    // The pages' own channel goes back to its grid window, or stops when the page opened it. The
    // pages hand back what they hold as they hide; a second hand-back changes nothing.
    ChangeChannelWindow(frontSetChannel_, 0);
    pageId_ = kv::kPageLivePreview;
    emit closeAllPopupVideos();
    if (emapEditActive_ && emapHost_) emapHost_->CloseAllPanes();
    emapEditActive_ = false;
    RedrawView();
}

void COrvikView::OnUserGroupManager() {
    if (!CheckPermission(RIGHT_USER_MANAGER)) return;
    CRemoteUserGroupDlg groups(hub_->PlatformLibrary(), this, pltTiming_);
    groups.exec();
}

// Without right 10 (after its refusal text) the operator still edits the own account.
void COrvikView::OnRemoteUserManager() {
    const bool full = CheckPermission(RIGHT_USER_MANAGER);
    CRemoteUserManageDlg users(hub_->PlatformLibrary(), full, CurrentUser().Name(), this, pltTiming_);
    users.exec();
}

void COrvikView::OnUserManager() {
    LeaveEmapPage();
    CUserManageDialog manager(this, this);
    manager.exec();
}

// Player is installed beside this program, whatever folder keeps the operator's files; it finds
// that folder itself.
void COrvikView::OnLocalPlayback() {
    const std::string player = kv::ExecutableFolder() + "Player";
    const char* problem = nullptr;
    if (::access(player.c_str(), X_OK) != 0)
        problem = "the local playback program cannot be found";
    else if (!QProcess::startDetached(QString::fromStdString(player), {}))
        problem = "the local playback program cannot be started";
    if (!problem) return;
    WriteLog("local playback: %s: %s\n", problem, player.c_str());
    MessageBox(ConvertString(problem) + "\n" + player, ConvertString("tips"), kIconExclamation);
}

void COrvikView::OnLog() {
    if (!CheckPermission(RIGHT_LOG)) return;
    LeaveEmapPage();
    RedrawView();
    OpenCommandWindow(kv::ID_LOG);
}

void COrvikView::OnLanguage(int command) {
    if (const auto language = kv::LanguageOfCommand(command)) app_.SetLanguage(*language);
    MessageBox("have an effect after reboot", "tips", 0);
}

void COrvikView::OnHelpManual() {
    const CLanguageCfg* language = CLanguageCfg::GetActive();
    const std::string path =
        hub_->Settings().programFolder + kv::ManualFileName(language ? language->GetLanguageType() : 0);
    // As "local playback": a missing file, or no program to show it, is told with its path.
    const char* problem = nullptr;
    if (::access(path.c_str(), R_OK) != 0)
        problem = "the manual cannot be found";
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
        problem = "no program on this machine opens the manual";
    if (!problem) return;
    WriteLog("help manual: %s: %s\n", problem, path.c_str());
    MessageBox(ConvertString(problem) + "\n" + path, ConvertString("tips"), kIconExclamation);
}
