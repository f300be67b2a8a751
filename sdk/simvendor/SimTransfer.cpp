/*
 * Keeps a transfer's progress and drives its end. OnData updates the time and percent, feeds
 * playback pictures to the VideoStream that DrawInto created, and then hands the push to OnMedia.
 * Each end path (device end, failed start, stop, abandon) sets the state and calls OnClosed.
 * Stopped and Abandoned also drop the video and call OnReleased first.
 */
#include "sdk/simvendor/SimTransfer.h"

#include <algorithm>

#include "media/VideoStream.h"

namespace kv::sim {

SimTransfer::SimTransfer() = default;
SimTransfer::~SimTransfer() = default;

void SimTransfer::DrawInto(SurfaceId window, SurfaceRegistry& registry) {
    video_ = std::make_unique<VideoStream>(window, VideoStream::Options{}, registry);
}

bool SimTransfer::Snapshot(const std::string& path) const {
    return video_ && video_->Snapshot(path);
}

std::uint64_t SimTransfer::FramesPresented() const {
    return video_ ? video_->GetStats().framesPresented : 0;
}

std::optional<std::uint64_t> SimTransfer::ShownTimeMs() const {
    const auto t = video_ ? video_->PictureTime() : std::nullopt;
    // A negative picture time counts as no picture yet.
    if (!t || *t < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*t);
}

void SimTransfer::OnData(const PlaybackData& d) {
    timeMs = d.timeMs;
    if (Playback()) {
        percent = d.percent;
        // Each picture carries its media time through the decoder, so the time of the one on
        // screen can be told.
        if (video_ && d.codec != Codec::G711A) video_->Feed(d.data, d.key, static_cast<std::int64_t>(d.timeMs));
    } else {
        // For example, 50 of 200 announced bytes gives 25. With a total of 0 the percent stays as
        // it is.
        received += d.data.size();
        // 100 is kept for a transfer the device ended.
        if (total) percent = static_cast<int>(std::min<std::uint64_t>(received * 100 / total, 99));
    }
    OnMedia(d);
}

void SimTransfer::OnEnd(PlayEndReason reason) {
    // Only a running transfer ends here, so an end that comes after a stop or a failure changes
    // nothing.
    if (state != State::Running) return;
    const State s = reason == PlayEndReason::Failed ? State::Failed : State::Finished;
    End(s, s == State::Finished);
}

void SimTransfer::StartFailed(Status why) {
    failure = why;
    End(State::Failed, false);
}

void SimTransfer::Stopped() {
    video_.reset();
    if (state == State::Running) state = State::Finished;
    OnReleased();
    OnClosed(true);
}

void SimTransfer::Abandoned() {
    video_.reset();
    if (state == State::Running) state = State::Failed;
    OnReleased();
    OnClosed(false);
}

void SimTransfer::End(State s, bool keep) {
    state = s;
    OnClosed(keep);
    // This is set after OnClosed, which may turn Finished into Failed; a transfer failed that way
    // keeps its old percent.
    if (state == State::Finished) percent = 100;
}

}  // namespace kv::sim
