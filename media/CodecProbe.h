#pragma once
// Reads the NAL unit headers of an Annex-B access unit (3- or 4-byte start codes) to tell
// H.264 from H.265 and to find key frames, so streams need no codec hint from the device.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "media/MediaTypes.h"

namespace kv {

struct NalUnit {
    std::size_t offset = 0;   // first byte after the start code
    std::size_t size = 0;     // up to the next start code, trailing zero bytes removed
    int startCodeLength = 0;  // 3 or 4
};

struct AccessUnitInfo {
    VideoCodec codec = VideoCodec::Unknown;
    // Decoding can start here: an H.264 IDR, or an I slice with SPS and PPS; an H.265 IRAP
    // picture (BLA, IDR or CRA).
    bool keyFrame = false;
    // Holds the parameter sets needed to start (H.264 SPS+PPS; H.265 VPS+SPS+PPS).
    bool parameterSets = false;
    int nalCount = 0;
};

class CodecProbe {
public:
    // NAL units of an Annex-B byte string; bytes before the first start code are ignored.
    static std::vector<NalUnit> SplitNalUnits(const std::uint8_t* data, std::size_t size);
    static AccessUnitInfo Inspect(const std::uint8_t* data, std::size_t size);
    static AccessUnitInfo Inspect(std::string_view bytes) {
        return Inspect(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    // Same, for a stream already known to be `codec` (no guessing per unit).
    static AccessUnitInfo Inspect(const std::uint8_t* data, std::size_t size, VideoCodec codec);
};

}  // namespace kv
