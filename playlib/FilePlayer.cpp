#include "playlib/FilePlayer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "media/DecodePool.h"
#include "media/SurfaceRegistry.h"

namespace kv {

FilePlayer::FilePlayer(int port, SurfaceId window, Clock& clock) : PlayPort(port, window), pacer_(clock) {}

std::shared_ptr<FilePlayer> FilePlayer::Open(int port, SurfaceId window, const std::string& path,
                                             Clock& clock, std::string* error,
                                             std::function<void()> beforeLoading) {
    RecordFileReader::OpenOptions firstPart;
    firstPart.prefixSeconds = kFirstPartSeconds;
    firstPart.prefixBytes = kFirstPartBytes;
    auto reader = RecordFileReader::Open(path, error, firstPart);
    if (!reader) return nullptr;
    std::shared_ptr<FilePlayer> p(new FilePlayer(port, window, clock));
    p->path_ = path;
    p->timeline_ = PlayTimeline::Build(*reader);
    p->loaded_ = reader->Complete();
    p->reader_ = std::move(reader);
    {
        std::lock_guard<std::mutex> d(p->decodeMutex_);
        p->NewStreamLocked();
    }
    // Joined by Close (the destructor closes too), so the raw pointer outlives the thread.
    if (!p->loaded_)
        p->loader_.Start(
            [raw = p.get(), hold = std::move(beforeLoading)](WorkerThread&) { raw->LoadRest(hold); });
    return p;
}

namespace {

// The packet of `to` that lies where packet `packet` of `from` lies; npos when none.
std::size_t SamePacket(const RecordFileReader& from, std::size_t packet, const RecordFileReader& to) {
    const auto& a = from.Packets();
    const auto& b = to.Packets();
    if (packet >= a.size()) return PlayTimeline::npos;
    const auto it =
        std::lower_bound(b.begin(), b.end(), a[packet].offset,
                         [](const RecordPacketInfo& p, std::uint64_t at) { return p.offset < at; });
    if (it == b.end() || it->offset != a[packet].offset) return PlayTimeline::npos;
    return static_cast<std::size_t>(it - b.begin());
}

// The frame of `timeline` (of `to`) whose packet lies where packet `packet` of `from` lies.
std::size_t SamePlace(const RecordFileReader& from, std::size_t packet, const RecordFileReader& to,
                      const PlayTimeline& timeline) {
    const std::size_t index = SamePacket(from, packet, to);
    if (index == PlayTimeline::npos) return PlayTimeline::npos;
    const auto& frames = timeline.Frames();
    for (std::size_t f = 0; f < frames.size(); ++f)
        if (frames[f].packet == index) return f;
    return PlayTimeline::npos;
}

}  // namespace

void FilePlayer::LetWalkStart() const {
    if (walkLetGo_.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard<std::mutex> w(walkMutex_);
        walkLetGo_ = true;
    }
    walkCv_.notify_all();
}

void FilePlayer::LoadRest(const std::function<void()>& beforeLoading) {
    {
        // A seek right after opening finds its picture through the file's own index: its reads
        // and its decoding go first, then the walk reads the whole file.
        Clock& clock = pacer_.GetClock();
        std::unique_lock<std::mutex> w(walkMutex_);
        clock.WaitUntil(w, walkCv_, clock.SteadyNow() + kWalkGrace,
                        [&] { return walkLetGo_.load() || cancelLoad_.load(); });
    }
    if (beforeLoading) beforeLoading();
    RecordFileReader::OpenOptions whole;
    whole.cancel = &cancelLoad_;
    std::unique_ptr<RecordFileReader> reader = RecordFileReader::Open(path_, nullptr, whole);
    const bool ok = reader && reader->Complete();
    PlayTimeline timeline;
    if (ok) timeline = PlayTimeline::Build(*reader);
    {
        std::lock_guard<std::mutex> d(decodeMutex_);
        std::lock_guard<std::mutex> l(m_);
        // A file that cannot be walked again (removed, cut) keeps playing its first part.
        if (ok && windowed_) {
            // The stretch a seek walked: the same pictures, found again by their places.
            const auto& old = timeline_.Frames();
            const auto place = [&](std::size_t frame) {
                return frame < old.size() ? SamePlace(*reader_, old[frame].packet, *reader, timeline)
                                          : PlayTimeline::npos;
            };
            const std::size_t shown =
                shown_ >= 0 ? place(static_cast<std::size_t>(shown_)) : PlayTimeline::npos;
            const std::size_t next = next_ < old.size() ? place(next_) : PlayTimeline::npos;
            if (shown_ >= 0 && shown != PlayTimeline::npos) {
                shown_ = static_cast<long>(shown);
                next_ = next != PlayTimeline::npos ? next : shown + 1;
            } else {
                shown_ = -1;
                next_ = next != PlayTimeline::npos ? next : 0;
            }
            // Sound goes on after the shown picture, as after a seek to it.
            audioCursor_ = shown_ >= 0 ? timeline.Frames()[static_cast<std::size_t>(shown_)].packet + 1 : 0;
            ForgetKeptPictures();
            restart_ = true;
            windowed_ = false;
            reader_ = std::move(reader);
            timeline_ = std::move(timeline);
            ++posGen_;
        } else if (ok && timeline.Size() >= timeline_.Size()) {
            reader_ = std::move(reader);
            timeline_ = std::move(timeline);
        }
        loaded_ = true;
        ++wakeGen_;
    }
    cv_.notify_all();
    loadedCv_.notify_all();
}

bool FilePlayer::Loaded() const {
    std::lock_guard<std::mutex> l(m_);
    return loaded_;
}

void FilePlayer::WaitLoaded() const {
    LetWalkStart();
    std::unique_lock<std::mutex> l(m_);
    loadedCv_.wait(l, [&] { return loaded_; });
}

const RecordFileReader& FilePlayer::Reader() const {
    WaitLoaded();
    return *reader_;
}

const PlayTimeline& FilePlayer::Timeline() const {
    WaitLoaded();
    return timeline_;
}

FilePlayer::~FilePlayer() {
    Close();
    // The last reference may be the play thread's own (a receiver closed the port from the
    // end-of-file notice): the thread cannot join itself, and WorkerThread lets it end alone.
    thread_.Join();
}

void FilePlayer::NewStreamLocked() {
    VideoStream::Options o;
    o.threading = VideoStream::Threading::CallerThread;
    // The stream decodes only on calls made with decodeMutex_ held.
    o.onPicture = [this](const PicturePtr& picture) { KeepPictureLocked(picture); };
    // Shown again while nothing is fed (paused, at the end): the play thread draws the frame.
    // Only a change from hidden to shown counts; a window also reports each picture it painted.
    o.onSurfaceChange = [self = weak_from_this()] {
        const auto p = self.lock();
        if (!p) return;
        const bool shown = p->WindowShown();
        {
            std::lock_guard<std::mutex> l(p->m_);
            const bool back = shown && !p->seenShown_;
            p->seenShown_ = shown;
            if (!back) return;
            p->surfaceChanged_ = true;
            ++p->wakeGen_;
        }
        p->cv_.notify_all();
    };
    {
        std::lock_guard<std::mutex> l(m_);
        seenShown_ = WindowShown();
    }
    video_.reset();  // blanks the window it drew into
    ForgetKeptPictures();
    video_ = std::make_unique<VideoStream>(Window(), o);
    restart_ = true;
}

namespace {

std::size_t PictureBytes(const AVFrame& picture) {
    const FrameSize size = kv::PictureSize(picture);
    return static_cast<std::size_t>(size.width) * size.height * 3 / 2;
}

}  // namespace

struct FilePlayer::AheadJob {
    AheadSegment segment;
    bool granted = false;          // may keep its pictures (room for them is held)
    bool started = false;          // a decoder took it
    bool waiting = false;          // its decoder waits at the segment for room
    std::atomic<long> decoded{0};  // frames given to its decoder so far
    AheadSchedule schedule;        // ScheduleAhead, at its start and when given room
    std::atomic<bool> cancelled{false};
};

void FilePlayer::KeepPictureLocked(const PicturePtr& picture) {
    const long frame = static_cast<long>(kv::PictureTime(*picture));
    const std::size_t bytes = PictureBytes(*picture);
    std::lock_guard<std::mutex> a(aheadMutex_);
    const std::size_t room = keptBudget_ - std::min(keptBudget_, ReservedBytesLocked());
    if (frame < 0 || bytes > room) return;
    pictureBytes_ = bytes;
    // Each picture counts at its own size: a recording's picture size can change midway.
    if (const auto old = kept_.find(frame); old != kept_.end()) {
        keptBytes_ -= PictureBytes(*old->second);
        kept_.erase(old);
    }
    kept_.emplace(frame, picture);
    keptBytes_ += bytes;
    // Over budget: let go of the pictures farthest from this one.
    while (keptBytes_ > room && !kept_.empty()) {
        const long lowGap = frame - kept_.begin()->first;
        const long highGap = std::prev(kept_.end())->first - frame;
        const auto far = lowGap >= highGap ? kept_.begin() : std::prev(kept_.end());
        keptBytes_ -= PictureBytes(*far->second);
        kept_.erase(far);
    }
}

PicturePtr FilePlayer::KeptPicture(long frame) const {
    std::lock_guard<std::mutex> a(aheadMutex_);
    const auto it = kept_.find(frame);
    return it == kept_.end() ? nullptr : it->second;
}

void FilePlayer::ForgetKeptPictures() {
    CancelAhead();
    std::lock_guard<std::mutex> a(aheadMutex_);
    kept_.clear();
    keptBytes_ = 0;
}

std::size_t FilePlayer::ReservedBytesLocked() const {
    std::size_t pictures = 0;
    for (const auto& job : jobs_)
        if (job->granted) pictures += static_cast<std::size_t>(job->segment.Size());
    return pictures * pictureBytes_;
}

void FilePlayer::FitKeptLocked() {
    const std::size_t reserved = ReservedBytesLocked();
    if (keptBytes_ + reserved <= keptBudget_ || pictureBytes_ == 0) return;
    std::vector<long> frames;
    frames.reserve(kept_.size());
    for (const auto& [frame, picture] : kept_)
        frames.push_back(frame);
    const long budget = static_cast<long>(keptBudget_ / pictureBytes_);
    for (const long frame : LetGoOrder(aheadShown_, budget, frames)) {
        if (keptBytes_ + reserved <= keptBudget_) break;
        const auto it = kept_.find(frame);
        keptBytes_ -= PictureBytes(*it->second);
        kept_.erase(it);
    }
}

void FilePlayer::GrantLocked(AheadJob& job) {
    job.granted = true;
    // Its own pictures can come only from now on: what is left is spread over the steps left.
    job.schedule = ScheduleAhead(job.segment, aheadShown_, job.decoded.load());
    FitKeptLocked();
}

void FilePlayer::PlanAheadLocked() {
    StepBackState state;
    state.shown = aheadShown_;
    state.budget = pictureBytes_ ? static_cast<long>(keptBudget_ / pictureBytes_) : 0;
    state.maxJobs = std::min(kAheadDecoders, DecodePool::UsableCores());
    for (const auto& job : jobs_) {
        state.jobs.push_back(job->segment);
        state.granted.push_back(job->granted);
    }
    for (const auto& [frame, picture] : kept_)
        state.kept.push_back(frame);
    aheadDone_.erase(aheadDone_.lower_bound(aheadShown_), aheadDone_.end());  // passed
    state.done.assign(aheadDone_.begin(), aheadDone_.end());
    state.keyAtOrBefore = [this](long frame) {
        const std::size_t key = timeline_.RapAtOrBefore(static_cast<std::size_t>(frame));
        return key == PlayTimeline::npos ? -1L : static_cast<long>(key);
    };
    const StepBackDecision d = PlanStepBack(state);
    const std::vector<std::shared_ptr<AheadJob>> before = jobs_;
    for (const std::size_t i : d.grant)
        GrantLocked(*before[i]);
    for (auto i = d.cancel.rbegin(); i != d.cancel.rend(); ++i) {
        before[*i]->cancelled = true;
        jobs_.erase(std::find(jobs_.begin(), jobs_.end(), before[*i]));
    }
    for (const AheadSegment& segment : d.start) {
        auto job = std::make_shared<AheadJob>();
        job->segment = segment;
        job->schedule = ScheduleAhead(segment, aheadShown_, 0);
        jobs_.push_back(job);
        if (MayKeep(segment, aheadShown_, state.budget)) GrantLocked(*job);
    }
    // A thread for every job: one waiting for room must not keep the nearest segment (the one
    // job beyond kAheadDecoders) from being decoded.
    while (aheadThreads_.size() < jobs_.size() && !aheadStop_) {
        aheadThreads_.push_back(std::make_unique<WorkerThread>("file-ahead"));
        aheadThreads_.back()->Start([this](WorkerThread&) { AheadMain(); });
    }
    aheadCv_.notify_all();
}

void FilePlayer::DecodeAheadLocked(std::size_t frame) {
    if (timeline_.Reordered()) return;
    {
        std::lock_guard<std::mutex> l(m_);
        // Only a whole file's reader and timeline stay as they are while the decoders read them.
        if (!loaded_ || windowed_ || closed_) return;
    }
    std::lock_guard<std::mutex> a(aheadMutex_);
    if (keptBudget_ == 0 || aheadStop_) return;
    aheadShown_ = static_cast<long>(frame);
    PlanAheadLocked();
}

void FilePlayer::AwaitAheadLocked(long frame) {
    std::unique_lock<std::mutex> a(aheadMutex_);
    // Held to the pace of the decoders of the segments further back.
    ++stepsPacing_;
    aheadCv_.wait_for(a, kLongestPace, [&] {
        std::vector<AheadProgress> progress;
        for (const auto& job : jobs_)
            progress.push_back(
                {job->segment, job->segment.Cost() - job->decoded.load(), job->schedule, job->waiting});
        return aheadStop_ || StepMayGo(frame, progress);
    });
    --stepsPacing_;
    for (;;) {
        if (kept_.count(frame) || aheadStop_) return;
        const auto job =
            std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j->segment.Holds(frame); });
        if (job == jobs_.end()) return;
        // Wanted now: its pictures may be kept whether or not the window reached it.
        if (!(*job)->granted) GrantLocked(**job);
        aheadCv_.notify_all();
        aheadCv_.wait(a);
    }
}

