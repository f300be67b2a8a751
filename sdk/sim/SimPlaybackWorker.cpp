/*
 * Runs one playback or download. Under m_ it applies the stop, seek and pause requests set by
 * Control, advances through segments, picks the next clip picture and computes its due time.
 * Outside the lock it waits out any stall, pushes the picture and sleeps until the due time. A
 * stop request or running out of segments sends a PlaybackEnd; Stop() or a lost connection ends
 * the run without one.
 */
#include "sdk/sim/SimPlaybackWorker.h"

#include <cmath>

namespace kv::sim {

void SimPlaybackWorker::Run() {
    bool download = req_.mode == PlayMode::Download;
    bool needKey = true;
    size_t idx = 0;
    {
        std::lock_guard<std::mutex> l(m_);
        PlaceLocked(static_cast<int64_t>(req_.start));
    }
    SteadyClock::time_point due = SteadyClock::now();
    for (;;) {
        PlaybackData pd;
        {
            std::unique_lock<std::mutex> l(m_);
            // A download ignores pause, because the predicate is true from the start.
            cv_.wait(l, [&] { return stop_ || stopAsked_ || !paused_ || download; });
            if (stop_) return;
            if (stopAsked_) {
                l.unlock();
                Finish(PlayEndReason::Stopped);
                return;
            }
            if (seekTo_) {
                PlaceLocked(std::clamp<int64_t>(*seekTo_, static_cast<int64_t>(req_.start),
                                                static_cast<int64_t>(req_.end)));
                seekTo_.reset();
                needKey = true;
            }
            // Pictures of this segment inside the requested span, counted from its start.
            int64_t last = 0;
            while (seg_ < segs_.size()) {
                const SimSegment& s = segs_[seg_];
                last = (std::min<int64_t>(s.end, static_cast<int64_t>(req_.end)) - s.start) * s.fps;
                if (frame_ < last) break;
                ++seg_;
                frame_ = 0;
                needKey = true;
            }
            if (seg_ >= segs_.size()) {
                UpdatePosLocked();
                l.unlock();
                Finish(PlayEndReason::Finished);
                return;
            }
            const SimSegment& s = segs_[seg_];
            UpdatePosLocked();
            if (needKey) {
                // After a segment change or a seek, the picture position is wrapped into the
                // looping clip and moved to a key picture, so the first picture sent can be
                // decoded on its own.
                idx = s.clip->NextKey(static_cast<size_t>(frame_) % s.clip->Count());
                needKey = false;
            }
            pd.playbackId = id_;
            pd.codec = s.clip->GetCodec();
            pd.key = s.clip->At(idx).key;
            pd.percent = static_cast<uint16_t>(PercentLocked());
            pd.timeMs = static_cast<uint64_t>(s.start) * 1000 + static_cast<uint64_t>(frame_) * 1000 / s.fps;
            pd.data = std::string(s.clip->Bytes(idx));
            idx = (idx + 1) % s.clip->Count();
            ++frame_;
            UpdatePosLocked();
            // Downloads run ahead of real time, but paced, so a slow reader is not flooded.
            double factor = download ? 16.0 : std::pow(2.0, level_);
            // For example, level 2 gives a factor of 4, so at 25 fps and speed_ 1 a picture is due
            // every 10 ms. Adding to due, rather than to now, keeps the average rate steady.
            due += FrameTime(s.fps, speed_ * factor);
        }
        if (!WaitStall()) return;
        if (!push_(Cmd::PushPlaybackData, pd.Encode())) return;
        SteadyClock::time_point now = SteadyClock::now();
        // Without this reset, due would lie far in the past and the pictures would go out back to
        // back until it caught up.
        if (due < now - std::chrono::seconds(1)) due = now;  // after a pause or a stall
        if (!WaitUntil(due)) return;
    }
}

}  // namespace kv::sim
