/*
 * Plays one recording file into a window. Open reads the file, builds a PlayTimeline of its
 * pictures and makes a decoder stream; Play starts a thread that paces the pictures against a
 * Clock through the pacer and shows them. m_ guards the play state (playing_, paused_, shown_,
 * next_, level_ and the generation counters); decodeMutex_ guards the decoder, the feed position
 * and the sound cursor, and wherever both are held decodeMutex_ is taken first. Each state change
 * bumps wakeGen_ to end the thread's waits, and each jump also bumps posGen_. Seeks, steps and
 * captures decode on the caller's thread and then place the new position.
 */
#include "player/playctrl/FilePlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "media/SurfaceRegistry.h"

namespace kv {

FilePlayer::FilePlayer(int port, SurfaceId window, Clock& clock) : PlayPort(port, window), pacer_(clock) {}

std::shared_ptr<FilePlayer> FilePlayer::Open(int port, SurfaceId window, const std::string& path,
                                             Clock& clock, std::string* error) {
    // An unreadable file gives null; `error` is passed on to the reader.
    auto reader = RecordFileReader::Open(path, error);
    if (!reader) return nullptr;
    std::shared_ptr<FilePlayer> p(new FilePlayer(port, window, clock));
    p->path_ = path;
    p->timeline_ = PlayTimeline::Build(*reader);
    p->reader_ = std::move(reader);
    std::lock_guard<std::mutex> d(p->decodeMutex_);
    p->NewStreamLocked();
    return p;
}

FilePlayer::~FilePlayer() {
    Close();
    // The last reference may be the play thread's own (a receiver closed the port from the
    // end-of-file notice); a thread cannot join itself.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

// The stream decodes on the calling thread, under decodeMutex_. restart_ makes the next ShowLocked
// reset the stream and feed it again from a key picture.
void FilePlayer::NewStreamLocked() {
    VideoStream::Options o;
    o.threading = VideoStream::Threading::CallerThread;
    video_.reset();  // blanks the window it drew into
    video_ = std::make_unique<VideoStream>(Window(), o);
    restart_ = true;
}

void FilePlayer::StartThreadLocked() {
    // Started once for the player's life: after Stop the same thread parks and Play wakes it
    // again; after Close no thread starts.
    if (threadStarted_ || closed_) return;
    threadStarted_ = true;
    // The thread keeps the player alive while it runs; Close ends it.
    thread_ = std::thread([self = shared_from_this()] { self->ThreadMain(); });
}

// Runs only once. The flags and wakeGen_ change under m_ so the thread's wait predicates see them.
// The thread is never joined from itself. The video is dropped under decodeMutex_, after any seek
// or capture that is in progress.
void FilePlayer::Close() {
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return;
        closed_ = true;
        stop_ = true;
        ++wakeGen_;
    }
    cv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    Audio().Stop();
    std::lock_guard<std::mutex> d(decodeMutex_);
    video_.reset();
}

void FilePlayer::ThreadMain() {
    const auto& frames = timeline_.Frames();
    const std::size_t n = frames.size();
    Clock& clock = pacer_.GetClock();
    std::unique_lock<std::mutex> l(m_);
    while (!stop_) {
        // Parks while stopped, paused, or past the end with the end already posted; parked_ and
        // parkedCv_ let WaitParked know. Each setter bumps wakeGen_, which ends the wait and runs
        // these checks again.
        if (!playing_ || paused_ || (next_ >= n && endPosted_)) {
            parked_ = true;
            parkedCv_.notify_all();
            const std::uint64_t g = wakeGen_;
            cv_.wait(l, [&] { return stop_ || wakeGen_ != g; });
            parked_ = false;
            continue;
        }
        // endPosted_ is set before unlocking so the end is posted only once. PostFileEnd runs
        // without m_ so that its receiver can call back into the player, Close included.
        if (next_ >= n) {
            endPosted_ = true;
            l.unlock();
            {
                // The sound after the last picture.
                std::lock_guard<std::mutex> d(decodeMutex_);
                AudioUpToLocked(reader_->Packets().size());
            }
            PostFileEnd();
            l.lock();
            continue;
        }
        std::size_t idx = next_;
        // At key-only speeds a non-key picture gives way to the next key picture; when none is
        // left, the position goes to the end.
        if (level_ >= kKeyOnlyLevel && !frames[idx].rap) {
            const std::size_t r = timeline_.NextRap(idx);
            if (r == PlayTimeline::npos) {
                next_ = n;
                continue;
            }
            idx = r;
        }
        const std::int64_t pts = frames[idx].ptsMs;
        // A gap in the recording, or time running backwards, is shown at once.
        if (pts - pacer_.MediaNow() > kMaxGapMs ||
            (shown_ >= 0 && pts < frames[static_cast<std::size_t>(shown_)].ptsMs))
            pacer_.Anchor(pts);
        const Clock::Steady deadline = pacer_.DeadlineFor(pts);
        // The picture is not yet due, so the thread waits. Any state change ends the wait and the
        // loop starts over, since this may no longer be the picture to show.
        if (clock.SteadyNow() < deadline) {
            const std::uint64_t g = wakeGen_;
            clock.WaitUntil(l, cv_, deadline, [&] { return stop_ || wakeGen_ != g; });
            continue;
        }
        // posGen_ is read before m_ is released. Seeks, steps and Stop bump it, so the check below
        // drops a picture that was meant for the old position.
        const std::uint64_t pg = posGen_;
        const bool keyOnly = level_ >= kKeyOnlyLevel;
        l.unlock();
        {
            std::lock_guard<std::mutex> d(decodeMutex_);
            bool current;
            {
                std::lock_guard<std::mutex> l2(m_);
                current = posGen_ == pg && !stop_ && playing_ && !paused_;
            }
            if (current && video_) {
                // The sound first, up to that picture's lead packet, then the picture. shown_ and
                // next_ move while decodeMutex_ is still held.
                AudioUpToLocked(frames[timeline_.AtDecodeIndex(idx)].lead);
                ShowLocked(idx, keyOnly, false);
                std::lock_guard<std::mutex> l2(m_);
                shown_ = static_cast<long>(idx);
                next_ = idx + 1;
            }
        }
        l.lock();
    }
    parked_ = true;
    parkedCv_.notify_all();
}

// Plays the sound packets from audioCursor_ up to packetEnd (capped at the packet count), and only
// at level 0 with sound on. The cursor moves forward either way and never moves back: cursor 10
// with packetEnd 14 at level 1 skips packets 10 to 13 for good.
void FilePlayer::AudioUpToLocked(std::size_t packetEnd) {
    int level;
    {
        std::lock_guard<std::mutex> l(m_);
        level = level_;
    }
    const auto& packets = reader_->Packets();
    packetEnd = std::min(packetEnd, packets.size());
    // Sound only at normal speed; otherwise its packets are passed over.
    if (level == 0 && Audio().On()) {
        std::vector<std::uint8_t> payload;
        for (std::size_t p = audioCursor_; p < packetEnd; ++p)
            if (!packets[p].video && reader_->ReadPayload(p, payload))
                Audio().Play(payload.data(), payload.size());
    }
    audioCursor_ = std::max(audioCursor_, packetEnd);
}

// p counts in decode order. The unit is fed with its frame's index as its picture time, which
// ShowLocked reads back through PictureTime; an unreadable unit is skipped.
void FilePlayer::FeedUnitLocked(std::size_t p) {
    const std::size_t frame = timeline_.AtDecodeIndex(p);
    if (!PlayTimeline::ReadUnit(*reader_, timeline_.Frames()[frame], buf_)) return;
    video_->Feed(buf_.data(), buf_.size(), timeline_.Frames()[frame].rap, static_cast<std::int64_t>(frame));
}

// Makes the decoder put out picture `frame`. fed_ is the next decode index to feed, runStart_ is
// where the current run began, and lastOut_ is the frame index of the last picture out. When the
// wanted picture lies ahead within the current run, feeding just goes on; otherwise the stream is
// reset and fed from the key picture at or before it. With a key at 4, picture 6 just shown and
// fed_ at 7, playing on to 7 feeds unit 7 alone, while an exact seek to 7 feeds 4 to 7 again.
void FilePlayer::ShowLocked(std::size_t frame, bool keyOnly, bool exact) {
    const auto& frames = timeline_.Frames();
    const std::size_t n = frames.size();
    std::size_t start = keyOnly ? frame : timeline_.RapAtOrBefore(frame);
    if (start == PlayTimeline::npos) start = 0;
    const std::size_t from = frames[start].decodeIndex;
    const long want = static_cast<long>(frame);
    // Streams with B pictures hand pictures out a few units late, in the order they are shown.
    bool onTheWay = !exact && !restart_ && lastOut_ < want;
    if (keyOnly)
        onTheWay = onTheWay && !drained_ && fed_ == from;
    else
        onTheWay = onTheWay && runStart_ <= from && from <= fed_ && (!drained_ || fed_ == n);
    // When other pictures come out before the wanted one (an exact jump, an earlier key picture,
    // or B pictures), the window is detached while they decode, so only the wanted picture is
    // drawn.
    const bool outOfSight = !onTheWay && (exact || start != frame || timeline_.Reordered());
    if (!onTheWay) {
        video_->Reset();
        fed_ = runStart_ = from;
        lastOut_ = -1;
        drained_ = restart_ = false;
    }
    if (outOfSight) video_->ChangeWindow(0, false);
    // Without B pictures the newest picture of the units up to the wanted one is the wanted
    // one: decoding can wait until the window is back. Otherwise watch what comes out.
    const bool watchUnseen = outOfSight && timeline_.Reordered();
    // At key-only speeds only the key picture's own unit is fed.
    const std::size_t feedEnd = keyOnly ? from + 1 : n;
    bool seen = true;  // the last unit was decoded: the stream draws while it is fed
    while (lastOut_ < want) {
        if (fed_ >= feedEnd) {
            // The end of what is fed: the pictures the decoder still holds back.
            if (!seen || !video_->DrainNext()) break;
            drained_ = true;
            lastOut_ = static_cast<long>(video_->PictureTime().value_or(-1));
            continue;
        }
        // Nobody watching: once the units the picture needs are in, the rest can wait. A
        // decoder holds back at most kMaxHeldBack pictures; one that gives nothing back
        // after that lost the picture (damage), and the rest of the file will not bring it.
        const std::size_t reach = timeline_.DecodeReach(frame);
        if ((!seen && fed_ > reach) || fed_ > reach + kMaxHeldBack) break;
        const VideoStream::Stats before = video_->GetStats();
        FeedUnitLocked(fed_++);
        if (watchUnseen) video_->DecodeNow();
        const VideoStream::Stats after = video_->GetStats();
        seen = after.unitsDecoded > before.unitsDecoded;
        if (after.framesDecoded > before.framesDecoded)
            lastOut_ = static_cast<long>(video_->PictureTime().value_or(-1));
    }
    if (outOfSight) {
        video_->ChangeWindow(Window(), false);
        video_->Refresh();
    }
    // An exact jump moves the sound cursor to just after that picture's packet, so sound does not
    // go on from the old place.
    if (exact) audioCursor_ = frames[timeline_.AtDecodeIndex(frame)].packet + 1;
}

// Only with B pictures can the decoder's picture differ from shown_. The captures call this so
// that what they save matches the reported position.
void FilePlayer::SyncPictureLocked() {
    long shown;
    {
        std::lock_guard<std::mutex> l(m_);
        shown = shown_;
    }
    if (!timeline_.Reordered() || shown < 0) return;
    video_->DecodeNow();
    if (video_->PictureTime() != shown) ShowExactLocked(static_cast<std::size_t>(shown));
}

std::int64_t FilePlayer::AnchorTimeLocked() const {
    const auto& frames = timeline_.Frames();
    if (shown_ >= 0) return frames[static_cast<std::size_t>(shown_)].ptsMs;
    if (next_ < frames.size()) return frames[next_].ptsMs;
    return timeline_.LastMs();
}

// Records a jump. pastEnd puts next_ at the end, so a playing thread posts the end. posGen_ voids
// any picture the thread was about to show, and the pacer restarts from this picture's time.
void FilePlayer::PlaceLocked(std::size_t frame, bool pastEnd) {
    shown_ = static_cast<long>(frame);
    next_ = pastEnd ? timeline_.Size() : frame + 1;
    endPosted_ = false;
    ++posGen_;
    ++wakeGen_;
    pacer_.Anchor(timeline_.Frames()[frame].ptsMs);
}

int FilePlayer::Play() {
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return 0;
        // The clock is anchored only on a start or a resume, so calling Play while already playing
        // does not shift it.
        if (!playing_ || paused_) {
            playing_ = true;
            paused_ = false;
            pacer_.Anchor(AnchorTimeLocked());
        }
        ++wakeGen_;
        StartThreadLocked();
    }
    cv_.notify_all();
    return 1;
}

