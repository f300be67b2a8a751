/*
 * Runs the polling round. A poll thread ticks through a snapshot of the published polling list:
 * each time an entry's dwell runs out it closes that entry's windows and opens the next entry's. A
 * stop thread ends the round by restoring the grid saved at start. mutex_ guards the list, the
 * round snapshot, current_, countdown_ and the saved grid, while waitMutex_ and waitCv_ wake the
 * poll thread's waits on resume, stop and shutdown. Every device call runs with mutex_ released.
 */
#include "liveview/polling/PollRunner.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "hub/RecordMarks.h"
#include "liveview/polling/PollFile.h"
#include "platform/Log.h"

namespace kv {

namespace {

// Clamps the unsigned stored dwell to INT_MAX, so a huge value cannot turn negative in the
// countdown.
int DwellSeconds(const CPoll& entry) {
    return static_cast<int>(std::min<std::uint32_t>(entry.GetDwell(), INT_MAX));
}

// The layout a page is shown in: its own window count when that is a layout the rounds use,
// else one window.
int LayoutFor(int windows) {
    // For example, a page of 4 windows is shown in layout 4 when 4 is one of kPollChoosableModes;
    // a count that is not a choosable mode falls back to layout 1.
    for (int m : kPollChoosableModes)
        if (m == windows) return m;
    return 1;
}

}  // namespace

// list_ starts as an empty list, so List() has a list to hand out before the first SetList.
PollRunner::PollRunner(IPollHost& host, Clock& clock, PollOptions options)
    : host_(host),
      clock_(clock),
      options_(options),
      list_(std::make_shared<const PollList>()),
      pollThread_("poll", clock),
      stopThread_("poll stop", clock) {}

// Shutdown comes first so a pending FinishStop skips restoring the grid. Then the stop thread is
// waited for, and only then is the poll thread stopped.
PollRunner::~PollRunner() {
    Shutdown();
    WaitPollStopThread();
    StopPollThread();
}

// --- The polling list ---

std::shared_ptr<const PollList> PollRunner::List() const {
    std::lock_guard<std::mutex> l(mutex_);
    return list_;
}

void PollRunner::SetList(PollList list) {
    // The list is built before the lock is taken, so readers wait only for the pointer swap. A
    // running round keeps its own round_ snapshot.
    auto published = std::make_shared<const PollList>(std::move(list));
    std::lock_guard<std::mutex> l(mutex_);
    list_ = std::move(published);
}

bool PollRunner::SavePollFile(const std::string& path) const {
    return kv::SavePollFile(path, *List());
}

void PollRunner::FreePollList() {
    SetList({});
}

// --- Commands ---

void PollRunner::StartPolling() {
    {
        // Clearing paused_ under waitMutex_ before the notify means a paused poll thread cannot
        // check its predicate between the store and the wake-up and miss it.
        std::lock_guard<std::mutex> w(waitMutex_);
        paused_.store(false);
    }
    waitCv_.notify_all();
    std::vector<_stVideoWindowInfo> windows;
    bool tooFew = false;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // A round already runs, so this call only resumes it through the cleared paused_ above.
        if (current_ >= 0) return;  // a resume
        if (list_->size() < static_cast<std::size_t>(kMinimumEntries)) {
            tooFew = true;  // the box is shown without the lock held
        } else {
            round_ = list_;
            current_ = 0;
            countdown_ = 0;
            savedMode_ = host_.WindowMode();
            savedPage_ = host_.Page();
            // saved_ holds one record per grid window, and only windows with a listed device and a
            // channel get a real record. FinishStop uses these records to rebuild the grid.
            saved_.assign(CVideoWindowSlots::kWindowCount, SavedWindow{});
            for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w) {
                // The slots are copied while the lock is held so that the loop below can use them
                // without it.
                windows.push_back(host_.Slots().Get(w));
                const _stVideoWindowInfo& slot = windows.back();
                if (!slot.device || slot.channel < 0) continue;
                CDevice::CallbackGuard device = host_.Devices().GuardListed(slot.device);
                if (device) saved_[static_cast<std::size_t>(w)] = {device->GetDeviceId(), slot.channel};
            }
            pollingRuns_.store(true);
            host_.SetPollingRunning(true);
        }
    }
    if (tooFew) {
        host_.ShowMessage("need two poll item", "tips");
        return;
    }
    // Every grid window's video is detached and hidden; the streams go on.
    const int titleFlag = host_.Slots().ShowTitle() ? 1 : 0;
    for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w) {
        const _stVideoWindowInfo& slot = windows[static_cast<std::size_t>(w)];
        if (!slot.device) continue;
        CDevice::CallbackGuard device = host_.Devices().GuardListed(slot.device);
        if (!device) continue;
        SetMarksFromDevice(w, *device, slot.channel);
        // A stream a map pane, pop-out or page holds stays with its holder.
        if (host_.Slots().Holder(device->GetDeviceId(), slot.channel)) continue;
        device->ChangeWindow(slot.channel, 0, titleFlag);
        device->HidePlay(slot.channel);
        host_.SetChannelOpenMark(device->GetDeviceId(), slot.channel, false);
    }
    // With options_.threads off no thread starts, and the round advances only through calls to
    // Tick.
    pollThreadStop_.store(false);
    if (!options_.threads) return;
    // The live-thread count is raised before Start so it covers the thread from its first moment.
    // If Start fails, the count is lowered again and the thread is marked stopped.
    liveThreads_.fetch_add(1);
    if (!pollThread_.Start([this](WorkerThread& self) {
            PollThreadBody(self);
            liveThreads_.fetch_sub(1);
        })) {
        LogLine("polling: the poll thread cannot start");
        liveThreads_.fetch_sub(1);
        pollThreadStop_.store(true);
    }
}

