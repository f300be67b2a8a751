/*
 * Watches the video of the grid windows and of streams moved into holders, turns each into a cell
 * status for the view, and restarts lost streams. The watch thread runs Check every
 * streamWatchPeriod. Check snapshots the listed devices and holders, updates a Window record per
 * grid window and per held stream through Look, posts changed statuses, reports devices with a
 * lost stream as disconnected (and as reconnected once none is lost), and queues restarts. The
 * restart thread runs Restart for each queued channel and records when it ended, so Look counts
 * the next wait from then. restartMutex_ guards the queue and the held maps the two threads share;
 * per-window values go through atomics.
 */
#include "hub/StreamWatch.h"

#include <iterator>
#include <map>
#include <optional>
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
    // Every window reads as empty until the first Check stores its status.
    for (auto& s : shown_)
        s.store(static_cast<int>(kv::CellStatus::kEmpty));
    // The minimum steady time means no restart has ended, so Look never takes it as later than a
    // window's last restart.
    for (auto& e : restartEnded_)
        e.store(kv::Clock::Steady::min().time_since_epoch().count());
}

StreamWatch::~StreamWatch() {
    Stop(hub_.Profile().timing.loginThreadStop);
}

bool StreamWatch::Start() {
    const auto period = hub_.Profile().timing.streamWatchPeriod;
    // The loop ends when a stop is requested or WaitFor returns false.
    const bool watching = watch_.Start([this, period](kv::WorkerThread& self) {
        while (!self.StopRequested()) {
            Check();
            if (!self.WaitFor(period)) return;
        }
    });
    // The restart thread is started even when the watch thread failed to start. The result is true
    // only when both started.
    return restarter_.Start([this](kv::WorkerThread& self) { RunRestarts(self); }) && watching;
}

bool StreamWatch::Stop(std::chrono::milliseconds limit) {
    bool ended = true;
    // Each running thread is stopped even when the other did not end in time. The result is true
    // only when every stopped thread ended within the limit.
    if (watch_.Running()) ended = watch_.Stop(limit);
    if (restarter_.Running()) ended = restarter_.Stop(limit) && ended;
    return ended;
}

kv::CellStatus StreamWatch::Status(int window) const {
    // A window out of range reads as empty rather than indexing past the array.
    if (window < 0 || window >= CVideoWindowSlots::kWindowCount) return kv::CellStatus::kEmpty;
    return static_cast<kv::CellStatus>(shown_[static_cast<std::size_t>(window)].load());
}

void StreamWatch::NoteShown(int window, kv::CellStatus status) {
    if (window < 0 || window >= CVideoWindowSlots::kWindowCount) return;
    shown_[static_cast<std::size_t>(window)].store(static_cast<int>(status));
}

std::uint64_t StreamWatch::ArrivalsOf(kv::SurfaceId surface) const {
    const std::shared_ptr<kv::VideoSurface> s = surfaces_.Find(surface);
    // A surface that is no longer registered counts 0 arrivals. Look treats any change of the
    // count, even down to 0, as a new picture.
    return s ? s->Arrivals() : 0;
}

kv::CellStatus StreamWatch::HolderStatus(int deviceId, int channel) const {
    // heldShown_ is replaced under this lock by Check, so the lookup sees one complete round.
    std::lock_guard<std::mutex> l(restartMutex_);
    const auto it = heldShown_.find({deviceId, channel});
    return it == heldShown_.end() ? kv::CellStatus::kEmpty : it->second;
}

