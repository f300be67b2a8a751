#include "media/VideoStream.h"

#include "media/BmpWriter.h"
#include "media/CodecProbe.h"
#include "media/DecodePolicy.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace kv {
namespace {

// Far above any real access unit (devices send at most 1 MiB per frame).
constexpr std::size_t kMaxUnitBytes = 16u << 20;

std::atomic<std::size_t> g_alive{0};

}  // namespace

// What a surface's change callback may touch: it can outlive the stream by a moment (a task
// removed from the pool is never run again, so waking it then is harmless).
struct VideoStream::Wake {
    std::mutex m;
    bool changed = false;  // the surface changed since the last turn
    DecodePool* pool = nullptr;
    DecodePool::TaskPtr task;
    std::function<void()> onSurfaceChange;  // CallerThread streams

    void Signal(bool surfaceChanged) {
        {
            std::lock_guard<std::mutex> l(m);
            if (surfaceChanged) changed = true;
        }
        if (task) pool->Wake(task);
        if (surfaceChanged && onSurfaceChange) onSurfaceChange();
    }
};

// Frame buffers go back here when the surface lets go of them, so a steady stream reuses
// two or three buffers instead of mapping fresh pages for every picture.
class VideoStream::FramePool : public std::enable_shared_from_this<FramePool> {
public:
    std::shared_ptr<VideoFrame> Take() {
        std::unique_ptr<VideoFrame> f;
        {
            std::lock_guard<std::mutex> l(m_);
            if (!free_.empty()) {
                f = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (!f) f = std::make_unique<VideoFrame>();
        std::weak_ptr<FramePool> home = weak_from_this();
        return std::shared_ptr<VideoFrame>(f.release(), [home](VideoFrame* frame) {
            std::unique_ptr<VideoFrame> owned(frame);
            if (auto pool = home.lock()) pool->Give(std::move(owned));
        });
    }

private:
    void Give(std::unique_ptr<VideoFrame> f) {
        std::lock_guard<std::mutex> l(m_);
        if (free_.size() < 4) free_.push_back(std::move(f));
    }
    std::mutex m_;
    std::vector<std::unique_ptr<VideoFrame>> free_;
};

std::size_t VideoStream::Alive() {
    return g_alive.load();
}

VideoStream::VideoStream(SurfaceId surface) : VideoStream(surface, Options{}) {}

VideoStream::VideoStream(SurfaceId surface, Options options, SurfaceRegistry& registry)
    : options_(options),
      registry_(registry),
      wake_(std::make_shared<Wake>()),
      frames_(std::make_shared<FramePool>()) {
    scaler_.SetConverter(options_.converter);
    if (options_.threading == Threading::Background) {
        wake_->pool = options_.pool ? options_.pool : &DecodePool::Shared();
        wake_->task = wake_->pool->Add([this] { return Turn(); });
    } else {
        wake_->onSurfaceChange = options_.onSurfaceChange;
    }
    ChangeWindow(surface, false);
    g_alive.fetch_add(1);
}

VideoStream::~VideoStream() {
    g_alive.fetch_sub(1);
    if (wake_->task) wake_->pool->Remove(wake_->task);
    std::map<SurfaceId, std::unique_ptr<VideoStream>> mirrors;
    {
        std::lock_guard<std::mutex> l(mirrorMutex_);
        mirrors.swap(mirrors_);
    }
    mirrors.clear();  // their surfaces go black with this stream's
    std::shared_ptr<VideoSurface> s = registry_.Find(Window());
    if (s && s->Detach(this)) s->Clear();
}

void VideoStream::Feed(const std::uint8_t* data, std::size_t size, bool isKey, std::int64_t pts) {
    VideoCodec known;
    std::shared_ptr<Unit> u;
    {
        std::lock_guard<std::mutex> l(m_);
        known = codec_;
        // The smallest spare the unit fits in: a buffer that had to grow would be a new
        // allocation anyway, and a large one (a key frame's) is kept for the next large unit.
        auto best = spareUnits_.end();
        for (auto it = spareUnits_.begin(); it != spareUnits_.end(); ++it)
            if ((*it)->bytes.capacity() >= size &&
                (best == spareUnits_.end() || (*it)->bytes.capacity() < (*best)->bytes.capacity()))
                best = it;
        if (best != spareUnits_.end()) {
            u = std::move(*best);
            *best = std::move(spareUnits_.back());
            spareUnits_.pop_back();
            spareBytes_ -= u->bytes.capacity();
        }
    }
    AccessUnitInfo info;
    if (data && size > 0 && size <= kMaxUnitBytes) {
        info = CodecProbe::Inspect(data, size);
        // The guess is only trusted where it can start a decoder (a key frame with its
        // parameter sets); other units are read as the codec the stream already has.
        if (known != VideoCodec::Unknown && info.codec != known && !(info.keyFrame && info.parameterSets))
            info = CodecProbe::Inspect(data, size, known);
    }
    const bool key = info.codec != VideoCodec::Unknown && (info.keyFrame || (isKey && info.parameterSets));
    // Units a new key frame makes obsolete before they were decoded count as skipped only
    // when someone was watching; units kept while nobody watched are caught up silently.
    const bool watched = info.codec != VideoCodec::Unknown && DrawingSurface() != nullptr;
    // A player's stream (no pool) decodes as it is fed: what waits at a key frame is a seek's.
    const bool poolBehind = key && watched && (!wake_->pool || wake_->pool->Behind());
    UnitPtr unit;
    if (info.codec != VideoCodec::Unknown) {
        if (!u) u = std::make_shared<Unit>();
        u->bytes.assign(data, data + size);  // outside the lock: the decoding thread reads run_
        u->pts = pts;
        u->key = key;
        unit = std::move(u);
    }
    SurfaceId target = 0;  // where a unit of video arrived
    {
        // Counted where the unit joins the run, so WaitIdle never sees it fed but not kept.
        std::lock_guard<std::mutex> l(m_);
        if (unit) target = surface_;
        ++stats_.unitsIn;
        ++fedSeq_;
        if (key) {
            const std::size_t waiting = run_.size() - decodedInRun_;
            if (decodepolicy::DropBacklogAtKey(waiting, watched, info.codec == codec_, poolBehind))
                RestartRunLocked(watched);
            else
                groupStart_ = run_.size();  // the late units go first, then the new group
            codec_ = info.codec;
        }
        if (!unit || (run_.empty() && !key)) {
            ++stats_.unitsUnusable;
        } else {
            runBytes_ += unit->bytes.size();
            run_.push_back(std::move(unit));
            if (!watched) silentUntil_ = run_.size();
            // A run this long means the device sends no key frames we recognise: start over
            // at the next one instead of keeping everything.
            if (runBytes_ > options_.maxKeptBytes) RestartRunLocked(drawing_);
        }
    }
    if (target != 0) {
        // Only the stream that draws into a surface shows in its mirrors.
        std::vector<SurfaceId> mirrors;
        if (std::shared_ptr<VideoSurface> s = registry_.Find(target); s && s->OwnedBy(this)) {
            s->NoteArrival();
            mirrors = registry_.Mirrors(target);
        }
        FeedMirrors(mirrors, data, size, isKey, pts);
    }
    if (options_.threading == Threading::CallerThread) {
        std::lock_guard<std::mutex> d(decodeMutex_);
        CatchUpLocked(false, Redraw::No);
        return;
    }
    bool wake = true;
    {
        std::lock_guard<std::mutex> l(m_);
        // Nobody watching and nothing else waiting for a turn: the unit is kept, and that is
        // all there is to do. A key frame still gets a turn, which lets the idle decoder go.
        if (!drawing_ && !key && handledSeq_ + 1 == fedSeq_) {
            wake = false;
            handledSeq_ = fedSeq_;
        }
    }
    if (wake) {
        Signal(false);
    } else {
        idleCv_.notify_all();
    }
}

void VideoStream::RestartRunLocked(bool watched) {
    ++runGen_;
    if (watched) stats_.unitsSkipped += run_.size() - decodedInRun_;
    // Units the decoder never saw leave a gap: its references are stale.
    if (decodedInRun_ < run_.size()) needFlush_ = true;
    DropRunFrontLocked(run_.size());
    runBytes_ = 0;
    decodedInRun_ = 0;
    groupStart_ = 0;
    silentUntil_ = 0;
}

void VideoStream::DropRunFrontLocked(std::size_t end) {
    // A group of pictures' worth or two of an ordinary stream.
    constexpr std::size_t kMaxSpareUnits = 128;
    constexpr std::size_t kMaxSpareBytes = 4 * 1024 * 1024;
    for (std::size_t i = 0; i < end; ++i) {
        UnitPtr& unit = run_[i];
        const std::size_t capacity = unit->bytes.capacity();
        // Held by the run alone (a decoding turn's copies are taken under m_), so nobody can
        // take another copy: the buffer is free to fill again.
        if (unit.use_count() == 1 && spareUnits_.size() < kMaxSpareUnits &&
            spareBytes_ + capacity <= kMaxSpareBytes) {
            spareBytes_ += capacity;
            spareUnits_.push_back(std::const_pointer_cast<Unit>(std::move(unit)));
        }
    }
    run_.erase(run_.begin(), run_.begin() + static_cast<std::ptrdiff_t>(end));
}

void VideoStream::TrimDecodedGroupLocked() {
    // The decoder is past the newest key frame: the late group before it is done with.
    if (groupStart_ == 0 || decodedInRun_ <= groupStart_) return;
    const auto end = run_.begin() + static_cast<std::ptrdiff_t>(groupStart_);
    for (auto it = run_.begin(); it != end; ++it)
        runBytes_ -= (*it)->bytes.size();
    DropRunFrontLocked(groupStart_);
    decodedInRun_ -= groupStart_;
    silentUntil_ = silentUntil_ > groupStart_ ? silentUntil_ - groupStart_ : 0;
    groupStart_ = 0;
}

void VideoStream::Signal(bool changed) {
    wake_->Signal(changed);
}

bool VideoStream::Turn() {
    bool changed = false;
    {
        std::lock_guard<std::mutex> l(wake_->m);
        changed = std::exchange(wake_->changed, false);
    }
    std::lock_guard<std::mutex> d(decodeMutex_);
    CatchUpLocked(false, changed ? Redraw::IfChanged : Redraw::No, true);
    std::lock_guard<std::mutex> l(m_);
    // Units fed during the turn woke the task already; a batch left over needs a turn too.
    return drawing_ && decodedInRun_ < run_.size();
}

std::shared_ptr<VideoSurface> VideoStream::DrawingSurface() const {
    SurfaceId id;
    {
        std::lock_guard<std::mutex> l(m_);
        if (held_) return nullptr;
        id = surface_;
    }
    std::shared_ptr<VideoSurface> s = registry_.Find(id);
    if (!s || !s->OwnedBy(this) || !s->Visible()) return nullptr;
    return s;
}

void VideoStream::CatchUpLocked(bool decodeAnyway, Redraw redraw, bool poolTurn) {
    std::shared_ptr<VideoSurface> surface = DrawingSurface();
    if (surface) keepDecoder_ = false;
    std::uint64_t seq;
    {
        std::lock_guard<std::mutex> l(m_);
        seq = fedSeq_;
        drawing_ = surface != nullptr;
    }
    if (!surface && !decodeAnyway) {
        ReleaseIdleDecoderLocked();
    } else {
        PicturePtr newest;
        std::vector<PicturePtr> pictures;
        bool presentedNow = false;
        bool unitsLeft = false;  // a pool turn left units for the next turn: not all handled
        std::size_t steps = 0;
        while (true) {
            std::vector<UnitPtr> todo;
            bool flush = false;
            VideoCodec codec;
            std::uint64_t gen;
            {
                std::lock_guard<std::mutex> l(m_);
                seq = fedSeq_;
                // A step of a pool turn takes what its rules allow (one picture to show, after
                // what was kept unseen); other callers decode all that was fed.
                const std::size_t n =
                    poolTurn ? decodepolicy::UnitsForTurn(decodedInRun_, silentUntil_, run_.size())
                             : run_.size() - decodedInRun_;
                const auto from = run_.begin() + static_cast<std::ptrdiff_t>(decodedInRun_);
                todo.assign(from, from + static_cast<std::ptrdiff_t>(n));
                decodedInRun_ += n;
                unitsLeft = decodedInRun_ < run_.size();
                flush = needFlush_;
                codec = codec_;
                gen = runGen_;
            }
            if (todo.empty()) break;
            // The window may have been hidden, held or taken since: then the batch goes back
            // to the kept run untouched.
            if (!decodeAnyway && !(surface = DrawingSurface())) {
                std::lock_guard<std::mutex> l(m_);
                if (runGen_ == gen) decodedInRun_ -= todo.size();
                unitsLeft = false;  // kept for when the window shows again: handled
                break;
            }
            {
                std::lock_guard<std::mutex> l(m_);
                if (runGen_ == gen) needFlush_ = false;
            }
            // New input: what an earlier drain held back belongs to pictures before it.
            drained_.clear();
            drainedAll_ = false;
            if (!decoder_ || decoder_->Codec() != codec) {
                VideoDecoder::Options o;
                o.threads = options_.decoderThreads;
                o.keyFramesOnly = keyFramesOnly_;
                decoder_ = std::make_unique<VideoDecoder>(codec, o);
                std::lock_guard<std::mutex> l(m_);
                stats_.decoderOpen = decoder_->Ok();
            } else if (flush) {
                decoder_->Flush();
            }
            std::uint64_t decoded = 0, errors = 0;
            for (const UnitPtr& u : todo) {
                pictures.clear();
                if (!decoder_->Ok() || !decoder_->Decode(u->bytes.data(), u->bytes.size(), u->pts, pictures))
                    ++errors;
                ++decoded;
                if (!pictures.empty()) newest = pictures.back();
                if (options_.onPicture)
                    for (const PicturePtr& p : pictures)
                        options_.onPicture(p);
                std::lock_guard<std::mutex> l(m_);
                stats_.framesDecoded += pictures.size();
            }
            {
                std::lock_guard<std::mutex> l(m_);
                stats_.unitsDecoded += decoded;
                stats_.decodeErrors += errors;
                if (runGen_ == gen) TrimDecodedGroupLocked();
            }
            if (newest) SetLastPictureLocked(std::move(newest));
            // Each batch shows its newest picture, so a stream that cannot keep up still moves
            // instead of decoding without end.
            if (decodeAnyway) surface = DrawingSurface();
            if (surface && lastPicture_ && !lastPresented_) {
                PresentLocked(*surface);
                presentedNow = true;
            }
            // Alone in the pool, the turn goes on with the next picture on this warm core;
            // another stream waiting gets the thread now.
            if (poolTurn &&
                (++steps >= decodepolicy::kMaxPicturesPerTurn || !unitsLeft || wake_->pool->OthersQueued()))
                break;
        }
        if (decodeAnyway) surface = DrawingSurface();
        const bool again =
            !presentedNow &&
            (redraw == Redraw::Always || (redraw == Redraw::IfChanged && surface && NeedsRedraw(*surface)));
        if (surface && lastPicture_ && (!lastPresented_ || again)) PresentLocked(*surface);
        if (!surface && !decodeAnyway) ReleaseIdleDecoderLocked();  // hidden while catching up
        if (unitsLeft) seq = 0;
    }
    {
        std::lock_guard<std::mutex> l(m_);
        handledSeq_ = std::max(handledSeq_, seq);
    }
    idleCv_.notify_all();
}

void VideoStream::ReleaseIdleDecoderLocked() {
    // Hidden since the current run began: the decoder holds nothing the run needs, so its
    // memory goes back until someone looks again (the run starts with a key frame). Not while
    // a player decodes out of sight: the decoder may still hold pictures from before the key.
    if (keepDecoder_) return;
    {
        std::lock_guard<std::mutex> l(m_);
        if (decodedInRun_ != 0 || run_.empty()) return;
        needFlush_ = false;
        stats_.decoderOpen = false;
    }
    decoder_.reset();
    lastPicture_.reset();
    lastPresented_ = false;
}

void VideoStream::PresentLocked(VideoSurface& surface) {
    const FrameSize size = surface.Size();
    const PixelRect source = surface.SourceRect();
    const Drawn drawn{&surface, size, source};
    const bool drawnOnGpu = surface.PresentPicture(lastPicture_);
    if (!drawnOnGpu) {
        if (!surface.WantsFrame()) return;  // the window asks again once it painted
        // Shrunk to the surface in the same pass, never enlarged: a window enlarges the frame
        // as it paints it (straight into what goes to the screen), a port's callback wants
        // the picture's own pixels.
        const PixelRect shown = ClampToPicture(source, kv::PictureSize(*lastPicture_));
        const FrameSize target{std::min(size.width, shown.width), std::min(size.height, shown.height)};
        std::shared_ptr<VideoFrame> frame = frames_->Take();
        if (!scaler_.ToRgb32(*lastPicture_, source, target, *frame)) return;
        frame->pts = kv::PictureTime(*lastPicture_);
        // Another stream may have taken the surface while we scaled.
        if (!surface.OwnedBy(this)) return;
        surface.Present(std::move(frame));
    }
    lastPresented_ = true;
    std::lock_guard<std::mutex> l(m_);
    drawn_ = drawn;
    ++stats_.framesPresented;
}

bool VideoStream::NeedsRedraw(const VideoSurface& surface) const {
    const Drawn now{&surface, surface.Size(), surface.SourceRect()};
    std::lock_guard<std::mutex> l(m_);
    return !(drawn_ == now);
}

std::function<void()> VideoStream::ChangeCallback() const {
    // The callback may run after the stream is gone: it only touches the shared wake state.
    std::weak_ptr<Wake> w = wake_;
    return [w] {
        if (auto wake = w.lock()) wake->Signal(true);
    };
}

void VideoStream::AttachTo(VideoSurface& surface) {
    surface.Attach(this, ChangeCallback());
}

void VideoStream::FeedMirrors(const std::vector<SurfaceId>& mirrors, const std::uint8_t* data,
                              std::size_t size, bool isKey, std::int64_t pts) {
    std::vector<std::unique_ptr<VideoStream>> gone;  // ended outside the lock
    std::lock_guard<std::mutex> l(mirrorMutex_);
    if (mirrors.empty() && mirrors_.empty()) return;
    for (auto it = mirrors_.begin(); it != mirrors_.end();) {
        if (std::find(mirrors.begin(), mirrors.end(), it->first) != mirrors.end()) {
            ++it;
            continue;
        }
        gone.push_back(std::move(it->second));
        it = mirrors_.erase(it);
    }
    for (const SurfaceId id : mirrors) {
        std::unique_ptr<VideoStream>& mirror = mirrors_[id];
        if (mirror) {
            mirror->Feed(data, size, isKey, pts);
        } else {
            Options o;
            o.pool = options_.pool;
            o.converter = options_.converter;
            o.decoderThreads = options_.decoderThreads;
            o.maxKeptBytes = options_.maxKeptBytes;
            mirror = std::make_unique<VideoStream>(0, o, registry_);
            // The run kept since the last key frame (the unit just fed is its end): the new
            // window shows a picture now, not at the next key frame.
            std::vector<UnitPtr> run;
            {
                std::lock_guard<std::mutex> r(m_);
                run = run_;
            }
            for (const UnitPtr& u : run)
                mirror->Feed(u->bytes.data(), u->bytes.size(), u->key, u->pts);
        }
        mirror->JoinIfFree(id);
    }
}

void VideoStream::JoinIfFree(SurfaceId surface) {
    std::shared_ptr<VideoSurface> s = registry_.Find(surface);
    if (!s || s->OwnedBy(this) || !s->AttachIfFree(this, ChangeCallback())) return;
    {
        std::lock_guard<std::mutex> l(m_);
        surface_ = surface;
        drawn_ = {};
    }
    Signal(true);
}

void VideoStream::ChangeWindow(SurfaceId surface, bool clearOld) {
    SurfaceId old;
    {
        std::lock_guard<std::mutex> l(m_);
        old = std::exchange(surface_, surface);
        drawn_ = {};  // the window may hold another stream's picture: draw ours again
    }
    if (old == surface && surface != 0) {
        // Re-targeting the same window: make sure we own it again (another stream may have
        // taken it over) and show the picture.
        if (std::shared_ptr<VideoSurface> s = registry_.Find(surface); s && !s->OwnedBy(this)) {
            AttachTo(*s);
        }
    } else {
        if (std::shared_ptr<VideoSurface> s = registry_.Find(old); s && s->Detach(this) && clearOld)
            s->Clear();
        if (std::shared_ptr<VideoSurface> s = registry_.Find(surface)) {
            AttachTo(*s);
        }
    }
    if (options_.threading == Threading::Background) Signal(true);
}

SurfaceId VideoStream::Window() const {
    std::lock_guard<std::mutex> l(m_);
    return surface_;
}

void VideoStream::Refresh() {
    std::lock_guard<std::mutex> d(decodeMutex_);
    CatchUpLocked(false, Redraw::Always);
}

void VideoStream::Hold(bool on) {
    {
        std::lock_guard<std::mutex> l(m_);
        if (held_ == on) return;
        held_ = on;
    }
    if (on) return;
    if (options_.threading == Threading::Background) {
        Signal(true);
    } else {
        std::lock_guard<std::mutex> d(decodeMutex_);
        CatchUpLocked(false, Redraw::No);
    }
}

void VideoStream::Reset() {
    std::lock_guard<std::mutex> l(m_);
    ++runGen_;
    DropRunFrontLocked(run_.size());
    runBytes_ = 0;
    decodedInRun_ = 0;
    groupStart_ = 0;
    silentUntil_ = 0;
    needFlush_ = true;
}

void VideoStream::SetLastPictureLocked(PicturePtr picture) {
    lastPicture_ = std::move(picture);
    lastPresented_ = false;
    std::lock_guard<std::mutex> l(m_);
    pictureSize_ = kv::PictureSize(*lastPicture_);
    pictureTime_ = kv::PictureTime(*lastPicture_);
}

void VideoStream::Drain() {
    std::lock_guard<std::mutex> d(decodeMutex_);
    CatchUpLocked(false, Redraw::No);
    if (!DrawingSurface()) return;
    DrainLocked(false);
}

bool VideoStream::DrainNext() {
    std::lock_guard<std::mutex> d(decodeMutex_);
    CatchUpLocked(true, Redraw::No);
    return DrainLocked(true);
}

bool VideoStream::DrainLocked(bool one) {
    {
        std::lock_guard<std::mutex> l(m_);
        // A seek or a new key frame since the drain: what it held back is stale.
        if (drainGen_ != runGen_) {
            drained_.clear();
            drainedAll_ = false;
        }
        drainGen_ = runGen_;
    }
    if (!drainedAll_ && decoder_) {
        std::vector<PicturePtr> pictures;
        decoder_->Drain(pictures);
        drainedAll_ = true;
        drained_.insert(drained_.end(), pictures.begin(), pictures.end());
        if (options_.onPicture)
            for (const PicturePtr& p : pictures)
                options_.onPicture(p);
        // The drained decoder starts over: only a key frame can follow.
        std::lock_guard<std::mutex> l(m_);
        stats_.framesDecoded += pictures.size();
        if (decodedInRun_ < run_.size()) needFlush_ = true;
    }
    if (drained_.empty()) return false;
    if (one) {
        SetLastPictureLocked(std::move(drained_.front()));
        drained_.pop_front();
    } else {
        SetLastPictureLocked(std::move(drained_.back()));
        drained_.clear();
    }
    if (std::shared_ptr<VideoSurface> s = DrawingSurface()) PresentLocked(*s);
    return true;
}

void VideoStream::DecodeNow() {
    std::lock_guard<std::mutex> d(decodeMutex_);
    keepDecoder_ = true;
    CatchUpLocked(true, Redraw::No);
}

void VideoStream::ShowPicture(PicturePtr picture) {
    if (!picture) return;
    std::lock_guard<std::mutex> d(decodeMutex_);
    SetLastPictureLocked(std::move(picture));
    if (std::shared_ptr<VideoSurface> s = DrawingSurface()) PresentLocked(*s);
}

void VideoStream::SetKeyFramesOnly(bool on) {
    std::lock_guard<std::mutex> d(decodeMutex_);
    keyFramesOnly_ = on;
    if (decoder_) decoder_->SetKeyFramesOnly(on);
}

bool VideoStream::Snapshot(const std::string& path) {
    std::vector<std::uint8_t> bgr;
    int stride = 0;
    FrameSize size;
    {
        std::lock_guard<std::mutex> d(decodeMutex_);
        CatchUpLocked(true, Redraw::No);
        if (!lastPicture_) return false;
        size = kv::PictureSize(*lastPicture_);
        if (!snapshotScaler_.ToBgr24(*lastPicture_, bgr, stride)) return false;
    }
    return BmpWriter::Write(path, size.width, size.height, bgr.data(), stride);
}

VideoFramePtr VideoStream::CaptureFrame(FrameSize size, PixelRect source) {
    std::lock_guard<std::mutex> d(decodeMutex_);
    CatchUpLocked(true, Redraw::No);
    if (!lastPicture_) return nullptr;
    const PixelRect shown = ClampToPicture(source, kv::PictureSize(*lastPicture_));
    if (size.Empty()) size = {shown.width, shown.height};
    auto frame = std::make_shared<VideoFrame>();
    if (!snapshotScaler_.ToRgb32(*lastPicture_, source, size, *frame)) return nullptr;
    frame->pts = kv::PictureTime(*lastPicture_);
    return frame;
}

FrameSize VideoStream::PictureSize() const {
    std::lock_guard<std::mutex> l(m_);
    return pictureSize_;
}

std::optional<std::int64_t> VideoStream::PictureTime() const {
    std::lock_guard<std::mutex> l(m_);
    return pictureTime_;
}

VideoCodec VideoStream::Codec() const {
    std::lock_guard<std::mutex> l(m_);
    return codec_;
}

VideoStream::Stats VideoStream::GetStats() const {
    std::lock_guard<std::mutex> l(m_);
    return stats_;
}

bool VideoStream::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_);
    return idleCv_.wait_for(l, timeout, [&] { return handledSeq_ >= fedSeq_; });
}

}  // namespace kv
