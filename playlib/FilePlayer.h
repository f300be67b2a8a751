#pragma once
// Plays one recording file into one window. A play thread paces the frames by their times on
// the library's clock at the speed 2^level; seeks and frame steps run on the caller's thread.
//
// Opening walks only the first seconds of pictures, so the first picture is there at once; a
// loading thread walks the whole file and then puts its packets and timeline in place of the
// first part's (its frames come first in both, so positions stay valid). Until then, playing
// and stepping past the first part, seeks and positions wait for it; GetPos estimates. A seek
// by time before then walks only the groups around that time, found through the file's own
// time index when it is sound; the whole file then takes the place of that stretch.
//
// Locks: decodeMutex_ (the decoder side: video stream, read buffer, audio cursor) is taken
// before m_ (the play state); replacing the reader and the timeline takes both. The play thread
// holds decodeMutex_ while it decodes one frame, so a seek or step waits for at most one frame.
// aheadMutex_ (the kept pictures and the decoders ahead of steps back) is taken last and held
// only for those tables; the ahead decoders take no other lock, so a step back may wait for
// them with decodeMutex_ held.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/VideoFrame.h"
#include "media/VideoStream.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"
#include "playlib/PlayPacer.h"
#include "playlib/PlayPort.h"
#include "playlib/PlayTimeline.h"
#include "playlib/StepBackPlan.h"
#include "record/RecordFileReader.h"

namespace kv {

class FilePlayer final : public PlayPort, public std::enable_shared_from_this<FilePlayer> {
public:
    static constexpr int kMinLevel = -5;
    static constexpr int kMaxLevel = 5;
    // From x8 on only key frames are decoded.
    static constexpr int kKeyOnlyLevel = 3;
    // A jump in the recording's time longer than this is not waited out.
    static constexpr std::int64_t kMaxGapMs = 2000;
    // The most pictures an H.264 / H.265 decoder keeps waiting for their turn to be shown.
    static constexpr std::size_t kMaxHeldBack = 16;
    // What opening walks before the first picture: the packets before the first key packet
    // this many seconds into the file (whole groups, and whole seconds for the frame rate), at
    // most this many bytes.
    static constexpr std::uint32_t kFirstPartSeconds = 3;
    static constexpr std::uint64_t kFirstPartBytes = 16u << 20;
    // Decoded pictures kept for steps back (those of the frames nearest the one decoded last).
    static constexpr std::size_t kKeptPictureBytes = 64u << 20;
    // The walk of the whole file waits this long after opening for the first picture (a seek
    // right after opening reads and decodes on the same cores and disk), and starts at once when
    // a picture is shown or someone waits for the walk.
    static constexpr std::chrono::milliseconds kWalkGrace{200};

    // Null with a reason when the file cannot be read or is no recording file.
    // `beforeLoading` runs on the loading thread right before it walks the whole file, after
    // kWalkGrace (tests hold the walk there).
    static std::shared_ptr<FilePlayer> Open(int port, SurfaceId window, const std::string& path, Clock& clock,
                                            std::string* error = nullptr,
                                            std::function<void()> beforeLoading = {});
    ~FilePlayer() override;

    bool IsStream() const override { return false; }
    std::string FilePath() const override { return path_; }

    int Play() override;
    int Pause(bool pause) override;
    int Stop() override;
    int SetSpeedLevel(int level) override;
    int StepSpeed(int delta) override;
    int OneByOne() override;
    int OneByOneBack() override;
    std::int64_t PlayTime() const override;
    int SeekTime(std::int64_t seconds) override;
    int SetPos(int percent) override;
    // Shows frame `frame` of Timeline() (paused where it was paused, playing on from there
    // otherwise); with `pastEnd` the end of the file counts as reached.
    int ShowFrame(std::size_t frame, bool pastEnd = false);
    int GetPos() const override;
    int CapturePicture(const std::string& path) override;
    void Close() override;

