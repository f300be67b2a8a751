#pragma once
// The process-wide table of video surfaces. Registering a surface gives its window handle (a
// u32 id, never 0, never reused while the process runs); streams look surfaces up by id on
// every frame, so a surface that unregisters simply stops receiving frames.
//
// A surface may be mirrored by others: whichever stream draws into it shows its pictures in
// them too (one channel's video in several windows at once).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "media/MediaTypes.h"
#include "media/VideoSurface.h"

namespace kv {

class SurfaceRegistry {
public:
    SurfaceRegistry() = default;
    SurfaceRegistry(const SurfaceRegistry&) = delete;
    SurfaceRegistry& operator=(const SurfaceRegistry&) = delete;

    // The registry the programs use.
    static SurfaceRegistry& Instance();

    SurfaceId Register(std::shared_ptr<VideoSurface> surface);
    // False when the id was not registered.
    bool Unregister(SurfaceId id);
    // Null for 0 and for unknown ids.
    std::shared_ptr<VideoSurface> Find(SurfaceId id) const;
    std::size_t Count() const;

    // The surfaces that show what is drawn into `source` (empty: none). They need not be
    // registered yet, nor `source`.
    void SetMirrors(SurfaceId source, std::vector<SurfaceId> mirrors);
    std::vector<SurfaceId> Mirrors(SurfaceId source) const;

private:
    mutable std::mutex m_;
    std::map<SurfaceId, std::shared_ptr<VideoSurface>> surfaces_;
    std::map<SurfaceId, std::vector<SurfaceId>> mirrors_;
    SurfaceId next_ = 1;
};

}  // namespace kv
