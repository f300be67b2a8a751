#pragma once
// AAC sound as standard RTSP servers send it: the access units of an AAC-hbr RTP payload are
// found, and each is decoded by FFmpeg into interleaved 16-bit PCM.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "media/audio/AudioFormat.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kv {

// The access units of one AAC-hbr RTP payload: a 16-bit AU-headers-length in bits, 16-bit AU
// headers (13-bit size, 3-bit index), then the units in order. Empty for a payload whose
// headers or sizes do not fit it (a damaged packet, or a fragment of a larger unit).
std::vector<std::span<const std::uint8_t>> SplitAacHbrPayload(const std::uint8_t* payload,
                                                              std::size_t length);

class AacDecoder {
public:
    // Null when FFmpeg refuses the decoder configuration (the AudioSpecificConfig).
    static std::unique_ptr<AacDecoder> Create(std::span<const std::uint8_t> config);
    ~AacDecoder();
    AacDecoder(const AacDecoder&) = delete;
    AacDecoder& operator=(const AacDecoder&) = delete;

    // Decodes one access unit and appends its samples to `pcm`; false when the unit is
    // damaged (nothing appended). The format is the configuration's until samples come, then
    // that of the samples appended last (a stream with implied SBR doubles the rate).
    bool Decode(const std::uint8_t* unit, std::size_t length, std::vector<std::int16_t>* pcm);
    AudioFormat Format() const { return format_; }

private:
    AacDecoder() = default;

    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AudioFormat format_;
};

}  // namespace kv