void FilePlayer::CancelAhead() {
    std::lock_guard<std::mutex> a(aheadMutex_);
    aheadShown_ = -1;
    aheadDone_.clear();
    for (const auto& job : jobs_)
        job->cancelled = true;
    jobs_.clear();
    aheadCv_.notify_all();
}

void FilePlayer::AheadMain() {
    std::unique_lock<std::mutex> a(aheadMutex_);
    for (;;) {
        std::shared_ptr<AheadJob> job;
        aheadCv_.wait(a, [&] {
            if (aheadStop_) return true;
            const auto it =
                std::find_if(jobs_.begin(), jobs_.end(), [](const auto& j) { return !j->started; });
            if (it != jobs_.end()) job = *it;
            return job != nullptr;
        });
        if (aheadStop_) break;
        job->started = true;
        const AheadSegment segment = job->segment;
        a.unlock();
        // A decoder like the window's stream's, out of sight: the same pictures, bit for bit.
        std::vector<PicturePtr> got;
        VideoStream::Options o;
        o.threading = VideoStream::Threading::CallerThread;
        o.onPicture = [&](const PicturePtr& picture) {
            if (segment.Holds(static_cast<long>(kv::PictureTime(*picture)))) got.push_back(picture);
        };
        bool whole = true;
        {
            VideoStream stream(0, o);
            std::vector<std::uint8_t> unit;
            const auto& frames = timeline_.Frames();
            bool mayKeep = false;
            const auto& lastFrame = frames[static_cast<std::size_t>(segment.last)];
            for (std::size_t p = frames[static_cast<std::size_t>(segment.key)].decodeIndex;
                 p <= lastFrame.decodeIndex; ++p) {
                const std::size_t f = timeline_.AtDecodeIndex(p);
                if (!mayKeep && static_cast<long>(f) >= segment.first) {
                    // At the segment: on once there is room for its pictures.
                    a.lock();
                    job->waiting = true;
                    aheadCv_.notify_all();
                    aheadCv_.wait(a, [&] { return aheadStop_ || job->cancelled || job->granted; });
                    job->waiting = false;
                    a.unlock();
                    mayKeep = true;
                }
                if (job->cancelled) {
                    whole = false;
                    break;
                }
                if (!PlayTimeline::ReadUnit(*reader_, frames[f], unit)) continue;
                stream.Feed(unit.data(), unit.size(), frames[f].rap, static_cast<std::int64_t>(f));
                stream.DecodeNow();
                ++job->decoded;
                if (stepsPacing_.load() > 0) {
                    std::lock_guard<std::mutex> l(aheadMutex_);
                    aheadCv_.notify_all();
                }
            }
        }
        a.lock();
        if (whole && !job->cancelled) {
            jobs_.erase(std::find(jobs_.begin(), jobs_.end(), job));
            for (long f = segment.first; f <= segment.last; ++f)
                aheadDone_.insert(f);
            for (const PicturePtr& picture : got) {
                const long frame = static_cast<long>(kv::PictureTime(*picture));
                if (kept_.count(frame) || keptBudget_ == 0) continue;
                kept_.emplace(frame, picture);
                keptBytes_ += PictureBytes(*picture);
                pictureBytes_ = PictureBytes(*picture);
            }
            FitKeptLocked();
            // A decoder is free: the next segment.
            if (aheadShown_ >= 0) PlanAheadLocked();
        }
        job.reset();
        aheadCv_.notify_all();
    }
}