void PollRunner::PausePolling() {
    paused_.store(true);
}

void PollRunner::StopPolling() {
    // The exchange lets only the first of several stop requests do the stop.
    if (!pollingRuns_.exchange(false)) return;
    host_.SetPollingRunning(false);
    if (!options_.threads) {
        FinishStop();
        return;
    }
    liveThreads_.fetch_add(1);
    if (!stopThread_.Start([this](WorkerThread&) {
            FinishStop();
            liveThreads_.fetch_sub(1);
        })) {
        LogLine("polling: the stop thread cannot start; the round goes on");
        liveThreads_.fetch_sub(1);
        // If the stop thread cannot start, the running flags are put back and the round goes on
        // unchanged.
        pollingRuns_.store(true);
        host_.SetPollingRunning(true);
    }
}

// --- State ---

bool PollRunner::RoundActive() const {
    std::lock_guard<std::mutex> l(mutex_);
    return current_ >= 0;
}

std::string PollRunner::CurrentEntryName() const {
    std::lock_guard<std::mutex> l(mutex_);
    if (current_ < 0 || !round_) return {};
    return (*round_)[static_cast<std::size_t>(current_)].GetName();
}

int PollRunner::Countdown() const {
    std::lock_guard<std::mutex> l(mutex_);
    return countdown_;
}

// --- The poll thread ---

PollRunner::TickResult PollRunner::Tick() {
    // ticks_ counts every tick, including paused ticks and the one that ends the round.
    const TickResult r = TickOnce();
    ticks_.fetch_add(1);
    return r;
}