int FilePlayer::Pause(bool pause) {
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return 0;
        // Resuming anchors the clock again, so the paused time is not counted as played.
        if (paused_ && !pause) pacer_.Anchor(AnchorTimeLocked());
        paused_ = pause;
        ++wakeGen_;
        // A frame step before Play leaves the port playing but paused: resuming plays on.
        if (playing_ && !paused_) StartThreadLocked();
    }
    cv_.notify_all();
    return 1;
}

int FilePlayer::Stop() {
    // decodeMutex_ is taken first, as everywhere both locks are held, so a show in progress ends
    // before the position goes back to before the first picture. The thread stays alive and parks.
    std::lock_guard<std::mutex> d(decodeMutex_);
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return 0;
        playing_ = false;
        paused_ = false;
        shown_ = -1;
        next_ = 0;
        endPosted_ = false;
        ++posGen_;
        ++wakeGen_;
    }
    cv_.notify_all();
    audioCursor_ = 0;
    NewStreamLocked();
    return 1;
}

int FilePlayer::SetSpeedLevel(int level) {
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return 0;
        level_ = std::clamp(level, kMinLevel, kMaxLevel);
        // The rate is 2 to the power of the level: level 2 plays at 4x and level -1 at 0.5x.
        pacer_.SetRate(std::ldexp(1.0, level_));
        ++wakeGen_;
    }
    cv_.notify_all();
    return 1;
}

