#include "playlib/StreamPlayer.h"

#include "media/CodecProbe.h"

namespace kv {

StreamPlayer::StreamPlayer(int port, SurfaceId window) : PlayPort(port, window) {
    video_ = std::make_unique<VideoStream>(window);
}

StreamPlayer::~StreamPlayer() {
    Close();
}

void StreamPlayer::Close() {
    std::unique_ptr<VideoStream> video;
    {
        std::lock_guard<std::mutex> l(m_);
        closed_ = true;
        video = std::move(video_);
        splitter_.Clear();
    }
    video.reset();  // joins the stream's thread and blanks the window
    Audio().Stop();
}

int StreamPlayer::Play() {
    std::lock_guard<std::mutex> l(m_);
    if (closed_) return 0;
    paused_ = false;
    return 1;
}

int StreamPlayer::Pause(bool pause) {
    std::lock_guard<std::mutex> l(m_);
    if (closed_) return 0;
    if (pause) needKey_ = true;
    paused_ = pause;
    return 1;
}

int StreamPlayer::InputData(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> l(m_);
    if (closed_ || !video_) return 0;
    if (!data || size == 0) return 1;
    splitter_.Push(data, size);
    MediaPacketHeader h;
    while (splitter_.Next(h, packet_)) {
        const std::uint8_t* payload = packet_.data() + h.prefixSize;
        if (h.video) {
            // While paused the picture stands still; what arrives meanwhile is not shown,
            // and showing resumes at a key frame so nothing refers to a dropped picture.
            if (paused_) continue;
            if (needKey_) {
                if (!h.IsKey() && !CodecProbe::Inspect(payload, h.payloadLength).keyFrame) continue;
                needKey_ = false;
            }
            // The picture carries its time through the decoder. Adapters that stamp the
            // milliseconds of a second write 0-999; another stamp counts as none.
            const std::int64_t ms =
                static_cast<std::int64_t>(h.time) * 1000 + (h.subSecond < 1000 ? h.subSecond : 0);
            video_->Feed(payload, h.payloadLength, h.IsKey(), ms);
            lastTime_ = h.time;
        } else {
            Audio().Play(payload, h.payloadLength);
        }
    }
    return 1;
}

// The newest packet's seconds. Frame callbacks ask for it while the video stream holds its own
// lock, so it must touch neither this player's lock nor the stream (PictureTimeMs does both).
std::int64_t StreamPlayer::PlayTime() const {
    return lastTime_.load();
}

std::optional<std::int64_t> StreamPlayer::PictureTimeMs() const {
    std::lock_guard<std::mutex> l(m_);
    return video_ ? video_->PictureTime() : std::nullopt;
}

int StreamPlayer::CapturePicture(const std::string& path) {
    std::lock_guard<std::mutex> l(m_);
    return video_ && video_->Snapshot(path) ? 1 : 0;
}

VideoFramePtr StreamPlayer::CaptureFrame() {
    std::lock_guard<std::mutex> l(m_);
    return video_ ? video_->CaptureFrame() : nullptr;
}

FrameSize StreamPlayer::PictureSize() const {
    std::lock_guard<std::mutex> l(m_);
    return video_ ? video_->PictureSize() : FrameSize{};
}

bool StreamPlayer::WaitIdle(std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> l(m_);
    return !video_ || video_->WaitIdle(timeout);
}

}  // namespace kv
