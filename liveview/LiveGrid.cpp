#include "liveview/LiveGrid.h"

#include <algorithm>
#include <cstdlib>

#include "device/CDevice.h"
#include "device/DeviceFactory.h"

namespace kv {

namespace {

// How a family's library handles a running stream, as its family registered it.
bool MovesStreams(int type) {
    return FamilyHas(type, kCapMovesStreams);
}
bool RestartsForStream(int type) {
    return FamilyHas(type, kCapRestartsForStreamKind);
}
bool RestartsAndMarks(int type) {
    return FamilyHas(type, kCapStreamCommandRestarts);
}
bool ReportsWholePicture(int type) {
    return FamilyHas(type, kCapWholePictureRect);
}
bool KeepsHiddenMainStream(int type) {
    return FamilyHas(type, kCapHiddenMainStream);
}

constexpr const char* kSelectDeviceText = "please select device you want to view,warning";
constexpr const char* kTipsCaption = "tips";

}  // namespace

LiveGrid::LiveGrid(CVideoWindowSlots& windowSlots, ILiveViewHost& host) : slots_(windowSlots), host_(host) {}

void LiveGrid::Changed() {
    if (changed_) changed_();
}

void LiveGrid::SetClientRect(const WinRect& client) {
    if (client == client_) return;
    client_ = client;
    Changed();
}

// --- Layout ---

LiveGrid::Layout LiveGrid::ComputeLayout() const {
    Layout out;
    out.single = single_;
    const bool title = ShowTitle();
    if (single_) {
        if (selected_ >= 0 && selected_ < kGridWindowCount)
            out.windows[static_cast<std::size_t>(selected_)] =
                SingleWindowPlacement(PaintArea(client_, host_.FullScreen()), title, host_.DisplayScale());
        return out;
    }
    const std::vector<WinRect> rects = ComputeLayoutRects(client_, mode_);
    const int first = FirstWindowOfPage(mode_, page_);
    for (std::size_t j = 0; j < rects.size(); ++j) {
        const int w = first + static_cast<int>(j);
        if (w < kGridWindowCount) out.windows[static_cast<std::size_t>(w)] = PlaceWindow(rects[j], title);
    }
    return out;
}

bool LiveGrid::WindowVisible(int window) const {
    if (window < 0 || window >= kGridWindowCount) return false;
    return ComputeLayout().windows[static_cast<std::size_t>(window)].has_value();
}

WinRect LiveGrid::CellRect(int window) const {
    if (window < 0 || window >= kGridWindowCount) return {};
    const Layout layout = ComputeLayout();
    const auto& p = layout.windows[static_cast<std::size_t>(window)];
    return p ? p->video : WinRect{};
}

int LiveGrid::HitTest(int x, int y) const {
    const Layout layout = ComputeLayout();
    for (int w = 0; w < kGridWindowCount; ++w) {
        const auto& p = layout.windows[static_cast<std::size_t>(w)];
        if (p && p->video.Contains(x, y)) return w;
    }
    return -1;
}

// --- Layout commands ---

void LiveGrid::SetLayoutMode(int n) {
    if (!IsWindowMode(n)) return;
    mode_ = n;
    page_ = 0;
    host_.WriteWinMode(n);
    single_ = false;
    Changed();
}

void LiveGrid::ShowLayout(int n, int page) {
    mode_ = n;
    page_ = IsWindowMode(n) ? std::clamp(page, 0, PageCount(n) - 1) : 0;
    single_ = false;
    Changed();
}

void LiveGrid::PrevPage() {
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
    slots_.SetShowTitle(!slots_.ShowTitle());
    Changed();
}

void LiveGrid::ShowAlarmWindow(int window) {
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
    if (selected_ >= 0 && !slots_.Get(selected_).device) return selected_;
    for (int w = 0; w < kGridWindowCount; ++w)
        if (!slots_.Get(w).device) return w;
    return -1;
}

// --- Mouse ---

void LiveGrid::SelectWindow(int window) {
    if (window < 0 || window >= kGridWindowCount) return;
    bool changed = false;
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
    if (changed) host_.OnSelectionChanged(window);
    Changed();
}

void LiveGrid::SelectWindowAt(int x, int y) {
    const int hit = HitTest(x, y);
    if (hit < 0) return;
    SelectWindow(hit);
    const _stVideoWindowInfo slot = slots_.Get(hit);
    if (slot.device) host_.SelectTreeChannel(*slot.device, slot.channel);
}

void LiveGrid::OnLButtonDown(int x, int y) {
    SelectWindowAt(x, y);
    if (!zoomMode_) return;
    bandWindow_ = HitTest(x, y);
    if (bandWindow_ < 0) return;
    const WinRect cell = CellRect(bandWindow_);
    bandActive_ = true;
    bandStart_ = bandEnd_ = {x - cell.left, y - cell.top};
}

void LiveGrid::OnMouseMove(int x, int y) {
    if (!bandActive_ || !zoomMode_) return;
    const WinRect cell = CellRect(bandWindow_);
    bandEnd_ = {x - cell.left, y - cell.top};
    bandRect_ = ZoomBand(bandStart_, bandEnd_, cell.Width(), cell.Height());
    if (band_) band_(bandWindow_, bandRect_);
}

void LiveGrid::OnLButtonUp(int x, int y) {
    if (dragArmed_) {
        const int target = HitTest(x, y);
        if (target >= 0 && target != dragSource_ &&
            (slots_.Get(target).device || slots_.Get(dragSource_).device) && !host_.PollingRunning()) {
            SwapWindows(target, dragSource_);
            host_.SaveGroupFile();
        }
        dragArmed_ = false;
        dragSource_ = -1;
    }
    if (!bandActive_ || !zoomMode_) return;
    bandActive_ = false;
    if (band_) band_(bandWindow_, {});
    const _stVideoWindowInfo slot = slots_.Get(bandWindow_);
    const BandDirection direction = DirectionOf(bandStart_, bandEnd_);
    const WinRect band = bandRect_;
    bandRect_ = {};
    if (!slot.device) return;
    CDevice& d = *slot.device;
    const int id = d.GetDeviceId();
    if (direction == BandDirection::Reset) {
        const DeviceRect none;
        d.SetSrcRect(id, slot.channel, &none, 0);
        tracked_ = {};
        return;
    }
    if (direction != BandDirection::ZoomIn) return;
    DeviceRect shown;
    d.GetSrcRect(id, slot.channel, &shown);
    const WinRect cell = CellRect(bandWindow_);
    const auto zoom = ReportsWholePicture(d.GetDeviceType())
                          ? TrackedZoom(band, tracked_, shown, cell.Width(), cell.Height())
                          : ComposeZoom(band, shown, cell.Width(), cell.Height());
    if (!zoom) return;
    if (ReportsWholePicture(d.GetDeviceType())) tracked_ = *zoom;
    d.SetSrcRect(id, slot.channel, &*zoom, 1);
}

void LiveGrid::OnLButtonDblClk() {
    if (selected_ < 0) return;
    if (single_ && host_.FullScreen()) host_.LeaveFullScreen();
    single_ = !single_;
    const _stVideoWindowInfo slot = slots_.Get(selected_);
    CDevice* d = slot.device;
    if (d && std::atoi(d->SoftVersionCopy().c_str()) >= kFirstSubStreamVersion && d->GetLoginNetMode() == 0 &&
        host_.LoginType() != 0) {
        const int c = slot.channel;
        bool playing = false;
        int stream = 0;
        {
            DeviceStateGuard l(host_);
            playing = d->IsChannelPlaying(c) != 0;
            stream = d->GetChannelStream(c);
        }
        const bool restart = RestartsForStream(d->GetDeviceType());
        if (single_ && playing && stream != 0) {
            rememberedStream_ = stream;
            d->SetStreamType(c, 0);
            {
                DeviceStateGuard l(host_);
                d->SetChannelStream(c, 0);
            }
            if (restart) {
                d->StopRealPlay(c);
                d->StartRealPlay(c, slot.videoWindow, 1, 0);
            }
        } else if (!single_ && rememberedStream_ != 0) {
            // Only a channel that entering the mode moved to the main stream goes back.
            rememberedStream_ = 0;
            if (stream == 0) {
                {
                    DeviceStateGuard l(host_);
                    d->SetChannelStream(c, 1);
                }
                d->SetStreamType(c, 1);
                if (restart) {
                    d->StopRealPlay(c);
                    d->StartRealPlay(c, slot.videoWindow, 1, 1);
                }
            }
        }
    }
    Changed();
}

std::vector<MenuRow> LiveGrid::OnRButtonDown(int x, int y) {
    SelectWindowAt(x, y);
    dragArmed_ = false;
    dragSource_ = -1;
    _stVideoWindowInfo slot;
    if (!SelectedChannel(slot)) return {};
    CDevice& d = *slot.device;
    MenuChannel c;
    c.softVersion = std::atoi(d.SoftVersionCopy().c_str());
    c.netMode = d.GetLoginNetMode();
    {
        DeviceStateGuard l(host_);
        c.playing = d.IsChannelPlaying(slot.channel) != 0;
        c.stream = d.GetChannelStream(slot.channel);
    }
    c.manualRecording = d.IsManualRecording(slot.channel) != 0;
    return WindowMenuRows(c);
}

void LiveGrid::MoveStream(const _stVideoWindowInfo& from, SurfaceId to) {
    if (!from.device) return;
    CDevice& d = *from.device;
    const int flag = ShowTitle() ? 1 : 0;
    if (MovesStreams(d.GetDeviceType())) {
        d.ChangeWindow(from.channel, to, flag);
        return;
    }
    int stream = 0;
    {
        DeviceStateGuard l(host_);
        stream = d.GetChannelStream(from.channel);
    }
    d.StopRealPlay(from.channel);
    d.StartRealPlay(from.channel, to, flag, stream);
}

void LiveGrid::SwapWindows(int a, int b) {
    if (a < 0 || b < 0 || a >= kGridWindowCount || b >= kGridWindowCount || a == b) return;
    const _stVideoWindowInfo sa = slots_.Get(a), sb = slots_.Get(b);
    MoveStream(sa, sb.videoWindow);
    MoveStream(sb, sa.videoWindow);
    slots_.Swap(a, b);
    std::swap(marks_[static_cast<std::size_t>(a)], marks_[static_cast<std::size_t>(b)]);
    Changed();
}

// --- View commands ---

bool LiveGrid::SelectedChannel(_stVideoWindowInfo& slot) const {
    if (selected_ < 0) return false;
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
    if (zoomMode_) return;
    slot.device->SetSrcRect(slot.device->GetDeviceId(), slot.channel, nullptr, 0);
    tracked_ = {};
}

void LiveGrid::CloseSelected(bool emptyAlways) {
    if (selected_ < 0) return;
    const int w = selected_;
    const _stVideoWindowInfo slot = slots_.Get(w);
    bool stopped = false;
    if (CDevice* d = slot.device) {
        const int c = slot.channel;
        stopped = d->StopRealPlay(c) != 0;
        if (stopped) {
            // Talk is the device's, whichever window started it.
            d->StopTalk();
            d->CloseSound(c);
            {
                DeviceStateGuard l(host_);
                d->SetChannelPlaying(c, 0);
            }
            d->SetSoundOn(c, 0);
            d->SetTalkOn(c, 0);
        }
    }
    if (stopped || emptyAlways) slots_.Clear(w);
    if (stopped) host_.SetChannelOpenMark(*slot.device, slot.channel, false);
    Changed();
    host_.SaveGroupFile();
}

void LiveGrid::OnConnectCamera() {
    if (selected_ < 0) return;
    const _stVideoWindowInfo slot = slots_.Get(selected_);
    if (CDevice* d = slot.device) {
        if (d->StartRealPlay(slot.channel, slot.videoWindow, 1, 0)) {
            {
                DeviceStateGuard l(host_);
                d->SetChannelPlaying(slot.channel, 1);
            }
            host_.SetChannelOpenMark(*d, slot.channel, true);
        }
    }
    host_.SaveGroupFile();
}

void LiveGrid::StreamCommand(int s) {
    _stVideoWindowInfo slot;
    if (!SelectedChannel(slot)) return;
    CDevice& d = *slot.device;
    const int c = slot.channel;
    const int other = s == 0 ? 1 : 0;
    const int t = d.GetDeviceType();
    bool playing = false;
    int k = 0;
    {
        DeviceStateGuard l(host_);
        playing = d.IsChannelPlaying(c) != 0;
        k = d.GetChannelStream(c);
    }
    const int login = host_.LoginType();
    const auto record = [&] {
        {
            DeviceStateGuard l(host_);
            d.SetChannelPlaying(c, 1);
            d.SetChannelStream(c, static_cast<std::uint8_t>(s));
        }
        d.SetStreamType(c, s);
    };
    if (playing) {
        if ((k == other && login == 0) || RestartsAndMarks(t)) {
            d.StopRealPlay(c);
            if (d.StartRealPlay(c, slot.videoWindow, 1, s)) {
                record();
                host_.SetChannelOpenMark(d, c, true);
                if (s == 1 && KeepsHiddenMainStream(t)) d.StartRealPlay(c, 0, 1, 1);
            }
        } else if (RestartsForStream(t)) {
            d.StopRealPlay(c);
            if (d.StartRealPlay(c, slot.videoWindow, 1, s)) record();
        } else {
            if (s == 1) d.StartRealPlay(c, 0, 1, 1);
            record();
        }
    } else if (d.StartRealPlay(c, slot.videoWindow, 1, s)) {
        record();
        host_.SetChannelOpenMark(d, c, true);
        if (KeepsHiddenMainStream(t)) d.StartRealPlay(c, 0, 1, other);
    }
    host_.SaveGroupFile();
}

void LiveGrid::ForEachShownChannel(const std::function<void(CDevice&, int)>& visit) {
    // A device shown in several windows is visited once per window.
    for (int w = 0; w < kGridWindowCount; ++w) {
        CDevice* e = slots_.Get(w).device;
        if (!e || !e->IsLoggedIn()) continue;
        const int count = std::min(e->GetChannelCount(), CDevice::kMaxChannels);
        for (int i = 0; i < count; ++i)
            visit(*e, i);
    }
}

void LiveGrid::ToggleSound() {
    _stVideoWindowInfo slot;
    if (!SelectedChannel(slot)) {
        host_.ShowTip(kTipsCaption, kSelectDeviceText);
        return;
    }
    ForEachShownChannel([this](CDevice& e, int i) {
        e.SetMute(i, 1);
        if (&e != currentDevice_) e.SetSoundOn(i, 0);
    });
    CDevice& d = *slot.device;
    const int c = slot.channel;
    if (d.IsSoundOn(c)) {
        d.CloseSound(c);
        d.SetSoundOn(c, 0);
        return;
    }
    d.CloseSound(c);
    if (d.OpenSound(c)) d.SetSoundOn(c, 1);
}

void LiveGrid::ToggleTalk() {
    _stVideoWindowInfo slot;
    if (!SelectedChannel(slot)) {
        host_.ShowTip(kTipsCaption, kSelectDeviceText);
        return;
    }
    ForEachShownChannel([this](CDevice& e, int i) {
        e.SetMute(i, 0);
        if (&e == currentDevice_) return;
        e.StopTalk();
        e.SetTalkOn(i, 0);
    });
    CDevice& d = *slot.device;
    const int c = slot.channel;
    if (d.IsTalkOn(c)) {
        d.StopTalk();
        d.SetTalkOn(c, 0);
        return;
    }
    d.StopTalk();
    if (d.StartTalk()) d.SetTalkOn(c, 1);
}

bool LiveGrid::StartAndPlace(int window, CDevice& device, int channel, int displayFlag) {
    const SurfaceId cell = slots_.Get(window).videoWindow;
    if (!device.StartRealPlay(channel, cell, displayFlag, 0)) return false;
    host_.SetChannelOpenMark(device, channel, true);
    {
        DeviceStateGuard l(host_);
        device.SetChannelPlaying(channel, 1);
        device.SetChannelStream(channel, 0);
    }
    slots_.Assign(window, &device, channel);
    Changed();
    return true;
}

bool LiveGrid::OpenChannelInWindow(int window, CDevice& device, int channel) {
    if (window < 0 || window >= kGridWindowCount) return false;
    return StartAndPlace(window, device, channel, 1);
}

int LiveGrid::DropChannelAt(int x, int y, CDevice* d, int c) {
    const int target = HitTest(x, y);
    if (target < 0) return 0;
    const int flag = ShowTitle() ? 1 : 0;
    // A tree item without a channel has no device: it never "already holds" an empty window.
    const int current = d ? slots_.FindChannelWindow(d, c) : -1;
    if (d && current == target) {
        bool playing;
        {
            DeviceStateGuard l(host_);
            playing = d->IsChannelPlaying(c) != 0;
        }
        if (playing) return 0;
        return StartAndPlace(target, *d, c, flag) ? 1 : 0;
    }
    const _stVideoWindowInfo held = slots_.Get(target);
    bool emptied = false;
    if (held.device && held.device->StopRealPlay(held.channel)) {
        host_.SetChannelOpenMark(*held.device, held.channel, false);
        {
            DeviceStateGuard l(host_);
            held.device->SetChannelPlaying(held.channel, 0);
        }
        slots_.Clear(target);
        emptied = true;
        Changed();
    }
    if (!d) return emptied ? 1 : 0;
    if (current != -1) {
        SwapWindows(target, current);
        return 0;
    }
    return StartAndPlace(target, *d, c, flag) ? 1 : 0;
}

// --- Title strips ---

std::optional<std::array<std::string, kGridWindowCount>> LiveGrid::RefreshTitles() {
    if (!ShowTitle()) return std::nullopt;
    std::array<std::string, kGridWindowCount> texts;
    for (int w = 0; w < kGridWindowCount; ++w) {
        const _stVideoWindowInfo s = slots_.Get(w);
        texts[static_cast<std::size_t>(w)] =
            TitleText(w, s.deviceName.data(), s.channelName.data(), s.device != nullptr);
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
    if (kind == 0) m.manual = on;
    if (kind == 1) m.scheduled = on;
    if (kind == 2) m.alarm = on;
}

}  // namespace kv
