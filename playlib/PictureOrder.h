#pragma once
// Reads the picture order counts of H.264 / H.265 access units fed in decoding order, with
// FFmpeg's parsers (they follow the parameter sets and the count's wrap-around across units).
// Streams with B pictures show their pictures in the order of these counts, not in file order.
#include <cstdint>
#include <optional>

#include "media/MediaTypes.h"

struct AVCodecContext;
struct AVCodecParserContext;

namespace kv {

class PictureOrder {
public:
    explicit PictureOrder(VideoCodec codec);
    ~PictureOrder();
    PictureOrder(const PictureOrder&) = delete;
    PictureOrder& operator=(const PictureOrder&) = delete;

    // The start of one access unit (its parameter sets and first slice header suffice). The
    // count restarts at every IDR picture; nullopt when the unit cannot be read.
    std::optional<std::int64_t> Next(const std::uint8_t* data, std::size_t size);

private:
    AVCodecParserContext* parser_ = nullptr;
    AVCodecContext* ctx_ = nullptr;
};

}  // namespace kv