kv::CellFacts StreamWatch::Look(Window& s, CDevice& device, kv::SurfaceId surface, kv::Clock::Steady now,
                                bool polling, kv::Clock::Steady restartEnded, std::set<int>& lostDevices,
                                std::vector<Key>& restarts) {
    const kv::HubTiming& timing = hub_.Profile().timing;
    const int channel = s.channel;
    bool loggedIn = false, online = false, playing = false;
    // The three values are read together inside WithDeviceState, so they describe one moment of
    // the device.
    hub_.WithDeviceState([&] {
        loggedIn = device.IsLoggedIn() != 0;
        online = device.GetStatus() == DEVICE_STATUS_ONLINE;
        playing = device.Stored().IsChannelPlaying(channel) != 0;
    });
    // A device the watch reported lost keeps its link as far as the watch is concerned.
    const bool linkUp = loggedIn && (online || reported_.count(s.deviceId) > 0);
    // A link that comes up, or a stream that opens, is waited for afresh.
    if ((linkUp && !s.linkUp) || (playing && !s.playing)) {
        s.since = now;
        s.seen = false;
    }
    // everUp stays true once any link came up for this record; a reset of the record clears it.
    s.everUp = s.everUp || linkUp;
    s.linkUp = linkUp;
    s.playing = playing;
    const std::uint64_t arrivals = ArrivalsOf(surface);
    // A changed arrival count restarts the quiet time, marks a picture seen and ends a lost state.
    if (arrivals != s.arrivals) {
        s.arrivals = arrivals;
        s.since = now;
        s.seen = true;
        if (s.lost) {
            s.lost = false;
            kv::LogLine("device %d (%s) channel %d: pictures again on surface %u", s.deviceId,
                        device.Stored().GetName(), channel, static_cast<unsigned>(surface));
        }
    }
    const kv::DeviceFamily* family = hub_.Families().Find(device.GetDeviceType());
    // A device whose family is unknown or lacks kCapRestoresStreams can be reported lost but is
    // never restarted.
    const bool restores = family && family->Has(kv::kCapRestoresStreams);
    // A loss is only declared outside polling, with the link up and the channel playing. With the
    // default 10000 ms, a stream quiet since t=0 is lost at t=10000.
    if (!s.lost && !polling && linkUp && playing && now - s.since >= timing.streamLost) {
        s.lost = true;
        ++losses_;
        // Backdating by streamLost makes the block below queue the first restart in this same
        // round, because now minus lastRestart equals streamLost.
        s.lastRestart = now - timing.streamLost;
        kv::LogLine("device %d (%s) channel %d: no video for %lld ms with the link open; the stream is lost",
                    s.deviceId, device.Stored().GetName(), channel,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(now - s.since).count()));
    }
    if (s.lost) {
        lostDevices.insert(s.deviceId);
        // A restart that waited on its device long counts from its end, not from when it was asked.
        if (restartEnded > s.lastRestart) s.lastRestart = restartEnded;
        // Restarts of a lost stream come at most one streamLost apart. With 10000 ms, a restart
        // asked at t=10 s is asked again at t=20 s, or later when the restart's end moved
        // lastRestart forward.
        if (restores && linkUp && !polling && now - s.lastRestart >= timing.streamLost) {
            s.lastRestart = now;
            restarts.emplace_back(s.deviceId, channel);
        }
    }
    kv::CellFacts facts;
    facts.assigned = true;
    facts.linkUp = linkUp;
    facts.everUp = s.everUp;
    facts.streamLost = s.lost;
    facts.restores = restores;
    facts.pictureSeen = s.seen;
    facts.quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.since);
    return facts;
}

