#pragma once
// One logged-in simulator connection as a vendor stand-in library sees it: the login, the live
// streams (drawn into windows through the media engine, or handed on undecoded to a library
// whose own player draws them), sound, talk (from the microphone, or fed by the caller), PTZ,
// and the playbacks and downloads run over the same login. Each stand-in turns what arrives
// here into its own family's records and callbacks.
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
#include <string_view>
#include <thread>

#include "media/MediaTypes.h"
#include "media/SurfaceRegistry.h"
#include "sdk/sim/SimClient.h"
#include "sdk/sim/SimTimeouts.h"
#include "sdk/simvendor/SimPlayRoutes.h"
#include "sdk/simvendor/SimTransfer.h"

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
    // Told each operation a library asks of a session (streams, sound, zoom, PTZ, talk), on the
    // asking thread, before it runs: a test sees which threads call the device.
    std::function<void(const char* operation)> onCall;
};

// A live stream to start.
struct StreamRequest {
    std::uint8_t channel = 0;
    StreamKind kind = StreamKind::Main;
    // True: the session decodes the pictures into `window` (0: none, for snapshots and sizes)
    // and plays the sound when it is on. False: it does neither; the library's own player does,
    // from onFrame.
    bool decode = true;
    SurfaceId window = 0;
    // Every frame of the stream (audio frames are G.711 A-law), after the session drew it; on
    // the dispatch thread, from the first frame on.
    std::function<void(const StreamData&)> onFrame;
};

// Where the talk's audio comes from and goes to.
enum class TalkAudio {
    Local,   // the session captures the microphone and plays the device's audio
    Caller,  // the caller sends its frames (TalkSend) and plays what onTalk hands it
};

class SimVendorSession {
public:
    struct Handlers {
        std::function<void(const AlarmPush&)> onAlarm;
        // Talk audio from the device (A-law).
        std::function<void(const std::string&)> onTalk;
        // The connection ended without Close().
        std::function<void()> onLost;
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
    // Ends an Open under way on another thread: it fails at once, whatever step it is at.
    void Abort();
    // Logs out (when the connection still stands) and closes; callable from a callback.
    void Close();
    // The connection is given up by its owner (it went, or the device stalled): the playbacks,
    // downloads and backups it carried fail, as they do when the connection's loss is delivered.
    // Call before Close, which leaves running transfers to the library that holds them.
    void FailTransfers();
    bool Connected() const;
    // True on this session's dispatch thread (inside one of its callbacks).
    bool InCallback() const;
    SimClient& Client() { return *client_; }

    // Live streams, by the simulator's stream id (0 = failure); `reply` gets the device's answer.
    std::uint32_t StartStream(StreamRequest request, StreamStartReply* reply = nullptr);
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

    // Two-way audio, one talk at a time. The device's audio also goes to onTalk.
    bool TalkStart(TalkAudio audio = TalkAudio::Local);
    // A frame of a talk started with TalkAudio::Caller, sent as it is.
    bool TalkSend(std::string_view frame);
    bool TalkStop();
    bool Talking() const;
    bool SetTalkVolume(double volume);

    // A playback or download of the transfer's request over this login: its pushes reach the
    // transfer until it ends, is stopped, or the session closes. Held under the transfer's
    // lock, so that the first pushes find it filled in. False (and the transfer failed) when
    // the device refuses; true at once for a transfer already running.
    bool StartTransfer(const std::shared_ptr<SimTransfer>& t);
    // Ends a transfer at the caller's word: no push reaches it any more, a running one is
    // stopped on the device, and what arrived is kept.
    void StopTransfer(const std::shared_ptr<SimTransfer>& t);
    // A control of a running transfer, sent as the transfer's playback; false when it is not running.
    bool ControlTransfer(const std::shared_ptr<SimTransfer>& t, PlayControlRequest request,
                         PlayControlReply* reply = nullptr);

    // Closes a session and frees it once nobody holds it and none of its callbacks runs (now,
    // or at a later Dispose or Reap). Safe from inside one of the session's own callbacks.
    static void Dispose(std::shared_ptr<SimVendorSession> session);
    // Frees the disposed sessions that are idle and no longer held elsewhere.
    static void Reap();
    // Disposed sessions not freed yet.
    static std::size_t Unfreed();
    // Reaps until every disposed session is freed, or the bound has passed (a session disposed
    // from its own callback is freed once that callback has returned). For a library that
    // closes down: its sessions' threads must not outlive it. Never call it from a callback.
    static void ReapAll(std::chrono::milliseconds bound = std::chrono::seconds(5));

    struct Stream;

private:
    std::shared_ptr<Stream> FindStream(std::uint32_t id) const;
    void Called(const char* operation) const {
        if (options_.onCall) options_.onCall(operation);
    }
    void Enter();
    void Leave();

    const std::uint32_t family_;
    const VendorSessionOptions options_;
    Handlers handlers_;
    std::unique_ptr<SimClient> client_;
    std::atomic<std::thread::id> dispatchThread_{};
    std::atomic<int> inCallback_{0};
    std::atomic<bool> lost_{false};
    std::atomic<bool> aborted_{false};

    mutable std::mutex streamsMutex_;
    std::map<std::uint32_t, std::shared_ptr<Stream>> streams_;

    mutable std::mutex talkMutex_;
    std::unique_ptr<AudioInput> talkIn_;
    std::unique_ptr<AudioOutput> talkOut_;
    bool talking_ = false;
    bool talkFed_ = false;  // TalkAudio::Caller

    SimPlayRoutes<SimTransfer> plays_;
};

}  // namespace kv::sim
