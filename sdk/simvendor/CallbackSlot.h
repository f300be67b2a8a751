#pragma once
// A registered callback of a stand-in library (a function and its user value) as every stand-in
// calls it: no lock is held while the callback runs, so the callback may remove itself, stop its
// stream or log out; removal from another thread waits until no call of it runs any more, so
// the caller may then free what the user value points to. Removal from inside the callback
// itself returns at once (it cannot wait for itself).
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kv::sim {

// A library's registered function and the user value it passes back.
template <class Func>
struct UserCallback {
    Func func = nullptr;
    void* user = nullptr;
    explicit operator bool() const { return func != nullptr; }
};

template <class Target>  // what is called: a copyable value, empty when it converts to false
class CallbackSlot {
public:
    // An empty target removes the one set, as Clear does.
    void Set(Target target) {
        if (!target) return Clear();
        std::lock_guard l(m_);
        target_ = std::move(target);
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

    // Calls `call(target)` with a copy of the target, unless the slot is empty.
    template <class Call>
    void Invoke(Call&& call) {
        Target copy;
        {
            std::lock_guard l(m_);
            if (!target_) return;
            copy = target_;
            callers_.push_back(std::this_thread::get_id());
        }
        call(copy);
        {
            std::lock_guard l(m_);
            callers_.erase(std::find(callers_.begin(), callers_.end(), std::this_thread::get_id()));
        }
        done_.notify_all();
    }

private:
    // Waits for the calls of other threads; a call of this thread is the caller's own.
    void WaitCalls(std::unique_lock<std::mutex>& l) {
        const auto self = std::this_thread::get_id();
        done_.wait(l, [&] {
            return std::all_of(callers_.begin(), callers_.end(), [&](auto id) { return id == self; });
        });
    }

    std::mutex m_;
    std::condition_variable done_;
    Target target_{};
    std::vector<std::thread::id> callers_;  // threads inside a call
};

}  // namespace kv::sim
