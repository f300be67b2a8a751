/*
 * Delivers play notices through one process-wide router. Receivers are held through shared_ptr, so
 * Post calls its copy outside the lock even if SetReceiver replaces or removes the receiver
 * meanwhile. A notice for a window without a receiver goes into a per-window queue that keeps at
 * most kMaxQueued entries. SetReceiver hands queued notices on to the new receiver, and Take and
 * WaitFor consume them.
 */
#include "playlib/PlayNoticeRouter.h"

#include <algorithm>
#include <memory>

namespace kv {

PlayNoticeRouter& PlayNoticeRouter::Instance() {
    static PlayNoticeRouter router;
    return router;
}

void PlayNoticeRouter::SetReceiver(std::uint32_t window, Receiver receiver) {
    std::deque<PlayNotice> pending;
    std::shared_ptr<Receiver> r;
    {
        std::lock_guard<std::mutex> l(m_);
        if (!receiver) {
            // Removing a receiver keeps that window's queue, and later posts queue up again.
            receivers_.erase(window);
            return;
        }
        r = std::make_shared<Receiver>(std::move(receiver));
        receivers_[window] = r;
        auto q = queued_.find(window);
        if (q != queued_.end()) {
            pending.swap(q->second);
            queued_.erase(q);
        }
    }
    // The queue was taken under the lock, so each held notice goes to exactly one consumer.
    for (const PlayNotice& n : pending)
        (*r)(n);
}

void PlayNoticeRouter::Post(const PlayNotice& notice) {
    std::shared_ptr<Receiver> r;
    {
        std::lock_guard<std::mutex> l(m_);
        auto it = receivers_.find(notice.window);
        if (it != receivers_.end()) {
            r = it->second;
        } else {
            auto& q = queued_[notice.window];
            // The oldest notice is dropped first: the 257th queued notice pushes out the first.
            if (q.size() >= kMaxQueued) q.pop_front();
            q.push_back(notice);
        }
    }
    // Called without the lock: a receiver may post or register in turn.
    if (r)
        (*r)(notice);
    else
        cv_.notify_all();
}

std::vector<PlayNotice> PlayNoticeRouter::Take(std::uint32_t window) {
    std::lock_guard<std::mutex> l(m_);
    std::vector<PlayNotice> out;
    auto q = queued_.find(window);
    if (q == queued_.end()) return out;
    out.assign(q->second.begin(), q->second.end());
    queued_.erase(q);
    return out;
}

bool PlayNoticeRouter::WaitFor(std::uint32_t window, std::uint32_t message, std::chrono::milliseconds timeout,
                               PlayNotice* out) {
    std::unique_lock<std::mutex> l(m_);
    auto match = [&]() -> bool {
        auto q = queued_.find(window);
        if (q == queued_.end()) return false;
        auto it = std::find_if(q->second.begin(), q->second.end(),
                               [&](const PlayNotice& n) { return n.message == message; });
        if (it == q->second.end()) return false;
        if (out) *out = *it;
        q->second.erase(it);
        return true;
    };
    // The predicate is tested before the first wait, so a notice already queued returns at once.
    // Only the first match is taken, other notices stay queued, and a timeout without a match
    // gives false.
    return cv_.wait_for(l, timeout, match);
}

}  // namespace kv