    // Inspection for tools and tests; both wait until the whole file is loaded.
    const RecordFileReader& Reader() const;
    const PlayTimeline& Timeline() const;
    // Whether the whole file is walked (else only its first part is known).
    bool Loaded() const;
    void WaitLoaded() const;
    // Index into Timeline().Frames(); -1 before the first picture. After a seek that showed a
    // stretch of the file before the whole of it was walked, waits for the whole file.
    long ShownFrame() const;
    int SpeedLevel() const;
    bool Ended() const;  // played to the end and the end was announced
    FrameSize PictureSize() const;
    // The picture on screen at full size; null when none.
    VideoFramePtr CaptureFrame();
    // Waits until the play thread waits for a command (not for a frame's time).
    bool WaitParked(std::chrono::milliseconds timeout) const;
    // How many bytes of decoded pictures are kept for steps back (0: none, every step back
    // decodes from the key frame); kKeptPictureBytes by default.
    void KeepPictures(std::size_t bytes);
    // Bytes of the decoded pictures kept now (tests): never more than the budget.
    std::size_t KeptBytes() const;
    // Access units given to the decoder so far (tests, benchmarks).
    std::uint64_t UnitsDecoded() const;
    // Waits until no pictures are being decoded ahead for steps back (decoders waiting for
    // room to keep theirs do not count) (tests).
    bool WaitAhead(std::chrono::milliseconds timeout) const;
    // Decoders of their own (threads) that decode the pictures before the shown one ahead of
    // steps back, each a segment of them (playlib/StepBackPlan.h); no more than the cores the
    // process may use: on two cores a third one only slowed the first pictures (each from a key
    // frame, the dearest to decode) that the next steps wait for.
    static constexpr int kAheadDecoders = 3;
    // The longest a step back waits for the decoders ahead to keep pace (a bound, never
    // reached while they run).
    static constexpr std::chrono::milliseconds kLongestPace{2000};
    // Out of sight the play thread wakes at most this often and passes over the frames that
    // came due meanwhile (fed, never decoded), so that hidden windows cost next to nothing.
    static constexpr std::chrono::milliseconds kUnseenStep{250};

private:
    FilePlayer(int port, SurfaceId window, Clock& clock);
    void ThreadMain();
    // The loading thread: walks the whole file and puts it in place of the first part.
    void LoadRest(const std::function<void()>& beforeLoading);
    // Before the whole file is walked: shows the first frame at or after `seconds` from a walk
    // of the groups around it that the stored time index points at. False (nothing changed)
    // when the index is not sound or does not lead there.
    bool SeekByIndex(std::int64_t seconds);
    void StartThreadLocked();
    // Decoder side; decodeMutex_ held.
    // Makes picture `frame` the one on screen: feeds on in decoding order while the decoder is
    // on its way there, else starts over from the key frame it needs (out of sight when
    // pictures before it would come out). With `keyOnly` only the key frame itself is fed.
    // `picture`: the picture itself is wanted even out of sight (a snapshot), so a stream with
    // B pictures is decoded to it; otherwise a hidden window's stream is only fed.
    void ShowLocked(std::size_t frame, bool keyOnly, bool exact, bool picture = false);
    void ShowExactLocked(std::size_t frame) { ShowLocked(frame, false, true); }
    // Feeds the unit stored at decoding place p, tagged with its picture's index.
    void FeedUnitLocked(std::size_t p);
    // Out of sight the stream decodes nothing until asked: make its picture the shown one.
    void SyncPictureLocked();
    void AudioUpToLocked(std::size_t packetEnd);
    // Keeps a decoded picture (tagged with its frame) within kKeptPictureBytes.
    void KeepPictureLocked(const PicturePtr& picture);
    // The kept picture of `frame`; null when none.
    PicturePtr KeptPicture(long frame) const;
    void ForgetKeptPictures();
    // After a step back to `frame`: the pictures before it are decoded ahead on the ahead
    // decoders, segment by segment (a whole file without B pictures only).
    void DecodeAheadLocked(std::size_t frame);
    // Before a step back shows `frame`: waits for the ahead decoder that has it on its way.
    void AwaitAheadLocked(long frame);
    // Any other move of the position: the pictures being decoded ahead are not wanted.
    void CancelAhead();
    void AheadMain();
    struct AheadJob;
    // aheadMutex_ held.
    void PlanAheadLocked();
    void GrantLocked(AheadJob& job);
    // Lets kept pictures go (LetGoOrder) until they and the room promised to ahead decoders
    // fit the budget.
    void FitKeptLocked();
    std::size_t ReservedBytesLocked() const;
    void NewStreamLocked();
    // decodeMutex_ for a caller (seek, step, snapshot): the play thread lets it go first.
    std::unique_lock<std::mutex> CallerDecodeLock();
    // Whether the port's window is shown (a hint for pacing; the stream decides what it draws).
    bool WindowShown() const;
    // After the window was shown again or resized: the picture of the shown frame, drawn.
    void RedrawLocked();
    // Moves the position to `frame` (shown) after a seek or step; both locks held.
    void PlaceLocked(std::size_t frame, bool pastEnd);
    std::int64_t AnchorTimeLocked() const;

