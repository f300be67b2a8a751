#pragma once
// The polling list and the polling runner of the hub view. A round shows the list's entries
// one after the other in the live grid: start detaches every grid window's video, each entry's
// channels open in grid windows 0 to N-1 in the entry's layout for its dwell, the last entry is
// followed by the first, and stop gives the grid back the layout, page and channels it had.
//
// Threads: start, pause and stop are called on the GUI thread. The poll thread ticks once a
// second on the runner's clock; a short-lived stop thread ends a round and restores the grid.
// The poll lock guards the list and the round's state only: no device is called under it.
// A round walks the list as it was when the round started (the settings page may publish a
// new list meanwhile; it takes effect at the next round). The grid windows saved at start keep
// device ids, not device pointers: the devices are looked up again when the grid is restored.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hub/CVideoWindowSlots.h"
#include "hub/DeviceState.h"
#include "liveview/polling/CPoll.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

class CDevice;
class CDeviceList;
class IHubRecording;

namespace kv {

// What the runner needs of the live grid and the hub view. The runner calls these on its own
// threads unless a method says otherwise; what changes widgets, the host posts to the GUI
// thread. Every answer is the host's own.
// WithDeviceState (IDeviceState) runs work under the lock over the device state the hub's
// threads change (playing flags, stream kinds); never a device call.
class IPollHost : public IDeviceState {
public:
    virtual ~IPollHost() = default;
    virtual CVideoWindowSlots& Slots() = 0;
    virtual CDeviceList& Devices() = 0;

    // The grid's layout (window mode) and page; read on the GUI thread at start.
    virtual int WindowMode() const = 0;
    virtual int Page() const = 0;
    // Lays the grid out for `mode` windows on `page` and repaints it (not remembered as the
    // operator's choice).
    virtual void SetLayout(int mode, int page) = 0;
    // The three record marks of a grid window's title strip.
    virtual void SetRecordMarks(int window, bool manual, bool timer, bool alarm) = 0;
    // The recording subsystem that tells which recordings write nothing (their marks stay off);
    // null when the program records nothing.
    virtual IHubRecording* Recording() = 0;
    // The group tab: a device's channel of an entry shown as playing or not, a repaint, and a
    // rebuild from the polling list (which drops every mark).
    virtual void MarkPollChannel(const std::string& entry, int deviceId, int channel, bool on) = 0;
    virtual void RepaintGroupTab() = 0;
    virtual void FillPollTree() = 0;
    // The channel's item in the device tree shows it open or closed.
    virtual void SetChannelOpenMark(int deviceId, int channel, bool open) = 0;
    // The application message box (source texts), GUI thread.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // The polling-runs flag as the rest of the program reads it (drag exchange, tree menu,
    // settings).
    virtual void SetPollingRunning(bool on) = 0;
};

struct PollOptions {
    std::chrono::milliseconds tick{1000};
    std::chrono::milliseconds pollThreadStop{2500};
    std::chrono::milliseconds stopThreadWait{2500};
    // False: no threads are started; the owner calls Tick() for each second, and a stop runs
    // FinishStop() at once (tests step the runner this way).
    bool threads = true;
};

class PollRunner {
public:
    static constexpr int kMinimumEntries = 2;
    static constexpr int kFirstSubStreamVersion = 47;

    PollRunner(IPollHost& host, Clock& clock = Clock::System(), PollOptions options = {});
    // Ends the round's threads as shut-down does (the grid is not restored).
    ~PollRunner();
    PollRunner(const PollRunner&) = delete;
    PollRunner& operator=(const PollRunner&) = delete;

    // --- The polling list ---
    std::shared_ptr<const PollList> List() const;
    // Publishes a new list (the settings page's apply); a running round keeps the list it walks.
    void SetList(PollList list);
    // "poll.dat" of the program folder: save (apply), free (shut-down).
    bool SavePollFile(const std::string& path) const;
    void FreePollList();

    // --- Commands (GUI thread) ---
    // Starts a round, or resumes a paused one; fewer than two entries: "need two poll item".
    void StartPolling();
    void PausePolling();
    // Ends the round on the stop thread; nothing when no round runs.
    void StopPolling();

    // --- State ---
    bool PollingRuns() const { return pollingRuns_.load(); }
    bool Paused() const { return paused_.load(); }
    // The poll thread runs (also while paused): the grid's page commands do nothing.
    bool PollThreadRunning() const { return !pollThreadStop_.load(); }
    // A round is on screen or paused, or its stop has not finished.
    bool RoundActive() const;
    // The name of the entry on screen; empty when none.
    std::string CurrentEntryName() const;
    int Countdown() const;

    // --- The threads' work, callable directly (tests step the runner with these) ---
    enum class TickResult { kEnd, kPaused, kTicked };
    // One tick of the poll thread without its wait.
    TickResult Tick();
    // Ticks made so far (tests wait for the poll thread's).
    int TicksDone() const { return ticks_.load(); }
    // The stop thread's work: the poll thread ended, the grid restored, no round current.
    void FinishStop();

    // --- Shut-down ---
    // The view's destroy handler: the poll thread is stopped, the grid is not restored.
    void Shutdown();
    // Waits for a stop thread still working; false when it did not end in time (it is left).
    bool WaitPollStopThread();
    // No poll or stop thread of the runner is still running, not even one that was left after
    // its wait ran out: only then may what the threads use be freed.
    bool ThreadsEnded() const { return liveThreads_.load() == 0; }

private:
    struct SavedWindow {
        int deviceId = -1;  // -1: the window was empty
        int channel = -1;
    };
    // What a tick does once the lock is released.
    struct Step {
        std::shared_ptr<const PollList> list;
        int close = -1, open = -1;  // entries to close, then open
        int closeNext = -1, openNext = -1;
    };

    TickResult TickOnce();
    void PollThreadBody(WorkerThread& self);
    void StopThreadBody();
    bool StopPollThread();
    void OpenPollEntry(const CPoll& entry);
    void ClosePollEntry(const CPoll& entry);
    void RestoreGrid(const std::vector<SavedWindow>& saved);
    void SetMarksFromDevice(int window, CDevice& device, int channel);
    bool StopWanted() const { return pollThreadStop_.load() || shutdown_.load(); }

    IPollHost& host_;
    Clock& clock_;
    PollOptions options_;

    // The poll lock: the list and the round's state.
    mutable std::mutex mutex_;
    std::shared_ptr<const PollList> list_;
    std::shared_ptr<const PollList> round_;  // the list the round walks
    int current_ = -1;
    int countdown_ = 0;
    bool openNow_ = true;
    int savedMode_ = 16;
    int savedPage_ = 0;
    std::vector<SavedWindow> saved_;

    // The poll thread's waits (the tick, a pause) and what wakes them early.
    std::mutex waitMutex_;
    std::condition_variable waitCv_;

    std::atomic<bool> pollingRuns_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> pollThreadStop_{true};
    std::atomic<bool> shutdown_{false};
    std::atomic<int> liveThreads_{0};
    std::atomic<int> ticks_{0};
    WorkerThread pollThread_;
    WorkerThread stopThread_;
};

}  // namespace kv
