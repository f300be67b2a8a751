/*
 * Runs a background round over the device list that logs in each device not yet logged in, spacing
 * failed logins per device with a growing backoff. A successful login marks the device online,
 * tells the view and, when the connection setting asks for it, reopens the channels its grid
 * windows or holders had. PauseAndWaitIdle and the Busy marker let another thread stop the rounds
 * and wait until no device is being handled. The wait between rounds shrinks to the earliest retry
 * due.
 */
#include "hub/DeviceConnector.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "device/CDevice.h"
#include "hub/COrvikHub.h"
#include "platform/Log.h"

namespace {

// Older devices of the maker cannot reopen a sub stream after a local login.
constexpr int kFirstSubStreamVersion = 47;

}  // namespace

DeviceConnector::DeviceConnector(COrvikHub& hub) : hub_(hub), thread_("device connection", hub.GetClock()) {}

DeviceConnector::~DeviceConnector() {
    // Stops with the profile's login-thread limit in case Stop was not called first.
    Stop(hub_.Profile().timing.loginThreadStop);
}

bool DeviceConnector::Start() {
    // Cleared so `roundComplete_` reports only rounds finished since this start.
    roundComplete_.store(false);
    return thread_.Start([this](kv::WorkerThread& self) { Body(self); });
}

bool DeviceConnector::Stop(std::chrono::milliseconds limit) {
    // Pausing first makes a running Round return at its next check instead of going on to the next
    // device.
    paused_.store(true);
    if (!thread_.Running()) return true;
    return thread_.Stop(limit);
}

void DeviceConnector::PauseAndWaitIdle() {
    paused_.store(true);
    std::unique_lock<std::mutex> l(busyMutex_);
    // Returns once no device step is in progress; with `paused_` already set, the round cannot
    // begin another.
    busyCv_.wait(l, [this] { return !busy_; });
}

DeviceConnector::Busy::Busy(DeviceConnector& c) : c_(c) {
    std::lock_guard<std::mutex> l(c_.busyMutex_);
    c_.busy_ = true;
}

DeviceConnector::Busy::~Busy() {
    {
        std::lock_guard<std::mutex> l(c_.busyMutex_);
        c_.busy_ = false;
    }
    // Notified after the lock is released, so the woken waiter can take the lock at once.
    c_.busyCv_.notify_all();
}

void DeviceConnector::Body(kv::WorkerThread& self) {
    const auto& timing = hub_.Profile().timing;
    while (!self.StopRequested()) {
        if (paused_.load()) {
            // While paused, the thread only polls the flag, and ends when WaitFor returns false.
            if (!self.WaitFor(timing.pausePoll)) return;
            continue;
        }
        if (!Round(self)) return;
        roundComplete_.store(true);
        ++rounds_;
        if (!self.WaitFor(NextRoundWait())) return;
    }
}

bool DeviceConnector::Round(kv::WorkerThread& self) {
    CDeviceList& list = hub_.Wiring().devices;
    // The count is read once; a list that shrinks during the round is caught by the guarded lookup
    // and the check after login.
    const int count = list.GetCount();
    for (int i = 0; i < count; ++i) {
        if (self.StopRequested()) return false;
        if (paused_.load()) return true;
        Busy busy(*this);
        // Checked again after marking busy: a pause set just before Busy saw `busy_` false and
        // returned, so no login may start now.
        if (paused_.load()) return true;
        CDevice::CallbackGuard device = list.GetAtGuarded(i);
        if (!device || device->GetDeviceType() == 0 || device->IsLoggedIn() ||
            device->GetStatus() == DEVICE_STATUS_USER_DISCONNECTED || device->RepairingLink())
            continue;
        const int id = device->GetDeviceId();
        kv::Clock& clock = hub_.GetClock();
        // A device still inside its backoff is skipped this round without a login attempt.
        if (auto it = retry_.find(id); it != retry_.end() && clock.SteadyNow() < it->second.due) continue;
        const int result = device->Login();
        if (result != 1) {
            auto it =
                retry_.try_emplace(id, Retry{kv::RetryBackoff(hub_.Profile().timing.loginBackoff), {}}).first;
            const auto wait = it->second.backoff.NextWait();
            it->second.due = clock.SteadyNow() + wait;
            // The insert succeeds only on the first failure in a run, so one line is logged per
            // run; a success erases the id and the next failure logs again.
            if (failing_.insert(id).second)
                kv::LogLine("device %d (%s): login failed (%d); retried with growing waits", id,
                            device->Stored().GetName(), result);
            continue;
        }
        failing_.erase(id);
        retry_.erase(id);
        kv::LogLine("device %d (%s) logged in", id, device->Stored().GetName());
        hub_.DailyLog().WriteLinkLog(id, 0, device.get(), 1);
        // A device the device panel removed meanwhile ends the round.
        if (list.GetAt(i) != device.get()) return true;
        OnLoggedIn(*device);
    }
    return true;
}

