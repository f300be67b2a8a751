#include "hub/StreamWatch.h"

#include <map>
#include <vector>

#include "device/CDevice.h"
#include "device/DeviceFactory.h"
#include "hub/COrvikHub.h"
#include "platform/Log.h"
#include "wire/DeviceMessage.h"

StreamWatch::StreamWatch(COrvikHub& hub, kv::SurfaceRegistry& surfaces)
    : hub_(hub),
      surfaces_(surfaces),
      watch_("stream watch", hub.GetClock()),
      restarter_("stream restart", hub.GetClock()) {
    for (auto& s : shown_)
        s.store(static_cast<int>(kv::CellStatus::kEmpty));
    for (auto& e : restartEnded_)
        e.store(kv::Clock::Steady::min().time_since_epoch().count());
}

StreamWatch::~StreamWatch() {
    Stop(hub_.Settings().timing.loginThreadStop);
}

bool StreamWatch::Start() {
    const auto period = hub_.Settings().timing.streamWatchPeriod;
    const bool watching = watch_.Start([this, period](kv::WorkerThread& self) {
        while (!self.StopRequested()) {
            Check();
            if (!self.WaitFor(period)) return;
        }
    });
    return restarter_.Start([this](kv::WorkerThread& self) { RunRestarts(self); }) && watching;
}

bool StreamWatch::Stop(std::chrono::milliseconds limit) {
    bool ended = true;
    if (watch_.Running()) ended = watch_.Stop(limit);
    if (restarter_.Running()) ended = restarter_.Stop(limit) && ended;
    return ended;
}

kv::CellStatus StreamWatch::Status(int window) const {
    if (window < 0 || window >= CVideoWindowSlots::kWindowCount) return kv::CellStatus::kEmpty;
    return static_cast<kv::CellStatus>(shown_[static_cast<std::size_t>(window)].load());
}

void StreamWatch::NoteShown(int window, kv::CellStatus status) {
    if (window < 0 || window >= CVideoWindowSlots::kWindowCount) return;
    shown_[static_cast<std::size_t>(window)].store(static_cast<int>(status));
}

std::uint64_t StreamWatch::ArrivalsOf(kv::SurfaceId surface) const {
    const std::shared_ptr<kv::VideoSurface> s = surfaces_.Find(surface);
    return s ? s->Arrivals() : 0;
}