PollRunner::TickResult PollRunner::TickOnce() {
    Step step;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // With no round left, the thread is marked stopped and kEnd makes its body return.
        if (current_ < 0 || !round_) {
            pollThreadStop_.store(true);
            return TickResult::kEnd;
        }
        if (paused_.load()) return TickResult::kPaused;
        const PollList& list = *round_;
        // Copying the snapshot pointer keeps the list alive after the lock is released, even if
        // FinishStop resets round_ meanwhile.
        step.list = round_;
        // openNow_, which FinishStop sets for the next round, makes this tick close and reopen the
        // current entry and load its dwell.
        if (openNow_) {
            step.close = step.open = current_;
            countdown_ = DwellSeconds(list[static_cast<std::size_t>(current_)]);
            openNow_ = false;
        }
        // The countdown counts ticks. With a dwell of 20, the first tick sets 20 and then
        // decrements to 19, and the 20th tick reaches 0 and moves on, wrapping from the last entry
        // to entry 0. A dwell of 0 or 1 moves on every tick.
        if (--countdown_ <= 0) {
            step.closeNext = current_;
            current_ = (current_ + 1) % static_cast<int>(list.size());
            countdown_ = DwellSeconds(list[static_cast<std::size_t>(current_)]);
            step.openNext = current_;
        }
    }
    // The channels open and close with the lock released: the device calls may wait on the
    // network, and the settings page or a start request must not wait for them.
    const PollList& list = *step.list;
    auto entry = [&list](int i) -> const CPoll& { return list[static_cast<std::size_t>(i)]; };
    if (step.close >= 0) ClosePollEntry(entry(step.close));
    if (step.open >= 0) OpenPollEntry(entry(step.open));
    if (step.closeNext >= 0) ClosePollEntry(entry(step.closeNext));
    if (step.openNext >= 0) OpenPollEntry(entry(step.openNext));
    return TickResult::kTicked;
}

void PollRunner::PollThreadBody(WorkerThread& self) {
    for (;;) {
        if (StopWanted() || self.StopRequested()) return;
        const TickResult r = Tick();
        if (r == TickResult::kEnd) return;
        std::unique_lock<std::mutex> l(waitMutex_);
        if (r == TickResult::kPaused) {
            // A paused round waits for the resume (or the stop) instead of looking every 1 ms.
            clock_.WaitUntil(l, waitCv_, Clock::Steady::max(),
                             [&] { return !paused_.load() || StopWanted(); });
        } else {
            // Waits one tick period, or less if StopWanted turns true first.
            clock_.WaitUntil(l, waitCv_, clock_.SteadyNow() + options_.tick, [&] { return StopWanted(); });
        }
    }
}

// pollThreadStop_ is set under waitMutex_ and then notified, so a waiting poll thread wakes at
// once. Returns true when no thread runs; otherwise returns whether it stopped within the timeout.
bool PollRunner::StopPollThread() {
    {
        std::lock_guard<std::mutex> w(waitMutex_);
        pollThreadStop_.store(true);
    }
    waitCv_.notify_all();
    if (!pollThread_.Running()) return true;
    return pollThread_.Stop(options_.pollThreadStop);
}

void PollRunner::OpenPollEntry(const CPoll& entry) {
    const CPollItem* page = entry.GetPage();
    if (!page) return;
    const int n = page->GetWindowCount();
    // The layout is switched before any window is assigned; the 0 is the page.
    host_.SetLayout(LayoutFor(n), 0);
    CVideoWindowSlots& slots = host_.Slots();
    const int titleFlag = slots.ShowTitle() ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        const PollWindow* w = page->GetWindow(i);
        // The first missing window, or a stop, ends the whole opening.
        if (!w || StopWanted()) break;
        CDevice::CallbackGuard device = host_.Devices().FindByDevNumIdGuarded(w->deviceNumber.c_str());
        // Windows whose device is not found, not logged in or not online are left as they are.
        if (!device || !device->IsLoggedIn()) continue;
        if (!host_.WithDeviceState([&] { return device->GetStatus() == DEVICE_STATUS_ONLINE; })) continue;
        // A window with channel -1 names only its device and opens no stream.
        if (w->channel == -1) {
            slots.Assign(i, device.get(), -1);
            continue;
        }
        SetMarksFromDevice(i, *device, w->channel);
        if (slots.Holder(device->GetDeviceId(), w->channel)) {
            // Held elsewhere: the window names it and stays black until the holder lets go.
            slots.Assign(i, device.get(), w->channel);
            continue;
        }
        const SurfaceId surface = slots.Get(i).videoWindow;
        const bool started = device->StartRealPlay(w->channel, surface, titleFlag, 0) != 0;
        if (StopWanted()) {
            // The round ended while the device answered: a stream it opened must not draw into
            // the grid the stop restores, unless the restored grid shows that channel itself.
            if (started && slots.FindChannelWindow(device.get(), w->channel) < 0)
                device->StopRealPlay(w->channel);
            break;
        }
        // The window is named also when its channel does not open.
        slots.Assign(i, device.get(), w->channel);
        // The playing flag, the window switch and the poll mark are set only for a stream that
        // started.
        if (!started) continue;
        device->ChangeWindow(w->channel, surface, titleFlag);
        host_.WithDeviceState([&] { device->Stored().SetChannelPlaying(w->channel, 1); });
        host_.MarkPollChannel(entry.GetName(), device->GetDeviceId(), w->channel, true);
    }
    host_.RepaintGroupTab();
}

