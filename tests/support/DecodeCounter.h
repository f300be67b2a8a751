#pragma once
// Decodes H.264 or H.265 access units with libavcodec and counts the pictures: the judge of
// whether what a client handed on really plays. Link PkgConfig::FFMPEG to use it.
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kvtest {

class DecodeCounter {
public:
    explicit DecodeCounter(bool h265 = false)
        : codec_(avcodec_find_decoder(h265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264)),
          ctx_(avcodec_alloc_context3(codec_)),
          pkt_(av_packet_alloc()),
          frame_(av_frame_alloc()) {
        avcodec_open2(ctx_, codec_, nullptr);
    }
    ~DecodeCounter() {
        av_frame_free(&frame_);
        av_packet_free(&pkt_);
        avcodec_free_context(&ctx_);
    }
    DecodeCounter(const DecodeCounter&) = delete;
    DecodeCounter& operator=(const DecodeCounter&) = delete;

    void Feed(const std::string& unit) {
        av_new_packet(pkt_, static_cast<int>(unit.size()));
        memcpy(pkt_->data, unit.data(), unit.size());
        if (avcodec_send_packet(ctx_, pkt_) < 0) ++errors;
        av_packet_unref(pkt_);
        Drain();
    }
    // Ends the stream: the pictures the decoder still holds come out.
    void Finish() {
        avcodec_send_packet(ctx_, nullptr);
        Drain();
    }

    int frames = 0;
    int errors = 0;
    int width = 0, height = 0;  // of the last picture

private:
    void Drain() {
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            ++frames;
            width = frame_->width;
            height = frame_->height;
            if (frame_->decode_error_flags) ++errors;
        }
    }
    const AVCodec* codec_;
    AVCodecContext* ctx_;
    AVPacket* pkt_;
    AVFrame* frame_;
};

}  // namespace kvtest