bool FilePlayer::WaitAhead(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> a(aheadMutex_);
    return aheadCv_.wait_for(a, timeout, [&] {
        return aheadStop_ || std::all_of(jobs_.begin(), jobs_.end(),
                                         [](const auto& j) { return j->waiting && !j->granted; });
    });
}

void FilePlayer::StartThreadLocked() {
    if (threadStarted_ || closed_) return;
    threadStarted_ = true;
    // The thread keeps the player alive while it runs; Close ends it.
    thread_.Start([self = shared_from_this()](WorkerThread&) { self->ThreadMain(); });
}

void FilePlayer::Close() {
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return;
        closed_ = true;
        stop_ = true;
        ++wakeGen_;
    }
    cv_.notify_all();
    cancelLoad_ = true;
    LetWalkStart();
    loader_.Join();
    CancelAhead();  // the decoders ahead stop at their next frame
    {
        std::lock_guard<std::mutex> a(aheadMutex_);
        aheadStop_ = true;
    }
    aheadCv_.notify_all();
    for (const std::unique_ptr<WorkerThread>& t : aheadThreads_)
        t->Join();
    thread_.Join();  // returns at once on the play thread itself
    Audio().Stop();
    std::lock_guard<std::mutex> d(decodeMutex_);
    video_.reset();
}

