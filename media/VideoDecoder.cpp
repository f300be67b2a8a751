#include "media/VideoDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace kv {
namespace {

std::string AvError(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof(buf));
    return buf;
}

// FFmpeg's complaints about broken streams go to our log, not to the terminal. A camera that
// sends garbage would write a line per packet, so after the first lines only every 1000th
// is kept.
void LogFromFfmpeg(void* avcl, int level, const char* fmt, va_list args) {
    if (level > AV_LOG_ERROR) return;
    static std::atomic<std::uint64_t> count{0};
    const std::uint64_t n = count++;
    if (n >= 100 && n % 1000 != 0) return;
    char line[512];
    int prefix = 1;
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &prefix);
    va_end(copy);
    kv::LogLine("ffmpeg: %s%s", line, n >= 100 ? " (repeats suppressed)" : "");
}

}  // namespace

void RouteFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(LogFromFfmpeg); });
}

void AvFrameDeleter::operator()(AVFrame* f) const {
    av_frame_free(&f);
}

VideoDecoder::VideoDecoder(VideoCodec codec) : VideoDecoder(codec, Options{}) {}

VideoDecoder::VideoDecoder(VideoCodec codec, Options options) : codec_(codec), options_(options) {
    RouteFfmpegLog();
    const AVCodecID id = codec == VideoCodec::H264   ? AV_CODEC_ID_H264
                         : codec == VideoCodec::H265 ? AV_CODEC_ID_HEVC
                                                     : AV_CODEC_ID_NONE;
    const AVCodec* dec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!dec) {
        error_ = std::string("no decoder for ") + VideoCodecName(codec);
        return;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    packet_ = av_packet_alloc();
    if (!ctx || !packet_) {
        avcodec_free_context(&ctx);
        error_ = "out of memory";
        return;
    }
    ctx->thread_count = options_.threads < 0 ? 0 : options_.threads;
    // Slice threads add no delay; frame threads would hold pictures back by a frame each.
    ctx->thread_type = FF_THREAD_SLICE;
    // No AV_CODEC_FLAG_LOW_DELAY: it would show streams with B pictures in decoding order.
    // Streams without them (almost every camera) come out without delay anyway.
    ctx->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;  // show pictures of a stream joined after its key frame
    if (options_.keyFramesOnly) ctx->skip_frame = AVDISCARD_NONKEY;
    const int err = avcodec_open2(ctx, dec, nullptr);
    if (err < 0) {
        error_ = "cannot open decoder: " + AvError(err);
        avcodec_free_context(&ctx);
        return;
    }
    ctx_ = ctx;
}

VideoDecoder::~VideoDecoder() {
    avcodec_free_context(&ctx_);
    av_packet_free(&packet_);
    av_buffer_unref(&input_);
    av_frame_free(&next_);
}

bool VideoDecoder::Decode(const std::uint8_t* data, std::size_t size, std::int64_t pts,
                          std::vector<PicturePtr>& out) {
    if (!ctx_ || !data || size == 0 || size > (1u << 30)) return false;
    av_packet_unref(packet_);
    // FFmpeg reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the end: give it a padded copy.
    const std::size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!input_ || !av_buffer_is_writable(input_) || static_cast<std::size_t>(input_->size) < needed) {
        av_buffer_unref(&input_);
        // Room for somewhat larger units too, so a stream settles on one buffer.
        const std::size_t room = std::min<std::size_t>(needed + needed / 2, std::size_t{1} << 30);
        input_ = av_buffer_alloc(room);
    }
    packet_->buf = input_ ? av_buffer_ref(input_) : nullptr;
    if (!packet_->buf) {
        error_ = "out of memory";
        return false;
    }
    packet_->data = packet_->buf->data;
    packet_->size = static_cast<int>(size);
    std::copy(data, data + size, packet_->data);
    std::fill(packet_->data + size, packet_->data + needed, std::uint8_t{0});
    packet_->pts = pts;
    packet_->dts = AV_NOPTS_VALUE;
    int err = avcodec_send_packet(ctx_, packet_);
    if (err == AVERROR(EAGAIN)) {
        ReceiveAll(out);
        err = avcodec_send_packet(ctx_, packet_);
    }
    av_packet_unref(packet_);
    bool ok = err >= 0;
    if (!ok) error_ = "decode: " + AvError(err);
    if (!ReceiveAll(out)) ok = false;
    return ok;
}

bool VideoDecoder::ReceiveAll(std::vector<PicturePtr>& out) {
    while (true) {
        if (!next_ && !(next_ = av_frame_alloc())) return false;
        const int err = avcodec_receive_frame(ctx_, next_);
        if (err < 0) {
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
            error_ = "decode: " + AvError(err);
            return false;
        }
        out.emplace_back(std::exchange(next_, nullptr), AvFrameDeleter{});
    }
}

void VideoDecoder::Drain(std::vector<PicturePtr>& out) {
    if (!ctx_) return;
    if (avcodec_send_packet(ctx_, nullptr) >= 0) ReceiveAll(out);
    avcodec_flush_buffers(ctx_);
}

void VideoDecoder::Flush() {
    if (ctx_) avcodec_flush_buffers(ctx_);
}

void VideoDecoder::SetKeyFramesOnly(bool on) {
    options_.keyFramesOnly = on;
    if (ctx_) ctx_->skip_frame = on ? AVDISCARD_NONKEY : AVDISCARD_DEFAULT;
}

FrameSize PictureSize(const AVFrame& picture) {
    return {picture.width, picture.height};
}

std::int64_t PictureTime(const AVFrame& picture) {
    return picture.best_effort_timestamp != AV_NOPTS_VALUE ? picture.best_effort_timestamp : picture.pts;
}

}  // namespace kv
