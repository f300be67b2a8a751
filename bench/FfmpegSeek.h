#pragma once
// FFmpeg's own open and seek, the yardstick of a recording's open-and-seek: the same H.264 units
// in an MP4 (made with the ffmpeg program, `-c copy`), opened with libavformat, sought to a
// second with AVSEEK_FLAG_BACKWARD (the key frame at or before it) and decoded on one thread up
// to the first picture of that second. Milliseconds to that picture; negative when it fails.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FfmpegAlone.h"
#include "TestClips.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kvbench {

// Writes `count` units (the clip over and over) as an MP4 at 25 fps; false when the ffmpeg
// program is missing or fails.
inline bool WriteMp4(const std::string& path, const std::vector<kvtest::AccessUnit>& units, std::uint64_t count) {
    const std::string raw = path + ".h264";
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    if (!f) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto& u = units[i % units.size()];
        std::fwrite(u.bytes.data(), 1, u.bytes.size(), f);
    }
    std::fclose(f);
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -framerate 25 -f h264 -i '" + raw +
                            "' -c copy -f mp4 '" + path + "'";
    const bool ok = std::system(cmd.c_str()) == 0;
    std::remove(raw.c_str());
    return ok;
}

inline double FfmpegOpenAndSeek(const std::string& path, double second) {
    using Steady = std::chrono::steady_clock;
    const auto t0 = Steady::now();
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return -1;
    double ms = -1;
    const int index = avformat_find_stream_info(fmt, nullptr) < 0
                          ? -1
                          : av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        AVStream* st = fmt->streams[index];
        const std::int64_t target = av_rescale_q(static_cast<std::int64_t>(second * AV_TIME_BASE),
                                                 AVRational{1, AV_TIME_BASE}, st->time_base) +
                                    (st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time);
        // As FFmpeg alone opens a decoder (one thread, low delay), with the file's parameter sets.
        const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(dec);
        avcodec_parameters_to_context(ctx, st->codecpar);
        ctx->thread_count = 1;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(ctx, dec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        if (av_seek_frame(fmt, index, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            bool shown = false;
            while (!shown && av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == index) avcodec_send_packet(ctx, pkt);
                av_packet_unref(pkt);
                while (!shown && avcodec_receive_frame(ctx, frame) == 0)
                    shown = frame->best_effort_timestamp >= target;
            }
            if (shown) ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
    avformat_close_input(&fmt);
    return ms;
}

}  // namespace kvbench