std::unique_lock<std::mutex> FilePlayer::CallerDecodeLock() {
    callersWaiting_.fetch_add(1);
    std::unique_lock<std::mutex> d(decodeMutex_);
    {
        std::lock_guard<std::mutex> l(m_);
        callersWaiting_.fetch_sub(1);
        ++wakeGen_;
    }
    cv_.notify_all();
    return d;
}

bool FilePlayer::WindowShown() const {
    const std::shared_ptr<VideoSurface> s = SurfaceRegistry::Instance().Find(Window());
    return s && s->Visible();
}

void FilePlayer::RedrawLocked() {
    if (!video_ || !video_->Watched()) return;
    long shown;
    {
        std::lock_guard<std::mutex> l(m_);
        shown = shown_;
    }
    // Streams with B pictures may have come out a few pictures off while unseen: the frame is
    // decoded again from its key frame. Otherwise what was fed since the key frame ends with it.
    if (timeline_.Reordered() && shown >= 0)
        ShowExactLocked(static_cast<std::size_t>(shown));
    else
        video_->Refresh();
}

void FilePlayer::ThreadMain() {
    Clock& clock = pacer_.GetClock();
    std::unique_lock<std::mutex> l(m_);
    while (!stop_) {
        // Shown again while parked: draw the frame now. A playing window draws its next one;
        // the note stays until it has, so a pause that comes first still draws the frame.
        const bool parkedHere = !playing_ || paused_ || (next_ >= timeline_.Size() && endPosted_);
        if (surfaceChanged_ && shown_ >= 0 && parkedHere) {
            surfaceChanged_ = false;
            l.unlock();
            {
                std::lock_guard<std::mutex> d(decodeMutex_);
                RedrawLocked();
            }
            l.lock();
            continue;
        }
        // Looked up again each time: the rest of the file may have come in meanwhile.
        const auto& frames = timeline_.Frames();
        const std::size_t n = frames.size();
        // At the end of the first part (or with no key frame left in it for fast playback),
        // the rest of the file is waited for.
        const bool waitForRest = !loaded_ && (next_ >= n || (level_ >= kKeyOnlyLevel && !frames[next_].rap &&
                                                             timeline_.NextRap(next_) == PlayTimeline::npos));
        if (!playing_ || paused_ || (next_ >= n && endPosted_) || waitForRest) {
            parked_ = true;
            parkedCv_.notify_all();
            const std::uint64_t g = wakeGen_;
            cv_.wait(l, [&] { return stop_ || wakeGen_ != g; });
            parked_ = false;
            continue;
        }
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
        Clock::Steady deadline = pacer_.DeadlineFor(pts);
        const bool unseen = !WindowShown();
        if (unseen) deadline = std::max(deadline, unseenNext_);
        const Clock::Steady now = clock.SteadyNow();
        if (now < deadline) {
            const std::uint64_t g = wakeGen_;
            clock.WaitUntil(l, cv_, deadline, [&] { return stop_ || wakeGen_ != g; });
            continue;
        }
        if (unseen) {
            // Every frame due by now is passed over to the newest: its units are fed in one go.
            if (level_ < kKeyOnlyLevel)
                while (idx + 1 < n && pacer_.DeadlineFor(frames[idx + 1].ptsMs) <= now &&
                       frames[idx + 1].ptsMs >= frames[idx].ptsMs &&
                       frames[idx + 1].ptsMs - frames[idx].ptsMs <= kMaxGapMs)
                    ++idx;
            unseenNext_ = now + std::chrono::duration_cast<Clock::Steady::duration>(kUnseenStep);
        }
        if (callersWaiting_.load() > 0) {
            // A seek, step or snapshot waits for the decoder: it goes first. A play thread that
            // is behind would otherwise take the decoder back frame after frame.
            const std::uint64_t g = wakeGen_;
            cv_.wait(l, [&] { return stop_ || wakeGen_ != g; });
            continue;
        }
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
                // The same picture in the whole file's timeline, if it came in meanwhile.
                AudioUpToLocked(timeline_.Frames()[timeline_.AtDecodeIndex(idx)].lead);
                ShowLocked(idx, keyOnly, false);
                std::lock_guard<std::mutex> l2(m_);
                shown_ = static_cast<long>(idx);
                next_ = idx + 1;
                surfaceChanged_ = false;
            }
        }
        l.lock();
    }
    parked_ = true;
    parkedCv_.notify_all();
}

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