int FilePlayer::StepSpeed(int delta) {
    int level;
    {
        std::lock_guard<std::mutex> l(m_);
        level = level_;
    }
    return SetSpeedLevel(level + delta);
}

int FilePlayer::OneByOne() {
    std::lock_guard<std::mutex> d(decodeMutex_);
    std::size_t idx;
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return 0;
        playing_ = true;
        paused_ = true;
        ++wakeGen_;
        idx = next_;
        if (idx >= timeline_.Size()) return 0;
    }
    cv_.notify_all();
    AudioUpToLocked(timeline_.Frames()[timeline_.AtDecodeIndex(idx)].lead);
    ShowLocked(idx, false, false);
    std::lock_guard<std::mutex> l(m_);
    // Leaves the port playing but paused, so the thread parks and Pause(false) plays on from this
    // picture.
    PlaceLocked(idx, false);
    return 1;
}

int FilePlayer::OneByOneBack() {
    std::lock_guard<std::mutex> d(decodeMutex_);
    std::size_t target;
    {
        std::lock_guard<std::mutex> l(m_);
        // At or before the first picture there is nothing earlier to step to.
        if (closed_ || shown_ <= 0) return 0;
        target = static_cast<std::size_t>(shown_) - 1;
        playing_ = true;
        paused_ = true;
        ++wakeGen_;
    }
    cv_.notify_all();
    // The decoder cannot run backwards, so the earlier picture is rebuilt from its key picture.
    ShowExactLocked(target);
    std::lock_guard<std::mutex> l(m_);
    PlaceLocked(target, false);
    return 1;
}