void PollRunner::ClosePollEntry(const CPoll& entry) {
    const CPollItem* page = entry.GetPage();
    if (!page) return;
    CVideoWindowSlots& slots = host_.Slots();
    const int titleFlag = slots.ShowTitle() ? 1 : 0;
    for (int i = 0; i < page->GetWindowCount(); ++i) {
        const _stVideoWindowInfo slot = slots.Get(i);
        // Closing works from the current grid slots, not the entry's windows, and covers as many
        // windows as the entry's page has.
        if (!slot.device || slot.channel < 0 || StopWanted()) continue;
        CDevice::CallbackGuard device = host_.Devices().GuardListed(slot.device);
        if (!device || !device->IsLoggedIn()) continue;
        host_.MarkPollChannel(entry.GetName(), device->GetDeviceId(), slot.channel, false);
        // A channel someone else holds is only unmarked; its video stays with the holder.
        if (slots.Holder(device->GetDeviceId(), slot.channel)) continue;
        device->ChangeWindow(slot.channel, 0, titleFlag);
        device->HidePlay(slot.channel);
        host_.SetRecordMarks(i, false, false, false);
        host_.WithDeviceState([&] { device->Stored().SetChannelPlaying(slot.channel, 0); });
    }
    host_.RepaintGroupTab();
}

void PollRunner::SetMarksFromDevice(int window, CDevice& device, int channel) {
    const auto marks = ChannelRecordMarks(device, channel, host_.Recording());
    host_.SetRecordMarks(window, marks[RECORD_MARK_MANUAL].shown, marks[RECORD_MARK_TIMER].shown,
                         marks[RECORD_MARK_ALARM].shown);
}

// --- The stop thread ---

void PollRunner::FinishStop() {
    // With no round, a second or late FinishStop does nothing.
    if (!RoundActive()) return;
    // The poll thread is stopped without the poll lock: a tick it is in the middle of may
    // want the lock.
    StopPollThread();
    int mode = 0, page = 0;
    std::vector<SavedWindow> saved;
    {
        std::lock_guard<std::mutex> l(mutex_);
        openNow_ = true;
        mode = savedMode_;
        page = savedPage_;
        // saved_ is moved out and then cleared, so it is left empty rather than in a moved-from
        // state.
        saved = std::move(saved_);
        saved_.clear();
    }
    // On shutdown the grid is left as it is, but the round state below is still reset.
    if (!shutdown_.load()) {
        host_.SetLayout(mode, page);
        RestoreGrid(saved);
    }
    // The round ends under the lock only after the grid is back, so RoundActive stays true until
    // then.
    std::lock_guard<std::mutex> l(mutex_);
    current_ = -1;
    countdown_ = 0;
    round_.reset();
    pollingRuns_.store(false);
    host_.SetPollingRunning(false);
}

