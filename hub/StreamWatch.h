#pragma once
// The stream watch: twice a second it looks at every grid window's stream where the video of
// every family passes, the surface its cell registered (units of video arriving there), and
// decides what the cell tells the operator (CellStatus). A stream that brings nothing for the
// lost bound while its device stays logged in is lost: logged once, reported like a lost link
// (message 2 for its device, message 1 once all its windows have pictures again), and, for the
// families that restore their streams, stopped and opened again on the watch's own restart
// thread, one at a time, a lost bound after the last one ended, until pictures come. A stream
// another window holds (CVideoWindowSlots::TakeStream) is watched on that window's surface and
// restarted there; its grid window, which mirrors it meanwhile, shows what is decided for it
// there. Nothing here waits on a device but that thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "hub/CVideoWindowSlots.h"
#include "hub/CellStatus.h"
#include "media/SurfaceRegistry.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

class COrvikHub;

class StreamWatch {
public:
    StreamWatch(COrvikHub& hub, kv::SurfaceRegistry& surfaces);
    ~StreamWatch();
    StreamWatch(const StreamWatch&) = delete;
    StreamWatch& operator=(const StreamWatch&) = delete;

    bool Start();
    bool Stop(std::chrono::milliseconds limit);

    // One look at every window (the watch thread's step).
    void Check();
    // What the window's cell shows since the last look.
    kv::CellStatus Status(int window) const;
    // The grid showed a status on the window itself (a channel being opened): the next look
    // reports its own decision when that differs.
    void NoteShown(int window, kv::CellStatus status);
    // What the watch decided for the stream a holder has, kEmpty when none holds it.
    kv::CellStatus HolderStatus(int deviceId, int channel) const;
    // Streams counted as lost so far, and restarts asked of their devices (opened again or not).
    std::uint64_t Losses() const { return losses_.load(); }
    std::uint64_t Restarts() const { return restarts_.load(); }

private:
    struct Window {
        const CDevice* device = nullptr;
        int deviceId = -1;
        int channel = -1;
        kv::SurfaceId surface = 0;
        std::uint64_t arrivals = 0;
        kv::Clock::Steady since{};  // the last picture, or the stream's (re)start
        kv::Clock::Steady lastRestart{};
        bool seen = false;
        bool everUp = false;
        bool linkUp = false;
        bool playing = false;
        bool lost = false;
        bool away = false;  // a holder has the stream (grid windows only)
    };
    using Key = std::pair<int, int>;  // device id, channel
    // Sees whether the stream drawing on `surface` brings pictures and decides what it shows;
    // a stream lost for a family that restores streams adds itself to `restarts` when due.
    kv::CellFacts Look(Window& s, CDevice& device, kv::SurfaceId surface, kv::Clock::Steady now, bool polling,
                       kv::Clock::Steady restartEnded, std::set<int>& lostDevices, std::vector<Key>& restarts);
    std::uint64_t ArrivalsOf(kv::SurfaceId surface) const;
    void RunRestarts(kv::WorkerThread& self);
    void Restart(int deviceId, int channel);

    COrvikHub& hub_;
    kv::SurfaceRegistry& surfaces_;
    std::array<Window, CVideoWindowSlots::kWindowCount> windows_{};
    std::array<std::atomic<int>, CVideoWindowSlots::kWindowCount> shown_{};
    // What the restart thread needs of the watch's view of each window: whether its stream still
    // counts as lost, and when its last restart ended (steady ticks), from which the next waits
    // a lost bound.
    std::array<std::atomic<bool>, CVideoWindowSlots::kWindowCount> lostNow_{};
    std::array<std::atomic<kv::Clock::Steady::rep>, CVideoWindowSlots::kWindowCount> restartEnded_{};
    std::set<int> reported_;  // devices reported lost by the watch (message 2 sent)
    // The streams holders have, watched like the windows (the watch thread's own).
    std::map<Key, Window> held_;
    // What the restart thread and Status readers need of the held streams (under restartMutex_).
    std::set<Key> heldLost_;
    std::map<Key, kv::Clock::Steady> heldRestartEnded_;
    std::map<Key, kv::CellStatus> heldShown_;
    kv::WorkerThread watch_;
    kv::WorkerThread restarter_;
    mutable std::mutex restartMutex_;
    std::deque<std::pair<int, int>> restartQueue_;  // device id, channel
    std::set<std::pair<int, int>> restartPending_;  // queued or under way, each once
    std::atomic<std::uint64_t> losses_{0};
    std::atomic<std::uint64_t> restarts_{0};
};