    std::string path_;
    std::unique_ptr<RecordFileReader> reader_;
    PlayTimeline timeline_;

    mutable std::mutex decodeMutex_;
    std::unique_ptr<VideoStream> video_;
    std::vector<std::uint8_t> buf_;
    std::size_t audioCursor_ = 0;
    // Where the decoder is: fed decoding places runStart_..fed_-1 since it last started over,
    // the newest picture that came out (-1: none seen), and whether it was drained at the end.
    std::size_t fed_ = 0;
    std::size_t runStart_ = 0;
    long lastOut_ = -1;
    bool drained_ = false;
    bool restart_ = true;

    mutable std::mutex m_;
    std::condition_variable cv_;
    mutable std::condition_variable parkedCv_;
    PlayPacer pacer_;
    bool playing_ = false;
    bool paused_ = false;
    bool stop_ = false;
    bool closed_ = false;
    bool parked_ = false;
    bool surfaceChanged_ = false;         // the window was shown again since the play thread last looked
    std::atomic<int> callersWaiting_{0};  // callers waiting for decodeMutex_
    bool seenShown_ = true;               // whether the window was shown when it last reported a change
    Clock::Steady unseenNext_{};          // out of sight: the play thread's next wake
    bool threadStarted_ = false;
    int level_ = 0;
    long shown_ = -1;
    std::size_t next_ = 0;
    bool endPosted_ = false;
    std::uint64_t posGen_ = 0;   // bumped by seeks and steps (under both locks)
    std::uint64_t wakeGen_ = 0;  // bumped by every command the play thread must look at
    WorkerThread thread_{"file-play"};

    bool loaded_ = true;  // (m_) the whole file is walked, or its loading ended
    // (both locks) reader_ and timeline_ hold a stretch from the middle of the file: positions
    // are found again by the packets' places once the whole file is in.
    bool windowed_ = false;
    mutable std::condition_variable loadedCv_;
    std::atomic<bool> cancelLoad_{false};
    // The walk's start (kWalkGrace): set once by the first picture shown, a wait for the walk or
    // the close.
    void LetWalkStart() const;
    mutable std::atomic<bool> walkLetGo_{false};
    mutable std::mutex walkMutex_;
    mutable std::condition_variable walkCv_;
    WorkerThread loader_{"file-load"};

    // The kept pictures and decoding ahead for steps back; aheadMutex_ is taken after the
    // others and held only for the tables.
    mutable std::mutex aheadMutex_;
    mutable std::condition_variable aheadCv_;
    std::map<long, PicturePtr> kept_;  // by frame
    std::size_t keptBytes_ = 0;
    std::size_t keptBudget_ = kKeptPictureBytes;
    std::size_t pictureBytes_ = 0;                 // of the newest kept picture: the budget in pictures
    long aheadShown_ = -1;                         // the picture steps back went to (-1: not stepping back)
    std::vector<std::shared_ptr<AheadJob>> jobs_;  // segments being decoded (not cancelled)
    std::set<long> aheadDone_;                     // frames decoded ahead since the steps back began
    std::vector<std::unique_ptr<WorkerThread>> aheadThreads_;
    bool aheadStop_ = false;
    std::atomic<int> stepsPacing_{0};  // steps back waiting for the decoders' pace
};

}  // namespace kv
