#include "playlib/PictureOrder.h"

#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kv {

PictureOrder::PictureOrder(VideoCodec codec) {
    const AVCodecID id = codec == VideoCodec::H264   ? AV_CODEC_ID_H264
                         : codec == VideoCodec::H265 ? AV_CODEC_ID_HEVC
                                                     : AV_CODEC_ID_NONE;
    if (id == AV_CODEC_ID_NONE) return;
    parser_ = av_parser_init(id);
    ctx_ = avcodec_alloc_context3(nullptr);
    if (!parser_ || !ctx_) {
        av_parser_close(parser_);
        parser_ = nullptr;
        avcodec_free_context(&ctx_);
        return;
    }
    // Every call holds one whole unit (or its start): no splitting across calls.
    parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

PictureOrder::~PictureOrder() {
    av_parser_close(parser_);
    avcodec_free_context(&ctx_);
}

std::optional<std::int64_t> PictureOrder::Next(const std::uint8_t* data, std::size_t size) {
    if (!parser_ || !data || size == 0 || size > (1u << 30)) return std::nullopt;
    // The parsers read past the end like the decoders do.
    std::vector<std::uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(data, data + size, padded.begin());
    // Left alone when the unit holds no slice header the parser could read.
    constexpr int kNone = std::numeric_limits<int>::min();
    parser_->output_picture_number = kNone;
    std::uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser_, ctx_, &out, &outSize, padded.data(), static_cast<int>(size), AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    if (parser_->output_picture_number == kNone) return std::nullopt;
    return parser_->output_picture_number;
}

}  // namespace kv
