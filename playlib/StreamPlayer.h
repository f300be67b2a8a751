#pragma once
// Stream mode: packets fed in pieces of any size are cut apart, video goes to a decoder that
// draws as it comes (on the stream's own thread), audio to the port's sound while it is on.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "media/VideoStream.h"
#include "playlib/PlayPort.h"
#include "record/MediaPacketSplitter.h"

namespace kv {

class StreamPlayer final : public PlayPort {
public:
    StreamPlayer(int port, SurfaceId window);
    ~StreamPlayer() override;

    bool IsStream() const override { return true; }
    int Play() override;
    int Pause(bool pause) override;
    int InputData(const std::uint8_t* data, std::size_t size) override;
    // Seconds of the picture on screen; before the first, of the newest packet fed.
    std::int64_t PlayTime() const override;
    // Milliseconds since 1970 of the picture on screen: the packet's seconds and, when the
    // stamp is one, its milliseconds. Nothing before the first picture.
    std::optional<std::int64_t> PictureTimeMs() const;
    int CapturePicture(const std::string& path) override;
    void Close() override;

    // The picture on screen at its full size; null when none.
    VideoFramePtr CaptureFrame();
    // Size of the pictures decoded last; empty before the first.
    FrameSize PictureSize() const;

    // Waits until the video fed so far was handled (tests and tools).
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_;
    MediaPacketSplitter splitter_;
    std::unique_ptr<VideoStream> video_;
    std::vector<std::uint8_t> packet_;
    bool paused_ = false;
    bool needKey_ = false;
    bool closed_ = false;
    std::atomic<std::uint32_t> lastTime_{0};
};

}  // namespace kv
