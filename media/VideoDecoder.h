#pragma once
// One FFmpeg decoder (H.264 or H.265) with RAII ownership of its contexts. Pictures come back
// as reference-counted AVFrames in the decoder's own pixel format and full size.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaTypes.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kv {

// Sends FFmpeg's own complaints to our log (once per process; every decoder calls it).
void RouteFfmpegLog();

// The bytes of decoded-picture buffers let go and kept for the next decoder that asks for
// their size (at most kFreePictureBytes; more are given back).
constexpr std::size_t kFreePictureBytes = std::size_t{128} << 20;
std::size_t FreePictureBytes();

struct AvFrameDeleter {
    void operator()(AVFrame* f) const;
};
using PicturePtr = std::shared_ptr<const AVFrame>;

class VideoDecoder {
public:
    struct Options {
        int threads = 1;  // slice/frame threads per decoder; many streams want 1 each
        bool keyFramesOnly = false;
    };

    explicit VideoDecoder(VideoCodec codec);
    VideoDecoder(VideoCodec codec, Options options);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // False when the codec could not be opened (LastError() says why).
    bool Ok() const { return ctx_ != nullptr; }
    VideoCodec Codec() const { return codec_; }
    const std::string& LastError() const { return error_; }

    // Feeds one Annex-B access unit; appends the pictures it completes to `out` (none while
    // the decoder waits for a reference, usually one). False on a decoding error; the decoder
    // stays usable and recovers at the next key frame.
    bool Decode(const std::uint8_t* data, std::size_t size, std::int64_t pts, std::vector<PicturePtr>& out);
    // Drains the pictures still held back (end of a file).
    void Drain(std::vector<PicturePtr>& out);
    // Forgets references and queued pictures (a seek, or a gap in a live stream).
    void Flush();
    void SetKeyFramesOnly(bool on);

private:
    bool ReceiveAll(std::vector<PicturePtr>& out);

    VideoCodec codec_;
    Options options_;
    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    // The padded copy of the unit handed to the decoder, used again while the decoder keeps no
    // reference to it, and the frame the next picture is received into: no allocation per
    // unit for either (the allocator's locks are shared by every thread of the pool).
    AVBufferRef* input_ = nullptr;
    AVFrame* next_ = nullptr;
    std::string error_;
};

// Picture geometry and time of a decoded AVFrame, without including FFmpeg headers.
FrameSize PictureSize(const AVFrame& picture);
std::int64_t PictureTime(const AVFrame& picture);

}  // namespace kv
