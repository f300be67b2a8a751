#pragma once
// The picture size a stream announces in its sequence parameter set (H.264 or H.265), read from
// the Annex-B payload of a key packet, so that a recording's header names the stream's size.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kv {

struct StreamPictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const StreamPictureSize&) const = default;

    // The displayed size (cropping applied) of the first sequence parameter set in the Annex-B
    // bytes; nothing when they hold none or it cannot be read.
    static std::optional<StreamPictureSize> FromAnnexB(const std::uint8_t* data, std::size_t size);
    // The same for the payload of one stream packet of a recording (a video key packet).
    static std::optional<StreamPictureSize> FromPacket(const std::uint8_t* packet, std::size_t size);
};

}  // namespace kv