int FilePlayer::SeekTime(std::int64_t seconds) {
    if (timeline_.Empty()) return 0;
    // Any 64-bit time is accepted; the ones no milliseconds value holds lie far before or
    // after every file.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    // kLimit keeps the seconds-to-milliseconds product from overflowing. A time after every
    // picture shows the last picture and sets pastEnd, so playing posts the end next.
    std::size_t target = timeline_.FirstAtOrAfter(std::clamp(seconds, -kLimit, kLimit) * 1000);
    const bool pastEnd = target == PlayTimeline::npos;
    if (pastEnd) target = timeline_.Size() - 1;
    std::lock_guard<std::mutex> d(decodeMutex_);
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return 0;
    }
    ShowExactLocked(target);
    {
        std::lock_guard<std::mutex> l(m_);
        PlaceLocked(target, pastEnd);
    }
    cv_.notify_all();
    return 1;
}

int FilePlayer::SetPos(int percent) {
    if (timeline_.Empty()) return 0;
    percent = std::clamp(percent, 0, 100);
    const std::int64_t span = timeline_.LastMs() - timeline_.FirstMs();
    // With the first picture at 0 ms, the last at 60000 ms and 25 percent, t is 15000 and the
    // first picture at or after it is shown.
    const std::int64_t t = timeline_.FirstMs() + span * percent / 100;
    std::size_t target = timeline_.FirstAtOrAfter(t);
    if (target == PlayTimeline::npos) target = timeline_.Size() - 1;
    std::lock_guard<std::mutex> d(decodeMutex_);
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return 0;
    }
    ShowExactLocked(target);
    {
        std::lock_guard<std::mutex> l(m_);
        PlaceLocked(target, false);
    }
    cv_.notify_all();
    return 1;
}

