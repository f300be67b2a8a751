/*
 * Maps ids to shared surfaces and source ids to lists of mirror ids, all under the one mutex m_;
 * Register hands out increasing ids, Find resolves one per call, and Unregister leaves mirror
 * lists as they are.
 */
#include "media/SurfaceRegistry.h"

namespace kv {

SurfaceRegistry& SurfaceRegistry::Instance() {
    // A function-local static, built on first use; C++11 makes its initialisation thread-safe.
    static SurfaceRegistry registry;
    return registry;
}

SurfaceId SurfaceRegistry::Register(std::shared_ptr<VideoSurface> surface) {
    if (!surface) return 0;
    std::lock_guard<std::mutex> l(m_);
    // Ids are not reused: a stale handle kept by a device must never reach a new window.
    SurfaceId id = next_++;
    // Skips 0 when next_ wraps after 2^32 ids, since 0 means no window.
    if (id == 0) id = next_++;
    surfaces_.emplace(id, std::move(surface));
    return id;
}

bool SurfaceRegistry::Unregister(SurfaceId id) {
    std::shared_ptr<VideoSurface> gone;
    {
        std::lock_guard<std::mutex> l(m_);
        auto it = surfaces_.find(id);
        if (it == surfaces_.end()) return false;
        gone = std::move(it->second);
        surfaces_.erase(it);
    }
    return true;  // `gone` may run the surface's destructor here, outside the lock
}

std::shared_ptr<VideoSurface> SurfaceRegistry::Find(SurfaceId id) const {
    if (id == 0) return nullptr;
    std::lock_guard<std::mutex> l(m_);
    auto it = surfaces_.find(id);
    return it == surfaces_.end() ? nullptr : it->second;
}

std::size_t SurfaceRegistry::Count() const {
    std::lock_guard<std::mutex> l(m_);
    return surfaces_.size();
}

void SurfaceRegistry::SetMirrors(SurfaceId source, std::vector<SurfaceId> mirrors) {
    std::lock_guard<std::mutex> l(m_);
    // An empty list erases the entry, so Mirrors then returns an empty vector.
    if (mirrors.empty())
        mirrors_.erase(source);
    else
        mirrors_[source] = std::move(mirrors);
}

std::vector<SurfaceId> SurfaceRegistry::Mirrors(SurfaceId source) const {
    std::lock_guard<std::mutex> l(m_);
    const auto it = mirrors_.find(source);
    // Returns a copy, which callers can use after the lock is gone.
    return it == mirrors_.end() ? std::vector<SurfaceId>{} : it->second;
}

}  // namespace kv