void FilePlayer::FeedUnitLocked(std::size_t p) {
    const std::size_t frame = timeline_.AtDecodeIndex(p);
    if (!PlayTimeline::ReadUnit(*reader_, timeline_.Frames()[frame], buf_)) return;
    video_->Feed(buf_.data(), buf_.size(), timeline_.Frames()[frame].rap, static_cast<std::int64_t>(frame));
}

void FilePlayer::ShowLocked(std::size_t frame, bool keyOnly, bool exact, bool picture) {
    // However the picture comes (kept, decoded, or not at all), the walk waits no longer.
    struct AfterShow {
        const FilePlayer& player;
        ~AfterShow() { player.LetWalkStart(); }
    } afterShow{*this};
    const auto& frames = timeline_.Frames();
    // Decoded lately (a step back, or forward again after one): shown as it was kept.
    if (PicturePtr kept = KeptPicture(static_cast<long>(frame))) {
        video_->ShowPicture(std::move(kept));
        if (exact) audioCursor_ = frames[timeline_.AtDecodeIndex(frame)].packet + 1;
        return;
    }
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
    const bool outOfSight = !onTheWay && (exact || start != frame || timeline_.Reordered());
    if (!onTheWay) {
        video_->Reset();
        fed_ = runStart_ = from;
        lastOut_ = -1;
        drained_ = restart_ = false;
    }
    if (outOfSight) video_->ChangeWindow(0, false);
    // Without B pictures the newest picture of the units up to the wanted one is the wanted
    // one: decoding can wait until the window is back. Otherwise watch what comes out, unless
    // the window is hidden: then nobody sees the picture, and it is found when it is shown.
    const bool watchUnseen = outOfSight && timeline_.Reordered() && (picture || WindowShown());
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
    if (exact) audioCursor_ = frames[timeline_.AtDecodeIndex(frame)].packet + 1;
}

