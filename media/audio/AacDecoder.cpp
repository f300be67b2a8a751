/*
 * Splits AAC-hbr RTP payloads into access units and decodes each one through FFmpeg's AAC decoder
 * into interleaved 16-bit PCM. Create opens the codec with the AudioSpecificConfig as extradata
 * and takes a first format from that config. Decode sends one unit at a time, drains every frame
 * FFmpeg returns, converts each sample and overwrites the format with what the frames report. One
 * packet and one frame are reused across calls.
 */
#include "media/audio/AacDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "media/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace kv {

std::vector<std::span<const std::uint8_t>> SplitAacHbrPayload(const std::uint8_t* payload,
                                                              std::size_t length) {
    std::vector<std::span<const std::uint8_t>> units;
    if (!payload || length < 2) return units;
    // The first 16 bits give the AU-headers length in bits, and each header is 16 bits, so the
    // length must be a nonzero multiple of 16. Example: 0x00 0x10 means one header, and the units
    // start at byte 4.
    const std::size_t headerBits = static_cast<std::size_t>(payload[0]) << 8 | payload[1];
    if (headerBits == 0 || headerBits % 16 != 0) return units;
    const std::size_t headers = headerBits / 16;
    std::size_t at = 2 + 2 * headers;
    if (at > length) return units;
    for (std::size_t i = 0; i < headers; ++i) {
        const std::size_t size =
            (static_cast<std::size_t>(payload[2 + 2 * i]) << 8 | payload[3 + 2 * i]) >> 3;
        // A zero size, or one running past the payload, discards every unit found so far, not just
        // this one.
        if (size == 0 || size > length - at) return {};
        units.emplace_back(payload + at, size);
        at += size;
    }
    return units;
}

namespace {

// The sample rate and channels an AudioSpecificConfig names (object type, frequency index or
// explicit rate, channel configuration); nothing for a configuration too short to say.
std::optional<AudioFormat> ConfiguredFormat(std::span<const std::uint8_t> config) {
    // Reads the config most significant bit first; take returns nothing once it would run past the
    // last byte.
    std::size_t bit = 0;
    auto take = [&](int n) -> std::optional<std::uint32_t> {
        if (bit + static_cast<std::size_t>(n) > config.size() * 8) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = v << 1 | ((config[bit / 8] >> (7 - bit % 8)) & 1u);
        return v;
    };
    static constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
    const auto type = take(5);
    // Object type 31 escapes to a 6-bit extended type, which is read only to skip it.
    if (type && *type == 31 && !take(6)) return std::nullopt;
    const auto index = take(4);
    // Indices 13 and 14 name no rate, and 15 means a 24-bit explicit rate follows. Example: bytes
    // 0x12 0x10 give type 2, index 4 (44100 Hz) and channel configuration 2.
    if (!type || !index || *index == 13 || *index == 14) return std::nullopt;
    const auto rate = *index == 15 ? take(24) : std::optional<std::uint32_t>(kRates[*index]);
    const auto channels = take(4);
    if (!rate || !channels) return std::nullopt;
    // Channel configuration 7 stands for 8 channels.
    const AudioFormat format{static_cast<int>(*rate), *channels == 7 ? 8 : static_cast<int>(*channels)};
    return format.Valid() ? std::optional(format) : std::nullopt;
}

}  // namespace

std::unique_ptr<AacDecoder> AacDecoder::Create(std::span<const std::uint8_t> config) {
    RouteFfmpegLog();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec || config.empty()) return nullptr;
    std::unique_ptr<AacDecoder> d(new AacDecoder);
    d->ctx_ = avcodec_alloc_context3(codec);
    d->packet_ = av_packet_alloc();
    d->frame_ = av_frame_alloc();
    // An early null return hands the partly built decoder to its destructor, which frees whatever
    // was allocated.
    if (!d->ctx_ || !d->packet_ || !d->frame_) return nullptr;
    // FFmpeg requires zero padding after extradata; the context owns this buffer and frees it with
    // itself.
    d->ctx_->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!d->ctx_->extradata) return nullptr;
    std::memcpy(d->ctx_->extradata, config.data(), config.size());
    d->ctx_->extradata_size = static_cast<int>(config.size());
    if (avcodec_open2(d->ctx_, codec, nullptr) < 0) return nullptr;
    // A config that cannot be parsed keeps the default format until decoded frames report one.
    if (const auto format = ConfiguredFormat(config)) d->format_ = *format;
    return d;
}

AacDecoder::~AacDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
}

namespace {

std::int16_t FromFloat(float v) {
    // Clamped to [-1, 1] and then rounded: 1.5 becomes 32767 and -1.0 becomes -32767.
    return static_cast<std::int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

// Sample i of channel c of a decoded frame, planar or interleaved, float or 16-bit.
bool Sample(const AVFrame& f, int channels, int i, int c, std::int16_t* out) {
    switch (f.format) {
        case AV_SAMPLE_FMT_FLTP:
            *out = FromFloat(reinterpret_cast<const float*>(f.extended_data[c])[i]);
            return true;
        case AV_SAMPLE_FMT_FLT:
            *out = FromFloat(reinterpret_cast<const float*>(f.data[0])[i * channels + c]);
            return true;
        case AV_SAMPLE_FMT_S16P:
            *out = reinterpret_cast<const std::int16_t*>(f.extended_data[c])[i];
            return true;
        case AV_SAMPLE_FMT_S16:
            *out = reinterpret_cast<const std::int16_t*>(f.data[0])[i * channels + c];
            return true;
        default:
            return false;
    }
}

}  // namespace

bool AacDecoder::Decode(const std::uint8_t* unit, std::size_t length, std::vector<std::int16_t>* pcm) {
    // Units over 1 MiB are refused, which also keeps the length within the packet's int size.
    if (!unit || length == 0 || length > (1u << 20) || !pcm) return false;
    // FFmpeg reads up to a padding's length past the end of a packet.
    std::vector<std::uint8_t> padded(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), unit, length);
    packet_->data = padded.data();
    packet_->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(ctx_, packet_);
    // The packet only borrows the local buffer, so it is cleared before that buffer goes out of
    // scope.
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return false;
    const std::size_t before = pcm->size();
    bool ok = true;
    // One unit can yield several frames; all of them are drained so none waits for the next call.
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
        const int channels = frame_->ch_layout.nb_channels;
        if (channels < 1 || channels > 8 || frame_->sample_rate <= 0) {
            ok = false;
        } else {
            format_ = AudioFormat{frame_->sample_rate, channels};
            std::int16_t s = 0;
            for (int i = 0; ok && i < frame_->nb_samples; ++i)
                for (int c = 0; ok && c < channels; ++c) {
                    // Once a sample format is not handled, ok ends both loops. The resize below
                    // then drops the sample pushed alongside it, together with everything else
                    // this call appended.
                    ok = Sample(*frame_, channels, i, c, &s);
                    pcm->push_back(s);
                }
        }
        // Releases the frame's buffers so frame_ can be filled again by the next receive.
        av_frame_unref(frame_);
    }
    if (!ok) pcm->resize(before);
    return ok;
}

}  // namespace kv
