#pragma once
// One logged-in simulator connection as a vendor stand-in library sees it: the login, the live
// streams it draws into windows through the media engine, sound, talk and PTZ. Each stand-in
// turns what arrives here into its own family's records and callbacks.
//
// Callbacks run on the connection's dispatch thread. A stand-in may close the session from
// inside one of them (a vendor callback that logs out or reopens); it must then hand the
// session to Dispose() instead of destroying it, since a thread cannot join itself.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/MediaTypes.h"
#include "media/SurfaceRegistry.h"
#include "sdk/sim/SimClient.h"
#include "sdk/sim/SimTimeouts.h"

namespace kv {
class AudioInput;
class AudioOutput;
class VideoStream;
}  // namespace kv

namespace kv::sim {

struct VendorSessionOptions {
    SimTimeouts timeouts;
    SurfaceRegistry* registry = nullptr;  // null: the program's registry
    std::string audioInput;               // CreateAudioInput spec
    std::string audioOutput;              // CreateAudioOutput spec
};

class SimVendorSession {
public:
    struct Handlers {
        // After the frame was handed to the window's decoder. Audio frames are G.711 A-law.
        std::function<void(std::uint32_t streamId, const StreamData&)> onFrame;
        std::function<void(const AlarmPush&)> onAlarm;
        // Talk audio from the device (A-law).
        std::function<void(const std::string&)> onTalk;
        // The connection ended without Close().
        std::function<void()> onLost;
        // Remote playback over the same login, for a stand-in that plays back on it.
        std::function<void(const PlaybackData&)> onPlayback;
        std::function<void(const PlaybackEnd&)> onPlaybackEnd;
    };

    SimVendorSession(std::uint32_t family, VendorSessionOptions options);
    ~SimVendorSession();
    SimVendorSession(const SimVendorSession&) = delete;
    SimVendorSession& operator=(const SimVendorSession&) = delete;

    // Set before Open.
    void SetHandlers(Handlers handlers);
    // Connects and logs in with the session's family.
    Status Open(const std::string& host, std::uint16_t port, const std::string& user,
                const std::string& password, LoginReply* reply = nullptr);
    // Logs out (when the connection still stands) and closes; callable from a callback.
    void Close();
    bool Connected() const;
    // True on this session's dispatch thread (inside one of its callbacks).
    bool InCallback() const;
    SimClient& Client() { return *client_; }

    // Live streams, by the simulator's stream id (0 = failure).
    std::uint32_t StartStream(std::uint8_t channel, StreamKind kind, SurfaceId window);
    bool StopStream(std::uint32_t streamId);
    bool HasStream(std::uint32_t streamId) const;
    bool KeyFrame(std::uint32_t streamId);
    bool ChangeWindow(std::uint32_t streamId, SurfaceId window);
    SurfaceId Window(std::uint32_t streamId) const;
    bool Snapshot(std::uint32_t streamId, const std::string& path);
    FrameSize PictureSize(std::uint32_t streamId) const;
    // Digital zoom: only `source` of the picture is shown in the window; an empty rect ends it.
    bool Zoom(std::uint32_t streamId, PixelRect source);
    bool Sound(std::uint32_t streamId, bool on);
    bool SoundOn(std::uint32_t streamId) const;
    bool SetVolume(std::uint32_t streamId, double volume);
    std::uint64_t FramesPresented(std::uint32_t streamId) const;
    bool WaitIdle(std::uint32_t streamId, std::chrono::milliseconds timeout) const;

    bool Ptz(std::uint16_t channel, std::uint16_t code, std::uint32_t param1, std::uint32_t param2,
             std::uint32_t raw);

    // Two-way audio: the microphone goes to the device as A-law, the device's audio is played.
    bool TalkStart();
    bool TalkStop();
    bool Talking() const;
    bool SetTalkVolume(double volume);

    // Closes a session and frees it once nobody holds it and none of its callbacks runs (now,
    // or at a later Dispose or Reap). Safe from inside one of the session's own callbacks.
    static void Dispose(std::shared_ptr<SimVendorSession> session);
    // Frees the disposed sessions that are idle and no longer held elsewhere.
    static void Reap();
    // Reaps until every disposed session is freed, or the bound has passed (a session disposed
    // from its own callback is freed once that callback has returned). For a library that
    // closes down: its sessions' threads must not outlive it. Never call it from a callback.
    static void ReapAll(std::chrono::milliseconds bound = std::chrono::seconds(5));

    struct Stream;

private:
    std::shared_ptr<Stream> FindStream(std::uint32_t id) const;
    void Enter();
    void Leave();

    const std::uint32_t family_;
    const VendorSessionOptions options_;
    Handlers handlers_;
    std::unique_ptr<SimClient> client_;
    std::atomic<std::thread::id> dispatchThread_{};
    std::atomic<int> inCallback_{0};
    std::atomic<bool> lost_{false};

    mutable std::mutex streamsMutex_;
    std::map<std::uint32_t, std::shared_ptr<Stream>> streams_;

    mutable std::mutex talkMutex_;
    std::unique_ptr<AudioInput> talkIn_;
    std::unique_ptr<AudioOutput> talkOut_;
    bool talking_ = false;
};

}  // namespace kv::sim
