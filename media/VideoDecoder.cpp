#include "media/VideoDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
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

// Picture buffers let go by any decoder (a closed one too) are handed to the next decoder asking
// for the same size, as they are. FFmpeg's own pool belongs to one decoder and zeroes each new
// buffer: a picture kept past its decoder's turn (a player's kept pictures, a seek's new
// decoder, the decoders run ahead for steps back) made it allocate and zero a fresh one, whose
// pages the kernel then supplied one by one (bench_record_play under perf: the seek within a
// group spent half its time in that memset). A buffer is zeroed only when first allocated, so
// a damaged picture shows nothing but earlier pictures.
class PictureBuffers {
public:
    static PictureBuffers& Instance() {
        static PictureBuffers* buffers = new PictureBuffers;  // outlives every decoder and picture
        return *buffers;
    }

    AVBufferRef* Get(std::size_t size) {
        std::uint8_t* data = nullptr;
        {
            std::lock_guard<std::mutex> l(m_);
            const auto it = free_.find(size);
            if (it != free_.end() && !it->second.empty()) {
                data = it->second.back();  // the one let go last: likeliest still in the caches
                it->second.pop_back();
                freeBytes_ -= size;
            }
        }
        if (!data) data = static_cast<std::uint8_t*>(av_mallocz(size));
        if (!data) return nullptr;
        // The block's size rides along as the opaque value, for its return.
        AVBufferRef* ref = av_buffer_create(data, size, &PictureBuffers::Release,
                                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(size)), 0);
        if (!ref) av_free(data);
        return ref;
    }

    std::size_t FreeBytes() {
        std::lock_guard<std::mutex> l(m_);
        return freeBytes_;
    }

private:
    static void Release(void* opaque, std::uint8_t* data) {
        const auto size = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(opaque));
        PictureBuffers& self = Instance();
        {
            std::lock_guard<std::mutex> l(self.m_);
            if (self.freeBytes_ + size <= kFreePictureBytes) {
                self.free_[size].push_back(data);
                self.freeBytes_ += size;
                return;
            }
        }
        av_free(data);
    }

    std::mutex m_;
    std::map<std::size_t, std::vector<std::uint8_t*>> free_;
    std::size_t freeBytes_ = 0;
};

// FFmpeg's default layout of a picture (libavcodec's get_buffer.c: the decoder's alignment of
// the dimensions, line sizes aligned for its vector code, room past each plane), with every
// plane's buffer from PictureBuffers.
int GetPictureBuffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
        !(ctx->codec->capabilities & AV_CODEC_CAP_DR1) || frame->width <= 0 || frame->height <= 0)
        return avcodec_default_get_buffer2(ctx, frame, flags);
    int w = frame->width, h = frame->height;
    int align[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(ctx, &w, &h, align);
    int linesize[4];
    for (bool unaligned = true; unaligned;) {
        if (av_image_fill_linesizes(linesize, static_cast<AVPixelFormat>(frame->format), w) < 0)
            return AVERROR(EINVAL);
        w += w & ~(w - 1);
        unaligned = false;
        for (int i = 0; i < 4; ++i)
            unaligned = unaligned || (align[i] > 0 && linesize[i] % align[i] != 0);
    }
    ptrdiff_t lines[4];
    for (int i = 0; i < 4; ++i)
        lines[i] = linesize[i];
    std::size_t sizes[4];
    if (av_image_fill_plane_sizes(sizes, static_cast<AVPixelFormat>(frame->format), h, lines) < 0)
        return AVERROR(EINVAL);
    constexpr std::size_t kPastThePlane = 16 + 64 - 1;  // as FFmpeg's pool (STRIDE_ALIGN <= 64)
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
    }
    frame->extended_data = frame->data;
    for (int i = 0; i < 4 && sizes[i]; ++i) {
        frame->buf[i] = PictureBuffers::Instance().Get(sizes[i] + kPastThePlane);
        if (!frame->buf[i]) {
            for (int j = 0; j < i; ++j)
                av_buffer_unref(&frame->buf[j]);
            return AVERROR(ENOMEM);
        }
        frame->data[i] = frame->buf[i]->data;
        frame->linesize[i] = linesize[i];
    }
    return 0;
}

}  // namespace

std::size_t FreePictureBytes() {
    return PictureBuffers::Instance().FreeBytes();
}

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
    ctx->get_buffer2 = &GetPictureBuffer;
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
