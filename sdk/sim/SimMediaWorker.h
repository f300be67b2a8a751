#pragma once
#include "sdk/sim/SimDevice.h"
#include "sdk/sim/SimProtocol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

namespace kv::sim {

using SteadyClock = std::chrono::steady_clock;

// A thread that sends media to one connection: a live stream or a playback. It pauses
// while its device is stalled and ends when asked, or when the connection is gone.
class SimMediaWorker {
public:
    // Sends one push to the connection; false once the connection is gone.
    using PushFn = std::function<bool(Cmd, std::string_view)>;

    SimMediaWorker(PushFn push, SimDevice& d, double speed)
        : push_(std::move(push)), dev_(d), speed_(speed) {}
    virtual ~SimMediaWorker() = default;
    void Start() {
        thread_ = std::thread([this] {
            Run();
            done_ = true;
        });
    }
    // True once the worker has ended by itself (stream lost, playback finished).
    bool Done() const { return done_.load(); }
    void Stop() {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void Nudge() { cv_.notify_all(); }

protected:
    virtual void Run() = 0;
    // Waits until t (false when asked to stop).
    bool WaitUntil(SteadyClock::time_point t) {
        std::unique_lock<std::mutex> l(m_);
        return !cv_.wait_until(l, t, [&] { return stop_; });
    }
    // Holds the worker while the device is stalled; false when asked to stop.
    bool WaitStall();
    bool Stopped() {
        std::lock_guard<std::mutex> l(m_);
        return stop_;
    }
    SteadyClock::duration FrameTime(int fps, double factor) const {
        return std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(1.0 / fps / factor));
    }

    const PushFn push_;
    SimDevice& dev_;
    const double speed_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace kv::sim