void StreamWatch::Check() {
    const kv::HubTiming& timing = hub_.Settings().timing;
    const kv::CellBounds bounds{timing.pictureLate, timing.streamLost};
    const auto now = hub_.GetClock().SteadyNow();
    const bool polling = hub_.PollingRunning();

    // The windows name devices by pointer: only those still listed are looked at, held for
    // the look so none is freed meanwhile.
    std::map<const CDevice*, CDevice::CallbackGuard> listed;
    const int count = hub_.Devices().GetCount();
    for (int i = 0; i < count; ++i) {
        CDevice::CallbackGuard d = hub_.Devices().GetAtGuarded(i);
        if (d) listed.emplace(d.get(), std::move(d));
    }

    std::set<int> lostDevices;
    std::vector<std::pair<int, kv::CellStatus>> changed;
    std::vector<std::pair<int, int>> restarts;
    for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w) {
        const _stVideoWindowInfo slot = hub_.Windows().Get(w);
        const auto found = slot.device ? listed.find(slot.device) : listed.end();
        CDevice* device = found == listed.end() ? nullptr : found->second.get();
        Window& s = windows_[static_cast<std::size_t>(w)];
        const int channel = device ? slot.channel : -1;
        if (device != s.device || channel != s.channel || slot.videoWindow != s.surface) {
            s = Window{};
            s.device = device;
            s.deviceId = device ? device->GetDeviceId() : -1;
            s.channel = channel;
            s.surface = slot.videoWindow;
            s.arrivals = ArrivalsOf(s.surface);
            s.since = now;
            restartEnded_[static_cast<std::size_t>(w)].store(
                kv::Clock::Steady::min().time_since_epoch().count());
        }
        kv::CellFacts facts;
        facts.assigned = device != nullptr;
        bool restores = false;
        if (device) {
            bool loggedIn = false, online = false, playing = false;
            {
                std::lock_guard<std::mutex> l(hub_.DeviceEventLock());
                loggedIn = device->IsLoggedIn() != 0;
                online = device->GetStatus() == DEVICE_STATUS_ONLINE;
                playing = device->IsChannelPlaying(channel) != 0;
            }
            // A device the watch reported lost keeps its link as far as the watch is concerned.
            const bool linkUp = loggedIn && (online || reported_.count(s.deviceId) > 0);
            // A link that comes up, or a stream that opens, is waited for afresh.
            if ((linkUp && !s.linkUp) || (playing && !s.playing)) {
                s.since = now;
                s.seen = false;
            }
            s.everUp = s.everUp || linkUp;
            s.linkUp = linkUp;
            s.playing = playing;
            const std::uint64_t arrivals = ArrivalsOf(s.surface);
            if (arrivals != s.arrivals) {
                s.arrivals = arrivals;
                s.since = now;
                s.seen = true;
                if (s.lost) {
                    s.lost = false;
                    kv::LogLine("device %d (%s) channel %d: pictures again in window %d", s.deviceId,
                                device->GetName(), channel, w);
                }
            }
            const kv::DeviceFamily* family = hub_.Families().Find(device->GetDeviceType());
            restores = family && family->Has(kv::kCapRestoresStreams);
            if (!s.lost && !polling && linkUp && playing && now - s.since >= timing.streamLost) {
                s.lost = true;
                ++losses_;
                s.lastRestart = now - timing.streamLost;
                kv::LogLine(
                    "device %d (%s) channel %d: no video for %lld ms with the link open; the stream is lost",
                    s.deviceId, device->GetName(), channel,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(now - s.since).count()));
            }
            if (s.lost) {
                lostDevices.insert(s.deviceId);
                // A restart that waited on its device long counts from its end, not from when it
                // was asked.
                const kv::Clock::Steady ended{
                    kv::Clock::Steady::duration(restartEnded_[static_cast<std::size_t>(w)].load())};
                if (ended > s.lastRestart) s.lastRestart = ended;
                if (restores && linkUp && !polling && now - s.lastRestart >= timing.streamLost) {
                    s.lastRestart = now;
                    restarts.emplace_back(s.deviceId, channel);
                }
            }
            facts.linkUp = linkUp;
            facts.everUp = s.everUp;
            facts.streamLost = s.lost;
            facts.restores = restores;
            facts.pictureSeen = s.seen;
            facts.quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.since);
        }
        lostNow_[static_cast<std::size_t>(w)].store(s.lost);
        const kv::CellStatus status = kv::DecideCellStatus(facts, bounds);
        auto& shown = shown_[static_cast<std::size_t>(w)];
        if (shown.exchange(static_cast<int>(status)) != static_cast<int>(status))
            changed.emplace_back(w, status);
    }
    listed.clear();

    // A lost stream reaches the device's state like a lost link, once, and its return likewise.
    for (int id : lostDevices)
        if (reported_.insert(id).second) hub_.QueueDeviceMessage(id, MSG_DEVICE_DISCONNECTED, nullptr, 0);
    for (auto it = reported_.begin(); it != reported_.end();) {
        if (lostDevices.count(*it)) {
            ++it;
            continue;
        }
        hub_.QueueDeviceMessage(*it, MSG_DEVICE_RECONNECTED, nullptr, 0);
        it = reported_.erase(it);
    }
    if (!changed.empty())
        hub_.PostToView([changed](IHubView& v) {
            for (const auto& [window, status] : changed)
                v.SetCellStatus(window, status);
        });
    if (!restarts.empty()) {
        {
            std::lock_guard<std::mutex> l(restartMutex_);
            for (const auto& r : restarts)
                if (restartPending_.insert(r).second) restartQueue_.push_back(r);
        }
        restarter_.Wake();
    }
}

void StreamWatch::RunRestarts(kv::WorkerThread& self) {
    while (!self.StopRequested()) {
        std::deque<std::pair<int, int>> todo;
        {
            std::lock_guard<std::mutex> l(restartMutex_);
            todo.swap(restartQueue_);
        }
        for (const auto& [id, channel] : todo) {
            if (self.StopRequested()) return;
            Restart(id, channel);
            std::lock_guard<std::mutex> l(restartMutex_);
            restartPending_.erase({id, channel});
        }
        if (todo.empty() && !self.WaitFor(hub_.Settings().timing.streamLost)) return;
    }
}

void StreamWatch::Restart(int deviceId, int channel) {
    CDevice::CallbackGuard device = hub_.Devices().FindDeviceGuarded(deviceId);
    if (!device || hub_.Closing() || hub_.PollingRunning()) return;
    const int window = hub_.Windows().FindChannelWindow(device.get(), channel);
    // Pictures that came while the restart waited its turn need no restart.
    if (window < 0 || !lostNow_[static_cast<std::size_t>(window)].load()) return;
    const kv::SurfaceId surface = hub_.Windows().Get(window).videoWindow;
    std::uint8_t stream = 0;
    {
        std::lock_guard<std::mutex> l(hub_.DeviceEventLock());
        stream = device->GetChannelStream(channel);
    }
    ++restarts_;
    device->StopRealPlay(channel);
    const bool opened =
        device->StartRealPlay(channel, surface, hub_.Windows().ShowTitle() ? 1 : 0, stream) != 0;
    {
        std::lock_guard<std::mutex> l(hub_.DeviceEventLock());
        device->SetChannelPlaying(channel, opened ? 1 : 0);
    }
    restartEnded_[static_cast<std::size_t>(window)].store(
        hub_.GetClock().SteadyNow().time_since_epoch().count());
    kv::LogLine("device %d (%s) channel %d: lost stream %s in window %d", deviceId, device->GetName(),
                channel, opened ? "opened again" : "cannot be opened yet", window);
    hub_.PostToView(
        [deviceId, channel, opened](IHubView& v) { v.SetChannelOpenMark(deviceId, channel, opened); });
}
