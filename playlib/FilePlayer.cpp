#include "playlib/FilePlayer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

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
        p->loader_ = std::thread([raw = p.get(), hold = std::move(beforeLoading)] { raw->LoadRest(hold); });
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

void FilePlayer::LoadRest(const std::function<void()>& beforeLoading) {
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
            kept_.clear();
            keptBytes_ = 0;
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
    // end-of-file notice); a thread cannot join itself.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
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
    kept_.clear();
    keptBytes_ = 0;
    video_ = std::make_unique<VideoStream>(Window(), o);
    restart_ = true;
}

namespace {

std::size_t PictureBytes(const AVFrame& picture) {
    const FrameSize size = kv::PictureSize(picture);
    return static_cast<std::size_t>(size.width) * size.height * 3 / 2;
}

}  // namespace

void FilePlayer::KeepPictureLocked(const PicturePtr& picture) {
    const long frame = static_cast<long>(kv::PictureTime(*picture));
    const std::size_t bytes = PictureBytes(*picture);
    if (frame < 0 || bytes > keptBudget_) return;
    // Each picture counts at its own size: a recording's picture size can change midway.
    if (const auto old = kept_.find(frame); old != kept_.end()) {
        keptBytes_ -= PictureBytes(*old->second);
        kept_.erase(old);
    }
    kept_.emplace(frame, picture);
    keptBytes_ += bytes;
    // Over budget: let go of the pictures farthest from this one.
    while (keptBytes_ > keptBudget_ && !kept_.empty()) {
        const long lowGap = frame - kept_.begin()->first;
        const long highGap = std::prev(kept_.end())->first - frame;
        const auto far = lowGap >= highGap ? kept_.begin() : std::prev(kept_.end());
        keptBytes_ -= PictureBytes(*far->second);
        kept_.erase(far);
    }
}

void FilePlayer::DecodeAheadLocked(std::size_t frame) {
    if (keptBudget_ == 0 || timeline_.Reordered() || kept_.empty()) return;
    {
        std::lock_guard<std::mutex> l(m_);
        // Only a whole file's reader and timeline stay as they are while the thread reads them.
        if (!loaded_ || windowed_ || closed_) return;
    }
    const long low = kept_.begin()->first;
    const long at = static_cast<long>(frame);
    if (low <= 0 || low > at || at - low >= kAheadMargin) return;
    const std::size_t from = timeline_.RapAtOrBefore(static_cast<std::size_t>(low - 1));
    if (from == PlayTimeline::npos) return;
    {
        std::lock_guard<std::mutex> a(aheadMutex_);
        if (aheadStop_ || aheadBusyTo_ == low - 1 || aheadTo_ == low - 1) return;
        aheadFrom_ = static_cast<long>(from);
        aheadTo_ = low - 1;
        if (!ahead_.joinable()) ahead_ = std::thread([this] { AheadMain(); });
    }
    aheadCv_.notify_all();
}

void FilePlayer::AheadMain() {
    std::unique_lock<std::mutex> a(aheadMutex_);
    for (;;) {
        aheadCv_.wait(a, [&] { return aheadStop_ || aheadTo_ >= 0; });
        if (aheadStop_) break;
        const auto from = static_cast<std::size_t>(aheadFrom_);
        const auto to = static_cast<std::size_t>(aheadTo_);
        aheadBusyTo_ = aheadTo_;
        aheadFrom_ = aheadTo_ = -1;
        a.unlock();
        // The decoder of the window's stream, out of sight: the same pictures, bit for bit.
        std::deque<PicturePtr> got;
        std::size_t gotBytes = 0;
        std::size_t budget;
        {
            std::lock_guard<std::mutex> d(decodeMutex_);
            budget = keptBudget_;
        }
        VideoStream::Options o;
        o.threading = VideoStream::Threading::CallerThread;
        o.onPicture = [&](const PicturePtr& picture) {
            // Only the last ones fit: those nearest the kept pictures that follow them.
            got.push_back(picture);
            gotBytes += PictureBytes(*picture);
            while (gotBytes > budget && !got.empty()) {
                gotBytes -= PictureBytes(*got.front());
                got.pop_front();
            }
        };
        {
            VideoStream stream(0, o);
            std::vector<std::uint8_t> unit;
            const auto& frames = timeline_.Frames();
            for (std::size_t p = frames[from].decodeIndex; p <= frames[to].decodeIndex && !aheadStop_; ++p) {
                const std::size_t f = timeline_.AtDecodeIndex(p);
                if (!PlayTimeline::ReadUnit(*reader_, frames[f], unit)) continue;
                stream.Feed(unit.data(), unit.size(), frames[f].rap, static_cast<std::int64_t>(f));
                stream.DecodeNow();
            }
        }
        {
            std::lock_guard<std::mutex> d(decodeMutex_);
            long shown;
            {
                std::lock_guard<std::mutex> l(m_);
                shown = shown_;
            }
            for (const PicturePtr& picture : got) {
                const long frame = static_cast<long>(kv::PictureTime(*picture));
                if (kept_.count(frame) || keptBudget_ == 0) continue;
                kept_.emplace(frame, picture);
                keptBytes_ += PictureBytes(*picture);
            }
            // Over budget: the pictures past the shown one go first, then the farthest before it.
            while (keptBytes_ > keptBudget_ && !kept_.empty()) {
                const long lowGap = shown - kept_.begin()->first;
                const long highGap = 2 * (std::prev(kept_.end())->first - shown);
                const auto far = lowGap > highGap ? kept_.begin() : std::prev(kept_.end());
                keptBytes_ -= PictureBytes(*far->second);
                kept_.erase(far);
            }
        }
        a.lock();
        aheadBusyTo_ = -1;
        aheadCv_.notify_all();
    }
}

bool FilePlayer::WaitAhead(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> a(aheadMutex_);
    return aheadCv_.wait_for(a, timeout, [&] { return aheadStop_ || (aheadTo_ < 0 && aheadBusyTo_ < 0); });
}

void FilePlayer::StartThreadLocked() {
    if (threadStarted_ || closed_) return;
    threadStarted_ = true;
    // The thread keeps the player alive while it runs; Close ends it.
    thread_ = std::thread([self = shared_from_this()] { self->ThreadMain(); });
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
    if (loader_.joinable()) loader_.join();
    {
        std::lock_guard<std::mutex> a(aheadMutex_);
        aheadStop_ = true;
    }
    aheadCv_.notify_all();
    if (ahead_.joinable()) ahead_.join();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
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
        // Shown again while parked: draw the frame now (a playing window draws its next one).
        const bool parkedHere = !playing_ || paused_ || (next_ >= timeline_.Size() && endPosted_);
        if (std::exchange(surfaceChanged_, false) && shown_ >= 0 && parkedHere) {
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
                       frames[idx + 1].ptsMs >= frames[idx].ptsMs && frames[idx + 1].ptsMs - frames[idx].ptsMs <= kMaxGapMs)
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
    const auto& frames = timeline_.Frames();
    // Decoded lately (a step back, or forward again after one): shown as it was kept.
    if (const auto kept = kept_.find(static_cast<long>(frame)); kept != kept_.end()) {
        video_->ShowPicture(kept->second);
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
        kept_.clear();
        keptBytes_ = 0;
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
    keptBudget_ = bytes;
    kept_.clear();
    keptBytes_ = 0;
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
