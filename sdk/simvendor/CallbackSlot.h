#pragma once
// A registered callback of a stand-in library (a function and its user value) as every stand-in
// calls it: no lock is held while the callback runs, so the callback may remove itself, stop its
// stream or log out; removal from another thread waits until no call of it runs any more, so
// the caller may then free what the user value points to. Removal from inside the callback
// itself returns at once (it cannot wait for itself). A callback that throws ends only its own
// call: the exception must not unwind into the library's thread.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Log.h"

namespace kv::sim {

// A library's registered function and the user value it passes back.
template <class Func>
struct UserCallback {
    Func func = nullptr;
    void* user = nullptr;
    explicit operator bool() const { return func != nullptr; }
};

// Where a slot reports a callback that threw: the program's log.
struct ProgramLog {
    static void Line(const char* text) { kv::LogLine("%s", text); }
};

// Target: what is called, a copyable value, empty when it converts to false. Log: where a
// throwing callback is reported (a library that links none of the program's own takes its own).
template <class Target, class Log = ProgramLog>
class CallbackSlot {
public:
    // An empty target removes the one set, as Clear does.
    void Set(Target target) {
        if (!target) return Clear();
        std::lock_guard l(m_);
        target_ = std::move(target);
    }

    // Sets a new target (or removes the one set) and waits, as Clear does, until no call of the
    // previous one runs; calls of the new one do not hold it up.
    void Replace(Target target) {
        std::unique_lock l(m_);
        target_ = std::move(target);
        WaitCalls(l);
    }

    // Removes the target when `match` accepts it; false when it did not (nothing removed).
    template <class Match>
    bool ClearIf(Match match) {
        std::unique_lock l(m_);
        if (!match(target_)) return false;
        target_ = Target{};
        WaitCalls(l);
        return true;
    }
    void Clear() {
        ClearIf([](const Target&) { return true; });
    }

    // Calls `call(target)` with a copy of the target, unless the slot is empty. An exception of
    // the call is logged (the first of this slot only, as a broken callback throws on every
    // call) and goes no further.
    template <class Call>
    void Invoke(Call&& call) {
        Target copy;
        std::uint64_t generation = 0;
        {
            std::lock_guard l(m_);
            if (!target_) return;
            copy = target_;
            generation = generation_;
            callers_.push_back({std::this_thread::get_id(), generation});
        }
        const CallMark mark(*this, generation);
        try {
            call(copy);
        } catch (const std::exception& e) {
            LogThrow(e.what());
        } catch (...) {
            LogThrow("an exception of unknown type");
        }
    }

private:
    struct Caller {
        std::thread::id thread;
        std::uint64_t generation;  // of the target it calls
        bool operator==(const Caller&) const = default;
    };

    // Marks a thread inside a call for as long as the call runs, however it ends.
    class CallMark {
    public:
        CallMark(CallbackSlot& slot, std::uint64_t generation) : slot_(slot), generation_(generation) {}
        ~CallMark() {
            {
                std::lock_guard l(slot_.m_);
                auto& callers = slot_.callers_;
                callers.erase(std::find(callers.begin(), callers.end(),
                                        Caller{std::this_thread::get_id(), generation_}));
            }
            slot_.done_.notify_all();
        }
        CallMark(const CallMark&) = delete;
        CallMark& operator=(const CallMark&) = delete;

    private:
        CallbackSlot& slot_;
        const std::uint64_t generation_;
    };

    // Waits for the calls of other threads to the targets set before; a call of this thread is
    // the caller's own. Called with the new target in place.
    void WaitCalls(std::unique_lock<std::mutex>& l) {
        const auto self = std::this_thread::get_id();
        const std::uint64_t before = generation_++;
        done_.wait(l, [&] {
            return std::all_of(callers_.begin(), callers_.end(),
                               [&](const Caller& c) { return c.thread == self || c.generation > before; });
        });
    }

    void LogThrow(const char* what) {
        {
            std::lock_guard l(m_);
            if (std::exchange(threwLogged_, true)) return;
        }
        char line[512];
        std::snprintf(line, sizeof line,
                      "a callback threw (%s); the call ends there, the callback stays registered", what);
        Log::Line(line);
    }

    std::mutex m_;
    std::condition_variable done_;
    Target target_{};
    std::uint64_t generation_ = 0;  // one more for each removal or replacement that waits
    std::vector<Caller> callers_;   // threads inside a call
    bool threwLogged_ = false;
};

}  // namespace kv::sim
