#pragma once
// The playbacks run over one simulator connection, by the simulator's playback id, so that the
// connection's pushes find their transfer. A transfer type T (SimTransfer) has a mutex `m` and
// takes OnData(const PlaybackData&) and OnEnd(PlayEndReason) under it.
//
// Lock order: a caller may hold a transfer's `m` across Start (so that the first pushes wait
// until the transfer is filled in); the table's own lock is never held while taking `m`.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "sdk/sim/SimClient.h"

namespace kv::sim {

template <class T>
class SimPlayRoutes {
public:
    // Starts a playback on the device and routes its pushes to t. The table is held across the
    // start, so that the first pushes find the transfer.
    Status Start(SimClient& client, const PlayStartRequest& request, const std::shared_ptr<T>& t,
                 PlayStartReply* reply) {
        std::lock_guard l(m_);
        const Status st = client.PlayStart(request, reply);
        if (st == Status::Ok) routes_[reply->playbackId] = t;
        return st;
    }

    std::shared_ptr<T> Find(std::uint32_t playbackId) const {
        std::lock_guard l(m_);
        auto it = routes_.find(playbackId);
        return it == routes_.end() ? nullptr : it->second;
    }

    // Hands a push to its transfer; then runs `also` under the transfer's lock. Null when the
    // playback is not (or no longer) routed here.
    template <class F>
    std::shared_ptr<T> Deliver(const PlaybackData& d, F&& also) {
        auto t = Find(d.playbackId);
        if (!t) return nullptr;
        std::lock_guard l(t->m);
        t->OnData(d);
        also(*t);
        return t;
    }
    std::shared_ptr<T> Deliver(const PlaybackData& d) {
        return Deliver(d, [](T&) {});
    }

    // The device ended a playback: its transfer learns why, and the route goes.
    void End(const PlaybackEnd& e) {
        auto t = Find(e.playbackId);
        if (!t) return;
        {
            std::lock_guard l(t->m);
            t->OnEnd(e.reason);
        }
        Forget(e.playbackId);
    }

    // The connection is gone: every routed transfer ends as failed (a download leaves no file),
    // and the routes go.
    void FailAll() {
        std::map<std::uint32_t, std::shared_ptr<T>> routes;
        {
            std::lock_guard l(m_);
            routes.swap(routes_);
        }
        for (auto& [id, t] : routes) {
            std::lock_guard l(t->m);
            t->OnEnd(PlayEndReason::Failed);
        }
    }

    void Forget(std::uint32_t playbackId) {
        std::lock_guard l(m_);
        routes_.erase(playbackId);
    }

    // The connection closed: nothing more is routed.
    void Clear() {
        std::lock_guard l(m_);
        routes_.clear();
    }

    // The caller ends a playback: no push reaches its transfer any more, and a running one is
    // stopped on the device.
    void Stop(SimClient& client, std::uint32_t playbackId, bool running) {
        Forget(playbackId);
        if (!running) return;
        PlayControlRequest r;
        r.playbackId = playbackId;
        r.op = PlayOp::Stop;
        PlayControlReply reply;
        client.PlayControl(r, &reply);
    }

private:
    mutable std::mutex m_;
    std::map<std::uint32_t, std::shared_ptr<T>> routes_;
};

}  // namespace kv::sim
