/*
 * Gathers what a receiver hands to its callbacks so tests can wait on it: the three static
 * callbacks take the collector back from their user pointer, append under `lock` and wake
 * `changed`. WaitUntil re-checks a predicate under that same lock until it holds or the time runs
 * out. MediaCount reads under the lock from outside.
 */
#pragma once
// Collects what a stream hands on: media and event payloads and the end notices.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/libnetlivec/live_client/QvNetClient.h"

struct StreamCollector {
    struct Item {
        uint32_t mask;
        std::string payload;
        uint32_t timestamp;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Item> media;
    std::vector<Item> events;
    std::vector<int> sessionEvents;  // session events and end reasons, in order
    // Media callbacks with the QV_MEDIA_LOST mask are counted here instead of stored in `media`,
    // so a loss notice never looks like a payload.
    int lostNotices = 0;

    static int OnMedia(QvStreamSession*, uint32_t mask, const uint8_t* p, uint32_t n, uint32_t ts, uint32_t,
                       const QvMediaDesc*, void* user) {
        auto* c = static_cast<StreamCollector*>(user);
        std::lock_guard<std::mutex> g(c->lock);
        if (mask == QV_MEDIA_LOST) {
            ++c->lostNotices;
        } else {
            c->media.push_back({mask, std::string(reinterpret_cast<const char*>(p), n), ts});
        }
        c->changed.notify_all();
        return 0;
    }
    static int OnEvent(QvStreamSession*, uint32_t mask, const uint8_t* p, uint32_t n, uint32_t ts, uint32_t,
                       void* user) {
        auto* c = static_cast<StreamCollector*>(user);
        std::lock_guard<std::mutex> g(c->lock);
        c->events.push_back({mask, std::string(reinterpret_cast<const char*>(p), n), ts});
        c->changed.notify_all();
        return 0;
    }
    static int OnSession(void*, int event, void* user, void*) {
        auto* c = static_cast<StreamCollector*>(user);
        std::lock_guard<std::mutex> g(c->lock);
        c->sessionEvents.push_back(event);
        c->changed.notify_all();
        return 0;
    }
    template <class Pred>
    bool WaitUntil(Pred pred, int timeoutMs) {
        std::unique_lock<std::mutex> g(lock);
        // The predicate runs with the lock held, so it reads the vectors directly and must not
        // call MediaCount, which would lock again.
        return changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return pred(*this); });
    }
    size_t MediaCount() {
        std::lock_guard<std::mutex> g(lock);
        return media.size();
    }
    bool HasSessionEvent(int e) {
        // Takes no lock; it suits a WaitUntil predicate, which already holds `lock`.
        for (int v : sessionEvents) {
            if (v == e) return true;
        }
        return false;
    }
};