void FilePlayer::SyncPictureLocked() {
    long shown;
    {
        std::lock_guard<std::mutex> l(m_);
        shown = shown_;
    }
    if (!timeline_.Reordered() || shown < 0) return;
    video_->DecodeNow();
    if (video_->PictureTime() != shown) ShowLocked(static_cast<std::size_t>(shown), false, true, true);
}

std::int64_t FilePlayer::AnchorTimeLocked() const {
    const auto& frames = timeline_.Frames();
    if (shown_ >= 0) return frames[static_cast<std::size_t>(shown_)].ptsMs;
    if (next_ < frames.size()) return frames[next_].ptsMs;
    return timeline_.LastMs();
}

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
        if (!playing_ || paused_) {
            CancelAhead();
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
        if (paused_ && !pause) {
            CancelAhead();
            pacer_.Anchor(AnchorTimeLocked());
        }
        paused_ = pause;
        ++wakeGen_;
        // A frame step before Play leaves the port playing but paused: resuming plays on.
        if (playing_ && !paused_) StartThreadLocked();
    }
    cv_.notify_all();
    return 1;
}

int FilePlayer::Stop() {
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
    {
        // The next picture may lie beyond the first part.
        std::unique_lock<std::mutex> l(m_);
        if (next_ >= timeline_.Size()) loadedCv_.wait(l, [&] { return loaded_; });
    }
    const std::unique_lock<std::mutex> d = CallerDecodeLock();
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
    CancelAhead();
    AudioUpToLocked(timeline_.Frames()[timeline_.AtDecodeIndex(idx)].lead);
    ShowLocked(idx, false, false);
    std::lock_guard<std::mutex> l(m_);
    PlaceLocked(idx, false);
    return 1;
}

