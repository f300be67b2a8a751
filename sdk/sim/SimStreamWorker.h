#pragma once
#include "sdk/sim/AnnexBClip.h"
#include "sdk/sim/SimMediaWorker.h"

#include <memory>

namespace kv::sim {

// A live stream: the channel's clip in a loop, paced at its picture rate (times the
// simulator's speed factor), starting at a key picture; with audio, 40 ms of A-law tone
// after each picture.
class SimStreamWorker final : public SimMediaWorker {
public:
    SimStreamWorker(PushFn push, SimDevice& d, double speed, uint32_t id, const StreamStartRequest& req,
                    std::shared_ptr<const AnnexBClip> clip, int fps)
        : SimMediaWorker(std::move(push), d, speed), id_(id), req_(req), clip_(std::move(clip)), fps_(fps) {}
    void RequestKey() {
        keyWanted_ = true;
        Nudge();
    }

private:
    void Run() override;

    const uint32_t id_;
    const StreamStartRequest req_;
    const std::shared_ptr<const AnnexBClip> clip_;
    const int fps_;
    std::atomic<bool> keyWanted_{false};
};

}  // namespace kv::sim
