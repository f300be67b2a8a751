#pragma once
// One live or file video stream: access units go in (Feed, from any thread), decoded pictures
// come out on the surface whose id the stream is given.
//
// Threading: with Threading::Background (the default, for live streams) Feed only queues and the
// decoding pool (DecodePool, shared by all streams) decodes, scales and presents, one stream's
// pictures in order; changes of the surface (size, zoom, visibility) are drawn at once. While
// the surface does not want frames, Feed only keeps the unit and wakes nobody but for a key
// frame (once per group, so the idle decoder can be let go). With Threading::CallerThread (for players that
// pace frames themselves) Feed decodes and presents before it returns, and surface changes are applied at the
// next Feed or Refresh(). When decoding falls behind a live stream, a pool turn decodes and shows one picture,
// and the units still waiting when the next key frame arrives are skipped (counted in
// Stats::unitsSkipped) if the pool is behind too and they are more than a couple
// (media/DecodePolicy.h).
//
// Decoding follows the surface: while the surface is hidden, unregistered, taken over by
// another stream or the id is 0, nothing is decoded, but every access unit since the last key
// frame is kept. Showing the surface again, Snapshot() and CaptureFrame() decode that run at
// once, so they never wait for the next key frame. Only the newest picture of a run is scaled.
//
// Mirrors: the surfaces the registry names as mirrors of the stream's surface show the stream
// too. Each gets a stream of its own that is fed what this one is fed (starting with the kept
// run, so it shows a picture at once) and decodes while its surface is shown; it draws only
// into a surface no other stream draws into. They follow the registry at each unit fed, and go
// with this stream.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/DecodePool.h"
#include "media/FrameScaler.h"
#include "media/MediaTypes.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoDecoder.h"
#include "media/VideoFrame.h"

namespace kv {

class VideoStream {
public:
    enum class Threading { Background, CallerThread };

    struct Options {
        Threading threading = Threading::Background;
        DecodePool* pool = nullptr;  // Background: the pool that decodes (null: the shared one)
        FrameScaler::Converter converter = FrameScaler::Converter::Auto;  // benchmarks force one
        // Every decoded picture, as it comes out of the decoder (a player keeps some for steps
        // back). Runs with the stream's decoding lock held: it must not call the stream.
        std::function<void(const PicturePtr&)> onPicture;
        int decoderThreads = 1;
        // A run since the last key frame larger than this is dropped (a stream that never
        // sends key frames must not eat the memory); decoding resumes at the next key frame.
        std::size_t maxKeptBytes = 16u << 20;
        // CallerThread: run when the surface's size, visibility or zoom changed, on the thread
        // that changed it (often the GUI thread): the player that feeds the stream redraws
        // from its own thread. It must not call the stream, and it may run once more after
        // the stream is gone.
        std::function<void()> onSurfaceChange;
    };

    struct Stats {
        std::uint64_t unitsIn = 0;        // access units fed
        std::uint64_t unitsDecoded = 0;   // access units given to the decoder
        std::uint64_t unitsSkipped = 0;   // dropped undecoded while visible (decoder behind)
        std::uint64_t unitsUnusable = 0;  // before the first key frame, or not H.264/H.265
        std::uint64_t framesDecoded = 0;
        std::uint64_t framesPresented = 0;
        std::uint64_t decodeErrors = 0;
        bool decoderOpen = false;  // closed while hidden, so hidden streams cost no decoder memory
    };

    explicit VideoStream(SurfaceId surface = 0);
    VideoStream(SurfaceId surface, Options options, SurfaceRegistry& registry = SurfaceRegistry::Instance());
    // Stops the thread and blanks the surface if this stream still draws into it.
    ~VideoStream();
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    // Streams that exist in the process now: each holds a decoder and pictures, so a count that
    // grows with every reconnection of a device is a leak.
    static std::size_t Alive();

