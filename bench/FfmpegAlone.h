#pragma once
// FFmpeg decoding alone, the yardstick of the engine's figures: every access unit sent, every
// picture received, nothing else, on one thread; the units over and over until `cpu` seconds of
// this thread's time are spent (or until *stop). CPU seconds per picture; the pictures counted
// in *frames.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kvbench {

inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// A decoder opened as FFmpeg alone opens it: one thread, low delay.
inline AVCodecContext* OpenPlainDecoder(AVCodecID codec) {
    const AVCodec* dec = avcodec_find_decoder(codec);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx, dec, nullptr);
    return ctx;
}

// One unit sent as FFmpeg alone sends it: a packet allocated for it.
inline void SendPlainUnit(AVCodecContext* ctx, AVPacket* pkt, std::string_view unit) {
    av_new_packet(pkt, static_cast<int>(unit.size()));
    std::memcpy(pkt->data, unit.data(), unit.size());
    avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
}

// One unit as FFmpeg alone decodes it (sent, every picture received into `frame`); the
// pictures it completed.
inline std::uint64_t PlainDecodeUnit(AVCodecContext* ctx, AVPacket* pkt, AVFrame* frame, std::string_view unit) {
    SendPlainUnit(ctx, pkt, unit);
    std::uint64_t n = 0;
    while (avcodec_receive_frame(ctx, frame) == 0)
        ++n;
    return n;
}

// The same on `decoders` decoders taking one unit each in turn, as a pool serving many streams
// does: each decoder's pictures and state leave the caches before its next turn.
inline double FfmpegInTurn(AVCodecID codec, const std::vector<std::string_view>& units, int decoders,
                           double cpu, const std::atomic<bool>* stop = nullptr,
                           std::uint64_t* frames = nullptr) {
    std::vector<AVCodecContext*> contexts;
    for (int i = 0; i < std::max(decoders, 1); ++i)
        contexts.push_back(OpenPlainDecoder(codec));
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::uint64_t n = 0;
    const double t0 = ThreadCpuSeconds();
    while (stop ? !*stop : ThreadCpuSeconds() - t0 < cpu) {
        for (const std::string_view unit : units) {
            for (AVCodecContext* ctx : contexts)
                n += PlainDecodeUnit(ctx, pkt, frame, unit);
        }
    }
    const double t = ThreadCpuSeconds() - t0;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    for (AVCodecContext* ctx : contexts)
        avcodec_free_context(&ctx);
    if (frames) *frames = n;
    return t / static_cast<double>(std::max<std::uint64_t>(n, 1));
}

inline double FfmpegAlone(AVCodecID codec, const std::vector<std::string_view>& units, double cpu,
                          const std::atomic<bool>* stop = nullptr, std::uint64_t* frames = nullptr) {
    return FfmpegInTurn(codec, units, 1, cpu, stop, frames);
}

}  // namespace kvbench