void StreamWatch::Check() {
    const kv::HubTiming& timing = hub_.Profile().timing;
    const kv::CellBounds bounds{timing.pictureLate, timing.streamLost};
    const auto now = hub_.GetClock().SteadyNow();
    // While polling runs, Look declares no loss and queues no restart.
    const bool polling = hub_.PollingRunning();

    // The windows name devices by pointer: only those still listed are looked at, held for
    // the look so none is freed meanwhile.
    std::map<const CDevice*, CDevice::CallbackGuard> listed;
    std::map<int, CDevice*> byId;
    const int count = hub_.Wiring().devices.GetCount();
    // byId finds devices for the holders. listed holds a guard per device so none is freed until
    // listed is cleared below. Empty guards are skipped.
    for (int i = 0; i < count; ++i) {
        CDevice::CallbackGuard d = hub_.Wiring().devices.GetAtGuarded(i);
        if (!d) continue;
        byId.emplace(d->GetDeviceId(), d.get());
        listed.emplace(d.get(), std::move(d));
    }
    // Channels whose stream a holder has; their grid windows count as away.
    const std::vector<StreamHolder> holders = hub_.Wiring().windows.Holders();
    std::set<Key> heldKeys;
    for (const StreamHolder& h : holders)
        heldKeys.emplace(h.deviceId, h.channel);

    std::set<int> lostDevices;
    std::vector<std::pair<int, kv::CellStatus>> changed;
    std::vector<Key> restarts;

    // The held streams, each on its holder's surface.
    std::map<Key, kv::CellStatus> heldShown;
    std::set<Key> heldLost;
    for (const StreamHolder& h : holders) {
        const Key key{h.deviceId, h.channel};
        const auto found = byId.find(h.deviceId);
        // A holder whose device is no longer listed is skipped, and its held_ record is dropped
        // after the window loop because it gets no status this round.
        if (found == byId.end()) continue;
        CDevice* device = found->second;
        Window& s = held_[key];
        // A new device object or surface for the key starts the record afresh and forgets a
        // restart end recorded for the old one.
        if (s.device != device || s.surface != h.surface) {
            s = Window{};
            s.device = device;
            s.deviceId = h.deviceId;
            s.channel = h.channel;
            s.surface = h.surface;
            s.arrivals = ArrivalsOf(s.surface);
            s.since = now;
            std::lock_guard<std::mutex> l(restartMutex_);
            heldRestartEnded_.erase(key);
        }
        // Steady minimum stands for no restart ended for this key.
        kv::Clock::Steady ended = kv::Clock::Steady::min();
        {
            std::lock_guard<std::mutex> l(restartMutex_);
            if (const auto e = heldRestartEnded_.find(key); e != heldRestartEnded_.end()) ended = e->second;
        }
        const kv::CellFacts facts = Look(s, *device, s.surface, now, polling, ended, lostDevices, restarts);
        heldShown[key] = kv::DecideCellStatus(facts, bounds);
        if (s.lost) heldLost.insert(key);
    }
    for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w) {
        const _stVideoWindowInfo slot = hub_.Wiring().windows.Get(w);
        // A window's device pointer is only used when that device is still listed. Otherwise the
        // window is treated as empty, with no device and channel -1.
        const auto found = slot.device ? listed.find(slot.device) : listed.end();
        CDevice* device = found == listed.end() ? nullptr : found->second.get();
        Window& s = windows_[static_cast<std::size_t>(w)];
        const int channel = device ? slot.channel : -1;
        const bool away = device && heldKeys.count({device->GetDeviceId(), channel}) > 0;
        // Any change of device, channel, surface or away state starts the window's record afresh.
        if (device != s.device || channel != s.channel || slot.videoWindow != s.surface || away != s.away) {
            // A stream back from its holder goes on as it was watched there: the window showed its
            // pictures meanwhile, so it is not being opened now.
            const bool back = s.away && !away && device == s.device && channel == s.channel;
            // held_ still holds the holder's record from the last round, because records without a
            // holder are only erased after this loop. The lost state is not carried over.
            const auto there = back ? held_.find({s.deviceId, channel}) : held_.end();
            s = Window{};
            s.device = device;
            s.deviceId = device ? device->GetDeviceId() : -1;
            s.channel = channel;
            s.surface = slot.videoWindow;
            s.arrivals = ArrivalsOf(s.surface);
            s.since = now;
            s.away = away;
            if (there != held_.end()) {
                s.since = there->second.since;
                s.seen = there->second.seen;
                s.everUp = there->second.everUp;
                s.linkUp = there->second.linkUp;
                s.playing = there->second.playing;
            }
            // A restart end of the previous assignment must not count for the new one.
            restartEnded_[static_cast<std::size_t>(w)].store(
                kv::Clock::Steady::min().time_since_epoch().count());
        }
        kv::CellFacts facts;
        facts.assigned = device != nullptr;
        // A window whose stream a holder has counts nothing: the holder is watched.
        facts.away = away;
        if (device && !away) {
            const kv::Clock::Steady ended{
                kv::Clock::Steady::duration(restartEnded_[static_cast<std::size_t>(w)].load())};
            facts = Look(s, *device, s.surface, now, polling, ended, lostDevices, restarts);
        }
        // Restart reads this on the restart thread to skip windows whose pictures came back.
        lostNow_[static_cast<std::size_t>(w)].store(s.lost);
        kv::CellStatus status = kv::DecideCellStatus(facts, bounds);
        // It shows the holder's pictures meanwhile, so it says what the holder's stream does.
        if (away)
            if (const auto h = heldShown.find({s.deviceId, channel}); h != heldShown.end())
                status = h->second;
        auto& shown = shown_[static_cast<std::size_t>(w)];
        // exchange stores the new status and returns the old one, so only real changes are posted.
        if (shown.exchange(static_cast<int>(status)) != static_cast<int>(status))
            changed.emplace_back(w, status);
    }

    // Held records that got no status this round are dropped.
    for (auto it = held_.begin(); it != held_.end();)
        it = heldShown.count(it->first) ? std::next(it) : held_.erase(it);
    {
        std::lock_guard<std::mutex> l(restartMutex_);
        // Swapping publishes this round's maps to HolderStatus and Restart. The old maps land in
        // the locals and are discarded.
        heldShown_.swap(heldShown);
        heldLost_.swap(heldLost);
        // Restart ends are kept only for keys still held.
        for (auto it = heldRestartEnded_.begin(); it != heldRestartEnded_.end();)
            it = heldShown_.count(it->first) ? std::next(it) : heldRestartEnded_.erase(it);
    }
    // The guards are released here. Everything below works by device id only, so a device freed
    // afterwards is never touched through a stale pointer.
    listed.clear();

    // A lost stream reaches the device's state like a lost link, once, and its return likewise.
    for (int id : lostDevices)
        if (reported_.insert(id).second) hub_.QueueDeviceMessage(id, MSG_DEVICE_DISCONNECTED, nullptr, 0);
    // A reported device with no lost stream this round gets a reconnect and leaves reported_, so a
    // later loss is reported again.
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
            // restartPending_ keeps a channel from being queued twice while an earlier request for
            // it still waits or runs.
            for (const auto& r : restarts)
                if (restartPending_.insert(r).second) restartQueue_.push_back(r);
        }
        // The restart thread is woken so it need not sit out its streamLost wait.
        restarter_.Wake();
    }
}

