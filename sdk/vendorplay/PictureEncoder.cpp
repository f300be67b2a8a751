/*
 * Turns a shown picture of 4-byte BGRA pixels into file bytes. BMP drops the fourth byte of each
 * pixel and hands tight 3-byte rows to BmpWriter. JPEG goes through libavcodec's MJPEG encoder
 * after libswscale converts the pixels to full-range YUV 4:2:0. The unique_ptr deleters free each
 * FFmpeg object on every early return, and any JPEG failure yields an empty vector.
 */
#include "sdk/vendorplay/PictureEncoder.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "media/BmpWriter.h"

namespace kv::vendorplay {
namespace {

struct CodecCtxFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

}  // namespace

// Copies bytes 0..2 of each 4-byte pixel in order, so the source's B, G, R order stays and the
// fourth byte is dropped. Rows are read through Row(y), so the source may carry row padding. The
// output rows are exactly width*3 bytes, which is the stride passed on.
std::vector<std::uint8_t> PictureEncoder::Bmp(const VideoFrame& frame) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(frame.width) * 3 * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* in = frame.Row(y);
        std::uint8_t* out = bgr.data() + static_cast<std::size_t>(y) * frame.width * 3;
        for (int x = 0; x < frame.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    return BmpWriter::Encode(frame.width, frame.height, bgr.data(), frame.width * 3);
}

std::vector<std::uint8_t> PictureEncoder::Jpeg(const VideoFrame& frame, int quality) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec || frame.width <= 0 || frame.height <= 0) return {};
    std::unique_ptr<AVCodecContext, CodecCtxFree> ctx(avcodec_alloc_context3(codec));
    if (!ctx) return {};
    ctx->width = frame.width;
    ctx->height = frame.height;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->time_base = AVRational{1, 25};
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // Quality 1..100 onto the encoder's scale (2 best .. 31 worst).
    const int q = 2 + (100 - std::clamp(quality, 1, 100)) * 29 / 99;
    // Example: quality 90 gives q = 2 + 10*29/99 = 4, quality 100 gives 2 and quality 1 gives 31;
    // out-of-range values are clamped first.
    ctx->global_quality = FF_QP2LAMBDA * q;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return {};

    std::unique_ptr<AVFrame, FrameFree> yuv(av_frame_alloc());
    if (!yuv) return {};
    yuv->format = AV_PIX_FMT_YUVJ420P;
    yuv->width = frame.width;
    yuv->height = frame.height;
    // With AV_CODEC_FLAG_QSCALE the encoder takes its quantizer from the frame, so the frame
    // carries the same quality as the context.
    yuv->quality = ctx->global_quality;
    if (av_frame_get_buffer(yuv.get(), 0) < 0) return {};
    std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(frame.width, frame.height, AV_PIX_FMT_BGRA,
                                                            frame.width, frame.height, AV_PIX_FMT_YUVJ420P,
                                                            SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws) return {};
    const std::uint8_t* src[1] = {frame.pixels.data()};
    const int srcStride[1] = {frame.stride};
    sws_scale(sws.get(), src, srcStride, 0, frame.height, yuv->data, yuv->linesize);

    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    // Sending a null frame after the picture puts the encoder into draining, so the packet can be
    // received at once; any send failure gives an empty result.
    if (!pkt || avcodec_send_frame(ctx.get(), yuv.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0)
        return {};
    std::vector<std::uint8_t> out;
    // Reads packets until the encoder has none left, appending each one and unreferencing it so
    // the same packet can be reused.
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
        out.insert(out.end(), pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt.get());
    }
    return out;
}

}  // namespace kv::vendorplay
