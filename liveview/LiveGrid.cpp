/*
 * Runs the live-view grid on the GUI thread. It works out where each window is placed for the
 * current mode, page and single-window state, turns mouse input into selection, drag exchanges and
 * zoom bands, and carries out the view's channel commands. Every step that waits on a device goes
 * through Command: the work is posted to the device command queue by device id, and its completion
 * runs only while the alive_ token lives, with the device looked up again by id. The slots belong
 * to CVideoWindowSlots, and the grid's marks_ move with them on a swap. Playing flags and stream
 * kinds are read and written inside host_.WithDeviceState, and each visible change ends in Changed
 * so the view lays itself out again.
 */
#include "liveview/LiveGrid.h"

#include <algorithm>
#include <cstdlib>

#include "device/CDevice.h"
#include "device/DeviceFactory.h"

namespace kv {

namespace {

// How a family's library handles a running stream, as its family registered it.
bool MovesStreams(int type) {
    // True when the family's library moves a running stream to another surface by itself
    // (ChangeWindow), so MoveChannelStream needs no stop and restart.
    return FamilyHas(type, kCapMovesStreams);
}
bool RestartsForStream(int type) {
    // When true, a stream-kind switch on a playing channel is followed by a stop and a new start
    // on the same surface.
    return FamilyHas(type, kCapRestartsForStreamKind);
}
bool RestartsAndMarks(int type) {
    // When true, a stream command on a playing channel always restarts it and marks the tree item
    // open, whatever the login type and current kind.
    return FamilyHas(type, kCapStreamCommandRestarts);
}
bool ReportsWholePicture(int type) {
    // When true, a zoom-in is worked out with TrackedZoom from the grid's own tracked_ rectangle
    // instead of ComposeZoom.
    return FamilyHas(type, kCapWholePictureRect);
}
bool KeepsHiddenMainStream(int type) {
    // When true, stream commands add a second StartRealPlay on surface 0 beside the shown stream.
    return FamilyHas(type, kCapHiddenMainStream);
}

// Talk of a family that has none starts nothing and has nothing to stop.
int StartTalkOf(CDevice& d) {
    auto* talk = d.As<ITalk>();
    // A family without ITalk yields 0, so a talk start on it counts as refused and ToggleAudio
    // shows its tip.
    return talk ? talk->StartTalk() : 0;
}
int StopTalkOf(CDevice& d) {
    auto* talk = d.As<ITalk>();
    return talk ? talk->StopTalk() : 0;
}

constexpr const char* kSelectDeviceText = "please select device you want to view,warning";
constexpr const char* kTipsCaption = "tips";
constexpr const char* kSoundFailedText = "the channel's sound could not be opened";
constexpr const char* kTalkFailedText = "talk with the device could not be started";

}  // namespace

// Only references are kept, so the slots, the command queue and the host must outlive the grid.
LiveGrid::LiveGrid(CVideoWindowSlots& windowSlots, IDeviceCommands& commands, ILiveViewHost& host)
    : slots_(windowSlots), commands_(commands), host_(host) {}

void LiveGrid::Changed() {
    if (changed_) changed_();
}

// An empty slot gives an empty guard without asking the queue; otherwise the device is looked up
// by id, so a device deleted since the slot was filled also gives an empty guard.
CDevice::CallbackGuard LiveGrid::Held(const _stVideoWindowInfo& slot) const {
    if (!slot.device) return {};
    return commands_.Hold(slot.deviceId);
}

void LiveGrid::Command(int deviceId, IDeviceCommands::Work work, std::function<void(CDevice*, int)> done) {
    // Only a weak copy of alive_ goes into the callback; when the grid is destroyed its shared_ptr
    // goes with it, and the callback sees it expired instead of touching a dead grid.
    std::weak_ptr<bool> alive = alive_;
    commands_.Post(deviceId, std::move(work),
                   [this, alive, deviceId, done = std::move(done)](CommandOutcome outcome, int result) {
                       // Callers that pass {} for done get fire-and-forget work, and nothing runs
                       // on completion.
                       if (alive.expired() || !done) return;
                       CDevice::CallbackGuard d = commands_.Hold(deviceId);
                       // Any outcome other than kDone passes a null device, so completions must
                       // check the pointer before touching device state.
                       done(outcome == CommandOutcome::kDone ? d.get() : nullptr, result);
                   });
}

// Completions use this to check that a window still shows the same device and channel, since the
// operator may have reassigned it while the command ran.
bool LiveGrid::Holds(int window, int deviceId, int channel) const {
    const _stVideoWindowInfo s = slots_.Get(window);
    return s.device && s.deviceId == deviceId && s.channel == channel;
}

void LiveGrid::ShowStatus(int window, CellStatus status) {
    if (status_) status_(window, status);
}

void LiveGrid::SetClientRect(const WinRect& client) {
    // An unchanged rectangle returns early, so a repeated resize does not trigger a relayout.
    if (client == client_) return;
    client_ = client;
    Changed();
}

// --- Layout ---

LiveGrid::Layout LiveGrid::ComputeLayout() const {
    // In single mode only the selected window gets a placement, over the paint area (which depends
    // on full screen) with the host's display scale. In grid mode the mode's rectangles go to
    // consecutive windows from the page's first: if FirstWindowOfPage gave 8 and the mode had 4
    // rectangles, windows 8 to 11 would be placed.
    Layout out;
    out.single = single_;
    const bool title = ShowTitle();
    if (single_) {
        // With no window selected, single mode yields a layout that places nothing.
        if (selected_ >= 0 && selected_ < kGridWindowCount)
            out.windows[static_cast<std::size_t>(selected_)] =
                SingleWindowPlacement(PaintArea(client_, host_.FullScreen()), title, host_.DisplayScale());
        return out;
    }
    const std::vector<WinRect> rects = ComputeLayoutRects(client_, mode_);
    const int first = FirstWindowOfPage(mode_, page_);
    for (std::size_t j = 0; j < rects.size(); ++j) {
        const int w = first + static_cast<int>(j);
        // Rectangles that would fall past the last window are dropped.
        if (w < kGridWindowCount) out.windows[static_cast<std::size_t>(w)] = PlaceWindow(rects[j], title);
    }
    return out;
}

bool LiveGrid::WindowVisible(int window) const {
    if (window < 0 || window >= kGridWindowCount) return false;
    // The whole layout is recomputed for every query, so the answer always follows the current
    // mode, page and selection.
    return ComputeLayout().windows[static_cast<std::size_t>(window)].has_value();
}

WinRect LiveGrid::CellRect(int window) const {
    if (window < 0 || window >= kGridWindowCount) return {};
    const Layout layout = ComputeLayout();
    const auto& p = layout.windows[static_cast<std::size_t>(window)];
    // Out-of-range and hidden windows give an empty rectangle, so later band coordinates are
    // relative to the origin with zero size.
    return p ? p->video : WinRect{};
}

int LiveGrid::HitTest(int x, int y) const {
    const Layout layout = ComputeLayout();
    // Windows are scanned in index order and the first whose video rectangle contains the point
    // wins. Only the placement's video rectangle is tested.
    for (int w = 0; w < kGridWindowCount; ++w) {
        const auto& p = layout.windows[static_cast<std::size_t>(w)];
        if (p && p->video.Contains(x, y)) return w;
    }
    return -1;
}

// --- Layout commands ---

void LiveGrid::SetLayoutMode(int n) {
    // A number that is not a layout is ignored entirely: not stored, not written and no relayout.
    if (!IsWindowMode(n)) return;
    mode_ = n;
    // The page goes back to 0 because the old page may not exist in the new mode.
    page_ = 0;
    host_.WriteWinMode(n);
    single_ = false;
    Changed();
}

void LiveGrid::ShowLayout(int n, int page) {
    mode_ = n;
    // The page is clamped to the mode's range: page 5 with 3 pages becomes 2. A non-layout mode is
    // still stored but gets page 0, and unlike SetLayoutMode nothing is written to the host.
    page_ = IsWindowMode(n) ? std::clamp(page, 0, PageCount(n) - 1) : 0;
    single_ = false;
    Changed();
}

void LiveGrid::PrevPage() {
    // Page commands are refused while the polling thread runs, as is stepping before the first
    // page.
    if (host_.PollThreadRunning() || !CanGoPrevPage(page_)) return;
    --page_;
    Changed();
}

void LiveGrid::NextPage() {
    if (host_.PollThreadRunning() || !CanGoNextPage(page_, mode_)) return;
    ++page_;
    Changed();
}

void LiveGrid::ToggleTitleBars() {
    // The title flag lives in the slots, so the hub's threads see the same setting as the grid.
    slots_.SetShowTitle(!slots_.ShowTitle());
    Changed();
}

void LiveGrid::ShowAlarmWindow(int window) {
    // Selects the window for single mode without updating the current device and channel, unlike
    // SelectWindow.
    if (window < 0 || window >= kGridWindowCount) return;
    selected_ = window;
    single_ = true;
    Changed();
}

void LiveGrid::EndSingleWindow() {
    if (!single_) return;
    single_ = false;
    Changed();
}

// --- Queries ---

int LiveGrid::FindChannelWindow(const CDevice* device, int channel) const {
    return slots_.FindChannelWindow(device, channel);
}

int LiveGrid::FindFreeWindow() const {
    // The selected window is preferred when it is empty; otherwise the lowest-numbered empty
    // window is returned, whether or not its page is shown. When every window holds a channel the
    // result is -1.
    if (selected_ >= 0 && !slots_.Get(selected_).device) return selected_;
    for (int w = 0; w < kGridWindowCount; ++w)
        if (!slots_.Get(w).device) return w;
    return -1;
}

// --- Mouse ---

void LiveGrid::SelectWindow(int window) {
    if (window < 0 || window >= kGridWindowCount) return;
    bool changed = false;
    // Only a visible window becomes selected and arms a drag; a hidden one still updates the
    // current device and channel below.
    if (WindowVisible(window)) {
        changed = selected_ != window;
        selected_ = window;
        dragArmed_ = true;
        dragSource_ = window;
    }
    const _stVideoWindowInfo slot = slots_.Get(window);
    currentDevice_ = slot.device;
    currentChannel_ = slot.channel;
    host_.SetCurrentChannel(slot.device, slot.channel);
    // The side panel is told only when the selection actually moved, but a relayout always
    // follows.
    if (changed) host_.OnSelectionChanged(window);
    Changed();
}

void LiveGrid::SelectWindowAt(int x, int y) {
    const int hit = HitTest(x, y);
    if (hit < 0) return;
    SelectWindow(hit);
    const _stVideoWindowInfo slot = slots_.Get(hit);
    // The tree follows the click only while the window's device can still be held.
    if (CDevice::CallbackGuard d = Held(slot)) host_.SelectTreeChannel(*d, slot.channel);
}

void LiveGrid::OnLButtonDown(int x, int y) {
    SelectWindowAt(x, y);
    if (!zoomMode_) return;
    // The selection runs first, and only in zoom mode does the press also start a band in the
    // window under the point.
    bandWindow_ = HitTest(x, y);
    if (bandWindow_ < 0) return;
    const WinRect cell = CellRect(bandWindow_);
    bandActive_ = true;
    // Band points are stored relative to the cell's video rectangle, so they match the cell size
    // given to ZoomBand.
    bandStart_ = bandEnd_ = {x - cell.left, y - cell.top};
}

void LiveGrid::OnMouseMove(int x, int y) {
    if (!bandActive_ || !zoomMode_) return;
    const WinRect cell = CellRect(bandWindow_);
    bandEnd_ = {x - cell.left, y - cell.top};
    // The band is recomputed from the fixed start and the current point within the cell's size,
    // and handed to the view to draw.
    bandRect_ = ZoomBand(bandStart_, bandEnd_, cell.Width(), cell.Height());
    if (band_) band_(bandWindow_, bandRect_);
}

void LiveGrid::OnLButtonUp(int x, int y) {
    if (dragArmed_) {
        const int target = HitTest(x, y);
        // An exchange needs a different window, at least one of the two holding a channel, and no
        // polling round running. Any release disarms the drag.
        if (target >= 0 && target != dragSource_ &&
            (slots_.Get(target).device || slots_.Get(dragSource_).device) && !host_.PollingRunning()) {
            SwapWindows(target, dragSource_);
            // The channel-to-window assignment changed, so the group file is saved again.
            host_.SaveGroupFile();
        }
        dragArmed_ = false;
        dragSource_ = -1;
    }
    if (!bandActive_ || !zoomMode_) return;
    bandActive_ = false;
    // An empty band tells the view to remove the drawn band before any device work is posted.
    if (band_) band_(bandWindow_, {});
    const _stVideoWindowInfo slot = slots_.Get(bandWindow_);
    const BandDirection direction = DirectionOf(bandStart_, bandEnd_);
    const WinRect band = bandRect_;
    // Band state is cleared before the device is looked up, so a gone device still leaves no band
    // behind.
    bandRect_ = {};
    const CDevice::CallbackGuard held = Held(slot);
    if (!held) return;
    const int id = slot.deviceId, c = slot.channel;
    // A reset drag clears the tracked rectangle and sends a default DeviceRect with flag 0 to the
    // family's digital zoom; a family without one returns 0.
    if (direction == BandDirection::Reset) {
        tracked_ = {};
        Command(id,
                [c](CDevice& d) {
                    const DeviceRect none;
                    auto* zoom = d.As<IDigitalZoom>();
                    return zoom ? zoom->SetSrcRect(d.GetDeviceId(), c, &none, 0) : 0;
                },
                {});
        return;
    }
    // Directions other than reset and zoom-in change nothing on the device.
    if (direction != BandDirection::ZoomIn) return;
    // The rectangle shown is the device's to tell, so the zoom is composed on its worker; the
    // grid keeps what it tracks when the answer comes back.
    const bool whole = ReportsWholePicture(held->GetDeviceType());
    const WinRect cell = CellRect(bandWindow_);
    const int width = cell.Width(), height = cell.Height();
    // The shared optional carries the rectangle computed on the worker to the completion on the
    // GUI thread.
    auto zoomed = std::make_shared<std::optional<DeviceRect>>();
    Command(
        id,
        [c, band, whole, tracked = tracked_, width, height, zoomed](CDevice& d) {
            auto* zoom = d.As<IDigitalZoom>();
            DeviceRect shown;
            if (zoom) zoom->GetSrcRect(d.GetDeviceId(), c, &shown);
            *zoomed = whole ? TrackedZoom(band, tracked, shown, width, height)
                            : ComposeZoom(band, shown, width, height);
            // A zoom that yields no rectangle returns 0, so nothing is set and the completion
            // leaves tracked_ alone.
            if (!*zoomed) return 0;
            if (zoom) zoom->SetSrcRect(d.GetDeviceId(), c, &**zoomed, 1);
            return 1;
        },
        [this, whole, zoomed](CDevice* d, int set) {
            // tracked_ changes only when the device was still held, the rectangle was applied, and
            // the family reports the whole picture. Other families keep composing from what the
            // device shows.
            if (d && set && whole) tracked_ = **zoomed;
        });
}

void LiveGrid::OnLButtonDblClk() {
    if (selected_ < 0) return;
    // Full screen is left first when the double click ends single mode.
    if (single_ && host_.FullScreen()) host_.LeaveFullScreen();
    single_ = !single_;
    const _stVideoWindowInfo slot = slots_.Get(selected_);
    const CDevice::CallbackGuard held = Held(slot);
    CDevice* d = held.get();
    // The stream switch applies only when the software version's leading number (0 from atoi when
    // it has none) is at least kFirstSubStreamVersion, the login net mode is 0, and the host's
    // login type is nonzero.
    if (d && std::atoi(d->SoftVersionCopy().c_str()) >= kFirstSubStreamVersion &&
        d->Stored().GetLoginNetMode() == 0 && host_.LoginType() != 0) {
        const int c = slot.channel;
        bool playing = false;
        int stream = 0;
        host_.WithDeviceState([&] {
            playing = d->Stored().IsChannelPlaying(c) != 0;
            stream = d->Stored().GetChannelStream(c);
        });
        const bool restart = RestartsForStream(d->GetDeviceType());
        // The switch (and a family's restart for it) runs on the device's command worker.
        const auto switchTo = [&](int kind) {
            if (restart) ShowStatus(selected_, CellStatus::kConnecting);
            const SurfaceId cell = slot.videoWindow;
            Command(slot.deviceId,
                    [c, kind, restart, cell](CDevice& e) {
                        e.SetStreamType(c, kind);
                        // Families that do not restart for a stream kind count the type switch
                        // alone as success.
                        if (!restart) return 1;
                        e.StopRealPlay(c);
                        return e.StartRealPlay(c, cell, 1, kind);
                    },
                    {});
        };
        // Entering single mode on a playing channel not on kind 0 remembers its kind, records kind
        // 0 at once, and posts the switch. A channel on kind 1 is remembered as 1 and switched to
        // 0.
        if (single_ && playing && stream != 0) {
            rememberedStream_ = stream;
            host_.WithDeviceState([&] { d->Stored().SetChannelStream(c, 0); });
            switchTo(0);
        } else if (!single_ && rememberedStream_ != 0) {
            // Only a channel that entering the mode moved to the main stream goes back.
            rememberedStream_ = 0;
            // The recorded kind is checked first so a channel the operator moved since is left
            // alone; the switch back is always to kind 1.
            if (stream == 0) {
                host_.WithDeviceState([&] { d->Stored().SetChannelStream(c, 1); });
                switchTo(1);
            }
        }
    }
    Changed();
}

std::vector<MenuRow> LiveGrid::OnRButtonDown(int x, int y) {
    SelectWindowAt(x, y);
    // A right click selects like a left click but never starts an exchange, so the drag is
    // disarmed.
    dragArmed_ = false;
    dragSource_ = -1;
    _stVideoWindowInfo slot;
    if (!SelectedChannel(slot)) return {};
    const CDevice::CallbackGuard held = Held(slot);
    if (!held) return {};
    CDevice& d = *held;
    MenuChannel c;
    // The software version is the leading number of its string, 0 when there is none; only the
    // playing flag and kind are read under the device-state lock.
    c.softVersion = std::atoi(d.SoftVersionCopy().c_str());
    c.netMode = d.Stored().GetLoginNetMode();
    host_.WithDeviceState([&] {
        c.playing = d.Stored().IsChannelPlaying(slot.channel) != 0;
        c.stream = d.Stored().GetChannelStream(slot.channel);
    });
    c.manualRecording = d.Stored().IsManualRecording(slot.channel) != 0;
    c.webPages = FamilyHas(d.GetDeviceType(), kCapWebPage);
    return WindowMenuRows(c);
}

int MoveChannelStream(CDevice& e, int c, SurfaceId to, int flag, int stream) {
    // The family's own move is used when it has one; otherwise the stream is stopped and started
    // again on the new surface with its kind.
    if (MovesStreams(e.GetDeviceType())) return e.ChangeWindow(c, to, flag);
    e.StopRealPlay(c);
    return e.StartRealPlay(c, to, flag, stream);
}

void LiveGrid::MoveStream(const _stVideoWindowInfo& from, SurfaceId to) {
    const CDevice::CallbackGuard held = Held(from);
    if (!held) return;
    CDevice& d = *held;
    const int flag = ShowTitle() ? 1 : 0;
    const int c = from.channel;
    // A stream another window holds stays there: only the slot moves.
    if (slots_.Holder(from.deviceId, c)) return;
    int stream = 0;
    // The kind is read under the lock on the GUI thread and passed by value, since the worker must
    // not take that lock across a device call.
    host_.WithDeviceState([&] { stream = d.Stored().GetChannelStream(c); });
    Command(from.deviceId, [c, to, flag, stream](CDevice& e) { return MoveChannelStream(e, c, to, flag, stream); },
            {});
}

void LiveGrid::SwapWindows(int a, int b) {
    // Out-of-range windows and a window paired with itself are ignored.
    if (a < 0 || b < 0 || a >= kGridWindowCount || b >= kGridWindowCount || a == b) return;
    const _stVideoWindowInfo sa = slots_.Get(a), sb = slots_.Get(b);
    // Both moves use slot copies taken before the swap, so each stream goes to the other window's
    // surface; an empty slot moves nothing.
    MoveStream(sa, sb.videoWindow);
    MoveStream(sb, sa.videoWindow);
    slots_.Swap(a, b);
    // Record marks follow their channels to the new windows.
    std::swap(marks_[static_cast<std::size_t>(a)], marks_[static_cast<std::size_t>(b)]);
    Changed();
}

// --- View commands ---

bool LiveGrid::SelectedChannel(_stVideoWindowInfo& slot) const {
    if (selected_ < 0) return false;
    // The slot is filled whenever a window is selected, even when the result is false because it
    // is empty.
    slot = slots_.Get(selected_);
    return slot.device != nullptr;
}

void LiveGrid::ToggleDigitalZoom() {
    _stVideoWindowInfo slot;
    if (!SelectedChannel(slot)) {
        host_.ShowMessage(kSelectDeviceText, kTipsCaption);
        return;
    }
    zoomMode_ = !zoomMode_;
    // Switching on only arms the band drag; switching off resets the device's source rectangle
    // with a null rectangle and flag 0, if the device is still held.
    if (zoomMode_) return;
    const int c = slot.channel;
    if (Held(slot))
        Command(
            slot.deviceId,
            [c](CDevice& d) {
                auto* zoom = d.As<IDigitalZoom>();
                return zoom ? zoom->SetSrcRect(d.GetDeviceId(), c, nullptr, 0) : 0;
            },
            {});
    tracked_ = {};
}

void LiveGrid::CloseSelected(bool emptyAlways) {
    if (selected_ < 0) return;
    const int w = selected_;
    const _stVideoWindowInfo slot = slots_.Get(w);
    // A delete empties the window at once, whatever the stop later says.
    if (emptyAlways) slots_.Clear(w);
    // An empty window has nothing to stop, so the grid only refreshes and saves.
    if (!slot.device) {
        Changed();
        host_.SaveGroupFile();
        return;
    }
    const int c = slot.channel, id = slot.deviceId;
    // A stream another window holds plays on there: the window only lets its slot go, and the
    // holder stops the stream when it closes.
    if (slots_.Holder(id, c)) {
        slots_.Clear(w);
        Changed();
        host_.SaveGroupFile();
        return;
    }
    Command(
        id,
        [c](CDevice& d) {
            // A refused stop returns 0 at once, so talk and sound stay as they were and the
            // completion changes no flags.
            if (!d.StopRealPlay(c)) return 0;
            // Talk is the device's, whichever window started it.
            StopTalkOf(d);
            d.CloseSound(c);
            return 1;
        },
        [this, w, id, c](CDevice* d, int stopped) {
            // A stop that ran and succeeded clears the playing, sound and talk flags and the tree
            // mark. The window is emptied only if it still shows this channel, so one reassigned
            // during the stop keeps its new channel.
            if (d && stopped) {
                host_.WithDeviceState([&] { d->Stored().SetChannelPlaying(c, 0); });
                d->Stored().SetSoundOn(c, 0);
                d->Stored().SetTalkOn(c, 0);
                if (Holds(w, id, c)) slots_.Clear(w);
                host_.SetChannelOpenMark(*d, c, false);
            }
            Changed();
            host_.SaveGroupFile();
        });
    // With a delete the slot is already empty, so the grid refreshes now without waiting for the
    // stop.
    if (emptyAlways) Changed();
}

void LiveGrid::OnConnectCamera() {
    if (selected_ < 0) return;
    const _stVideoWindowInfo slot = slots_.Get(selected_);
    // An empty window has nothing to connect; only the group file is saved.
    if (!slot.device) {
        host_.SaveGroupFile();
        return;
    }
    const int c = slot.channel;
    const SurfaceId cell = slot.videoWindow;
    ShowStatus(selected_, CellStatus::kConnecting);
    Command(
        slot.deviceId, [c, cell](CDevice& d) { return d.StartRealPlay(c, cell, 1, 0); },
        [this, c](CDevice* d, int started) {
            if (d && started) {
                host_.WithDeviceState([&] { d->Stored().SetChannelPlaying(c, 1); });
                host_.SetChannelOpenMark(*d, c, true);
            }
            host_.SaveGroupFile();
        });
}

void LiveGrid::StreamCommand(int s) {
    _stVideoWindowInfo slot;
    if (!SelectedChannel(slot)) return;
    const CDevice::CallbackGuard held = Held(slot);
    if (!held) return;
    CDevice& d = *held;
    const int c = slot.channel;
    // 0 asks for the main stream and 1 for the sub stream; other is the opposite kind.
    const int other = s == 0 ? 1 : 0;
    const int t = d.GetDeviceType();
    bool playing = false;
    int k = 0;
    host_.WithDeviceState([&] {
        playing = d.Stored().IsChannelPlaying(c) != 0;
        k = d.Stored().GetChannelStream(c);
    });
    const int login = host_.LoginType();
    // What the device does runs on its command worker; the result says what the view records:
    // bit 0 the channel plays on the new stream, bit 1 the tree marks it open.
    enum : int { kRecord = 1, kMark = 2 };
    const SurfaceId cell = slot.videoWindow;
    IDeviceCommands::Work work;
    if (playing) {
        // Example: a request for kind 1 while the channel plays kind 0 under login type 0 takes
        // this branch, so the channel is restarted on kind 1 and the tree item is marked.
        if ((k == other && login == 0) || RestartsAndMarks(t)) {
            work = [c, s, t, cell](CDevice& e) {
                e.StopRealPlay(c);
                if (!e.StartRealPlay(c, cell, 1, s)) return 0;
                e.SetStreamType(c, s);
                if (s == 1 && KeepsHiddenMainStream(t)) e.StartRealPlay(c, 0, 1, 1);
                return kRecord | kMark;
            };
        } else if (RestartsForStream(t)) {
            work = [c, s, cell](CDevice& e) {
                e.StopRealPlay(c);
                if (!e.StartRealPlay(c, cell, 1, s)) return 0;
                e.SetStreamType(c, s);
                return int{kRecord};
            };
        } else {
            // Without a restart the kind is switched in place; a switch to kind 1 also starts a
            // stream on surface 0.
            work = [c, s](CDevice& e) {
                if (s == 1) e.StartRealPlay(c, 0, 1, 1);
                e.SetStreamType(c, s);
                return int{kRecord};
            };
        }
    } else {
        // A channel that was not playing is started on the requested kind, and the tree item is
        // marked; families that keep a hidden stream also start the other kind on surface 0.
        work = [c, s, t, other, cell](CDevice& e) {
            if (!e.StartRealPlay(c, cell, 1, s)) return 0;
            e.SetStreamType(c, s);
            if (KeepsHiddenMainStream(t)) e.StartRealPlay(c, 0, 1, other);
            return kRecord | kMark;
        };
    }
    // A refused start returns 0, so neither the flags nor the mark change, but the group file is
    // still saved.
    Command(slot.deviceId, std::move(work), [this, c, s](CDevice* e, int result) {
        if (e && (result & kRecord)) {
            host_.WithDeviceState([&] {
                e->Stored().SetChannelPlaying(c, 1);
                // The stored kind is narrowed to a byte; only 0 and 1 reach it.
                e->Stored().SetChannelStream(c, static_cast<std::uint8_t>(s));
            });
        }
        if (e && (result & kMark)) host_.SetChannelOpenMark(*e, c, true);
        host_.SaveGroupFile();
    });
}

void LiveGrid::ForEachShownDevice(const std::function<void(CDevice&, int)>& visit) {
    // A device shown in several windows is visited once per window.
    for (int w = 0; w < kGridWindowCount; ++w) {
        const CDevice::CallbackGuard e = Held(slots_.Get(w));
        if (!e || !e->IsLoggedIn()) continue;
        // Empty windows, gone devices and logged-out devices are skipped, and the channel count is
        // capped at kMaxChannels.
        visit(*e, std::min(e->Stored().GetChannelCount(), CDevice::kMaxChannels));
    }
}

void LiveGrid::ToggleAudio(bool talk) {
    _stVideoWindowInfo slot;
    if (!SelectedChannel(slot)) {
        host_.ShowTip(kTipsCaption, kSelectDeviceText);
        return;
    }
    // Sound mutes every shown channel, talk unmutes them; talk from another device ends. The
    // flags change here, the device calls run on each device's worker in window order.
    ForEachShownDevice([this, talk](CDevice& e, int channels) {
        // Devices other than the current one, compared by pointer with currentDevice_ as
        // SelectWindow set it, lose their talk flags for talk or their sound flags for sound.
        const bool other = &e != currentDevice_;
        for (int i = 0; other && i < channels; ++i)
            talk ? e.Stored().SetTalkOn(i, 0) : e.Stored().SetSoundOn(i, 0);
        Command(e.GetDeviceId(),
                [channels, talk, other](CDevice& d) {
                    for (int i = 0; i < channels; ++i) {
                        // Sound mutes every shown channel (1) and talk unmutes them (0); the talk
                        // stop on another device repeats once per channel.
                        d.SetMute(i, talk ? 0 : 1);
                        if (talk && other) StopTalkOf(d);
                    }
                    return 1;
                },
                {});
    });
    const CDevice::CallbackGuard held = Held(slot);
    if (!held) return;
    CDevice& d = *held;
    const int c = slot.channel;
    const auto setOn = [talk, c](CDevice& e, int on) {
        talk ? e.Stored().SetTalkOn(c, on) : e.Stored().SetSoundOn(c, on);
    };
    const auto close = [talk, c](CDevice& e) { return talk ? StopTalkOf(e) : e.CloseSound(c); };
    // A channel already on has its flag cleared at once and its close posted, and no tip is shown.
    if (talk ? d.Stored().IsTalkOn(c) : d.Stored().IsSoundOn(c)) {
        setOn(d, 0);
        Command(slot.deviceId, close, {});
        return;
    }
    Command(
        slot.deviceId,
        [talk, c, close](CDevice& e) {
            // The old sound or talk is closed before opening so a new start begins from a closed
            // state; the flag is set only when the open returns nonzero.
            close(e);
            return talk ? StartTalkOf(e) : e.OpenSound(c);
        },
        [this, talk, setOn](CDevice* e, int opened) {
            if (!e) return;
            if (opened)
                setOn(*e, 1);
            else
                host_.ShowTip(kTipsCaption, talk ? kTalkFailedText : kSoundFailedText);
        });
}

void LiveGrid::StartAndPlace(int window, CDevice& device, int channel, int displayFlag) {
    // The surface is read before Assign so the start draws into this window's own surface.
    const SurfaceId cell = slots_.Get(window).videoWindow;
    const int id = device.GetDeviceId();
    slots_.Assign(window, &device, channel);
    ShowStatus(window, CellStatus::kConnecting);
    Changed();
    Command(
        id,
        [channel, cell, displayFlag](CDevice& d) { return d.StartRealPlay(channel, cell, displayFlag, 0); },
        [this, window, id, channel](CDevice* d, int started) {
            // The window is checked at completion because the operator may have dropped, closed or
            // exchanged it while the start ran.
            const bool here = Holds(window, id, channel);
            // A start that ran and succeeded is marked open and recorded as playing on kind 0.
            if (d && started) {
                host_.SetChannelOpenMark(*d, channel, true);
                host_.WithDeviceState([&] {
                    d->Stored().SetChannelPlaying(channel, 1);
                    d->Stored().SetChannelStream(channel, 0);
                });
                // Taken out of the grid while it opened: it must not play unseen.
                if (!here && slots_.FindChannelWindow(d, channel) < 0) {
                    Command(id, [channel](CDevice& e) { return e.StopRealPlay(channel); }, {});
                    host_.WithDeviceState([&] { d->Stored().SetChannelPlaying(channel, 0); });
                }
            } else if (here) {
                slots_.Clear(window);
                ShowStatus(window, CellStatus::kEmpty);
                Changed();
            }
            host_.SaveGroupFile();
        });
}

bool LiveGrid::OpenChannelInWindow(int window, CDevice& device, int channel) {
    if (window < 0 || window >= kGridWindowCount) return false;
    // The tree's open action always passes display flag 1, unlike a drop, which follows the title
    // setting.
    StartAndPlace(window, device, channel, 1);
    return true;
}

int LiveGrid::DropChannelAt(int x, int y, CDevice* d, int c) {
    const int target = HitTest(x, y);
    if (target < 0) return 0;
    const int flag = ShowTitle() ? 1 : 0;
    // A tree item without a channel has no device: it never "already holds" an empty window.
    const int current = d ? slots_.FindChannelWindow(d, c) : -1;
    // Dropping a channel on its own window restarts it only when it is not playing; a playing
    // channel is left as it is and 0 is returned.
    if (d && current == target) {
        bool playing;
        host_.WithDeviceState([&] { playing = d->Stored().IsChannelPlaying(c) != 0; });
        if (playing) return 0;
        StartAndPlace(target, *d, c, flag);
        return 1;
    }
    const _stVideoWindowInfo held = slots_.Get(target);
    bool emptied = false;
    if (held.device) {
        const int id = held.deviceId, hc = held.channel;
        // The window takes the dropped channel at once; the old one leaves when its stop is done.
        if (d) slots_.Clear(target);
        Command(
            id, [hc](CDevice& e) { return e.StopRealPlay(hc); },
            [this, target, id, hc](CDevice* e, int stopped) {
                if (!e || !stopped) return;
                host_.SetChannelOpenMark(*e, hc, false);
                host_.WithDeviceState([&] { e->Stored().SetChannelPlaying(hc, 0); });
                if (Holds(target, id, hc)) {
                    slots_.Clear(target);
                    Changed();
                }
            });
        emptied = true;
        Changed();
    }
    // A tree item without a channel returns 1 only when it emptied a window.
    if (!d) return emptied ? 1 : 0;
    if (current != -1) {
        // The channel already shows in another window: after the target's old channel was stopped
        // and its slot cleared, the swap moves the channel's stream and slot into the target. 0 is
        // returned because nothing new is started.
        SwapWindows(target, current);
        return 0;
    }
    StartAndPlace(target, *d, c, flag);
    return 1;
}

// --- Title strips ---

std::optional<std::array<std::string, kGridWindowCount>> LiveGrid::RefreshTitles() {
    if (!ShowTitle()) return std::nullopt;
    std::array<std::string, kGridWindowCount> texts;
    for (int w = 0; w < kGridWindowCount; ++w) {
        const _stVideoWindowInfo s = slots_.Get(w);
        texts[static_cast<std::size_t>(w)] =
            TitleText(w, s.deviceName.data(), s.channelName.data(), s.device != nullptr);
        // An empty window loses its record marks here, so a channel placed there later starts
        // without marks.
        if (!s.device) marks_[static_cast<std::size_t>(w)] = {};
    }
    return texts;
}

LiveGrid::Marks LiveGrid::MarksOf(int window) const {
    if (window < 0 || window >= kGridWindowCount) return {};
    return marks_[static_cast<std::size_t>(window)];
}

void LiveGrid::SetRecordMark(int window, int kind, bool on) {
    if (window < 0 || window >= kGridWindowCount) return;
    Marks& m = marks_[static_cast<std::size_t>(window)];
    // Kind 0 is manual, 1 scheduled and 2 alarm; any other kind changes nothing.
    if (kind == 0) m.manual = on;
    if (kind == 1) m.scheduled = on;
    if (kind == 2) m.alarm = on;
}

}  // namespace kv
