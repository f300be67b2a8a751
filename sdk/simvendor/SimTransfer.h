#pragma once
// A playback, download or device-side backup of a time span that a stand-in library runs over
// a login's own connection (SimVendorSession::StartTransfer), as every such library keeps it:
// its state, progress and the window a playback is drawn into. A family adds what it does with
// the media (a file of its own format, sound, a copy of the stream) and its own callbacks.
//
// Everything here is read and changed under `m`. The session hands the transfer its pushes
// under `m`; Delivered runs after each push with no lock held, for the library's callbacks.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/MediaTypes.h"
#include "media/SurfaceRegistry.h"
#include "sdk/sim/SimProtocol.h"

namespace kv {
class VideoStream;
}

namespace kv::sim {

class SimTransfer {
public:
    enum class State { Idle, Running, Finished, Failed };

    SimTransfer();
    virtual ~SimTransfer();
    SimTransfer(const SimTransfer&) = delete;
    SimTransfer& operator=(const SimTransfer&) = delete;

    // The library's handle and the login it runs on.
    int handle = 0;
    int loginId = 0;
    // What the device is asked to play; a download or backup is played at download speed.
    PlayStartRequest request;
    bool Playback() const { return request.mode == PlayMode::Play; }

    mutable std::mutex m;
    State state = State::Idle;
    Status failure = Status::Ok;  // why the start failed
    std::uint32_t playbackId = 0;
    std::uint64_t total = 0;     // bytes the device announced
    std::uint64_t received = 0;  // bytes of a download or backup so far
    // A playback: as the device reports it; a download: of the bytes announced, 100 once ended.
    int percent = 0;
    std::uint64_t timeMs = 0;  // media time of the newest push

    // A playback drawn into a window through the media engine.
    void DrawInto(SurfaceId window, SurfaceRegistry& registry);
    bool Snapshot(const std::string& path) const;
    std::uint64_t FramesPresented() const;
    // Media time (ms since 1970) of the picture the window shows now, which trails the newest
    // push while the decoder works; nothing before the first picture.
    std::optional<std::uint64_t> ShownTimeMs() const;

    // Under m, from the session: a push of the playback, and its end.
    void OnData(const PlaybackData& d);
    void OnEnd(PlayEndReason reason);
    // Under m: the start failed; the transfer ends with nothing kept.
    void StartFailed(Status why);
    // Under m: the caller stopped it (what arrived is kept), or the login went (nothing kept).
    void Stopped();
    void Abandoned();

    // With no lock held, after each push was handed over: a library's own data callbacks.
    virtual void Delivered(const PlaybackData&) {}

protected:
    // Under m, after the transfer took a push: what the family does with its media.
    virtual void OnMedia(const PlaybackData&) {}
    // Under m, once the transfer has ended (its state says how), by the device, a failed
    // start, the caller or the login's end; `keep`: what arrived is to be kept. A family may
    // turn Finished into Failed when it cannot keep it.
    virtual void OnClosed(bool keep) { (void)keep; }
    // Under m, when the caller stopped it or its login went: nothing more is played.
    virtual void OnReleased() {}

private:
    void End(State s, bool keep);

    std::unique_ptr<VideoStream> video_;
};

}  // namespace kv::sim
