#pragma once
// AAC sound made in the test by FFmpeg's encoder: a tone's access units with their decoder
// configuration, and AAC-hbr RTP payloads of them, as RTSP servers send AAC.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kvtest {

struct AacTone {
    std::vector<std::uint8_t> config;  // AudioSpecificConfig
    std::vector<std::vector<std::uint8_t>> units;
};

// `seconds` of a sine of `frequency` at `sampleRate`, mono; empty when there is no encoder.
inline AacTone EncodeAacTone(int sampleRate, double frequency, double seconds) {
    AacTone tone;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return tone;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = sampleRate;
    ctx->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->bit_rate = 32000;
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        tone.config.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
        const int total = static_cast<int>(seconds * sampleRate);
        auto drain = [&] {
            while (avcodec_receive_packet(ctx, packet) == 0) {
                tone.units.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        };
        for (int at = 0; at < total; at += ctx->frame_size) {
            frame->nb_samples = ctx->frame_size;
            frame->format = ctx->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            frame->sample_rate = sampleRate;
            if (av_frame_get_buffer(frame, 0) < 0) break;
            auto* s = reinterpret_cast<float*>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i)
                s[i] = 0.5f *
                       static_cast<float>(std::sin(2 * std::numbers::pi * frequency * (at + i) / sampleRate));
            frame->pts = at;
            if (avcodec_send_frame(ctx, frame) < 0) break;
            av_frame_unref(frame);
            drain();
        }
        avcodec_send_frame(ctx, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return tone;
}

// One AAC-hbr payload of the units [first, first + count): AU-headers-length in bits, a 16-bit
// header per unit (13-bit size, 3-bit index 0), then the units.
inline std::vector<std::uint8_t> AacHbrPayload(const AacTone& tone, std::size_t first, std::size_t count) {
    std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(count * 16 >> 8),
                                   static_cast<std::uint8_t>(count * 16)};
    for (std::size_t i = first; i < first + count; ++i) {
        const std::size_t size = tone.units[i].size();
        p.push_back(static_cast<std::uint8_t>(size >> 5));
        p.push_back(static_cast<std::uint8_t>((size & 0x1F) << 3));
    }
    for (std::size_t i = first; i < first + count; ++i)
        p.insert(p.end(), tone.units[i].begin(), tone.units[i].end());
    return p;
}

}  // namespace kvtest