    // One Annex-B access unit (H.264 or H.265, detected from the stream). `isKey` is the
    // device's key-frame mark; it is believed only when the unit carries parameter sets, since
    // decoding from a unit that only claims to be a key frame shows garbage.
    void Feed(const std::uint8_t* data, std::size_t size, bool isKey, std::int64_t pts);
    void Feed(std::string_view unit, bool isKey, std::int64_t pts) {
        Feed(reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size(), isKey, pts);
    }

    // Draw into another surface (0 = none; the stream goes on and keeps its last run). The old
    // surface is blanked when `clearOld` and this stream was drawing into it.
    void ChangeWindow(SurfaceId surface, bool clearOld = true);
    SurfaceId Window() const;

    // Draws the last picture again (after a zoom or resize while no new data comes, e.g. a
    // paused player). Decodes the kept run first when needed.
    void Refresh();
    // While held the stream decodes and draws nothing, as if hidden; releasing decodes the
    // kept run and draws its newest picture once. A player seeks or steps back with it:
    // Hold(true), Reset(), feed from the key frame up to the wanted frame, Hold(false).
    void Hold(bool on);
    // Forgets the kept run and the decoder's state (a seek). The surface keeps its picture.
    void Reset();
    // End of a file: takes the pictures the decoder still holds back (streams with B
    // pictures) and draws the last one.
    void Drain();
    // End of a file, one picture at a time, so a player shows each of them: decodes what was
    // fed (even unseen), then takes the next picture the decoder holds back and draws it if
    // the surface wants frames. False when none is left.
    bool DrainNext();
    // Whether a surface wants this stream's pictures now (shown, owned by it, not held).
    bool Watched() const { return DrawingSurface() != nullptr; }
    // Decodes what was fed even while nothing is drawn (a player looking for one picture
    // out of sight); PictureTime() then tells which picture came out last. Until the stream
    // draws again its decoder is kept while unseen.
    void DecodeNow();
    // Decode key frames only (fast playback).
    void SetKeyFramesOnly(bool on);
    // Shows a picture decoded earlier (one a player kept) as the stream's picture, without
    // touching the decoder; PictureTime() is then its time.
    void ShowPicture(PicturePtr picture);

    // The last picture at full size as a 24-bit BMP; false when no key frame arrived yet or
    // the file cannot be written.
    bool Snapshot(const std::string& path);
    // The last picture at full size (or the zoomed part of it), scaled to `size` (empty =
    // picture size). Null when there is no picture.
    VideoFramePtr CaptureFrame(FrameSize size = {}, PixelRect source = {});

    FrameSize PictureSize() const;  // empty before the first picture
    // Time stamp (as fed) of the newest decoded picture; nullopt before the first one.
    std::optional<std::int64_t> PictureTime() const;
    VideoCodec Codec() const;
    Stats GetStats() const;
    // Waits until everything fed so far was handled (decoded and presented, or kept because
    // the surface is hidden). For tests and tools; false on time-out.
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    struct Unit {
        std::vector<std::uint8_t> bytes;
        std::int64_t pts = 0;
        bool key = false;
    };
    using UnitPtr = std::shared_ptr<const Unit>;
    struct Wake;
    class FramePool;

