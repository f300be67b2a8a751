#pragma once
// Time as the program reads it. Every time-driven behaviour takes a Clock so that tests can
// drive it with a ManualClock instead of sleeping.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kv {

class Clock {
public:
    using Steady = std::chrono::steady_clock::time_point;
    using Wall = std::chrono::system_clock::time_point;
    virtual ~Clock() = default;
    virtual Steady SteadyNow() const = 0;
    virtual Wall WallNow() const = 0;
    // Waits until `deadline` or until pred() is true (checked when cv is notified).
    // Returns pred() at the end. The ManualClock wakes such waits when time is advanced.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady deadline,
                           const std::function<bool()>& pred) = 0;

    // The process's real clock.
    static Clock& System();
};

class SystemClock final : public Clock {
public:
    Steady SteadyNow() const override { return std::chrono::steady_clock::now(); }
    Wall WallNow() const override { return std::chrono::system_clock::now(); }
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady deadline,
                   const std::function<bool()>& pred) override;
};

// A clock that moves only when told to. Waiters registered through WaitUntil are woken on
// every Advance so they can re-check their deadline against the new time.
class ManualClock final : public Clock {
public:
    ManualClock();
    Steady SteadyNow() const override;
    Wall WallNow() const override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Steady deadline,
                   const std::function<bool()>& pred) override;

    // Wakes every waiter; it takes each waiter's mutex to do so, so the caller must not hold one.
    void Advance(std::chrono::milliseconds d);
    void SetWall(Wall w);
    // Number of threads currently inside WaitUntil (tests wait for a thread to park).
    int Waiters() const;
    // How long each thread inside WaitUntil has left until its deadline (tests check the wait
    // a thread chose without moving time).
    std::vector<std::chrono::milliseconds> WaitsLeft() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace kv