int FilePlayer::GetPos() const {
    std::lock_guard<std::mutex> l(m_);
    if (shown_ < 0) return 0;
    if (endPosted_) return 100;
    const std::int64_t span = timeline_.LastMs() - timeline_.FirstMs();
    if (span <= 0) return 100;
    const std::int64_t at = timeline_.Frames()[static_cast<std::size_t>(shown_)].ptsMs - timeline_.FirstMs();
    // With the first picture at 0, the last at 60000 and the shown one at 45000: 45000*100/60000 =
    // 75.
    return static_cast<int>(std::clamp<std::int64_t>(at * 100 / span, 0, 100));
}

std::int64_t FilePlayer::PlayTime() const {
    std::lock_guard<std::mutex> l(m_);
    if (shown_ < 0) return 0;
    return timeline_.Frames()[static_cast<std::size_t>(shown_)].seconds;
}

int FilePlayer::CapturePicture(const std::string& path) {
    std::lock_guard<std::mutex> d(decodeMutex_);
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_ || shown_ < 0) return 0;
    }
    if (!video_) return 0;
    SyncPictureLocked();
    return video_->Snapshot(path) ? 1 : 0;
}

VideoFramePtr FilePlayer::CaptureFrame() {
    std::lock_guard<std::mutex> d(decodeMutex_);
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_ || shown_ < 0) return nullptr;
    }
    if (!video_) return nullptr;
    SyncPictureLocked();
    return video_->CaptureFrame();
}

FrameSize FilePlayer::PictureSize() const {
    std::lock_guard<std::mutex> d(decodeMutex_);
    if (!video_) return {};
    // Without a visible window nothing is decoded until a picture is asked for.
    if (video_->PictureSize().Empty() && ShownFrame() >= 0) video_->CaptureFrame({1, 1});
    return video_->PictureSize();
}

long FilePlayer::ShownFrame() const {
    std::lock_guard<std::mutex> l(m_);
    return shown_;
}

int FilePlayer::SpeedLevel() const {
    std::lock_guard<std::mutex> l(m_);
    return level_;
}

bool FilePlayer::Ended() const {
    std::lock_guard<std::mutex> l(m_);
    return endPosted_;
}

bool FilePlayer::WaitParked(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(m_);
    // True once the thread is parked or was never started; false when the timeout passes first.
    return parkedCv_.wait_for(l, timeout, [&] { return parked_ || !threadStarted_; });
}

}  // namespace kv