void StreamWatch::RunRestarts(kv::WorkerThread& self) {
    while (!self.StopRequested()) {
        std::deque<std::pair<int, int>> todo;
        {
            std::lock_guard<std::mutex> l(restartMutex_);
            // The whole queue is taken under the lock so that Restart, which locks restartMutex_
            // itself, runs without it held; holding this non-recursive mutex across the call would
            // deadlock.
            todo.swap(restartQueue_);
        }
        for (const auto& [id, channel] : todo) {
            if (self.StopRequested()) return;
            Restart(id, channel);
            std::lock_guard<std::mutex> l(restartMutex_);
            // The pending mark is cleared only after the restart ran, so Check cannot queue the
            // channel again meanwhile.
            restartPending_.erase({id, channel});
        }
        // The thread waits only after a round with nothing to do. After a batch it loops at once
        // to pick up requests queued meanwhile.
        if (todo.empty() && !self.WaitFor(hub_.Profile().timing.streamLost)) return;
    }
}

void StreamWatch::Restart(int deviceId, int channel) {
    CDevice::CallbackGuard device = hub_.Wiring().devices.FindDeviceGuarded(deviceId);
    // Nothing is done for an unlisted device, while the hub closes, or while polling runs.
    if (!device || hub_.Closing() || hub_.PollingRunning()) return;
    // The stream opens again where it draws now: in its holder while one has it, else in its
    // grid window. Pictures that came while the restart waited its turn need no restart.
    const Key key{deviceId, channel};
    const std::optional<StreamHolder> holder = hub_.Wiring().windows.Holder(deviceId, channel);
    int window = -1;
    kv::SurfaceId surface = 0;
    int titleFlag = 0;
    if (holder) {
        std::lock_guard<std::mutex> l(restartMutex_);
        // The holder's stream is only reopened when the last Check still counted it lost.
        if (!heldLost_.count(key)) return;
        surface = holder->surface;
    } else {
        window = hub_.Wiring().windows.FindChannelWindow(device.get(), channel);
        // A window that no longer holds the channel, or whose pictures came back since the
        // request, needs no restart.
        if (window < 0 || !lostNow_[static_cast<std::size_t>(window)].load()) return;
        surface = hub_.Wiring().windows.Get(window).videoWindow;
        titleFlag = hub_.Wiring().windows.ShowTitle() ? 1 : 0;
    }
    std::uint8_t stream = 0;
    // The channel's stream choice is read inside WithDeviceState, like the other device state.
    hub_.WithDeviceState([&] { stream = device->Stored().GetChannelStream(channel); });
    ++restarts_;
    // The stream is stopped before it is started again, and the playing flag is stored from the
    // start's result.
    device->StopRealPlay(channel);
    const bool opened = device->StartRealPlay(channel, surface, titleFlag, stream) != 0;
    hub_.WithDeviceState([&] { device->Stored().SetChannelPlaying(channel, opened ? 1 : 0); });
    const auto ended = hub_.GetClock().SteadyNow();
    if (holder) {
        std::lock_guard<std::mutex> l(restartMutex_);
        // Check passes this end to Look, so the next restart of the key counts from when this one
        // finished.
        heldRestartEnded_[key] = ended;
        kv::LogLine("device %d (%s) channel %d: lost stream %s in its %s", deviceId,
                    device->Stored().GetName(), channel, opened ? "opened again" : "cannot be opened yet",
                    holder->name.c_str());
    } else {
        // The end is stored as a raw steady count so Check can read it atomically for the window.
        restartEnded_[static_cast<std::size_t>(window)].store(ended.time_since_epoch().count());
        kv::LogLine("device %d (%s) channel %d: lost stream %s in window %d", deviceId,
                    device->Stored().GetName(), channel, opened ? "opened again" : "cannot be opened yet",
                    window);
    }
    // The tree's open mark follows the result, open or closed.
    hub_.PostToView(
        [deviceId, channel, opened](IHubView& v) { v.SetChannelOpenMark(deviceId, channel, opened); });
}