std::chrono::milliseconds DeviceConnector::NextRoundWait() const {
    auto wait = hub_.Profile().timing.loginRoundWait;
    const auto now = hub_.GetClock().SteadyNow();
    for (const auto& [id, r] : retry_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(r.due - now);
        // Example: a retry due in 200 ms shortens the wait to 200 ms if the round wait is longer;
        // a retry already past due gives 1 ms, never zero or negative.
        wait = std::min(wait, std::max(left, std::chrono::milliseconds(1)));
    }
    return wait;
}

void DeviceConnector::OnLoggedIn(CDevice& device) {
    const int id = device.GetDeviceId();
    hub_.WithDeviceState([&] { device.SetStatus(DEVICE_STATUS_ONLINE); });
    hub_.PostToView([id](IHubView& v) { v.UpdateDeviceIcon(id, DEVICE_STATUS_ONLINE); });
    if (hub_.Connection().ReopenAfterReconnect()) ReopenChannels(device);
}

void DeviceConnector::ReopenChannels(CDevice& device) {
    const int id = device.GetDeviceId();
    struct Channel {
        int number, window;
        std::uint8_t stream;
        kv::SurfaceId surface;
    };
    // What to open is read under the device-event lock; the opening itself, which may wait for
    // the device, is not.
    std::vector<Channel> channels;
    bool oldLocal = false;
    bool hiddenMain = false;
    hub_.WithDeviceState([&] {
        oldLocal =
            std::atoi(device.GetSoftVersion()) < kFirstSubStreamVersion && hub_.Profile().loginType == 1;
        hiddenMain = hub_.Families().Has(device.GetDeviceType(), kv::kCapHiddenMainStream) &&
                     device.Stored().GetLoginNetMode() == 0;
        // Capped at CDevice::kMaxChannels whatever the stored count says.
        const int count = std::min(device.Stored().GetChannelCount(), CDevice::kMaxChannels);
        for (int c = 0; c < count; ++c) {
            const std::uint8_t stream = oldLocal ? std::uint8_t{0} : device.Stored().GetChannelStream(c);
            // A stream a holder has (a map pane, a pop-out, a page) opens again there, also for
            // a channel no grid window holds.
            if (const auto holder = hub_.Wiring().windows.Holder(id, c)) {
                channels.push_back({c, -1, stream, holder->surface});
                continue;
            }
            const int w = hub_.Wiring().windows.FindChannelWindow(&device, c);
            if (w >= 0) channels.push_back({c, w, stream, hub_.Wiring().windows.Get(w).videoWindow});
        }
    });
    // Read outside the device-state lock; ShowTitle takes the slots' own lock.
    const int gridTitle = hub_.Wiring().windows.ShowTitle() ? 1 : 0;
    for (const Channel& ch : channels) {
        // Holders get title flag 0; only grid windows follow the grid's title switch.
        const int titleFlag = ch.window >= 0 ? gridTitle : 0;
        if (device.StartRealPlay(ch.number, ch.surface, titleFlag, ch.stream) == 0) {
            // The channel stays closed; its saved stream kind is kept.
            if (ch.window >= 0)
                kv::LogLine("device %d channel %d cannot be reopened in window %d", id, ch.number, ch.window);
            else
                kv::LogLine("device %d channel %d cannot be reopened in its holder", id, ch.number);
            continue;
        }
        hub_.WithDeviceState([&] {
            device.Stored().SetChannelPlaying(ch.number, 1);
            device.Stored().SetChannelStream(ch.number, ch.stream);
        });
        const int c = ch.number;
        hub_.PostToView([id, c](IHubView& v) { v.SetChannelOpenMark(id, c, true); });
        // Some families keep the main stream running on the LAN beside a shown sub stream.
        if (!oldLocal && ch.stream != 0 && hiddenMain) device.StartRealPlay(c, 0, 1, 0);
    }
}
