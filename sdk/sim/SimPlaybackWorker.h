#pragma once
#include "sdk/sim/AnnexBClip.h"
#include "sdk/sim/SimMediaWorker.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace kv::sim {

inline constexpr int kMaxSpeedLevel = 4;

// One stored recording as the playback sees it: a stretch of the time line, served from
// the channel's clip.
struct SimSegment {
    int64_t start = 0;
    int64_t end = 0;
    std::shared_ptr<const AnnexBClip> clip;
    int fps = 25;
};

// Playback or download of a time span: the recordings in it one after the other (the gaps
// between them skipped), each entered at a key picture; paced at the picture rate times
// 2^speed level for play, and 16 times the picture rate for a download.
class SimPlaybackWorker final : public SimMediaWorker {
public:
    SimPlaybackWorker(PushFn push, SimDevice& d, double speed, uint32_t id, const PlayStartRequest& req,
                      std::vector<SimSegment> segs)
        : SimMediaWorker(std::move(push), d, speed), id_(id), req_(req), segs_(std::move(segs)) {
        pos_ = static_cast<double>(req.start);
    }

    // Applies a control request; the answer's position and speed.
    PlayControlReply Control(const PlayControlRequest& r) {
        {
            std::lock_guard<std::mutex> l(m_);
            switch (r.op) {
                case PlayOp::Stop:
                    stopAsked_ = true;
                    break;
                case PlayOp::Pause:
                    paused_ = true;
                    break;
                case PlayOp::Resume:
                    paused_ = false;
                    break;
                case PlayOp::Faster:
                    level_ = std::min(level_ + 1, kMaxSpeedLevel);
                    break;
                case PlayOp::Slower:
                    level_ = std::max(level_ - 1, -kMaxSpeedLevel);
                    break;
                case PlayOp::Seek:
                    seekTo_ = r.value;
                    break;
                case PlayOp::Position:
                    break;
            }
        }
        Nudge();
        std::lock_guard<std::mutex> l(m_);
        return {static_cast<uint64_t>(pos_), PercentLocked(), level_};
    }

private:
    uint32_t PercentLocked() const {
        double span = static_cast<double>(req_.end) - static_cast<double>(req_.start);
        if (span <= 0) return 100;
        double p = (pos_ - static_cast<double>(req_.start)) * 100.0 / span;
        return static_cast<uint32_t>(std::clamp(p, 0.0, 100.0));
    }

    // The segment that holds or follows `t`; segs_.size() when none.
    size_t SegmentAt(double t) const {
        for (size_t i = 0; i < segs_.size(); ++i)
            if (t < static_cast<double>(segs_[i].end)) return i;
        return segs_.size();
    }

    void Finish(PlayEndReason reason) {
        PlaybackEnd e{id_, reason};
        push_(Cmd::PushPlaybackEnd, e.Encode());
    }

    // Places the play position at media time t: its segment and the picture within it.
    void PlaceLocked(int64_t t) {
        seg_ = SegmentAt(static_cast<double>(t));
        frame_ = 0;
        if (seg_ < segs_.size() && t > segs_[seg_].start) frame_ = (t - segs_[seg_].start) * segs_[seg_].fps;
        UpdatePosLocked();
    }
    void UpdatePosLocked() {
        if (seg_ >= segs_.size()) {
            pos_ = static_cast<double>(req_.end);
            return;
        }
        const SimSegment& s = segs_[seg_];
        pos_ = static_cast<double>(s.start) + static_cast<double>(frame_) / s.fps;
    }

    void Run() override;

    const uint32_t id_;
    const PlayStartRequest req_;
    const std::vector<SimSegment> segs_;
    // Guarded by m_: the segment played, the picture within it, and its media time in seconds.
    size_t seg_ = 0;
    int64_t frame_ = 0;
    double pos_ = 0;
    bool paused_ = false;
    bool stopAsked_ = false;
    int level_ = 0;
    std::optional<int64_t> seekTo_;
};

}  // namespace kv::sim