    bool Turn();
    void RestartRunLocked(bool watched);
    void TrimDecodedGroupLocked();
    // Takes units [0, end) out of the run; those nobody else holds keep their buffers for
    // units fed later.
    void DropRunFrontLocked(std::size_t end);
    void AttachTo(VideoSurface& surface);
    std::function<void()> ChangeCallback() const;
    // Brings the mirrors' streams in line with `mirrors` and hands them the unit just fed.
    void FeedMirrors(const std::vector<SurfaceId>& mirrors, const std::uint8_t* data, std::size_t size,
                     bool isKey, std::int64_t pts);
    // A mirror's stream takes its surface when no other stream draws into it.
    void JoinIfFree(SurfaceId surface);
    void Signal(bool changed);
    enum class Redraw { No, IfChanged, Always };
    // Decodes what the kept run holds beyond what the decoder has seen and presents the newest
    // picture. Without a surface that wants frames nothing is decoded unless `decodeAnyway`;
    // `redraw` says whether to draw a picture that was already shown again: when the surface's
    // size or zoom changed since, or always. Caller holds decodeMutex_.
    // `poolTurn`: decode what the pool's rules allow for one turn (decodepolicy), the rest in
    // later turns.
    void CatchUpLocked(bool decodeAnyway, Redraw redraw, bool poolTurn = false);
    void PresentLocked(VideoSurface& surface);
    void ReleaseIdleDecoderLocked();
    // Takes the next picture (or all) the drained decoder holds back; false when none is left.
    bool DrainLocked(bool one);
    void SetLastPictureLocked(PicturePtr picture);
    bool NeedsRedraw(const VideoSurface& surface) const;
    std::shared_ptr<VideoSurface> DrawingSurface() const;

    Options options_;
    SurfaceRegistry& registry_;
    std::shared_ptr<Wake> wake_;  // shared with surface change callbacks

    // The mirrors' streams, by mirror surface. Lock order: mirrorMutex_ before m_.
    std::mutex mirrorMutex_;
    std::map<SurfaceId, std::unique_ptr<VideoStream>> mirrors_;

    // Lock order: decodeMutex_ before m_.
    std::mutex decodeMutex_;  // decoder, scalers, last picture
    std::unique_ptr<VideoDecoder> decoder_;
    FrameScaler scaler_;
    FrameScaler snapshotScaler_;
    PicturePtr lastPicture_;
    bool lastPresented_ = false;
    bool keyFramesOnly_ = false;
    bool keepDecoder_ = false;  // DecodeNow was asked for since the stream last drew
    std::shared_ptr<FramePool> frames_;
    // Pictures the decoder gave back at the end of the input, not handed out yet; valid while
    // runGen_ is still drainGen_ and nothing new was decoded.
    std::deque<PicturePtr> drained_;
    bool drainedAll_ = false;
    std::uint64_t drainGen_ = 0;

    mutable std::mutex m_;  // everything below
    std::condition_variable idleCv_;
    SurfaceId surface_ = 0;
    VideoCodec codec_ = VideoCodec::Unknown;
    // Units since the last key frame; while the pool has time, the late units of the group
    // before it come first (up to groupStart_), so that they are still shown.
    std::vector<UnitPtr> run_;
    // Units of runs gone by whose buffers Feed fills again: no allocation per unit on the
    // feeding thread, no free of it on a decoding thread (another thread's heap).
    std::vector<std::shared_ptr<Unit>> spareUnits_;
    std::size_t spareBytes_ = 0;  // their buffers' capacity
    std::size_t groupStart_ = 0;   // where the newest group starts in run_ (0: at the front)
    std::size_t silentUntil_ = 0;  // run_[0, silentUntil_) was kept while nobody watched
    std::size_t runBytes_ = 0;
    std::size_t decodedInRun_ = 0;  // how many of run_ the decoder has seen
    std::uint64_t runGen_ = 0;      // bumped whenever run_ starts over
    bool needFlush_ = false;
    bool drawing_ = false;          // the last catch-up found a surface that wants frames
    std::uint64_t fedSeq_ = 0;      // units fed
    std::uint64_t handledSeq_ = 0;  // units decoded or kept by a finished catch-up
    // What the last present drew into; a redraw is only needed when this differs.
    struct Drawn {
        const VideoSurface* surface = nullptr;
        FrameSize size;
        PixelRect source;
        bool operator==(const Drawn&) const = default;
    };
    Drawn drawn_;
    FrameSize pictureSize_;
    std::optional<std::int64_t> pictureTime_;
    bool held_ = false;
    Stats stats_;
};

}  // namespace kv