int FilePlayer::OneByOneBack() {
    {
        // The picture before a stretch a seek walked lies in the whole file.
        std::unique_lock<std::mutex> l(m_);
        if (windowed_ && shown_ == 0) loadedCv_.wait(l, [&] { return loaded_; });
    }
    const std::unique_lock<std::mutex> d = CallerDecodeLock();
    std::size_t target;
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_ || shown_ <= 0) return 0;
        target = static_cast<std::size_t>(shown_) - 1;
        playing_ = true;
        paused_ = true;
        ++wakeGen_;
    }
    cv_.notify_all();
    AwaitAheadLocked(static_cast<long>(target));
    ShowExactLocked(target);
    {
        std::lock_guard<std::mutex> l(m_);
        PlaceLocked(target, false);
    }
    DecodeAheadLocked(target);
    return 1;
}

bool FilePlayer::SeekByIndex(std::int64_t seconds) {
    const std::unique_lock<std::mutex> d = CallerDecodeLock();
    {
        std::lock_guard<std::mutex> l(m_);
        if (loaded_ || closed_) return false;
    }
    const RecordFileReader& file = *reader_;
    if (!file.StoredIndexUsable()) return false;
    const std::vector<_MapTime>& index = file.StoredIndex();
    if (seconds <= 0 || seconds > std::numeric_limits<std::uint32_t>::max()) return false;
    // The stretch begins right after the key packet before the last one earlier than the
    // second sought, so that it holds that second whole, and ends before the first key packet
    // after it.
    const auto later = std::lower_bound(
        index.begin(), index.end(), seconds,
        [](const _MapTime& m, std::int64_t t) { return static_cast<std::int64_t>(m.time) < t; });
    const std::size_t k = static_cast<std::size_t>(later - index.begin());
    RecordFileReader::OpenOptions stretch;
    stretch.from = k >= 2 ? file.DataBegin() + index[k - 2].byteCount : file.DataBegin();
    stretch.untilTime = static_cast<std::uint32_t>(seconds);
    stretch.cancel = &cancelLoad_;
    auto part = RecordFileReader::Open(path_, nullptr, stretch);
    if (cancelLoad_ || !part || part->Packets().empty() || part->Packets().front().offset != stretch.from)
        return false;
    if (k >= 1) {
        // The entry must end at a key packet of the stretch, else the index is not this file's.
        const std::uint64_t end = file.DataBegin() + index[k - 1].byteCount;
        const auto& packets = part->Packets();
        const auto it = std::find_if(packets.begin(), packets.end(),
                                     [&](const RecordPacketInfo& p) { return p.offset + p.size == end; });
        if (it == packets.end() || !it->video || !it->key) return false;
    }
    PlayTimeline timeline = PlayTimeline::Build(*part);
    const std::size_t target = timeline.FirstAtOrAfter(seconds * 1000);
    if (target == PlayTimeline::npos ||
        (stretch.from != file.DataBegin() && timeline.Frames().front().seconds >= seconds))
        return false;
    {
        std::lock_guard<std::mutex> l(m_);
        if (loaded_ || closed_) return false;
        reader_ = std::move(part);
        timeline_ = std::move(timeline);
        windowed_ = true;
        ForgetKeptPictures();
        restart_ = true;
    }
    ShowExactLocked(target);
    {
        std::lock_guard<std::mutex> l(m_);
        PlaceLocked(target, false);
    }
    cv_.notify_all();
    return true;
}

