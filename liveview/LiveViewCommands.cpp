#include "liveview/LiveViewCommands.h"

#include <QCursor>
#include <QPointer>
#include <cstdio>
#include <memory>
#include <vector>

#include "device/CDevice.h"
#include "device/LocalRecording.h"
#include "hub/stores/CUserData.h"
#include "liveview/CChildWindow.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/CToolsDialogEx.h"
#include "liveview/ManualRecordChain.h"
#include "uikit/CVideoStatic.h"

namespace kv {

namespace {
constexpr const char* kSelectDeviceText = "please select device you want to view,warning";
constexpr const char* kTipsCaption = "tips";
constexpr const char* kSnapFailedText = "snap failed!";

// What a snapshot's work answers (0: it did not run).
enum SnapAnswer : int { kSnapSaved = 1, kSnapFailed, kSnapNoDrive };
// What a manual recording's work answers.
enum RecordAnswer : int { kRecordOn = 1, kRecordOff, kRecordNoDrive, kRecordNotLocal };

// A notice about a drive, with the host's reasons on the lines below it.
std::string WithReasons(const char* notice, const std::vector<std::string>& reasons) {
    std::string text = notice;
    for (const std::string& line : reasons)
        text += "\n" + line;
    return text;
}

// The refusal for want of a drive.
std::string NoDriveMessage(const std::vector<std::string>& reasons) {
    return WithReasons(kNoRecordDriveText, reasons);
}

}  // namespace

void PostChannelSnapshot(ILiveViewHost& host, const QObject* owner, const DevicePoster& post, int channel) {
    auto path = std::make_shared<std::string>();
    auto reasons = std::make_shared<std::vector<std::string>>();
    post(
        [&host, channel, path, reasons](CDevice& device) {
            const auto file = host.SnapshotFile(device, channel);
            if (!file) {
                *reasons = host.RecordDriveProblem();
                return int{kSnapNoDrive};
            }
            *path = *file;
            return device.CapturePicture(channel, file->c_str()) ? int{kSnapSaved} : int{kSnapFailed};
        },
        [&host, owner = QPointer<const QObject>(owner), path, reasons](CommandOutcome outcome, int answer) {
            if (!owner || outcome != CommandOutcome::kDone) return;
            if (answer == kSnapSaved)
                host.ShowSnapshotSaved(*path);
            else
                host.ShowMessage(answer == kSnapFailed ? kSnapFailedText : NoDriveMessage(*reasons),
                                 kTipsCaption);
        });
}

void PostManualRecord(ILiveViewHost& host, const QObject* owner, const DevicePoster& post, int channel,
                      bool on, std::function<void(bool recording)> shown) {
    auto* store = host.ManualRecords();
    if (!store) return;
    IDeviceCommands::Work work;
    auto reasons = std::make_shared<std::vector<std::string>>();
    if (on)
        work = [&host, store, factory = host.Recorders(), channel, withSound = host.RecordWithSound(),
                reasons](CDevice& device) {
            // A start asked again before the first one's answer came finds it recording.
            if (device.Stored().IsManualRecording(channel)) return int{kRecordOn};
            if (!CanRecordLocally(device)) return int{kRecordNotLocal};
            OpenManualRecordStreams(device, channel, withSound);
            if (StartManualRecord(*store, factory, device, channel)) return int{kRecordOn};
            *reasons = host.RecordDriveProblem();
            return int{kRecordNoDrive};
        };
    else
        work = [store, channel](CDevice& device) {
            StopManualRecord(*store, device, channel);
            return int{kRecordOff};
        };
    post(std::move(work), [&host, owner = QPointer<const QObject>(owner), shown = std::move(shown), reasons](
                              CommandOutcome outcome, int answer) {
        if (!owner || outcome != CommandOutcome::kDone) return;
        if (answer == kRecordNotLocal) host.ShowMessage(kNoLocalRecordingText, kTipsCaption);
        if (answer == kRecordNoDrive) host.ShowMessage(NoDriveMessage(*reasons), kTipsCaption);
        if (shown) shown(answer == kRecordOn);
    });
}

bool ManualRightGranted(ILiveViewHost& host, int right) {
    return host.LoginType() == 0 || host.CheckPermission(right);
}

LiveViewCommands::LiveViewCommands(CPreviewDialog& grid, ILiveViewHost& host, QObject* parent)
    : QObject(parent), grid_(grid), host_(host) {}

LiveViewCommands::~LiveViewCommands() = default;

LiveGrid& LiveViewCommands::Grid() {
    return grid_.Grid();
}

void LiveViewCommands::OnLayout(int windows) {
    Grid().SetLayoutMode(windows);
}

void LiveViewCommands::OnPrevPage() {
    Grid().PrevPage();
}

void LiveViewCommands::OnNextPage() {
    Grid().NextPage();
}

void LiveViewCommands::EnterFullScreen() {
    grid_.EnterFullScreen();
}

void LiveViewCommands::ToggleChannelTitles() {
    Grid().ToggleTitleBars();
    grid_.RefreshTitles();
}

void LiveViewCommands::ToggleDigitalZoom() {
    Grid().ToggleDigitalZoom();
}

void LiveViewCommands::ToggleSound() {
    Grid().ToggleSound();
}

void LiveViewCommands::ToggleTalk() {
    Grid().ToggleTalk();
}

bool LiveViewCommands::OnCommand(int id) {
    // The layout commands that have ids: 1, 4, 6, 8, 9, 13 and 16 windows.
    constexpr int kLayouts[] = {1, 4, 6, 8, 9, 13, 16};
    if (id >= kCmdLayout1 && id < kCmdLayout1 + 7) {
        OnLayout(kLayouts[id - kCmdLayout1]);
        return true;
    }
    switch (id) {
        case kCmdCloseCamera:
            Grid().OnCloseCamera();
            break;
        case kCmdConnectCamera:
            Grid().OnConnectCamera();
            break;
        case kCmdDeletePreviewWindow:
            Grid().OnDeletePreviewWindow();
            break;
        case kCmdMainStream:
            Grid().OnMainStream();
            break;
        case kCmdSubStream:
            Grid().OnSubStream();
            break;
        case kCmdToggleSound:
            ToggleSound();
            break;
        case kCmdToggleTalk:
            ToggleTalk();
            break;
        case kCmdDigitalZoom:
            ToggleDigitalZoom();
            break;
        case kCmdPrevPage:
            OnPrevPage();
            break;
        case kCmdNextPage:
            OnNextPage();
            break;
        case kCmdImageCapture:
            TakeManualSnapshot();
            break;
        case kCmdBeginRecord:
            StartManualRecord();
            break;
        case kCmdStopRecord:
            StopManualRecord();
            break;
        default:
            return false;
    }
    return true;
}

void LiveViewCommands::TakeManualSnapshot() {
    if (!ManualRightGranted(host_, RIGHT_CAPTURE)) return;
    const int w = Grid().SelectedWindow();
    const _stVideoWindowInfo slot = Grid().Slot(w);
    if (w < 0 || !slot.device) {
        host_.ShowMessage(kSelectDeviceText, kTipsCaption);
        return;
    }
    // A window that says its video is gone holds at most a picture from before: saved now, it
    // would pass for a picture of now.
    const CellStatus status = grid_.CellStatusOf(w);
    if (status == CellStatus::kNoVideo || status == CellStatus::kReconnecting ||
        status == CellStatus::kOffline) {
        host_.ShowMessage(kSnapFailedText, kTipsCaption);
        return;
    }
    PostChannelSnapshot(host_, this, PosterFor(slot.deviceId), slot.channel);
}

void LiveViewCommands::StartManualRecord() {
    if (!ManualRightGranted(host_, RIGHT_LOCAL_RECORD)) return;
    // A start names what is missing; a stop without a device ends without a word.
    const int w = Grid().SelectedWindow();
    if (w < 0 || !Grid().Slot(w).device) {
        host_.ShowMessage(kSelectDeviceText, kTipsCaption);
        return;
    }
    PostSelectedRecord(true);
}

void LiveViewCommands::PostSelectedRecord(bool on) {
    const int w = Grid().SelectedWindow();
    const _stVideoWindowInfo slot = Grid().Slot(w);
    if (w < 0 || !slot.device) return;
    const int id = slot.deviceId, channel = slot.channel;
    // The mark follows the answer, on the window that still shows the channel.
    PostManualRecord(host_, this, PosterFor(id), channel, on, [this, w, id, channel](bool recording) {
        const _stVideoWindowInfo s = Grid().Slot(w);
        if (s.deviceId == id && s.channel == channel) grid_.SetRecordMark(w, 0, recording);
    });
}

DevicePoster LiveViewCommands::PosterFor(int deviceId) {
    return [this, deviceId](IDeviceCommands::Work work, IDeviceCommands::Done done) {
        Grid().Commands().Post(deviceId, std::move(work), std::move(done));
    };
}

void LiveViewCommands::OnRecordingLost(int deviceId, int channel, int type, const void* writer) {
    const CDevice::CallbackGuard device = host_.FindDevice(deviceId);
    if (!device) return;
    char label[96];
    std::snprintf(label, sizeof label, "%s CH%02d", device->Stored().GetName(), channel + 1);
    // Plan recordings keep trying (their plans own them); the operator still learns of the gap,
    // and why: the drives are looked at on the device's worker, as they touch the disk.
    if (type != kManualRecordType) {
        auto reasons = std::make_shared<std::vector<std::string>>();
        Grid().Commands().Post(
            deviceId,
            [&host = host_, reasons](CDevice&) {
                *reasons = host.RecordDriveProblem();
                return 1;
            },
            [self = QPointer<LiveViewCommands>(this), caption = std::string(label), reasons](
                CommandOutcome outcome, int) {
                if (self && outcome != CommandOutcome::kCancelled)
                    self->ShowLoss(kRecordDataLostText, *reasons, caption);
            });
        return;
    }
    auto* store = host_.ManualRecords();
    if (!store) return;
    // A recording whose drive is there but full goes on by itself once a file takes its data
    // again, as a plan's does (its mark goes until then, or until the marks' refresh); one whose
    // drives are gone ends. The writer closes its file on the worker: a drive that went away
    // may block that.
    constexpr int kWaitsForRoom = 2;
    auto reasons = std::make_shared<std::vector<std::string>>();
    Grid().Commands().Post(
        deviceId,
        [store, channel, writer, &host = host_, reasons](CDevice& d) {
            if (kv::ManualRecordWaitsForRoom(*store, d, channel, writer)) {
                *reasons = host.RecordDriveProblem();
                return kWaitsForRoom;
            }
            return kv::StopManualRecord(*store, d, channel, writer) ? 1 : 0;
        },
        [self = QPointer<LiveViewCommands>(this), deviceId, channel, caption = std::string(label), reasons](
            CommandOutcome outcome, int result) {
            if (!self || outcome != CommandOutcome::kDone || !result) return;
            for (int w = 0; w < kGridWindowCount; ++w) {
                const _stVideoWindowInfo s = self->Grid().Slot(w);
                if (s.deviceId == deviceId && s.device && s.channel == channel)
                    self->grid_.SetRecordMark(w, 0, false);
            }
            if (result == kWaitsForRoom) {
                self->ShowLoss(kRecordDataLostText, *reasons, caption);
                return;
            }
            for (auto& p : self->popouts_)
                if (p && p->GetDeviceId() == deviceId && p->GetChannel() == channel && p->ToolBar())
                    p->ToolBar()->UpdateRecordButton();
            self->ShowLoss(kRecordDriveLostText, {}, caption);
        });
}

void LiveViewCommands::ShowLoss(const char* notice, const std::vector<std::string>& reasons,
                                const std::string& label) {
    const RecordingLossNotice::Shown shown =
        lossNotice_.Add(notice, reasons, label, RecordingLossNotice::Clock::now());
    host_.ShowTip(shown.caption.empty() ? kTipsCaption : shown.caption, shown.text);
}

void LiveViewCommands::StopManualRecord() {
    PostSelectedRecord(false);
}

// --- Pop-out windows ---

CChildWindow* LiveViewCommands::Popout(int slot) const {
    return slot >= 0 && slot < kPopoutSlots ? popouts_[static_cast<std::size_t>(slot)].get() : nullptr;
}

int LiveViewCommands::OpenPopupVideo(CDevice* d, int /*deviceId*/, const std::string& /*deviceNumber*/, int c,
                                     const std::string& title) {
    if (!d) return 0;
    const int id = d->GetDeviceId();
    CChildWindow* popout = nullptr;
    for (auto& p : popouts_) {
        if (!p) continue;
        if (p->isHidden()) {
            popout = p.get();
            break;
        }
        if (p->GetDeviceId() == id && p->GetChannel() == c) return 0;
    }
    if (popout) {
        // A hidden pop-out is reused: its old channel goes back to the grid (or stops) first.
        HandBack(popout->GetDeviceId(), popout->GetChannel(), kPopout);
        popout->Rebind(id, c);
    } else {
        for (auto& p : popouts_) {
            if (p) continue;
            p = std::make_unique<CChildWindow>(&host_, Grid().Commands(), id, c);
            connect(p.get(), &CChildWindow::popupClosed, this, &LiveViewCommands::OnPopupClosed,
                    Qt::QueuedConnection);
            p->OnInitDialog();
            popout = p.get();
            break;
        }
        if (!popout) return 0;
    }
    PlayOnSurface(*d, c, popout->Video()->Id(), kPopout);
    popout->SetTitle(QString::fromStdString(title));
    popout->MoveNear(QCursor::pos());
    popout->show();
    return 1;
}

void LiveViewCommands::PlayOnSurface(CDevice& d, int c, SurfaceId surface, const char* holder,
                                     std::function<void(bool)> shown) {
    const int id = d.GetDeviceId();
    bool playing;
    int stream = 0;
    host_.WithDeviceState([&] {
        playing = d.Stored().IsChannelPlaying(c) != 0;
        stream = d.Stored().GetChannelStream(c);
    });
    // The holder owns the stream from now on, before the device has moved it: the grid's watch
    // must not count the quiet grid window as lost and take the stream back. While another
    // holder has it, this one shares it: its window mirrors that one, and the stream stays.
    SurfaceId target = surface;
    if (!Grid().Slots().TakeStream(id, c, holder, surface)) {
        if (playing) {
            if (shown)
                QMetaObject::invokeMethod(
                    this, [shown] { shown(true); }, Qt::QueuedConnection);
            return;
        }
        // Not playing (its open failed, or its device was away): it opens where it is held.
        target = Grid().Slots().Holder(id, c)->surface;
    }
    // The device's answer comes on its command worker; the window shows meanwhile.
    if (playing) {
        Grid().Commands().Post(
            id, [c, target, stream](CDevice& e) { return MoveChannelStream(e, c, target, 0, stream); },
            [self = QPointer<LiveViewCommands>(this), shown](CommandOutcome, int moved) {
                if (self && shown) shown(moved != 0);
            });
    } else {
        Grid().Commands().Post(
            id, [c, target](CDevice& e) { return e.StartRealPlay(c, target, 0, 0); },
            [self = QPointer<LiveViewCommands>(this), id, c, shown](CommandOutcome, int started) {
                if (self && shown) shown(started != 0);
                if (!self || !started) return;
                const CDevice::CallbackGuard e = self->Grid().Commands().Hold(id);
                if (!e) return;
                self->host_.SetChannelOpenMark(*e, c, true);
                self->host_.WithDeviceState([&] {
                    e->Stored().SetChannelPlaying(c, 1);
                    e->Stored().SetChannelStream(c, 0);
                });
            });
    }
}

void LiveViewCommands::HandBack(int deviceId, int channel, const char* holder) {
    CVideoWindowSlots& held = Grid().Slots();
    const CVideoWindowSlots::GiveBack left = held.GiveBackStream(deviceId, channel, holder);
    // A holder that shared the stream leaves the others as they are.
    if (left == CVideoWindowSlots::GiveBack::kNotHeld || left == CVideoWindowSlots::GiveBack::kShared) return;
    int stream = 0;
    if (const CDevice::CallbackGuard d = Grid().Commands().Hold(deviceId)) {
        host_.WithDeviceState([&] { stream = d->Stored().GetChannelStream(channel); });
    }
    const auto moveTo = [&](SurfaceId to, int flag) {
        Grid().Commands().Post(deviceId,
                               [channel, to, flag, stream](CDevice& e) {
                                   return MoveChannelStream(e, channel, to, flag, stream);
                               },
                               {});
    };
    // The holder that shared it first has it now: the stream moves into its window.
    if (left == CVideoWindowSlots::GiveBack::kPassed) {
        if (const std::optional<StreamHolder> heir = held.Holder(deviceId, channel)) moveTo(heir->surface, 0);
        return;
    }
    for (int w = 0; w < kGridWindowCount; ++w) {
        const _stVideoWindowInfo s = Grid().Slot(w);
        if (s.device && s.channel == channel && s.deviceId == deviceId) {
            moveTo(s.videoWindow, Grid().ShowTitle() ? 1 : 0);
            return;
        }
    }
    // The channel stops counting as playing once its stop is queued: opened again before the
    // device has answered, it is started anew behind the stop (the device's commands run in
    // order), not moved. The answer clears it again after a start queued before the stop.
    if (const CDevice::CallbackGuard d = Grid().Commands().Hold(deviceId)) {
        host_.WithDeviceState([&] { d->Stored().SetChannelPlaying(channel, 0); });
    }
    Grid().Commands().Post(
        deviceId, [channel](CDevice& e) { return e.StopRealPlay(channel); },
        [self = QPointer<LiveViewCommands>(this), deviceId, channel](CommandOutcome, int stopped) {
            if (!self || !stopped) return;
            const CDevice::CallbackGuard d = self->Grid().Commands().Hold(deviceId);
            if (!d) return;
            self->host_.WithDeviceState([&] { d->Stored().SetChannelPlaying(channel, 0); });
            self->host_.SetChannelOpenMark(*d, channel, false);
        });
}

void LiveViewCommands::OnPopupClosed(int deviceId, int channel) {
    HandBack(deviceId, channel, kPopout);
    for (auto& p : popouts_)
        if (p && p->GetDeviceId() == deviceId && p->GetChannel() == channel) {
            p.reset();
            return;
        }
}

void LiveViewCommands::ClosePopupVideosOf(int deviceId) {
    for (auto& p : popouts_) {
        if (!p || p->GetDeviceId() != deviceId) continue;
        // The device stopped its streams as it went. The close may arrive inside a message box
        // that one of the pop-out's own buttons opened: the window goes once that has returned.
        p->hide();
        p.release()->deleteLater();
    }
}

void LiveViewCommands::CloseAllPopupVideos() {
    for (auto& p : popouts_) {
        if (!p) continue;
        HandBack(p->GetDeviceId(), p->GetChannel(), kPopout);
        p.reset();
    }
}

}  // namespace kv