void PollRunner::RestoreGrid(const std::vector<SavedWindow>& saved) {
    CDeviceList& devices = host_.Devices();
    CVideoWindowSlots& slots = host_.Slots();
    // Every stream of every logged-in device stops, its stream kind kept, but those a map pane,
    // pop-out or page holds: they stay with their holder.
    const int count = devices.GetCount();
    for (int d = 0; d < count && !shutdown_.load(); ++d) {
        CDevice::CallbackGuard device = devices.GetAtGuarded(d);
        if (!device || !device->IsLoggedIn()) continue;
        // The channel count is clamped to kMaxChannels, however many channels the device stores.
        const int channels = std::min(device->Stored().GetChannelCount(), CDevice::kMaxChannels);
        for (int c = 0; c < channels; ++c) {
            if (slots.Holder(device->GetDeviceId(), c)) continue;
            // The stream kind is read before StopRealPlay and written back after it, so the
            // restore below starts each channel on the kind it had.
            std::uint8_t kind = 0;
            host_.WithDeviceState([&] { kind = device->Stored().GetChannelStream(c); });
            device->StopRealPlay(c);
            host_.WithDeviceState([&] {
                device->Stored().SetChannelPlaying(c, 0);
                device->Stored().SetChannelStream(c, kind);
            });
        }
    }
    // Every slot is cleared, not only those of the polled entries, before the saved windows are
    // put back.
    for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w)
        slots.Clear(w);
    host_.FillPollTree();
    // The windows get their channels back from the devices listed now (a device deleted
    // during the round leaves its window empty).
    const int titleFlag = slots.ShowTitle() ? 1 : 0;
    for (int w = 0; w < static_cast<int>(saved.size()) && !shutdown_.load(); ++w) {
        const SavedWindow& s = saved[static_cast<std::size_t>(w)];
        // A negative device id marks a window that held no listed device's channel at start.
        if (s.deviceId < 0) continue;
        // Looking the device up by id skips any device deleted during the round.
        CDevice::CallbackGuard device = devices.FindDeviceGuarded(s.deviceId);
        if (!device) continue;
        const int c = s.channel;
        if (slots.Holder(s.deviceId, c)) {
            slots.Assign(w, device.get(), c);
            continue;
        }
        const SurfaceId surface = slots.Get(w).videoWindow;
        std::uint8_t stream = 0;
        int version = 0;
        host_.WithDeviceState([&] {
            stream = device->Stored().GetChannelStream(c);
            version = std::atoi(device->GetSoftVersion());
        });
        bool started = false;
        // A version text that is not a number gives 0 from atoi, which takes the older branch.
        // Only the newer branch writes the stream kind back and may start the hidden main stream.
        if (version < kFirstSubStreamVersion) {
            started = device->StartRealPlay(c, surface, titleFlag, stream) != 0;
            if (started) {
                host_.WithDeviceState([&] { device->Stored().SetChannelPlaying(c, 1); });
            }
        } else {
            started = device->StartRealPlay(c, surface, 1, stream) != 0;
            host_.WithDeviceState([&] {
                if (started) device->Stored().SetChannelPlaying(c, 1);
                device->Stored().SetChannelStream(c, stream);
            });
            // Some families keep the main stream running on the LAN beside a shown sub stream.
            if (started && stream == 1 && FamilyHas(device->GetDeviceType(), kCapHiddenMainStream) &&
                device->Stored().GetLoginNetMode() == 0)
                device->StartRealPlay(c, 0, 1, 0);
        }
        // The play is shown and the window switched even when the start failed, so the window is
        // still named after its channel.
        device->ShowPlay(c);
        if (started) host_.SetChannelOpenMark(s.deviceId, c, true);
        device->ChangeWindow(c, surface, titleFlag);
        slots.Assign(w, device.get(), c);
        SetMarksFromDevice(w, *device, c);
    }
}

// --- Shut-down ---

void PollRunner::Shutdown() {
    {
        std::lock_guard<std::mutex> w(waitMutex_);
        shutdown_.store(true);
    }
    waitCv_.notify_all();
    if (RoundActive()) StopPollThread();
}

bool PollRunner::WaitPollStopThread() {
    if (!stopThread_.Running()) return true;
    return stopThread_.Stop(options_.stopThreadWait);
}

}  // namespace kv