int FilePlayer::SeekTime(std::int64_t seconds) {
    if (SeekByIndex(seconds)) return 1;
    WaitLoaded();  // the timeline does not change after this
    if (timeline_.Empty()) return 0;
    // Any 64-bit time is accepted; the ones no milliseconds value holds lie far before or
    // after every file.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    const std::size_t target = timeline_.FirstAtOrAfter(std::clamp(seconds, -kLimit, kLimit) * 1000);
    if (target == PlayTimeline::npos) return ShowFrame(timeline_.Size() - 1, true);
    return ShowFrame(target, false);
}

int FilePlayer::SetPos(int percent) {
    WaitLoaded();  // the timeline does not change after this
    if (timeline_.Empty()) return 0;
    percent = std::clamp(percent, 0, 100);
    const std::int64_t span = timeline_.LastMs() - timeline_.FirstMs();
    const std::int64_t t = timeline_.FirstMs() + span * percent / 100;
    std::size_t target = timeline_.FirstAtOrAfter(t);
    if (target == PlayTimeline::npos) target = timeline_.Size() - 1;
    return ShowFrame(target, false);
}

int FilePlayer::ShowFrame(std::size_t frame, bool pastEnd) {
    WaitLoaded();
    if (frame >= timeline_.Size()) return 0;
    const std::unique_lock<std::mutex> d = CallerDecodeLock();
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_) return 0;
    }
    CancelAhead();
    ShowExactLocked(frame);
    {
        std::lock_guard<std::mutex> l(m_);
        PlaceLocked(frame, pastEnd);
    }
    cv_.notify_all();
    return 1;
}

int FilePlayer::GetPos() const {
    std::lock_guard<std::mutex> l(m_);
    if (shown_ < 0) return 0;
    if (endPosted_) return 100;
    if (!loaded_) {
        // The time span is not known yet: the place in the data tells nearly as well.
        const RecordPacketInfo& p =
            reader_->Packets()[timeline_.Frames()[static_cast<std::size_t>(shown_)].packet];
        const std::uint64_t size = std::max<std::uint64_t>(reader_->DataEnd() - reader_->DataBegin(), 1);
        return static_cast<int>((p.offset - reader_->DataBegin()) * 100 / size);
    }
    const std::int64_t span = timeline_.LastMs() - timeline_.FirstMs();
    if (span <= 0) return 100;
    const std::int64_t at = timeline_.Frames()[static_cast<std::size_t>(shown_)].ptsMs - timeline_.FirstMs();
    return static_cast<int>(std::clamp<std::int64_t>(at * 100 / span, 0, 100));
}

std::int64_t FilePlayer::PlayTime() const {
    std::lock_guard<std::mutex> l(m_);
    if (shown_ < 0) return 0;
    return timeline_.Frames()[static_cast<std::size_t>(shown_)].seconds;
}

int FilePlayer::CapturePicture(const std::string& path) {
    const std::unique_lock<std::mutex> d = CallerDecodeLock();
    {
        std::lock_guard<std::mutex> l(m_);
        if (closed_ || shown_ < 0) return 0;
    }
    if (!video_) return 0;
    SyncPictureLocked();
    return video_->Snapshot(path) ? 1 : 0;
}

VideoFramePtr FilePlayer::CaptureFrame() {
    const std::unique_lock<std::mutex> d = CallerDecodeLock();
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
    std::unique_lock<std::mutex> l(m_);
    // A stretch a seek walked numbers its frames from its own start.
    if (windowed_) loadedCv_.wait(l, [&] { return loaded_; });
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

void FilePlayer::KeepPictures(std::size_t bytes) {
    std::lock_guard<std::mutex> d(decodeMutex_);
    ForgetKeptPictures();
    std::lock_guard<std::mutex> a(aheadMutex_);
    keptBudget_ = bytes;
}

std::size_t FilePlayer::KeptBytes() const {
    std::lock_guard<std::mutex> a(aheadMutex_);
    return keptBytes_;
}

std::uint64_t FilePlayer::UnitsDecoded() const {
    std::lock_guard<std::mutex> d(decodeMutex_);
    return video_ ? video_->GetStats().unitsDecoded : 0;
}

bool FilePlayer::WaitParked(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return parkedCv_.wait_for(l, timeout, [&] { return parked_ || !threadStarted_; });
}

}  // namespace kv
